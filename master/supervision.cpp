/*
 * Decides on each timer tick whether the satellite must be started, stopped or reported as failed,
 * and turns its status messages into lamp colours, counters and event lines. The two paths meet in
 * SupervisionState: status messages set the lamp and LastSatelliteActivity, and the timer handler
 * weighs these against the window it finds and the allowed wait. A halt suspends the decisions
 * until SetupSaved clears it, while a missing program or a failed start only takes the tick away.
 * LastSatelliteActivity begins at zero, so it needs a fresh time stamp, as TimerSwitchedOn gives,
 * before the first tick is judged.
 */
#include "master/supervision.h"

#include <cstdio>

#include "platform/files.h"
#include "platform/process.h"
#include "platform/services.h"
#include "platform/window_bus.h"
#include "toolkit/choice.h"
#include "toolkit/folders.h"
#include "toolkit/latin1.h"
#include "toolkit/text.h"

namespace korvalis {
namespace {

// Used both in the name of the kill job and as the wParam a status message must carry, so the two
// stay in step.
constexpr int kSatelliteNumber = 1;

bool IsWholeNumber(const std::string& text) {
  // Nine digits at most keep the value within a 32-bit long, so the std::stol calls in
  // ValidatePortLine cannot throw for range.
  if (text.empty() || text.size() > 9) return false;
  for (char c : text)
    if (c < '0' || c > '9') return false;
  return true;
}

bool OneOf(const std::string& word, std::initializer_list<const char*> items) {
  for (const char* item : items)
    if (word == item) return true;
  return false;
}

std::string TwoDigits(int v) {
  char buf[8];
  std::snprintf(buf, sizeof buf, "%02d", v);
  return buf;
}

std::string DateTimeText(const DateTime& t) {
  return TwoDigits(t.day) + "." + TwoDigits(t.month) + "." + std::to_string(t.year) + " " + TwoDigits(t.hour) + ":" +
         TwoDigits(t.minute) + ":" + TwoDigits(t.second);
}

}  // namespace

bool ValidatePortLine(const std::string& portLine) {
  // "9600,n,8,1,x,500,ASTM,10000,0" becomes nine words and passes: 500 is above zero, 10000 just
  // reaches the lower limit, and the last word may be 0. Apart from the parity letter, words are
  // compared with regard to case.
  const std::string line = ReplaceChar(portLine, ',', ' ');
  if (WordCount(line) != 9) return false;
  const auto w = [&](int n) { return GetWord(line, n); };
  if (!OneOf(w(1), {"1200", "2400", "4800", "9600", "19200", "38400", "57600", "115200", "230400", "460800",
                    "921600"}))
    return false;
  if (!OneOf(AsciiLower(w(2)), {"n", "o", "e"})) return false;
  if (!OneOf(w(3), {"7", "8"})) return false;
  if (!OneOf(w(4), {"1", "2"})) return false;
  if (w(5) != "x") return false;
  // The digit check has to stand first: std::stol throws on text that does not begin with a
  // number.
  if (!IsWholeNumber(w(6)) || std::stol(w(6)) <= 0) return false;
  // The satellite compares the protocol class exactly; a class it does not
  // know would leave it receiving nothing without a word.
  bool known = false;
  for (const char* cls : {"ASTM", "ASTM2", "STXETX", "TEST", "NYCOCARD", "SPEZIAL", "SOHEOT", "DATEI", "SPMMOR",
                          "ENQEOT"})
    if (w(7) == cls) known = true;
  if (!known) return false;
  if (!IsWholeNumber(w(8)) || std::stol(w(8)) < 10000) return false;
  return IsWholeNumber(w(9));
}

// The order is fixed by position: four words of the port line, the two window handles, the port
// number, the device name with its mode suffix, then the fifth word. A device "abc" is passed as
// "abc-R" in registry-free mode and as "abc-N" otherwise.
std::vector<std::string> SatelliteArguments(const TMasterSettings& settings, std::uint32_t foreground,
                                            std::uint32_t mainWindow) {
  const std::string& line = settings.mode_com1;
  return {GetWord(line, 1),
          GetWord(line, 2),
          GetWord(line, 3),
          GetWord(line, 4),
          std::to_string(foreground),
          std::to_string(mainWindow),
          std::to_string(settings.port1),
          settings.geraet_com1 + (settings.RegistryFreeMode ? "-R" : "-N"),
          GetWord(line, 5)};
}

// The folder is joined without a separator, so dataDir must end with "/". Number 1 gives
// "kill1.job".
bool WriteKillJobText(const std::string& dataDir, int satelliteNumber, const std::string& text) {
  return WriteTextFile(dataDir + "kill" + std::to_string(satelliteNumber) + ".job", text);
}

bool WriteKillJob(const std::string& dataDir, int satelliteNumber) {
  return WriteKillJobText(dataDir, satelliteNumber, DateTimeText(GetClock().Now()));
}

// ---- the real platform --------------------------------------------------------

std::uint32_t BusSupervisionPlatform::FindSatelliteWindow() { return FindWindow("TApplication", "pendrel1"); }
std::uint32_t BusSupervisionPlatform::ForegroundWindow() { return GetForegroundWindow(); }
// The namespace prefix selects the free function; without it the method would call itself.
std::string BusSupervisionPlatform::ProgramFolder() { return korvalis::ProgramFolder(); }
bool BusSupervisionPlatform::StartProgram(const std::string& path, const std::vector<std::string>& args) {
  return korvalis::StartProgram(path, args);
}
void BusSupervisionPlatform::CloseWindow(std::uint32_t window) { CloseWindowIfExists(window); }

// ---- the supervision --------------------------------------------------------------

void Supervision::Halt(const std::string& text) {
  if (master_.hooks.ForceForeground) master_.hooks.ForceForeground();
  // Set before the dialog opens, so that a tick handled while the notice is showing already stops
  // at the early return. The tick in iscom1 stays, and supervision resumes with it after
  // SetupSaved.
  state_.SupervisionHalted = true;
  GetUi().Beep();
  ShowChoiceDialog(text, "", "ok", 1, 0, 0);
}

void Supervision::Untick() {
  state_.iscom1 = false;
  iscom1Click(false, false);
}

void Supervision::TimerControlSatellitTimer() {
  const std::string bang = "Achtung !!!\r\n";
  const std::string port = std::to_string(master_.settings.port1);

  if (platform_.FindSatelliteWindow() != 0) {
    state_.LabelAction = " aktiviert ";
    state_.LabelActionLime = true;
  } else {
    state_.Shape1 = UiColor::ButtonFace;
    state_.LabelAction = " passiv ";
    state_.LabelActionLime = false;
  }
  NotifyViewChanged(master_);
  GetPump().ProcessMessages();
  if (state_.SupervisionHalted) return;

  state_.TimerControlSatellitOn = false;
  state_.SupervisionBusy = true;
  const std::uint32_t foreground = platform_.ForegroundWindow();
  // Looked up again because the messages just processed may have opened or closed the window. The
  // decisions below use this second result, not the one behind the label.
  const std::uint32_t satellite = platform_.FindSatelliteWindow();
  GetPump().ProcessMessages();
  if (satellite == 0) state_.Shape1 = UiColor::ButtonFace;

  // Read after the second round of messages, so an untick or a lamp change handled there already
  // counts in this tick.
  const bool wanted = state_.iscom1;
  // Starting from 0, the first tick without a satellite gives -1 and starts it at once. Each
  // attempt sets the countdown to 3, so the next one comes on the third further tick without a
  // window (2, 1, 0), which leaves the new program time to register.
  if (wanted && satellite == 0) --state_.SatelliteRestartCountdown;
  // The unsigned difference stays right when the tick count wraps: from 0xFFFFFF00 to 0x100 it
  // gives 512.
  const std::uint32_t elapsed = GetClock().TickCount() - state_.LastSatelliteActivity;
  const auto wait = static_cast<std::uint32_t>(master_.settings.wait < 0 ? 0 : master_.settings.wait);

  // Tested before the restart case: once the wait is exceeded, no further start is tried and the
  // user is asked to step in.
  if (wanted && satellite == 0 && elapsed > wait) {
    Halt(bang + "Fehler in Port-Initialisierung:\r\ncom" + port + " nicht aktivierbar innerhalb Soll-Zeit !" +
         "\r\n\r\nBenutzereingriff erforderlich !");
  } else if (wanted && satellite != 0 && state_.Shape1 == UiColor::ButtonFace && elapsed > wait) {
    // Here the window exists, but the lamp has stayed grey for longer than the wait. Any other
    // lamp colour keeps this case from applying, however old the last time stamp is.
    Halt(bang + "Fehler in Port-Initialisierung:\r\ncom" + port + " nach Empfang noch aktiv !" +
         "\r\n\r\nBenutzereingriff erforderlich !");
  } else if (wanted && satellite == 0 && state_.SatelliteRestartCountdown < 1) {
    // Reset before the checks, so an attempt that fails also uses up its turn.
    state_.SatelliteRestartCountdown = 3;
    const std::string program = JoinPath(platform_.ProgramFolder(), "pendrel1");
    if (!ValidatePortLine(master_.settings.mode_com1)) {
      Halt(bang + "Fehler in Port-Steuerung:\r\n[" + master_.settings.mode_com1 + "]" +
           "\r\n\r\nBenutzereingriff erforderlich !");
    } else if (!FileExists(program)) {
      // Without the untick the same message would come back with every later attempt.
      Untick();
      GetUi().ShowMessage(MessageKind::Error, "Korvalis",
                          program + " fehlt !" + "\r\n" + Latin1("Prüfen Sie die Installation !"));
    } else if (platform_.StartProgram(program, SatelliteArguments(master_.settings, foreground,
                                                                  platform_.MainWindow()))) {
      state_.LabelMode = "online: " + GetWord(master_.settings.mode_com1, 1);
    } else {
      Untick();
      GetUi().ShowMessage(MessageKind::Error, "Korvalis",
                          Latin1("Kann Empfänger nicht aktivieren !\r\nPrüfen Sie die Funktion von COM") + port + " !");
      state_.LabelMode.clear();
    }
  } else if (!wanted && satellite != 0) {
    // Repeated with a new time on each tick until the satellite's window is gone.
    WriteKillJob(master_.DataDir, kSatelliteNumber);
  }

  // Codes 1 to 8 fill the eight cells; codes 9 to 12 are counted but not displayed.
  for (int code = 1; code <= 8; ++code) state_.gitterRow1[code - 1] = std::to_string(state_.PortStatusCounters[code]);
  state_.TimerControlSatellitOn = true;
  state_.SupervisionBusy = false;
  NotifyViewChanged(master_);
}

void Supervision::SatelliteStatusMessage(std::int64_t wParam, std::int64_t lParam) {
  // Only our satellite speaks here; anything else is noise.
  if (wParam != kSatelliteNumber || lParam < 1 || lParam > 12) return;
  const int code = static_cast<int>(lParam);
  // The range check above keeps the index inside the 13 counters, of which index 0 stays unused.
  ++state_.PortStatusCounters[code];
  const std::uint32_t now = GetClock().TickCount();
  const std::string port = std::to_string(wParam);
  // Only codes 5, 6 and 11 renew the time stamp. Code 6 also turns the lamp grey, so from then on
  // the wait runs against a satellite that is still present.
  switch (code) {
    case 1: state_.Shape1 = UiColor::Yellow; break;
    case 2: state_.Shape1 = UiColor::Green; break;
    case 3: state_.Shape1 = UiColor::Lime; break;
    case 4: state_.Shape1 = UiColor::Red; break;
    case 5:
      state_.Shape1 = UiColor::Maroon;
      state_.LastSatelliteActivity = now;
      break;
    case 6:
      state_.Shape1 = UiColor::ButtonFace;
      state_.LastSatelliteActivity = now;
      break;
    case 9: state_.Shape1 = UiColor::Fuchsia; break;
    // The window may still be there after the untick; the next tick that is not halted then writes
    // the kill job.
    case 10: Untick(); break;
    case 11:
      // Closes the window but leaves iscom1 ticked, so the timer starts the satellite again when
      // the countdown runs out. The new time stamp gives that restart the full wait.
      TasteKillSatteliteClick();
      state_.LastSatelliteActivity = now;
      break;
    case 12: state_.Shape1 = UiColor::Blue; break;
    default: break;
  }
  master_.PortProtocolClass = GetWord(master_.settings.mode_com1, 3);
  if (code == 8 && master_.PortProtocolClass != "SPEZIAL") AddEventLine(master_, "TimeOut von Port" + port);
  if (code == 9) {
    AddEventLine(master_, "Init-Fehler bei Port" + port);
    AddEventLine(master_, "Wiederholung in ca. 2 sec ...");
  }
  if (code == 10) AddEventLine(master_, "fatal: Port" + port + " kann nicht senden !(?)");
  NotifyViewChanged(master_);
}

void Supervision::TasteKillSatteliteClick() {
  const std::uint32_t satellite = platform_.FindSatelliteWindow();
  if (satellite != 0) platform_.CloseWindow(satellite);
}

// Starts or stops nothing itself: it records the wish, and the next timer tick acts on it. Ticking
// renews the time stamp, as otherwise an old one could lead straight to a halt.
void Supervision::iscom1Click(bool ticked, bool byUser) {
  state_.iscom1 = ticked;
  if (byUser) state_.iscom1Wanted = ticked;
  if (ticked)
    state_.LastSatelliteActivity = GetClock().TickCount();
  else
    state_.LabelMode.clear();
  NotifyViewChanged(master_);
}

void Supervision::SetupSaved() {
  // Both steps are needed: with the old time stamp the next tick could find the wait exceeded and
  // halt again.
  state_.SupervisionHalted = false;
  state_.LastSatelliteActivity = GetClock().TickCount();
}

void Supervision::TimerSwitchedOn() {
  // Counted from here, not from the window's creation: a start-up notice left
  // open must not use up the satellite's time.
  state_.LastSatelliteActivity = GetClock().TickCount();
  state_.TimerControlSatellitOn = true;
}

}  // namespace korvalis
