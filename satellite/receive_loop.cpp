// The receive loop: one cycle per packet, one byte per pass, messages pumped
// after every pass. The framed classes plug in through their ProtocolHandler.
#include <sys/stat.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/files.h"
#include "platform/serial_port.h"
#include "platform/services.h"
#include "satellite/control_bytes.h"
#include "satellite/packet_files.h"
#include "satellite/satellite.h"
#include "toolkit/wait.h"

namespace korvalis {

void Satellite::RunReceiveLoop(const std::vector<std::string>& params) {
  Pump();
  if (!ParseCommandLine(params)) return;
  RecoverPackets();
  if (!SetUpPort()) return;
  SendCd3200Record();
  stopFlag_ = false;
  if (terminated_) {
    CloseForm();
    return;
  }
  for (;;) {
    StartCycle();
    PassResult result = PassResult::Continue;
    while (result == PassResult::Continue) result = Pass();
    if (result == PassResult::EndLoop) return;
    if (!FinishCycle()) return;
  }
}

bool Satellite::IsTimedClass() const { return kind_.timed; }

void Satellite::StartPacketTimer() {
  timerRunning_ = true;
  timerStart_ = GetClock().TickCount();
}

std::uint32_t Satellite::MsSinceTimerStart() const { return GetClock().TickCount() - timerStart_; }

void Satellite::Store(std::uint8_t byte) {
  receiveBuffer_[receiveLength_] = byte;
  receiveLength_ = (receiveLength_ + 1) % kReceiveBufferWrap;
  ++storedCount_;
}

std::string_view Satellite::StoredBytes() const {
  return std::string_view(reinterpret_cast<const char*>(receiveBuffer_.data()), receiveLength_);
}

bool Satellite::NothingStored() const {
  if (storedCount_ == 0) return true;
  const std::size_t n = storedCount_ >= kReceiveBufferWrap ? kReceiveBufferWrap : static_cast<std::size_t>(storedCount_);
  return std::all_of(receiveBuffer_.begin(), receiveBuffer_.begin() + static_cast<std::ptrdiff_t>(n),
                     [](std::uint8_t b) { return b == 0; });
}

void Satellite::Delay(int ms) {
  EndPauseAfterSend();
  DelayMs(ms);
}

void Satellite::ReadFailed() {
  PostStatus(kStatusError);
  Pump();
  CloseAndEndLoop();
}

PortRead Satellite::ReadPortByte(std::uint8_t& byte) {
  if (!heldBytes_.empty()) {
    byte = heldBytes_.front();
    heldBytes_.pop_front();
    return PortRead::Byte;
  }
  return port_.ReadByte(byte);
}

int Satellite::MsUntilNextDeadline() const {
  // A wake-up now and then all the same, and more often while an import file settles.
  int wait = kind_.datei ? kImportSettleMs / 4 : 1000;
  const auto until = [&](std::uint32_t since) {
    const std::uint32_t passed = GetClock().TickCount() - since;
    const auto limit = static_cast<std::uint32_t>(std::max(packetTimeoutMs_, 0));
    return passed > limit ? 0 : static_cast<int>(limit - passed) + 1;
  };
  if (timerRunning_) wait = std::min(wait, until(timerStart_));
  if (inPacket_ && handler_) wait = std::min(wait, until(lastByteTick_));
  // Woken at line ends only, a frame's end that lost its LF is looked for now and then.
  if (inPacket_ && handler_ && !handler_->WakeBytes().empty()) wait = std::min(wait, kLongestLineWaitMs);
  return wait;
}

PortRead Satellite::ReadOrWait(std::uint8_t& byte) {
  const int fd = port_.Descriptor();
  if (!heldBytes_.empty() || fd < 0) return ReadPortByte(byte);
  // How the terminal wakes matters only to a read that has to wait.
  if (!port_.HasReadAhead()) port_.SetWakeBytes(handler_ ? handler_->WakeBytes() : std::string_view{});
  // The read with its time-out sleeps in the kernel and wakes with the byte.
  const PortRead now = port_.ReadByte(byte);
  if (now != PortRead::NoByte) return now;
  // A read time-out of silence: sleep until the line, a message, a file or a deadline has something.
  if (!host_.WaitForActivity(fd, dataDir_, MsUntilNextDeadline())) return port_.ReadByte(byte);
  // Closed by a close request meanwhile: the loop top sees it (or the next read fails).
  if (!port_.IsOpen()) return PortRead::NoByte;
  return port_.ReadAvailable(byte);
}

PortRead Satellite::ReadMore(std::uint8_t& byte) {
  const PortRead result = ReadPortByte(byte);
  if (result == PortRead::Failed) ReadFailed();
  if (result == PortRead::Byte) lastByteTick_ = GetClock().TickCount();
  return result;
}

void Satellite::StartCycle() {
  if (kind_.test) timingLog_.clear();
  if (handler_) handler_->StartCycle();
  inPacket_ = false;
  std::fill(receiveBuffer_.begin(), receiveBuffer_.end(), std::uint8_t{0});
  receiveLength_ = 0;
  storedCount_ = 0;
  lastPostedCode_ = 1;
  packetDone_ = false;
  pairWritten_ = false;
  PostStatus(kStatusReady);
  receiveLoopStarted_ = true;
  if (kind_.test) StartPacketTimer();
}

void Satellite::AbandonPacket() {
  // Cut off in the middle: say so and wait for the next packet from idle, so
  // that the kill job and the master's close work again.
  if (handler_) handler_->AbandonPacket();
  StopPacketTimer();
  PostStatus(kStatusTimeout);
  Pump();
  StartCycle();
}

bool Satellite::KillJobObeyed() {
  if (inPacket_ && !IsTimedClass()) return false;
  if (!FileExists(killJobPath_)) return false;
  PostStatus(kStatusStop);
  Pump();
  DeleteFile(killJobPath_);
  CloseAndEndLoop();
  return true;
}

Satellite::PassResult Satellite::HandleReadByte(std::uint8_t b) {
  if (IsTimedClass()) inPacket_ = true;
  if (inPacket_ && lastPostedCode_ != kStatusInPacket) {
    PostStatus(kStatusInPacket);
    lastPostedCode_ = kStatusInPacket;
  } else if (!inPacket_ && lastPostedCode_ != kStatusReceiving) {
    PostStatus(kStatusReceiving);
    lastPostedCode_ = kStatusReceiving;
  }
  if (kind_.acksEveryEnd && (b == kEnq || b == kEot || b == kLf)) {
    SendByte(kAck);
  }
  if (kind_.nycocard && b == '=') {
    packetTimeoutMs_ = 500;
    StartPacketTimer();
    PostStatus(kStatusShortTimeout);
  }
  if (kind_.spezial && (b == 'U' || b == 'u' || b == '0' || b == '1' || b == ',' || b == '=')) {
    packetTimeoutMs_ = 800;
    StartPacketTimer();
    PostStatus(kStatusShortTimeout);
  }
  ByteVerdict verdict = ByteVerdict::Store;
  if (handler_) verdict = handler_->HandleByte(*this, b);
  if (verdict == ByteVerdict::EndLoop || endLoop_) return PassResult::EndLoop;
  if (verdict == ByteVerdict::Store) {
    Store(b);
    if (kind_.test && (b == kStx || b == kEtx)) {
      timingLog_.push_back((b == kStx ? "STX " : "ETX ") + std::to_string(MsSinceTimerStart()));
    }
  }
  return PassResult::Continue;
}

Satellite::PassResult Satellite::Pass() {
  const bool passesOverFlags = kind_.datei || kind_.nycocard || kind_.test;
  if ((stopFlag_ || packetDone_) && !passesOverFlags) return PassResult::EndCycle;

  if (kind_.datei) {
    ImportStep();
    if (endLoop_) return PassResult::EndLoop;
  }

  if (timerRunning_ && MsSinceTimerStart() > static_cast<std::uint32_t>(std::max(packetTimeoutMs_, 0))) {
    if (IsTimedClass()) {
      const std::uint32_t elapsed = MsSinceTimerStart();
      WriteTimedPacket();
      if (kind_.test) {
        timingLog_.push_back("end " + std::to_string(elapsed));
        SaveLines(dataDir_ + "time0203.log", timingLog_);
      }
      if (endLoop_) return PassResult::EndLoop;
    } else if (inPacket_ && handler_ &&
               GetClock().TickCount() - lastByteTick_ > static_cast<std::uint32_t>(std::max(packetTimeoutMs_, 0))) {
      AbandonPacket();
      return PassResult::Continue;
    }
  }

  if (KillJobObeyed()) return PassResult::EndLoop;

  std::uint8_t b = 0;
  const PortRead read = ReadOrWait(b);
  if (read == PortRead::Failed) {
    ReadFailed();
    return PassResult::EndLoop;
  }
  if (read == PortRead::Byte) {
    lastByteTick_ = GetClock().TickCount();
    if (const PassResult r = HandleReadByte(b); r != PassResult::Continue) return r;
    // The bytes that came in one go with it are handled in this pass: no time
    // has passed that the loop top could see (the classes that end a packet
    // by time-out go round the loop top for every byte all the same).
    while (handler_ && !IsTimedClass() && !stopFlag_ && !packetDone_ && heldBytes_.empty() && port_.HasReadAhead()) {
      if (port_.ReadByte(b) != PortRead::Byte) break;
      if (const PassResult r = HandleReadByte(b); r != PassResult::Continue) return r;
    }
  }
  // Messages after every pass; while bytes stream in, once a read time-out
  // (the longest a silent line keeps them waiting) is enough for them, as a
  // round of messages costs more than many bytes. Bytes that came in one go
  // are handled first, so the answer they call for waits for no pump.
  const std::uint32_t now = read == PortRead::Byte ? lastByteTick_ : GetClock().TickCount();
  const auto streamPumpMs = static_cast<std::uint32_t>(std::clamp(settings_.ReadTimeoutMs, 1, kLongestStreamPumpMs));
  if (read != PortRead::Byte || now - lastPassPumpTick_ >= streamPumpMs) {
    lastPassPumpTick_ = now;
    Pump();
  }
  return PassResult::Continue;
}

bool Satellite::FinishCycle() {
  // The packet's reply has gone out.
  if (pairWritten_) DeleteFile(UnacknowledgedNotePath());
  EndPauseAfterSend();
  DelayMs(settings_.PostPacketDelayMs);
  if (packetDone_) {
    PostStatus(kStatusOk);
    Pump();
    if (settings_.DeviceClass == "K-1000") SendByte(CheckK1000Reply(packetLineList_) ? kAck : kNak);
  }
  KeepNextPacket();
  Pump();
  WriteReferenceFile();
  Pump();
  if (endLoop_) return false;
  if (stopFlag_) {
    ShowMessage(MessageKind::Information, kStopText);
    CloseForm();
    return false;
  }
  return true;
}

void Satellite::KeepNextPacket() {
  // Bounded: a line that never pauses is dropped beyond this, as the purge did.
  constexpr std::size_t kMaxKept = kReceiveBufferWrap;
  std::uint8_t b = 0;
  EndPauseAfterSend();
  while (heldBytes_.size() < kMaxKept && port_.ReadAvailable(b) == PortRead::Byte) heldBytes_.push_back(b);
  // What comes from now on waits in the port's queue; only beyond the bound is it dropped.
  if (heldBytes_.size() >= kMaxKept) port_.PurgeReceive();
  // The classes without a start byte of their own start a packet at any byte.
  while (!heldBytes_.empty() && handler_ && !handler_->IsStartByte(heldBytes_.front())) heldBytes_.pop_front();
}

// ---- DATEI ------------------------------------------------------------------

bool Satellite::ImportSignature(const std::string& name, std::int64_t& size, std::int64_t& mtimeNs) const {
  struct stat st {};
  // Only a regular file of its own: no link that could point anywhere.
  if (::lstat((dataDir_ + name).c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
  size = st.st_size;
  mtimeNs = static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1000000000LL + st.st_mtim.tv_nsec;
  return true;
}

void Satellite::ImportStep() {
  std::string chosen;
  std::int64_t size = 0;
  std::int64_t mtimeNs = 0;
  for (const char* pattern : {"*.qzr", "*.astm"}) {
    for (const std::string& name : ListFiles(dataDir_, pattern)) {
      if (name.empty() || name[0] == '.') continue;  // hidden
      std::int64_t s = 0;
      std::int64_t t = 0;
      if (!ImportSignature(name, s, t)) continue;
      const auto refused = importRefused_.find(name);
      if (refused != importRefused_.end() && refused->second == std::make_pair(s, t)) continue;
      chosen = name;
      size = s;
      mtimeNs = t;
      break;
    }
    if (!chosen.empty()) break;
  }
  if (chosen.empty()) {
    importCandidate_ = ImportCandidate{};
    return;
  }
  const std::uint32_t now = GetClock().TickCount();
  if (importRetrying_) {
    if (static_cast<std::int32_t>(now - importRetryAt_) < 0) return;
    importRetrying_ = false;
  }
  // Its producer may still be writing: take it once size and time have kept still a while.
  if (importCandidate_.name != chosen || importCandidate_.size != size || importCandidate_.mtimeNs != mtimeNs) {
    importCandidate_ = ImportCandidate{chosen, size, mtimeNs, now};
    return;
  }
  if (now - importCandidate_.since < static_cast<std::uint32_t>(kImportSettleMs)) return;
  importCandidate_ = ImportCandidate{};
  ImportFile(chosen);
}

bool Satellite::ImportFile(const std::string& name) {
  const std::string source = dataDir_ + name;
  std::vector<std::string> lines;
  std::int64_t size = 0;
  std::int64_t mtimeNs = 0;
  // No file is read whole that is bigger than a message may be; it stays until it changes.
  if (ImportSignature(name, size, mtimeNs) && static_cast<std::uint64_t>(size) > maxMessageBytes_) {
    importRefused_[name] = {size, mtimeNs};
    ReportRefusedMessage("Importdatei " + source + " gr\xF6\xDF" "er als " + std::to_string(maxMessageBytes_) +
                         " Bytes abgewiesen");
    return false;
  }
  if (!LoadLines(source, lines)) {
    std::int64_t s = 0;
    std::int64_t t = 0;
    ImportSignature(name, s, t);
    importRefused_[name] = {s, t};
    ShowMessage(MessageKind::Warning, "Kann Importdatei " + source + " nicht lesen !");
    return false;
  }
  packetLineList_.clear();
  packetLineList_.push_back(PacketDateTimeText(GetClock().Now()) + name);
  packetLineList_.push_back("<STX>");
  packetLineList_.insert(packetLineList_.end(), lines.begin(), lines.end());
  packetLineList_.push_back("<ETX>");
  std::string raw;
  for (const std::string& line : lines) raw += line + "\r\n";
  std::string rd;
  if (!StorePair(packetLineList_, raw, ".tx", rd)) {
    // The import file stays, so nothing is lost; it is tried again a while later.
    StoreFailed("Fehler beim Schreiben der Paketdatei f\xFCr " + source);
    importRetryAt_ = GetClock().TickCount() + kImportRetryMs;
    importRetrying_ = true;
    return false;
  }
  Pump();
  if (!DeleteFile(source)) {
    std::int64_t s = 0;
    std::int64_t t = 0;
    ImportSignature(name, s, t);
    importRefused_[name] = {s, t};
    ShowMessage(MessageKind::Warning, "Importdatei " + source + " kann nicht gel\xF6scht werden !");
  }
  return true;
}

}  // namespace korvalis
