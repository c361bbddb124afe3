#pragma once
// The master's state as one object: its settings, the main-window state that
// the evaluation and the supervision read and change, and the packet being
// evaluated. The main window is a view over it; the core routines take it by
// reference, so tests can run the evaluation without any window.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "evaluation/packet_state.h"
#include "evaluation/patient_dialog.h"
#include "model/bdt_request.h"
#include "model/settings.h"
#include "model/test_list.h"
#include "toolkit/ini.h"

namespace korvalis {

struct LdtHeaderValues;  // evaluation/ldt_writer.h

// Copies of the output switches of section settings, taken per packet so that
// a setup change during a tick does not change the packet's handling.
struct PacketSwitches {
  bool Form1 = false;
  bool de1 = false;
  bool bc1 = false;
  bool F1 = false;
  bool LDT1 = false;
  bool BDT1 = false;
};

// How a stage of the tick ends: the packet goes on, the packet is done (it was
// rejected, moved or split; the tick goes to its end), or the evaluation stops
// with the pair left in place.
enum class StageResult { Continue, PacketDone, Stop };

// Colours the tick gives the main window's lamp and labels.
enum class UiColor : std::uint32_t {
  ButtonFace = 0xFF000000u,  // the system's button face, no RGB of its own
  Lime = 0x00FF00u,
  Black = 0x000000u,
  Yellow = 0xFFFF00u,
  Red = 0xFF0000u,
  White = 0xFFFFFFu,
  Navy = 0x000080u,
  Green = 0x008000u,
  Maroon = 0x800000u,
  Fuchsia = 0xFF00FFu,  // the satellite lamp's colours of codes 9 and 12
  Blue = 0x0000FFu,
};

struct LabelState {
  std::string text;
  UiColor font = UiColor::Black;
  UiColor background = UiColor::ButtonFace;
};

// What the core asks of the main window; each may be empty (tests, headless).
struct MasterHooks {
  std::function<void()> ViewChanged;               // lamp, labels or event list changed
  std::function<void(bool on)> SetEvaluationTimer;  // TimerAuswertung on/off
  std::function<bool()> ForceForeground;            // bring the main window to the front
  std::function<void()> CloseMainWindow;            // end of a BDT request run
};

struct MasterState {
  // ---- settings and folders ------------------------------------------------
  TMasterSettings settings;
  std::string DataDir;      // every folder below ends with "/"
  std::string RawDir;       // DataDir + "data/"
  std::string ArchiveDir;   // DataDir + "ablage/"
  std::string ErrorDir;     // DataDir + "error/"
  std::string NoTestDir;    // DataDir + "notest/"
  std::string LdtExportDir;
  std::string CollectiveLdtFile;
  std::string LogFileName;  // base of the monthly log; replaced by its path at every log line

  // The test list as the test-list editor holds it; the filter reads it.
  TTestList TestList;

  // ---- main-window state ---------------------------------------------------
  bool SetupLock = true;
  bool SetupOpenFlag = false;  // the setup dialog is open: ticks do nothing
  bool PortChangedFlag = false;
  int HighestLdtNumber = 0;
  std::string BdtPreTextTemplate;
  std::string BdtPostTextTemplate;
  std::string BdtPreText;
  std::string BdtPostText;

  UiColor lampeauswertung = UiColor::ButtonFace;  // lime while a packet is evaluated
  LabelState LabelVerarbeitung{"Verarbeitung aktiv", UiColor::Black, UiColor::Lime};
  bool machweiter = true;            // menu item "Verarbeitung aktiv"
  std::vector<std::string> Memo1;    // the event list, one event per line
  LabelState Label11{"Sammeldatei inaktiv", UiColor::Black, UiColor::ButtonFace};
  bool TimerAuswertungOn = false;    // the evaluation timer as the core last set it

  // ---- BDT request (set at start-up) ----------------------------------------
  bool BdtRequestMode = false;
  int BdtPatientNumber = -1;
  std::string BdtRequestPatientId;
  std::string BdtSurname;
  std::string BdtFirstName;
  std::string BdtBirthDate;  // dd.mm.yyyy; empty when the request has none
  std::string BdtSex;        // "M", "W", "U" or empty
  std::string BdtRequestCaption;
  std::vector<std::string> BdtLineList;
  // The request's one packet is answered: no further packet may join the
  // answer while the close waits (a refused close is tried again).
  bool BdtRequestAnswered = false;
  std::string BdtSendTarget;  // send-only mode: the file the packet's record goes to

  // ---- the packet being evaluated -----------------------------------------
  int PacketNumber = 0;           // N of the .tx<N> extension
  std::string ReferencePath;      // <DataDir><name>.tx<N>
  std::string PacketPath;         // <DataDir><name>.rd<N>
  std::string PacketTime;         // dd.mm.yyyy hh:nn:ss, the ReferenceFile's modification time
  std::string PacketDeviceClass;
  std::string PortProtocolClass;  // word 3 of the port line
  PacketSwitches switches;
  bool HavePacketSettings = false;  // a packet of number 1 has set the three above

  std::vector<std::string> PacketLines;  // the packet line list the conversion edits
  std::vector<std::string> ergebnisse;   // the result lines after the validation
  TPacketState packet;
  std::string RawDeviceRecord;   // the device's raw record as a conversion took it
  std::string RawDeviceRecord2;  // the second raw record

  // Tick flags
  bool AbortFlag = false;
  bool StructureErrorFlag = false;
  bool SampleOkFlag = true;
  bool NoTestFlag = false;
  bool TemplateModeFlag = false;
  bool LdtDoneFlag = false;
  bool BdtDoneFlag = false;
  bool RangeCheckFlag = false;
  bool FilterRan = false;  // the test-list filter ran for this packet
  // A rejection could not move this file out of the data folder: the tick
  // stops instead of rejecting the same pair at every tick.
  std::string MoveFailedPath;
  // A write of the evaluation failed (a full disk, a folder that takes no
  // file): the pair stays and the evaluation waits, trying again at later
  // ticks by itself. The folder of the file that failed; empty while nothing
  // waits. WriteFailedThisTick: ReportWriteFailure ran in this tick.
  std::string WriteStallFolder;
  bool WriteFailedThisTick = false;
  // This tick tries the waiting packet again; the same folder failing once
  // more (it took the probe, or is gone) is no full disk that frees itself:
  // the evaluation then stops for the user.
  bool WriteRetry = false;
  bool WriteFailurePersistent = false;
  // The packet whose LDT file the attempt that began the wait has written.
  std::string LdtWrittenWhileWaiting;
  // Set by the conversion stage when it cannot convert the packet and it must
  // stay in place (no conversion for a routed class): the notice to give.
  std::string ConversionStopText;
  // The [8220] values of the settings file as the packet's evaluation took them
  // (null outside a packet: the LDT writer then looks at the file itself).
  std::shared_ptr<const LdtHeaderValues> LdtHeader;

  int FirstResultLine = 0;  // set by the one-patient path for the filter
  int LastResultLine = 0;
  std::string LdtFilePath;
  LastPatient lastPatient;  // the last patient dialog's patient (evaluation/patient_dialog.h)

  bool EvaluationTickRunning = false;  // no second tick while one runs

  MasterHooks hooks;
};

// Appends a line to the event list and tells the view.
void AddEventLine(MasterState& state, const std::string& line);
// Tells the view that the lamp, the labels or the event list changed.
void NotifyViewChanged(MasterState& state);
// Switches the evaluation timer and tells the main window.
void SetEvaluationTimer(MasterState& state, bool on);

// Copies the request patient of the start-up into the state (the birth date
// as dd.mm.yyyy).
void TakeBdtRequest(MasterState& state, const TBdtRequest& request);

// Folders below the data folder as the main window sets them.
void SetDataFolders(MasterState& state, const std::string& dataDir);

}  // namespace korvalis
