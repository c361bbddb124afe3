// The satellite's start: file name and number, data folder, command line,
// port set-up, the record waiting for a CELL-DYN 3200, the start-up watchdog
// and the closing of the form.
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/files.h"
#include "platform/services.h"
#include "platform/window_bus.h"
#include "satellite/control_bytes.h"
#include "satellite/packet_files.h"
#include "satellite/satellite.h"
#include "toolkit/data_dir.h"
#include "toolkit/device_classes.h"
#include "toolkit/folders.h"
#include "toolkit/ini.h"
#include "toolkit/wait.h"

namespace korvalis {
namespace {

// A whole number as the command line gives it: optional sign, decimal digits.
bool ParseInt(const std::string& text, int& value) {
  if (text.empty()) return false;
  std::size_t i = (text[0] == '+' || text[0] == '-') ? 1 : 0;
  if (i == text.size()) return false;
  long long v = 0;
  for (; i < text.size(); ++i) {
    if (text[i] < '0' || text[i] > '9') return false;
    v = v * 10 + (text[i] - '0');
    if (v > 0x7FFFFFFFLL) return false;
  }
  value = static_cast<int>(text[0] == '-' ? -v : v);
  return true;
}

// The size cap of a message from korvalis.ini; out of bounds or not a number: the default.
std::size_t ReadMaxMessageBytes(const std::string& dataDir) {
  constexpr long long kLeast = 64 * 1024;
  constexpr long long kMost = 1024LL * 1024 * 1024;
  const std::string text = IniRead(dataDir + "korvalis.ini", "settings", kMaxMessageBytesKey, "");
  int value = 0;
  if (!ParseInt(text, value) || value < kLeast || value > kMost) return kDefaultMaxMessageBytes;
  return static_cast<std::size_t>(value);
}

}  // namespace

int SatelliteNumberFromProgramName(const std::string& programPath) {
  const std::size_t slash = programPath.find_last_of("/\\");
  const std::string name = slash == std::string::npos ? programPath : programPath.substr(slash + 1);
  if (name.size() < 8 || name[7] < '0' || name[7] > '9') return -1;
  return name[7] - '0';
}

Satellite::Satellite(SatelliteHost& host, SatellitePort& port)
    : host_(host), port_(port), receiveBuffer_(kReceiveBufferSize, 0) {}

Satellite::~Satellite() = default;

std::string Satellite::Title() const { return kSatelliteTitlePrefix + std::to_string(number_); }

void Satellite::Pump() { GetPump().ProcessMessages(); }

void Satellite::ShowMessage(MessageKind kind, const std::string& text) {
  GetUi().ShowMessage(kind, Title(), text, MessageButtons::Ok);
}

bool Satellite::FormCreate(const std::string& programPath) {
  number_ = SatelliteNumberFromProgramName(programPath);
  if (number_ < 0) return false;
  programFolder_ = ProgramFolderOf(programPath);
  dataDir_ = ChooseDataDir(programFolder_).dataDir;
  EnsurePrivateFolder(dataDir_);
  archiveDir_ = ArchiveDirOf(dataDir_);
  killJobPath_ = dataDir_ + "kill" + std::to_string(number_) + ".job";
  currentPacketName_ = "nil";
  receiveLoopStarted_ = false;
  timerRunning_ = false;
  settings_.MasterWindow = 0;
  return true;
}

void Satellite::FormActivate(const std::vector<std::string>& params) {
  if (params.size() >= 5) {
    const WindowHandle foreground = ParseWindowHandle(params[4]);
    if (foreground != 0) host_.BringToForeground(foreground);
  }
  killJobPath_ = dataDir_ + "kill" + std::to_string(number_) + ".job";
  DeleteFile(killJobPath_);
  packetLineList_.clear();
  RunReceiveLoop(params);
}

bool Satellite::Timer1Timer() {
  if (receiveLoopStarted_) return false;
  // The master makes this folder; a satellite started by hand may not find it.
  CreateFolders(archiveDir_, false);
  WriteTextFile(archiveDir_ + std::to_string(GetClock().TickCount()) + ".err", PacketDateTimeText(GetClock().Now()));
  terminated_ = true;
  stopFlag_ = true;
  host_.QuitApplication();
  return true;
}

void Satellite::FormCloseQuery() { stopFlag_ = true; }

void Satellite::FormClose() {
  if (port_.IsOpen()) {
    if (!port_.Close()) ShowMessage(MessageKind::Error, kCloseProblemText);
  }
}

void Satellite::CloseForm() {
  FormCloseQuery();
  FormClose();
  formClosed_ = true;
  host_.QuitApplication();
}

void Satellite::CloseAndEndLoop() {
  CloseForm();
  endLoop_ = true;
}

void Satellite::PostStatus(int code) {
  if (settings_.MasterWindow != 0) host_.PostStatus(settings_.MasterWindow, number_, code);
}

void Satellite::PortSetupFailed() {
  PostStatus(kStatusPortSetupFailed);
  Pump();
  CloseAndEndLoop();
}

bool Satellite::ParseCommandLine(const std::vector<std::string>& params) {
  if (params.size() < 9) {
    GetUi().Beep();
    GetUi().ShowMessage(MessageKind::Information, Title(), Title() + ": " + kMissingParametersText,
                        MessageButtons::Ok);
    CloseAndEndLoop();
    return false;
  }
  settings_.MasterWindow = ParseWindowHandle(params[5]);
  if (settings_.MasterWindow == 0 || !host_.IsWindow(settings_.MasterWindow)) {
    settings_.MasterWindow = 0;
    CloseAndEndLoop();
    return false;
  }
  const std::string& p8 = params[7];
  if (p8.size() >= 2) {
    settings_.DeviceClass = p8.substr(0, p8.size() - 2);
    settings_.RegistryFreeMode = p8.substr(p8.size() - 2) == "-R";
  } else {
    settings_.DeviceClass.clear();
    settings_.RegistryFreeMode = false;
  }
  // The port number goes into a device path: only a single digit 1 to 9.
  settings_.ComPortNumber = params[6];
  if (settings_.ComPortNumber.size() != 1 || settings_.ComPortNumber[0] < '1' || settings_.ComPortNumber[0] > '9') {
    PortSetupFailed();
    return false;
  }
  settings_.CommString = params[0];
  for (const auto& [index, target] : {std::pair<int, int*>{1, &settings_.ReadTimeoutMs},
                                      std::pair<int, int*>{8, &settings_.PostPacketDelayMs},
                                      std::pair<int, int*>{3, &settings_.PacketTimeoutMs}}) {
    if (!ParseInt(params[index], *target)) {
      // The loop does not start; the watchdog ends the program.
      GetUi().ShowMessage(MessageKind::Error, Title(), "'" + params[index] + "' ist kein g\xFCltiger Integerwert",
                          MessageButtons::Ok);
      return false;
    }
  }
  settings_.ProtocolClass = params[2];
  packetTimeoutMs_ = settings_.PacketTimeoutMs;
  // An unknown class would take bytes and never end a packet: refuse it as a port set-up failure.
  if (!IsProtocolClass(settings_.ProtocolClass)) {
    PortSetupFailed();
    return false;
  }
  if (!handler_) handler_ = CreateProtocolHandler(settings_.ProtocolClass);
  // Asked for every byte: decided once.
  kind_.datei = IsClass("DATEI");
  kind_.nycocard = IsClass("NYCOCARD");
  kind_.test = IsClass("TEST");
  kind_.spezial = IsClass("SPEZIAL");
  kind_.timed = kind_.test || kind_.nycocard || kind_.spezial;
  kind_.acksEveryEnd = settings_.DeviceClass == "COBAS" || kind_.test;
  maxMessageBytes_ = ReadMaxMessageBytes(dataDir_);
  return true;
}

bool Satellite::SetUpPort() {
  if (port_.IsOpen()) port_.Close();
  Pump();
  if (!port_.Open("COM" + settings_.ComPortNumber + ":")) {
    PortSetupFailed();
    return false;
  }
  Pump();
  if (!port_.Configure(settings_.CommString)) {
    PortSetupFailed();
    return false;
  }
  Pump();
  if (!port_.SetReadTimeout(settings_.ReadTimeoutMs)) {
    PortSetupFailed();
    return false;
  }
  Pump();
  return true;
}

void Satellite::SendCd3200Record() {
  if (settings_.DeviceClass != "CELL-DYN3200") return;
  const std::string path = dataDir_ + "cd3200.sen";
  if (!FileExists(path)) return;
  const auto bytes = ReadFileBytes(path);
  if (!bytes) return;
  // Stop at the first byte that cannot be sent and keep the file for the next start.
  SendByte(kStx);
  if (stopFlag_) return;
  for (char c : *bytes) {
    SendByte(static_cast<std::uint8_t>(c));
    if (stopFlag_) return;
  }
  SendByte(kEtx);
  if (stopFlag_) return;
  DeleteFile(path);
}

void Satellite::SendByte(std::uint8_t byte) {
  EndPauseAfterSend();
  if (byte == kDc1) DelayMs(kSendPauseMs);
  for (int i = 0; i < 8; ++i) {
    EndPauseAfterSend();
    const bool sent = port_.TransmitChar(byte);
    StartPauseAfterSend();
    if (sent) return;
  }
  EndPauseAfterSend();
  ShowMessage(MessageKind::Error, "Kann $" + HexByte(byte) + " nicht senden ! Abbruch !");
  PostStatus(kStatusCannotSend);
  Pump();
  stopFlag_ = true;
}

// The pause after a byte sent is slept before the next byte goes out (or the
// line is purged, or the loop waits on purpose) rather than at once: the
// analyser sees the same pause, but what it sends meanwhile is handled at once
// (a last frame's store begins during it), and the read that waits for its
// next frame sleeps through it, one wake-up per frame instead of two.
void Satellite::StartPauseAfterSend() {
  pauseFrom_ = GetClock().PreciseTickCount();
  pausing_ = true;
}

void Satellite::EndPauseAfterSend() {
  if (!pausing_) return;
  pausing_ = false;
  DelayPast(pauseFrom_, kSendPauseMs);
}

}  // namespace korvalis
