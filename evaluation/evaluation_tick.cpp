#include "evaluation/evaluation_tick.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <exception>
#include <optional>

#include "evaluation/archives.h"
#include "evaluation/conversion_frame.h"
#include "evaluation/delivery.h"
#include "evaluation/ldt_writer.h"
#include "evaluation/placeholders.h"
#include "model/monthly_log.h"
#include "platform/fault_points.h"
#include "platform/files.h"
#include "platform/services.h"
#include "toolkit/choice.h"
#include "toolkit/latin1.h"
#include "toolkit/text.h"

namespace korvalis {

namespace {

// How the handling of one packet ends.
enum class PacketEnd {
  Continue,   // on to the output
  EndOfTick,  // the tick's ordinary end
  Stopped,    // the evaluation stopped; no ordinary end
  Closed,     // BDT request answered: the main window closes
};

// What a stalled write must find room for before the packet is tried again;
// an LDT file or a packet's archive copy is rarely bigger.
constexpr std::size_t kStallProbeBytes = 16 * 1024;

class TickGuard {
 public:
  explicit TickGuard(MasterState& state) : state_(state) { state_.EvaluationTickRunning = true; }
  ~TickGuard() { state_.EvaluationTickRunning = false; }
  TickGuard(const TickGuard&) = delete;
  TickGuard& operator=(const TickGuard&) = delete;

 private:
  MasterState& state_;
};

std::string FileNameOf(const std::string& path) {
  const size_t slash = path.find_last_of("/\\");
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string DateTimeText(const DateTime& t) {
  char text[80];
  std::snprintf(text, sizeof text, "%02d.%02d.%04d %02d:%02d:%02d", t.day, t.month, t.year, t.hour, t.minute,
                t.second);
  return text;
}

void Notice(const std::string& text) { ShowChoiceDialog(text, "", "Abbruch", ChoiceRight); }

void ForceForeground(MasterState& state) {
  if (state.hooks.ForceForeground) state.hooks.ForceForeground();
}

void ClearWriteWait(MasterState& state) {
  state.WriteStallFolder.clear();
  state.LdtWrittenWhileWaiting.clear();
}

// A write failed: the pair stays, and the evaluation waits without a user.
// The timer keeps running; later ticks try again once the folder takes a file.
PacketEnd Stall(MasterState& state) {
  state.LabelVerarbeitung = LabelState{"Verarbeitung wartet", UiColor::Yellow, UiColor::Red};
  state.lampeauswertung = UiColor::ButtonFace;
  SetEvaluationTimer(state, state.machweiter);
  NotifyViewChanged(state);
  return PacketEnd::Stopped;
}

// The evaluation stops: the timer stays off until the user ticks
// "Verarbeitung aktiv" again. A stop after a failed write only waits.
PacketEnd Stop(MasterState& state, bool keepLamp = false) {
  if (state.WriteFailedThisTick && !state.WriteFailurePersistent) return Stall(state);
  ClearWriteWait(state);
  state.LabelVerarbeitung = LabelState{"Verarbeitung unterbrochen", UiColor::Yellow, UiColor::Red};
  state.machweiter = false;
  if (!keepLamp) state.lampeauswertung = UiColor::ButtonFace;
  SetEvaluationTimer(state, false);
  NotifyViewChanged(state);
  return PacketEnd::Stopped;
}

PacketEnd StopWith(MasterState& state, const std::string& text) {
  Notice(text);
  return Stop(state);
}

// A rejection that could not take the pair out of the data folder would reject
// it again at every tick: stop and name the file instead.
bool StoppedOnMoveFailure(MasterState& state) {
  if (state.MoveFailedPath.empty()) return false;
  const std::string path = state.MoveFailedPath;
  state.MoveFailedPath.clear();
  AddEventLine(state, "->ERROR " + FileNameOf(path) + " nicht verschoben " + NowText());
  Notice("Fehler beim Verschieben von\r\n" + path + "\r\naus dem Datenordner !");
  Stop(state);
  return true;
}

// The packet is rejected; the tick ends the ordinary way unless the move failed.
PacketEnd Rejected(MasterState& state, const std::string& message) {
  RejectPacket(state, state.PacketPath, state.ReferencePath, message);
  return StoppedOnMoveFailure(state) ? PacketEnd::Stopped : PacketEnd::EndOfTick;
}

PacketEnd PacketDone(MasterState& state) {
  return StoppedOnMoveFailure(state) ? PacketEnd::Stopped : PacketEnd::EndOfTick;
}

// A stage stopped the evaluation; when a rejection inside it could not move
// the pair, the user learns which file stays.
PacketEnd StageStopped(MasterState& state) {
  return StoppedOnMoveFailure(state) ? PacketEnd::Stopped : Stop(state);
}

// A file of the evaluation could not be written (errno tells why).
PacketEnd WriteFailed(MasterState& state, const std::string& path) {
  ReportWriteFailure(state, path, errno);
  return Stop(state);
}

// Nothing when the stage lets the tick go on; else how the packet ends.
std::optional<PacketEnd> AfterStage(MasterState& state, StageResult result) {
  switch (result) {
    case StageResult::Continue:
      return std::nullopt;
    case StageResult::PacketDone:
      return PacketDone(state);
    case StageResult::Stop:
      return StageStopped(state);
  }
  return std::nullopt;
}

int CountResultRecords(const std::vector<std::string>& lines) {
  int count = 0;
  for (const std::string& line : lines) {
    if (!line.empty() && line[0] == 'R') ++count;
  }
  return count;
}

void TakePacketSettings(MasterState& state) {
  const TMasterSettings& s = state.settings;
  state.PacketDeviceClass = s.geraet_com1;
  state.switches = PacketSwitches{s.Form1, s.de1, s.bc1, s.F1, s.LDT1, s.BDT1};
  state.PortProtocolClass = GetWord(s.mode_com1, 3);
  state.HavePacketSettings = true;
}

void ResetForPacket(MasterState& state) {
  // The settings file is looked at once per packet, not per header field.
  state.LdtHeader = LdtHeaderSettings();
  state.RawDeviceRecord.clear();
  state.RawDeviceRecord2.clear();
  // Nothing of the packet before may reach this one: no patient, no QC mark.
  ResetPacketState(state.packet);
  state.PacketLines.clear();
  state.ergebnisse.clear();
  state.RangeCheckFlag = false;
  state.FilterRan = false;
  state.FirstResultLine = 0;
  state.LastResultLine = 0;
  state.LdtFilePath.clear();
}

// Everything that reads and converts the packet. A failure in
// here that no stage handles rejects the packet.
PacketEnd ConvertAndPrepare(MasterState& state, const EvaluationStages& stages) {
  // Read the packet lines.
  if (!LoadPacketLines(state.PacketPath, state.PacketLines)) return Rejected(state, kInvalidFormatMessage);
  if (state.PacketLines.empty()) return Rejected(state, "Datei ist leer !");

  // Convert them for the device class.
  if (!stages.convert(state)) {
    if (state.ConversionStopText.empty()) return PacketDone(state);
    AddEventLine(state, "Verarbeitung unterbrochen !");
    return StopWith(state, state.ConversionStopText);
  }

  // Quality control that is not to be passed on.
  if (state.packet.QcFlag && state.settings.QCnachNotest) {
    state.NoTestFlag = true;
    return Rejected(state, "Datei ist keine Messung !");
  }

  // Validate into the result lines.
  if (const auto end = AfterStage(state, stages.validate(state))) return *end;

  // Archive copy of the packet. A disk that takes no file says nothing about
  // the packet: it waits, it is not rejected.
  if (!WritePacketArchive(state)) return WriteFailed(state, PacketArchivePath(state));

  // Rejections the validation asked for.
  if (const auto end = AfterStage(state, stages.rejectAfterValidation(state))) return *end;

  // Split by patient, or assign the one patient.
  if (const auto end = AfterStage(state, stages.patients(state))) return *end;

  // The test-list filter.
  if (state.switches.F1) {
    int passed = 0;
    if (const auto end = AfterStage(state, stages.filter(state, passed))) return *end;
    state.FilterRan = true;
    if (!AppendFilteredToArchive(state)) return WriteFailed(state, PacketArchivePath(state));
    if (passed == 0) {
      const int choice = ShowChoiceDialog(
          Latin1("Beim Filtern wurden keine Übereinstimmungen von gesendeten Tests mit aktuellen "
                 "Filtereinstellungen gefunden !"),
          "verwerfen", "abbrechen", ChoiceLeft);
      if (choice == ChoiceRight) return Stop(state);
      return Rejected(state, Latin1("Keine Tests mit Übereinstimmung nach Filtern !"));
    }
  }

  // Test count and the BDT texts of this packet.
  state.packet.TestCount = CountResultRecords(state.ergebnisse);
  state.BdtPreText = ExpandPlaceholders(state.BdtPreTextTemplate, state.packet);
  state.BdtPostText = ExpandPlaceholders(state.BdtPostTextTemplate, state.packet);
  return PacketEnd::Continue;
}

// Reference file first: a packet file left alone is never a complete packet.
bool DeleteDeliveredPair(MasterState& state) {
  std::string failed;
  if (DeletePair(state.PacketPath, state.ReferencePath, failed)) return true;
  GetUi().ShowMessage(MessageKind::Error, "Korvalis",
                      Latin1("Fehler bei Löschen von\r\n") + failed + "\r\n" + "nach Verarbeitung");
  return false;
}

// The output. A writer that fails stops the evaluation with the
// packet left in place.
PacketEnd WriteOutput(MasterState& state, const EvaluationStages& stages) {
  const bool sendOnly = state.settings.bdtnursenden;
  const bool bdtWay = state.BdtRequestMode || sendOnly;
  // What would stop the BDT output stops before the LDT file: a resumed
  // evaluation writes the packet's LDT file again, and the practice
  // software would read it twice.
  if (state.switches.BDT1 && !bdtWay) {
    Notice("Job Ausgabe BDT wurde nicht erledigt !");
    return Stop(state);
  }
  if (state.switches.BDT1 && !state.BdtRequestMode && stages.prepareBdtOutput && !stages.prepareBdtOutput(state)) {
    return Stop(state);
  }

  // The LDT file; not a second time when the attempt that began a wait on
  // a write has written it already.
  if (state.switches.LDT1) {
    if (state.LdtWrittenWhileWaiting != state.PacketPath) {
      if (!stages.exportLdt(state)) return Stop(state, true);
      state.LdtWrittenWhileWaiting = state.PacketPath;
    }
    state.LdtDoneFlag = true;
  }

  // The BDT records; those of an attempt that failed are taken back, so
  // that the next attempt does not add them twice.
  const std::size_t bdtLines = state.BdtLineList.size();
  const auto bdtFailed = [&] {
    if (!state.BdtRequestMode) state.BdtLineList.resize(std::min(bdtLines, state.BdtLineList.size()));
    return Stop(state, true);
  };
  if (state.switches.BDT1) {
    if (!stages.writeBdtRecords(state)) return bdtFailed();
    if (state.BdtRequestMode) {
      state.BdtDoneFlag = true;
      state.BdtRequestAnswered = true;
      if (MarkDelivered(state.PacketPath)) DeleteDeliveredPair(state);
      if (state.hooks.CloseMainWindow) state.hooks.CloseMainWindow();
      return PacketEnd::Closed;
    }
    // Done only once the file is in place: else the pair stays.
    if (!stages.writeSendOnlyBdtFile(state)) return bdtFailed();
    state.BdtDoneFlag = true;
  }

  // Every output that was asked for has been written.
  const bool ldtMissing = state.LdtDoneFlag != state.switches.LDT1;
  const bool bdtMissing = state.BdtDoneFlag != state.switches.BDT1;
  if (ldtMissing || bdtMissing) {
    if (ldtMissing) Notice("Job Ausgabe LDT wurde nicht erledigt !");
    if (bdtMissing) Notice("Job Ausgabe BDT wurde nicht erledigt !");
    return Stop(state);
  }
  // Delivered: marked so before the pair goes, so that a restart in between
  // finishes the deletion instead of writing the outputs again.
  FaultKillPoint("output-written");
  if (!MarkDelivered(state.PacketPath)) return WriteFailed(state, DeliveredMarkerPath(state.PacketPath));
  FaultKillPoint("delivered-marked");
  // A pair that stays would be written out again at every tick.
  if (!DeleteDeliveredPair(state)) return Stop(state);
  return PacketEnd::EndOfTick;
}

PacketEnd EvaluatePacket(MasterState& state, const EvaluationStages& stages, const std::string& referenceName) {
  // The packet time from the reference file.
  const std::string referencePath = JoinPath(state.DataDir, referenceName);
  const auto modified = FileModTime(referencePath);
  state.PacketTime = modified ? DateTimeText(*modified) : NowText();
  state.lampeauswertung = UiColor::Lime;
  NotifyViewChanged(state);
  GetPump().ProcessMessages();
  state.LdtDoneFlag = false;
  state.BdtDoneFlag = false;
  const size_t dot = referenceName.rfind('.');
  state.PacketNumber = referenceName[dot + 3] - '0';
  state.ReferencePath = referencePath;
  state.PacketPath = JoinPath(state.DataDir, referenceName.substr(0, dot) + ".rd" + referenceName.substr(dot + 3, 1));
  // The listing found the reference file without regard to case; its packet
  // file pairs with it the same way ("X0100001.TX1" with "X0100001.RD1").
  if (!FileExists(state.PacketPath)) {
    const auto variants = ListFiles(state.DataDir, FileNameOf(state.PacketPath));
    if (!variants.empty()) state.PacketPath = JoinPath(state.DataDir, variants.front());
  }
  const std::string port = std::to_string(state.PacketNumber);

  // Its outputs were written before a restart: only the deletion was left.
  if (IsDelivered(state.PacketPath)) {
    AppendLog(NowText() + "  " + state.PacketPath + " > bereits ausgegeben, nach Neustart entfernt");
    return DeleteDeliveredPair(state) ? PacketEnd::EndOfTick : Stop(state);
  }

  // A reference file without its packet file.
  if (!FileExists(state.PacketPath)) {
    GetUi().Beep();
    RejectPacket(state, state.PacketPath, state.ReferencePath, "TXi vorhanden, RDi fehlt !");
    ForceForeground(state);
    Notice("Fehler: Referenz vorhanden, \r\nDaten " + FileNameOf(state.PacketPath) + " fehlen !");
    if (StoppedOnMoveFailure(state)) return PacketEnd::Stopped;
    return Stop(state);
  }

  // The packet's switches (a packet of another number keeps the values of the one before; the
  // first packet of a run takes them from the settings all the same, or it
  // would stop the evaluation for good)
  if (state.PacketNumber == 1 || !state.HavePacketSettings) TakePacketSettings(state);

  // The raw bytes into the monthly archive.
  ArchiveRaw(state, state.ReferencePath);

  // Nothing of the packet before carries over.
  ResetForPacket(state);

  // Some output must be configured.
  if (state.settings.bdtnursenden) {
    if (!state.switches.LDT1 && !state.switches.BDT1) {
      return StopWith(state, Latin1("Für Port") + port + " wurden keine Ausgabeoptionen festgelegt !");
    }
  } else if (!state.switches.LDT1 && !(state.switches.BDT1 && state.BdtRequestMode)) {
    return StopWith(state, Latin1("Für Port") + port +
                               " wurden keine Ausgabeoptionen festgelegt oder BDT-Ausgabe wurde ohne "
                               "BDT-Datei(en) gestartet !");
  }

  // A device class must be configured.
  if (state.PacketDeviceClass == "nil") {
    GetUi().Beep();
    Notice(Latin1("Für Port") + port + Latin1(" wurde keine Geräteklasse festgelegt !"));
    AddEventLine(state, "Verarbeitung unterbrochen !");
    return Stop(state);
  }

  PacketEnd end = PacketEnd::EndOfTick;
  try {
    end = ConvertAndPrepare(state, stages);
  } catch (const std::exception&) {
    end = Rejected(state, kInvalidFormatMessage);
  }
  if (end != PacketEnd::Continue) return end;
  try {
    return WriteOutput(state, stages);
  } catch (const std::exception&) {
    return Stop(state, true);
  }
}

void EndOfTick(MasterState& state) {
  ClearWriteWait(state);
  state.lampeauswertung = UiColor::ButtonFace;
  NotifyViewChanged(state);
  if ((state.AbortFlag || !state.SampleOkFlag || state.StructureErrorFlag) && !state.NoTestFlag) {
    ForceForeground(state);
    ShowChoiceDialog("Fehler bei " + BaseName(state.PacketPath) + " !" + "\r\n" + "Port" +
                         std::to_string(state.PacketNumber) + ": " + state.PacketDeviceClass + "\r\n" +
                         Latin1("Datenpaket ungültig !") + "\r\n" + "Senden wiederholen !",
                     "", "weiter", ChoiceRight);
  }
  if (state.machweiter) {
    state.LabelVerarbeitung = LabelState{"Verarbeitung aktiv", UiColor::Black, UiColor::Lime};
    SetEvaluationTimer(state, true);
  } else {
    state.LabelVerarbeitung = LabelState{"Verarbeitung unterbrochen", UiColor::Yellow, UiColor::Red};
    SetEvaluationTimer(state, false);
  }
  if (state.settings.LDT_SD) {
    state.Label11 = LabelState{"Sammeldatei LDT erzeugen", UiColor::Black, UiColor::Lime};
  }
  NotifyViewChanged(state);
}

}  // namespace

bool IsReferenceFileName(const std::string& name) {
  const size_t dot = name.rfind('.');
  if (dot == std::string::npos || dot == 0 || name.size() != dot + 4) return false;
  return std::tolower(static_cast<unsigned char>(name[dot + 1])) == 't' &&
         std::tolower(static_cast<unsigned char>(name[dot + 2])) == 'x' && name[dot + 3] >= '0' &&
         name[dot + 3] <= '9';
}

void TimerAuswertungTimer(MasterState& state, const EvaluationStages& stages) {
  // Ticks do not nest, also while this one pumps messages or shows a dialog.
  if (state.EvaluationTickRunning) return;
  TickGuard guard(state);

  // Keep the event list short.
  if (state.Memo1.size() > 50) {
    state.Memo1.erase(state.Memo1.begin(), state.Memo1.end() - 10);
    NotifyViewChanged(state);
  }
  // The request is answered: the master only waits for its close.
  if (state.BdtRequestAnswered) {
    if (state.hooks.CloseMainWindow) state.hooks.CloseMainWindow();
    return;
  }
  // Nothing while the setup is open.
  if (state.SetupOpenFlag) return;
  // No timer tick while this one runs.
  SetEvaluationTimer(state, false);
  state.SampleOkFlag = true;
  state.AbortFlag = false;
  state.StructureErrorFlag = false;
  state.NoTestFlag = false;
  state.TemplateModeFlag = false;
  state.MoveFailedPath.clear();
  state.ConversionStopText.clear();
  state.WriteFailedThisTick = false;
  state.WriteFailurePersistent = false;
  // Waiting on a write: the packet is tried again only once its folder takes
  // a file, so that nothing before the write (a dialog, the raw archive)
  // repeats at every tick.
  state.WriteRetry = !state.WriteStallFolder.empty();
  if (state.WriteRetry && FolderExists(state.WriteStallFolder) &&
      !CanWrite(state.WriteStallFolder, kStallProbeBytes)) {
    Stall(state);
    return;
  }
  // Stray text files go.
  for (const std::string& name : ListFiles(state.DataDir, "*.txt")) DeleteFile(JoinPath(state.DataDir, name));
  // The first complete packet ("*.tx*" also matches names that are no packet: only .tx + one digit is one)
  std::string referenceName;
  for (const std::string& name : ListFiles(state.DataDir, "*.tx*")) {
    if (IsReferenceFileName(name)) {
      referenceName = name;
      break;
    }
  }
  if (!referenceName.empty()) {
    const PacketEnd end = EvaluatePacket(state, stages, referenceName);
    if (end != PacketEnd::EndOfTick) return;
  }
  // End of the tick.
  EndOfTick(state);
}

}  // namespace korvalis
