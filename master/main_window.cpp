/*
 * Runs the main window's behaviour without drawing it: handlers change shared state in the master,
 * the supervision and the window record, then call NotifyViewChanged so that a view can show it.
 * FormCreate must come first, since it sets the folders and reads the settings that FormActivate
 * uses to find the ports, check the disk space and start the evaluation timer. While the program
 * runs, the click handlers lock or open the setup, pause the evaluation, and save or restore the
 * settings. FormCloseQuery decides whether a close may go on, and FormClose writes back what the
 * next start reads. Hooks stand for what the surrounding program supplies, such as dialogs,
 * closing and opening documents; they are tested before use and may be empty.
 */
#include "master/main_window.h"

#include <algorithm>
#include <cstdio>

#include "evaluation/delivery.h"
#include "evaluation/result_record.h"
#include "model/bdt_request.h"
#include "model/monthly_log.h"
#include "model/settings.h"
#include "platform/files.h"
#include "platform/registry_store.h"
#include "platform/serial_port.h"
#include "platform/services.h"
#include "toolkit/choice.h"
#include "toolkit/data_dir.h"
#include "toolkit/folders.h"
#include "toolkit/ini.h"
#include "toolkit/latin1.h"
#include "toolkit/packet_naming.h"
#include "toolkit/registry_dump.h"
#include "toolkit/registry_lock.h"
#include "toolkit/text.h"
#include "toolkit/wait.h"

namespace korvalis {
namespace {

// "dd.mm.yyyy" (time after it ignored); false when it is no date.
bool ParseDmy(const std::string& text, int& y, int& m, int& d) {
  // The length and digit checks come first so that std::stoi below cannot throw. "31.12.2023
  // 10:15" passes with d=31, m=12, y=2023, the rest being ignored. A well-formed but impossible
  // date such as "31.02.2023" still fills y, m and d before false comes back, so callers must not
  // use them then.
  if (text.size() < 10 || text[2] != '.' || text[5] != '.') return false;
  for (int i : {0, 1, 3, 4, 6, 7, 8, 9})
    if (text[i] < '0' || text[i] > '9') return false;
  d = std::stoi(text.substr(0, 2));
  m = std::stoi(text.substr(3, 2));
  y = std::stoi(text.substr(6, 4));
  return IsValidDate(y, m, d);
}

// Cuts at the last dot of the last path part, so "/data/a.b.ini" gives "a.b". The dot > 0 test
// keeps a name whose sole dot comes first, such as ".ini", from becoming empty.
std::string FileNameWithoutExtension(const std::string& path) {
  const std::size_t slash = path.find_last_of('/');
  std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
  const std::size_t dot = name.find_last_of('.');
  if (dot != std::string::npos && dot > 0) name.erase(dot);
  return name;
}

}  // namespace

// Takes over references and start values and does no work of its own; FormCreate does the first
// step that can fail. The states and the supervision must outlive this object.
MainWindowLogic::MainWindowLogic(MasterState& master, SupervisionState& supervisionState, Supervision& supervision,
                                 const MasterStartState& start)
    : master_(master),
      sup_(supervisionState),
      supervision_(supervision),
      iniFileName_(start.IniFileName),
      programPath_(start.ProgramPath),
      programFolder_(start.ProgramFolder),
      redirected_(start.DataDirRedirected),
      bdtRequestFile_(start.BdtRequestFile),
      bdtReturnFile_(start.BdtReturnFile),
      bdtTestFile_(start.BdtTestFile),
      bdtReturnFileExisted_(start.BdtReturnFileExisted) {}

// The reporter set in FormCreate captures this object, so it has to be taken off before the object
// is gone, or a later log failure would call into freed memory.
MainWindowLogic::~MainWindowLogic() { GetMonthlyLog().SetFailureReporter(nullptr); }

// Tries the words from left to right and returns the first packet name, without its extension, or
// "" when there is none. The result is used to build file paths, so a word that fails a test is
// passed over rather than repaired.
std::string MainWindowLogic::PacketNameInLine(const std::string& line) {
  for (int n = 1; n <= WordCount(line); ++n) {
    const std::string word = GetWord(line, n);
    const std::string base = word.substr(0, word.find('.'));
    if (!PacketNumberOfName(base, "")) continue;
    // Only a plain extension may follow: nothing else of the line reaches a path.
    const std::string ext = word.substr(base.size());
    bool plain = true;
    // Starts at 1 to skip the dot itself. With no dot ext is empty and counts as plain; a second
    // dot, a slash or a backslash in ext makes the word fail.
    for (std::size_t i = 1; i < ext.size(); ++i) {
      const char c = ext[i];
      if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'))) plain = false;
    }
    if (plain) return base;
  }
  return "";
}

// Index k stands for "comk" and index 0 stays false. The first three lines of the listing are
// skipped. A port counts as present when a line has "=comk" as its value and the part before it
// names the port, "serial" or, where "serial" is not found, "device". Matching is done in lower
// case.
std::array<bool, 21> MainWindowLogic::ScanPorts(const std::vector<std::string>& listing) {
  std::array<bool, 21> present{};
  for (std::size_t i = 3; i < listing.size(); ++i) {
    const std::string line = AsciiLower(listing[i]);
    for (int k = 1; k <= 20; ++k) {
      if (present[k]) continue;
      const std::string com = "com" + std::to_string(k);
      // "=comk" not followed by a further digit
      std::size_t v = std::string::npos;
      // For "\device\serial0=com12" the search for k=1 finds "=com1" but the next character is 2,
      // so it is refused; for k=12 the match ends the line and counts.
      for (std::size_t pos = line.find("=" + com); pos != std::string::npos; pos = line.find("=" + com, pos + 1)) {
        const std::size_t after = pos + 1 + com.size();
        if (after >= line.size() || line[after] < '0' || line[after] > '9') {
          v = pos;
          break;
        }
      }
      if (v == std::string::npos) continue;
      // In a line where the port name stands only in the value, u is v + 1 and fails the test
      // below, so the words before the equals sign must decide. In the com12 example "serial"
      // starts at 8 and the equals sign is at 15, so the port is present.
      const std::size_t u = line.find(com);
      std::size_t w = line.find("serial");
      if (w == std::string::npos) w = line.find("device");
      if ((u != std::string::npos && u < v) || (w != std::string::npos && w < v)) present[k] = true;
    }
  }
  return present;
}

// Keeps the lines whose date, the first word of field 4, is at most kRepeatNumberDays old, in
// their old order. A date in the future gives a negative age and is kept too.
std::vector<std::string> MainWindowLogic::PurgeRepeatNumbers(const std::vector<std::string>& lines,
                                                             const DateTime& today) {
  std::vector<std::string> kept;
  const std::int64_t todayDays = DaysFromCivil(today.year, today.month, today.day);
  for (const std::string& line : lines) {
    int y = 0, m = 0, d = 0;
    // One day past the limit, so a line without a readable date is dropped.
    std::int64_t age = kRepeatNumberDays + 1;
    if (ParseDmy(GetWord(GetField(line, 4), 1), y, m, d)) age = todayDays - DaysFromCivil(y, m, d);
    if (age <= kRepeatNumberDays) kept.push_back(line);
  }
  return kept;
}

// Records the end and tells the hook, but does not leave the program itself; callers must return
// right after it. Without a hook the window fields are the one sign that the run is over.
void MainWindowLogic::Terminate(int exitCode) {
  window.Terminated = true;
  window.ExitCode = exitCode;
  if (hooks.Terminate) hooks.Terminate(exitCode);
}

// Does one slice of the cleanup and returns true while it should be called again. The first call
// lists, later calls check up to kCleanupStepFiles paths, and the last one resets the state and
// returns false. This lets the work be spread over many calls or run in a plain loop. Names are
// appended straight to the folder, so the folder strings must end with a separator.
bool MainWindowLogic::CleanOldFilesStep() {
  // The first step lists all folders, so that what a rejection moves there
  // later (with its old time) is never taken for an old file.
  if (!cleanup_.folders.empty()) {
    for (const std::string& folder : cleanup_.folders) {
      for (const std::string& name : ListFilesUnsorted(folder)) {
        if (name[0] != '.') {
          cleanup_.paths.push_back(folder + name);
        } else if (IsDeadWritersTemporary(name)) {
          DeleteFile(folder + name);  // hidden files stay, but for what a dead writer left
        }
      }
    }
    cleanup_.folders.clear();
    return true;
  }
  const std::size_t end = std::min(cleanup_.paths.size(), cleanup_.next + kCleanupStepFiles);
  for (; cleanup_.next < end; ++cleanup_.next) {
    const std::string& path = cleanup_.paths[cleanup_.next];
    const auto modified = FileModTimeMs(path);
    // A file whose time cannot be read is left alone, for instance one moved away since the
    // listing.
    if (modified && *modified < cleanup_.cutoffMs) DeleteFile(path);
  }
  if (cleanup_.next < cleanup_.paths.size()) return true;
  cleanup_ = Cleanup{};
  return false;
}

// Prepares everything that must stand before the window is shown and returns false if the LDT
// export folder cannot be had; the run is then already marked as terminated. The order matters:
// the folders come before the settings, and the settings before the cleanup limit, the export
// folder and the labels.
bool MainWindowLogic::FormCreate() {
  sup_.SupervisionHalted = false;
  sup_.LastSatelliteActivity = GetClock().TickCount();
  sup_.SatelliteRestartCountdown = 0;
  // The program starts locked: FormActivate takes the button states from this flag, and the setup
  // opens only after tasteverriegelnClick has cleared it.
  master_.SetupLock = true;

  // Whoever held the lock when a program ended left it taken.
  const bool registryFree =
      SwitchValue(IniRead(iniFileName_, kRegistryFreeModeSection, kRegistryFreeModeKey, "0"));
  if (!ResetRegistryLock(registryFree))
    GetUi().ShowMessage(MessageKind::Error, "Korvalis", "Problem mit registry !");

  master_.SetupOpenFlag = false;
  sup_.TimerControlSatellitOn = false;
  sup_.PortStatusCounters.fill(0);

  master_.Memo1.clear();
  window.ApplicationTitle = "Quendrifal";
  sup_.SupervisionBusy = false;
  GetPump().ProcessMessages();

  master_.LogFileName = InitialLogFileName(master_.DataDir, programPath_);
  GetMonthlyLog().SetLogFileName(master_.LogFileName);
  // Log failures go to the event lines instead of the log itself, which could not take them.
  GetMonthlyLog().SetFailureReporter([this](const std::string& text) { AddEventLine(master_, text); });
  SetDataFolders(master_, master_.DataDir);
  for (const std::string& folder :
       {master_.RawDir, master_.ErrorDir, master_.ArchiveDir, master_.NoTestDir, master_.DataDir})
    EnsurePrivateFolder(folder);
  // Whoever may write there could plant a packet or a kill job.
  if (WritableByOthers(master_.DataDir))
    ShowChoiceDialog(Latin1("Achtung !\r\nDer Datenordner\r\n") + master_.DataDir +
                         Latin1("\r\nist für andere Benutzer beschreibbar !"),
                     "", "OK", 1, 0, 0);
  // Done while neither the evaluation timer nor the supervision has been switched on, so a job
  // left from an earlier run is gone before they start.
  DeleteFile(master_.DataDir + "kill1.job");

  master_.settings = ReadMasterSettings(iniFileName_, master_.DataDir);
  // iscom1Wanted is the value FormClose stores under "last", so it starts as the value just read.
  sup_.iscom1 = master_.settings.last_com1;
  sup_.iscom1Wanted = sup_.iscom1;

  if (hooks.ShowCleanupNotice) hooks.ShowCleanupNotice();
  GetPump().ProcessMessages();

  // Older than clear days, as FileAgeDays counts them, at this moment.
  const DateTime now = GetClock().Now();
  cleanup_ = Cleanup{};
  cleanup_.folders = {master_.ErrorDir, master_.ArchiveDir, master_.NoTestDir};
  // The limit is now minus clear days in milliseconds. The 64-bit type is needed: 30 days are
  // 2592000000 ms, more than a 32-bit int holds. With clear at 0 the limit is the present moment,
  // so what is older than this start goes.
  cleanup_.cutoffMs = std::int64_t{ToTimeT(now)} * 1000 + now.msec - std::int64_t{master_.settings.clear} * 86400000;
  // With the hook set, the steps are left to it and may go on after this point; otherwise the loop
  // finishes them here.
  if (hooks.StartCleanupSteps) {
    hooks.StartCleanupSteps();
  } else {
    while (CleanOldFilesStep()) {
    }
  }

  const std::string paramNum = master_.DataDir + "param.num";
  std::vector<std::string> lines;
  // The list is written back only after it was loaded, so a failed load cannot replace the file
  // with an empty one.
  if (LoadLines(paramNum, lines)) SaveLines(paramNum, PurgeRepeatNumbers(lines, GetClock().Now()));

  master_.LdtExportDir = LdtExportDirOf(master_.settings);
  master_.CollectiveLdtFile = CollectiveLdtFileOf(master_.settings);
  // Without this folder there is nowhere to put results, so the start ends here. The cleanup
  // notice is closed first because the normal close further down is not reached.
  if (!EnsureFolder(master_.LdtExportDir)) {
    ShowChoiceDialog("Kann " + master_.LdtExportDir + " nicht finden/anlegen !", "", "Abbruch", 1, 0, 0);
    if (hooks.CloseCleanupNotice) hooks.CloseCleanupNotice();
    Terminate(1);
    return false;
  }
  SetCurrentFolder(master_.DataDir);
  master_.HighestLdtNumber = HighestLdtNumber(master_.LdtExportDir);
  // Before any satellite runs: what a crash cut short is finished.
  RecoverDataFolder(master_);

  GetPump().ProcessMessages();
  window.rd1 = master_.settings.rfdatum1;
  window.Label1 = master_.settings.geraet_com1;
  window.LabelCom = "com" + std::to_string(master_.settings.port1);

  // Answering a request and merely sending exclude each other. The switch is turned off in the
  // loaded settings; the ini file is not written here.
  if (master_.BdtRequestMode && master_.settings.bdtnursenden) {
    master_.settings.bdtnursenden = false;
    ShowChoiceDialog("Die Funktion:\r\n\"BDT nur Senden\"\r\nwird deaktiviert !", "", "OK", 1, 0, 0);
  }
  GetPump().ProcessMessages();
  if (master_.BdtRequestMode) {
    // The request's bytes as they are: the answer hands them back unchanged.
    std::vector<std::string> request;
    LoadLines(bdtRequestFile_, request);
    master_.BdtLineList = BdtLineListFromRequest(request, master_.settings.gdt, master_.settings.fk8000);
  }
  GetPump().ProcessMessages();

  for (const std::string& value : {master_.settings.k0201, master_.settings.k0203, master_.settings.k0205,
                                   master_.settings.k0215, master_.settings.k0216, master_.settings.k8300,
                                   master_.settings.k8312}) {
    // A value of spaces counts as missing. One message is enough for several gaps, hence the
    // break, and the start goes on regardless.
    if (TrimSpaces(value).empty()) {
      ShowChoiceDialog("Im Setup fehlen noch Angaben (hellblaue Felder).", "", "ok", 1, 0, 0);
      break;
    }
  }
  if (hooks.CloseCleanupNotice) hooks.CloseCleanupNotice();
  NotifyViewChanged(master_);
  return true;
}

// Called when the lock changes. One present port of the twenty is enough to enable the port
// button, but the lock overrides that.
void MainWindowLogic::UpdatePortEnabling() {
  bool any = false;
  for (int k = 1; k <= 20; ++k) any = any || window.iscomPresent[k];
  window.iscom1Enabled = any && !master_.SetupLock;
  window.Setup1Enabled = !master_.SetupLock;
}

// Does its work on the first activation; later ones just report whether the run is still alive, so
// the timer is not set up twice. FormCreate must have succeeded before, since the port number and
// the data folder come from there.
bool MainWindowLogic::FormActivate() {
  if (window.Activated) return !window.Terminated;
  window.Activated = true;
  window.iscomPresent.fill(false);

  // A new installation has no port list yet, and an adapter may have been
  // plugged in since the last start: list what is present and not listed.
  RegistryStore store;
  // Has to run before the dump below, which would otherwise miss an adapter just added.
  if (hooks.AddSerialDevices) {
    hooks.AddSerialDevices(store);
  } else {
    AddNewSerialDevices(store);
  }
  std::vector<std::string> listing;
  DumpRegistryKey("HKEY_LOCAL_MACHINE", "hardware\\devicemap\\serialcomm", listing, true);
  window.iscomPresent = ScanPorts(listing);
  std::vector<std::string> register_ = listing;
  for (int k = 1; k <= 20; ++k)
    register_.push_back("_iscom" + std::to_string(k) + (window.iscomPresent[k] ? " = true" : " = false"));
  register_.push_back("Port = " + std::to_string(master_.settings.port1));
  SaveLines(master_.DataDir + "register.dat", register_);

  const int port = master_.settings.port1;
  // The range test guards the array index. A port number outside 1 to 20 leaves the button as it
  // was.
  if (port >= 1 && port <= 20) window.iscom1Enabled = window.iscomPresent[port];
  window.iscom1Enabled = window.iscom1Enabled && !master_.SetupLock;
  window.labelp1 = GetWord(master_.settings.mode_com1, 3);
  window.Setup1Enabled = !master_.SetupLock;
  window.tasteverriegeln = master_.SetupLock;

  // Stands before the timer is switched on, so with too little space no evaluation begins. A
  // negative count means it could not be measured and falls under the limit as well.
  const std::int64_t free = hooks.FreeBytes ? hooks.FreeBytes(master_.DataDir) : DriveFreeBytes(master_.DataDir);
  if (free < kMinimumFreeBytes) {
    GetUi().Beep();
    // A file system that cannot be measured is nothing safe to write on either,
    // but the user is told what really happened.
    const std::string why =
        free < 0 ? Latin1("Der freie Speicherplatz für den Datenordner ") + master_.DataDir +
                       Latin1(" kann nicht ermittelt werden. KORVALIS wird nicht gestartet, weil die Datensicherheit "
                              "nicht gewährleistet ist.\r\nInformieren Sie Ihren Service.")
                 : Latin1("Die Kapazität des Mediums hat die Grenze von 100 MByte unterschritten. KORVALIS wird "
                          "nicht gestartet, weil die Datensicherheit nicht gewährleistet ist.\r\nLöschen Sie "
                          "Dateien bzw. informieren Sie Ihren Service.");
    ShowChoiceDialog(why, "", "Abbruch", 1, 0, 0);
    Terminate(1);
    return false;
  }
  master_.BdtPreTextTemplate = IniRead(iniFileName_, "settings", "vortext", "");
  master_.BdtPostTextTemplate = IniRead(iniFileName_, "settings", "nachtext", "");
  master_.BdtPreText = master_.BdtPreTextTemplate;
  master_.BdtPostText = master_.BdtPostTextTemplate;
  // Last on purpose: the texts, the port states and the space check are settled before the first
  // tick can come.
  SetEvaluationTimer(master_, true);
  supervision_.TimerSwitchedOn();
  NotifyViewChanged(master_);
  return true;
}

// Asks the supervision and refuses with a beep while it says no. Setup1Click clears inSetup1Click_
// before it asks for a close after a port change but leaves SetupOpenFlag set; if that close is
// refused, the flag is lifted here. While Setup1Click is still at work the flag belongs to it and
// is not touched.
bool MainWindowLogic::FormCloseQuery() {
  if (supervision_.MayClose()) return true;
  GetUi().Beep();
  // A close after a port change left the evaluation shut off for the end of
  // the run; the run goes on, so must the evaluation.
  if (!inSetup1Click_) master_.SetupOpenFlag = false;
  return false;
}

void MainWindowLogic::FormClose() {
  GetPump().ProcessMessages();
  // Gives a supervision step in progress the chance to finish before its timer is switched off.
  // The count bounds the wait, so a step that does not end cannot hold up the close.
  for (int i = 0; sup_.SupervisionBusy && i < 100000; ++i) GetPump().ProcessMessages();
  sup_.TimerControlSatellitOn = false;
  WriteKillJobText(master_.DataDir, 1, "wm_quit");
  // The wanted state is stored, not the momentary iscom1, so the next start begins with what was
  // asked for.
  IniWrite(iniFileName_, "last", "com1", sup_.iscom1Wanted ? "1" : "0");
  if (hooks.FirstBig) IniWrite(iniFileName_, "stuff", "firstbig", hooks.FirstBig() ? "1" : "0");
  std::vector<std::string> results;
  for (int n = 1; n <= 11; ++n)
    results.push_back("com1_" + std::to_string(n) + ": " + std::to_string(sup_.PortStatusCounters[n]));
  SaveLines(master_.DataDir + "results.log", results);
  // The calling program waits for this answer in request mode only. A failure is shown to the
  // user, but the close goes on.
  if (master_.BdtRequestMode &&
      !WriteBdtAnswer(master_.BdtLineList, PadZeros(master_.settings.bdt_item, 4), bdtReturnFile_,
                      bdtReturnFileExisted_, bdtTestFile_)) {
    ShowChoiceDialog(Latin1("Fehler !\r\nKann BDT-Rückgabedatei\r\n") + bdtReturnFile_ + "\r\n" + "nicht anlegen !",
                     "", "Abbruch", 1, 0, 0);
  }
}

// SetupOpenFlag holds the evaluation back while the setup is open, so each way out must clear it,
// except the one after a port change, where the program is to end. The number of waiting packets
// is shown so that the user can still turn back.
void MainWindowLogic::Setup1Click() {
  if (master_.SetupLock) return;
  master_.SetupOpenFlag = true;
  inSetup1Click_ = true;
  const std::size_t count = ListFiles(master_.DataDir, "*.tx*").size();
  const int answer = ShowChoiceDialog(
      Latin1("Ändern Sie die Einstellungen nur, wenn keine Dateneingänge zu erwarten sind und alle bereits "
             "empfangenen Daten verarbeitet wurden.\r\n(z.Z. ") +
          std::to_string(count) + " nicht verarbeitete Pakete)",
      Latin1("zurück"), "weiter", 0, 0, 0);
  if (answer == ChoiceLeft) {
    master_.SetupOpenFlag = false;
    inSetup1Click_ = false;
    return;
  }
  // Cleared before the dialog so that a change seen afterwards comes from this visit.
  master_.PortChangedFlag = false;
  const bool shown = hooks.ShowSetupDialog && hooks.ShowSetupDialog();
  GetPump().ProcessMessages();
  if (shown) {
    sup_.iscom1 = window.iscomPresent[1];
    supervision_.iscom1Click(sup_.iscom1, true);
  }
  // The evaluation stays held back until the end, as the old port is still in use. inSetup1Click_
  // is cleared before the close so that FormCloseQuery can release the evaluation if it refuses.
  if (master_.PortChangedFlag) {
    ShowChoiceDialog(Latin1("Sie haben die Port-Zuweisung geändert. Die Anwendung wird jetzt beendet und muß neu "
                            "gestartet werden."),
                     "", "ok", 1, 0, 0);
    inSetup1Click_ = false;
    if (hooks.Close) hooks.Close();
    return;
  }
  master_.SetupOpenFlag = false;
  inSetup1Click_ = false;
}

// Pauses or resumes the evaluation. The wait can let a second click in, which runs this method
// again inside the first call: it clears machweiter and shows the interrupted label, and the first
// call then returns without overwriting it. Pausing does not touch the timer here; it changes the
// flag and the label.
void MainWindowLogic::machweiterClick() {
  master_.machweiter = !master_.machweiter;
  if (master_.machweiter) {
    master_.LabelVerarbeitung = {"Neustart Verarbeitung ...", UiColor::White, UiColor::Navy};
    NotifyViewChanged(master_);
    DelayMs(1333);
    // Unticked again during the wait: that click has the last word.
    if (!master_.machweiter) return;
    master_.LabelVerarbeitung = {"Verarbeitung forsetzen ...", UiColor::White, UiColor::Green};
    // A tick running meanwhile re-arms the timer itself at its end; a second
    // tick must not start beside it.
    if (!master_.EvaluationTickRunning) SetEvaluationTimer(master_, true);
  } else {
    master_.LabelVerarbeitung = {"Verarbeitung wird unterbrochen", UiColor::White, UiColor::Maroon};
  }
  NotifyViewChanged(master_);
}

void MainWindowLogic::TasteLegendeClick() {
  window.TasteLegende = !window.TasteLegende;
  window.Width = window.TasteLegende ? kWideWidth : kNarrowWidth;
  NotifyViewChanged(master_);
}

void MainWindowLogic::tasteverriegelnClick() {
  window.tasteverriegeln = !window.tasteverriegeln;
  // With Tessmar set and seton not set, the lock cannot be opened: a click on a locked window
  // gives false and is turned back to true here. SetupLock must be copied after this and before
  // UpdatePortEnabling, which reads it.
  if (master_.settings.Tessmar && !master_.settings.seton) window.tasteverriegeln = true;
  master_.SetupLock = window.tasteverriegeln;
  UpdatePortEnabling();
  NotifyViewChanged(master_);
}

// Saves the ini file under its own name with the extension .cfg, and the test list as
// pendrel1.cfg, both in the backup folder. Einstzellungenrcksichern1Click looks for exactly these
// names, so the two methods must be changed together.
void MainWindowLogic::Einstellungensichern1Click() {
  if (ShowChoiceDialog("Einstellungen f\xFCr Servicezwecke sichern ?", "Ja", "Nein", 0, 0, 0) == 1) return;
  const std::string folder = BackupFolder();
  bool ok = CopyFile(iniFileName_, JoinPath(folder, FileNameWithoutExtension(iniFileName_) + ".cfg"), false);
  const std::string testList = JoinPath(folder, "pendrel1.ini");
  // A missing test list is no failure; the settings alone make a valid backup.
  if (ok && FileExists(testList)) ok = CopyFile(testList, JoinPath(folder, "pendrel1.cfg"), false);
  if (!ok) {
    ShowChoiceDialog("Problem beim Sichern der Einstellungen !", "", "ok", 1, 0, 0);
    return;
  }
  ShowChoiceDialog("Einstellungen gesichert !", "", "ok", 1, 0, 0);
  // The caption serves as the text of the log line and is cleared again before the view is
  // notified.
  window.Caption = "! Einstellungen wurden gesichert";
  AppendLog(LogLineStamp(GetClock().Now()) + window.Caption);
  window.Caption.clear();
  NotifyViewChanged(master_);
}

// Restores whichever of the two backups exists; one is enough. The running program keeps its old
// settings in memory, so success leads to a close and the new values count from the next start.
void MainWindowLogic::Einstzellungenrcksichern1Click() {
  const std::string folder = BackupFolder();
  const std::string settingsBackup = JoinPath(folder, FileNameWithoutExtension(iniFileName_) + ".cfg");
  const std::string testListBackup = JoinPath(folder, "pendrel1.cfg");
  if (!FileExists(settingsBackup) && !FileExists(testListBackup)) {
    ShowChoiceDialog(Latin1("Es gibt keine gesicherten Einstellungen zum Rücksichern."), "", "ok", 1, 0, 0);
    return;
  }
  // Only an explicit "Ja" restores: a restore ends the program.
  if (ShowChoiceDialog(Latin1("Wollen Sie wirklich die\r\nEinstellungen rücksichern ?"), "Ja", "Nein", 0, 0, 0) != 0)
    return;
  // The packet counter belongs to the running system, not to the backup:
  // an older one would hand out names again.
  const bool hadCounter = IniKeyExists(iniFileName_, "verwaltung", "lastFname");
  // Read before the copy overwrites the ini file. If the counter stands at 150 and the backup
  // holds 100, 150 is written back after the copy. If there was no counter, one brought in by the
  // backup is deleted again.
  const std::string counter = IniRead(iniFileName_, "verwaltung", "lastFname", "");
  bool ok = true;
  if (FileExists(settingsBackup)) {
    ok = CopyFile(settingsBackup, iniFileName_, false);
    if (ok && hadCounter) ok = IniWrite(iniFileName_, "verwaltung", "lastFname", counter);
    if (ok && !hadCounter && IniKeyExists(iniFileName_, "verwaltung", "lastFname"))
      ok = IniDeleteKey(iniFileName_, "verwaltung", "lastFname");
  }
  if (ok && FileExists(testListBackup)) ok = CopyFile(testListBackup, JoinPath(folder, "pendrel1.ini"), false);
  if (!ok) {
    ShowChoiceDialog(Latin1("Problem beim Rücksichern der Einstellungen !"), "", "ok", 1, 0, 0);
    return;
  }
  ShowChoiceDialog(Latin1("Die Einstellungen wurden neu geladen !\r\nDie Anwendung wird jetzt beendet\r\nund muß neu "
                          "gestartet werden."),
                   "", "ok", 1, 0, 0);
  window.Caption = Latin1("! Einstellungen wurden zurückgesichert");
  AppendLog(LogLineStamp(GetClock().Now()) + window.Caption);
  // The close writes these back: give it the restored values.
  const bool restoredCom1 = SwitchValue(IniRead(iniFileName_, "last", "com1", "0"));
  window.iscomPresent[1] = restoredCom1;
  sup_.iscom1 = restoredCom1;
  sup_.iscom1Wanted = restoredCom1;
  // An empty hook makes FormClose skip "firstbig", so the restored value stays in the ini file.
  hooks.FirstBig = nullptr;
  if (hooks.Close) hooks.Close();
}

void MainWindowLogic::Info1Click() {
  ShowChoiceDialog(Latin1("KORVALIS\r\nAnbindung Laborgeräte an Computer-Systeme\r\n(serial - clinical standards)"), "",
                   "ok", 1, 0, 0);
}

void MainWindowLogic::N6Click() {
  if (hooks.OpenDocument) hooks.OpenDocument(JoinPath(programFolder_, "index.html"));
}

void MainWindowLogic::F1Pressed() {
  if (hooks.OpenDocument) hooks.OpenDocument(master_.DataDir + "korvalis.htm");
}

// Opens the archived packet named in a memo line and returns false if the line has no packet name,
// the .dat file is missing or the copy fails. The copy, not the archive file, is opened, so edits
// in the viewer leave the .dat unchanged. The .txt lies in the archive folder and so falls under
// the cleanup that FormCreate prepares.
bool MainWindowLogic::Memo1DblClick(const std::string& line) {
  // Only a packet name may become a path: the line can hold patient text.
  const std::string name = PacketNameInLine(line);
  if (name.empty()) return false;
  const std::string txt = master_.ArchiveDir + name + ".txt";
  const std::string dat = master_.ArchiveDir + name + ".dat";
  if (!FileExists(dat)) return false;
  if (!CopyFile(dat, txt, false)) return false;
  if (hooks.OpenDocument) hooks.OpenDocument(txt);
  return true;
}

}  // namespace korvalis
