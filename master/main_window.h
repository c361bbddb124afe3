#pragma once
// The main window's work without its widgets: creation, first activation,
// close and the menu commands. The Qt form (master/forms/main_window_form.*)
// shows this state and forwards its events; tests drive it directly.
#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "evaluation/master_state.h"
#include "master/startup.h"
#include "master/supervision.h"

namespace korvalis {

class RegistryStore;

inline constexpr std::int64_t kMinimumFreeBytes = 104857600;
inline constexpr int kNarrowWidth = 284;
inline constexpr int kWideWidth = 560;
inline constexpr int kRepeatNumberDays = 100;  // param.num lines older than this go
// Files of the clean-up by age looked at per step.
inline constexpr std::size_t kCleanupStepFiles = 300;

// What the logic asks of the window around it; each may be empty.
struct MainWindowHooks {
  std::function<void()> ShowCleanupNotice;
  std::function<void()> CloseCleanupNotice;
  // Ends the program at once, without the close work.
  std::function<void(int exitCode)> Terminate;
  // Closes the main window the ordinary way (the close work runs).
  std::function<void()> Close;
  // Shows the setup dialog modally (the program wires TFORMSetup); false
  // when it was not shown.
  std::function<bool()> ShowSetupDialog;
  // Opens a document with the desktop's handler (never through a shell).
  std::function<void(const std::string& path)> OpenDocument;
  // The patient dialog's check box "FirstBig"; without it the close leaves
  // the stored value alone.
  std::function<bool()> FirstBig;
  // Free bytes on the file system holding the folder (DriveFreeBytes when
  // empty); -1 when it cannot be measured.
  std::function<std::int64_t(const std::string& folder)> FreeBytes;
  // Adds the serial devices present to the port list (AddNewSerialDevices on
  // /dev when empty).
  std::function<void(RegistryStore& store)> AddSerialDevices;
  // Has CleanOldFilesStep called until it returns false, beginning once the
  // window is shown and before the first evaluation tick; without it the
  // creation does the whole clean-up by age itself.
  std::function<void()> StartCleanupSteps;
};

struct MainWindowState {
  std::string Caption = "  Korvalis  ";
  std::string ApplicationTitle = "Korvalis";
  int Width = kNarrowWidth;
  bool TasteLegende = false;    // "Legende zeigen" ticked
  bool tasteverriegeln = true;  // "Setup verriegelt" ticked
  bool Setup1Enabled = false;
  bool iscom1Enabled = true;
  std::array<bool, 21> iscomPresent{};  // _iscom1.._iscom20 (index 0 unused)
  std::string rd1;
  std::string Label1;
  std::string LabelCom;
  std::string labelp1;
  bool Terminated = false;
  int ExitCode = 0;
  bool Activated = false;
};

class MainWindowLogic {
 public:
  // start gives the settings file, the program's path and folder and whether
  // the data folder is redirected; master.DataDir must be set.
  MainWindowLogic(MasterState& master, SupervisionState& supervisionState, Supervision& supervision,
                  const MasterStartState& start);
  ~MainWindowLogic();
  MainWindowLogic(const MainWindowLogic&) = delete;
  MainWindowLogic& operator=(const MainWindowLogic&) = delete;

  MainWindowHooks hooks;
  MainWindowState window;

  // Start work; false when the program was terminated.
  bool FormCreate();
  // Once per run, at the first activation; false when terminated.
  bool FormActivate();
  // One step of the clean-up by age of error/, ablage/ and notest/ that the
  // creation began: first the listings of the three folders (files that
  // arrive later are not looked at), then up to kCleanupStepFiles files per
  // step, each deleted when it was older than stuff/clear days at the
  // creation. false when nothing is left to do.
  bool CleanOldFilesStep();
  // false: the window stays open (a packet is being received).
  bool FormCloseQuery();
  void FormClose();

  void Setup1Click();
  void machweiterClick();
  void TasteLegendeClick();
  void tasteverriegelnClick();
  void Einstellungensichern1Click();
  void Einstzellungenrcksichern1Click();
  void Info1Click();
  void N6Click();
  void F1Pressed();
  // The selected event line; true when an archived packet was opened.
  bool Memo1DblClick(const std::string& line);

  // The port scan of the first activation on a listing of the serial-port key.
  static std::array<bool, 21> ScanPorts(const std::vector<std::string>& listing);
  // param.num lines whose date (field 4) lies at most 100 days back.
  static std::vector<std::string> PurgeRepeatNumbers(const std::vector<std::string>& lines, const DateTime& today);
  // The packet name an event line refers to: its first word that is a packet
  // name, alone or with an extension ("X0100002.rd1"); empty when none.
  static std::string PacketNameInLine(const std::string& line);

  const std::string& IniFileName() const { return iniFileName_; }
  std::string BackupFolder() const { return redirected_ ? master_.DataDir : programFolder_; }

 private:
  void Terminate(int exitCode);
  void UpdatePortEnabling();

  MasterState& master_;
  SupervisionState& sup_;
  Supervision& supervision_;
  std::string iniFileName_;
  std::string programPath_;
  std::string programFolder_;
  bool redirected_;
  std::string bdtRequestFile_;
  std::string bdtReturnFile_;
  std::string bdtTestFile_;
  bool bdtReturnFileExisted_ = false;
  bool inSetup1Click_ = false;  // SetupOpenFlag belongs to the running setup command
  struct Cleanup {
    std::vector<std::string> folders;  // still to be listed
    std::vector<std::string> paths;    // listed, still to be looked at
    std::size_t next = 0;
    std::int64_t cutoffMs = 0;  // a file last written before this goes
  } cleanup_;
};

}  // namespace korvalis
