#include "satellite/astm_protocol.h"

#include <cctype>

#include "satellite/packet_files.h"

namespace korvalis {
namespace {

// A frame longer than the receive buffer is no frame.
constexpr std::size_t kMaxFrameText = kReceiveBufferWrap;
// The ASTM2 tests look for the "L" over the last stored byte and the 8 before it.
constexpr std::size_t kTerminatorWindow = 9;

char HexDigit(unsigned v) { return "0123456789ABCDEF"[v & 0x0F]; }

bool IsCrOrLf(char c) { return c == '\r' || c == '\n'; }

}  // namespace

std::string AstmChecksum(std::string_view frameBytes) {
  unsigned sum = 0;
  for (char c : frameBytes) sum += static_cast<std::uint8_t>(c);
  return std::string{HexDigit((sum >> 4) & 0x0F), HexDigit(sum & 0x0F)};
}

std::string AstmFrame(int frameNumber, std::string_view text, bool intermediate) {
  std::string body;
  body += static_cast<char>('0' + ((frameNumber % 8) + 8) % 8);
  body += text;
  body += static_cast<char>(intermediate ? kEtb : kEtx);
  std::string frame;
  frame += static_cast<char>(kStx);
  frame += body;
  frame += AstmChecksum(body);
  frame += "\r\n";
  return frame;
}

std::vector<std::string> AstmMessageFrames(const std::vector<std::string>& records, std::size_t maxText,
                                           bool framePerRecord) {
  if (maxText == 0) maxText = 1;
  std::vector<std::string> texts;
  if (framePerRecord) {
    for (const std::string& record : records) texts.push_back(record + "\r");
  } else {
    texts.emplace_back();
    for (const std::string& record : records) texts.back() += record + "\r";
  }
  std::vector<std::string> frames;
  int number = 1;
  for (std::size_t t = 0; t < texts.size(); ++t) {
    const std::string& text = texts[t];
    const bool lastText = t + 1 == texts.size();
    for (std::size_t pos = 0; pos < text.size(); pos += maxText) {
      const std::string_view piece = std::string_view(text).substr(pos, maxText);
      // Per record: its last piece is an end frame; else only the message's last piece is.
      const bool end = pos + maxText >= text.size() && (lastText || framePerRecord);
      frames.push_back(AstmFrame(number++, piece, !end));
    }
  }
  return frames;
}

bool AstmLastFrameTestA(std::string_view t, bool anyTerminationCode) {
  const std::size_t n = t.size();
  for (std::size_t back = 0; back < kTerminatorWindow && back < n; ++back) {
    const std::size_t i = n - 1 - back;
    if (t[i] != 'L') continue;
    // The nearest "L" decides.
    if (t.substr(i + 1, 3) != "|1|") return false;
    if (anyTerminationCode) return true;
    return i + 4 < n && t[i + 4] == 'N';
  }
  return false;
}

bool AstmLastFrameTestB(std::string_view t) {
  const std::size_t n = t.size();
  if (n < 2) return false;
  std::string collected;
  // The last stored byte (the record's CR) is not looked at.
  for (std::size_t back = 1; back < kTerminatorWindow && back < n; ++back) {
    const std::size_t i = n - 1 - back;
    if (t[i] == 'L') return collected == "1|" && i > 0 && IsCrOrLf(t[i - 1]);
    if (t[i] == '1' || t[i] == '|') collected += t[i];
  }
  return false;
}

AstmProtocol::AstmProtocol(bool astm2) : astm2_(astm2) {
  frameText_.reserve(512);
  accepted_.reserve(4096);
}

void AstmProtocol::ClearMessage() {
  // A big message's memory goes back; an ordinary one keeps its room.
  constexpr std::size_t kKeptCapacity = 64 * 1024;
  if (accepted_.capacity() > kKeptCapacity) {
    std::string().swap(accepted_);
    accepted_.reserve(4096);
  }
  if (frameText_.capacity() > kKeptCapacity) {
    std::string().swap(frameText_);
    frameText_.reserve(512);
  }
  for (std::string* frame : {&lastAccepted_, &previousAccepted_})
    if (frame->capacity() > kKeptCapacity) std::string().swap(*frame);
  accepted_.clear();
  acceptedFrames_ = 0;
  lastReplyAck_ = false;
  refused_ = false;
  frameNumberCounter_ = 1;
  frameText_.clear();
  frameOverlong_ = false;
  lastFrameFlag_ = false;
  lastAccepted_.clear();
  lastAcceptedEtb_ = false;
}

void AstmProtocol::StartCycle() {
  state_ = State::Idle;
  frameSum_ = 0;
  checksumChar1_ = 0;
  checksumChar2_ = 0;
  checksumOk_ = false;
  ClearMessage();
}

void AstmProtocol::AbandonPacket() { StartCycle(); }

std::string_view AstmProtocol::WakeBytes() const {
  switch (state_) {
    case State::Idle:
    case State::BetweenFrames:
    case State::InFrame:
      return "\n\x04\x05";
    case State::Checksum1:
    case State::Checksum2:
    case State::AwaitingCr:
    case State::AwaitingLf:
      break;
  }
  return {};
}

void AstmProtocol::MessageStart(ReceiveContext& context) {
  // A packet that cannot be stored must not be taken: the analyser keeps it and asks again.
  if (!context.StorageReady()) {
    context.SendByte(kNak);
    return;
  }
  if (context.InPacket()) context.PostStatus(kStatusRestarted);
  // A message in hand is dropped; the analyser starts again from nothing.
  context.ResetReceiveLength();
  ClearMessage();
  context.SendByte(kAck);
  context.SetInPacket(true);
  context.StartPacketTimer();
  state_ = State::BetweenFrames;
}

void AstmProtocol::DropMessage(ReceiveContext& context) {
  ClearMessage();
  context.ResetReceiveLength();
  context.SetInPacket(false);
  context.StopPacketTimer();
  state_ = State::Idle;
}

bool AstmProtocol::IsLastFrame(const ReceiveContext& context, std::uint8_t terminator) const {
  if (!astm2_) return terminator == kEtx;
  const SatelliteSettings& s = context.Settings();
  const int timeout = context.PacketTimeoutMs();
  if (timeout == 13000 || timeout == 14000 || s.DeviceClass == "GEM3000") return AstmLastFrameTestB(frameText_);
  return AstmLastFrameTestA(frameText_, s.DeviceClass == "ACCESS" || timeout == 17000);
}

bool AstmProtocol::LastRecordIsTerminator() const {
  std::string_view text = accepted_;
  while (!text.empty() && (text.back() == '\r' || text.back() == '\0')) text.remove_suffix(1);
  const std::size_t cr = text.rfind('\r');
  std::string_view record = cr == std::string_view::npos ? text : text.substr(cr + 1);
  // A record that begins a frame carries the frame number in front.
  if (record.size() >= 2 && record[0] >= '0' && record[0] <= '7' && record[1] == 'L') record.remove_prefix(1);
  return !record.empty() && record[0] == 'L' && (record.size() == 1 || record[1] == '|');
}

void AstmProtocol::AcceptFrame(const std::string& deviceClass) {
  std::string_view text = frameText_;
  // A frame after an end frame starts a record of its own, also when the
  // device left out the record's CR.
  if (acceptedFrames_ > 0 && !lastAcceptedEtb_ && !accepted_.empty() && accepted_.back() != '\r') accepted_ += '\r';
  const bool startsLine = accepted_.empty() || accepted_.back() == '\r';
  if (!startsLine) {
    // A continuation frame: its number would land inside the record it continues.
    if (!text.empty()) text.remove_prefix(1);
  } else if (deviceClass == "GEM3000") {
    // The frame numbers go while they arrive in order 1, 2, 3 ...
    if (!text.empty() && std::to_string(frameNumberCounter_) == std::string(1, text.front())) text.remove_prefix(1);
    ++frameNumberCounter_;
  }
  accepted_.append(text);
  ++acceptedFrames_;
  lastAccepted_ = frameText_;
  lastAccepted_ += static_cast<char>(frameTerminator_);
  lastAcceptedEtb_ = frameTerminator_ == kEtb;
}

std::vector<std::string> AstmProtocol::PacketBody() const {
  std::vector<std::string> body;
  body.push_back("<STX>");
  AppendRecordLines(body, accepted_, true);
  // The form the master knows: a message whose last record ends with CR closes with an empty line.
  if (!accepted_.empty() && accepted_.back() == '\r') body.emplace_back();
  body.push_back("<ETX>");
  return body;
}

bool AstmProtocol::WriteMessage(ReceiveContext& context) {
  if (!context.SavePacketFile(PacketBody())) return false;
  context.SetInPacket(false);
  context.StopPacketTimer();
  context.SetPacketDone();
  return true;
}

void AstmProtocol::MessageEnd(ReceiveContext& context, bool betweenFrames) {
  if (acceptedFrames_ == 0 && !refused_) {
    // Nothing came: the analyser had nothing to say.
    DropMessage(context);
    return;
  }
  // Filed only when the analyser ended it: every frame acknowledged, the last
  // record whole and a terminator record. A message it gave up midway would
  // be filed cut, and sent again whole it would arrive twice.
  if (betweenFrames && lastReplyAck_ && !lastAcceptedEtb_ && !refused_ && LastRecordIsTerminator()) {
    if (WriteMessage(context)) {
      state_ = State::Idle;
      return;
    }
    DropMessage(context);
    return;
  }
  context.ReportCutMessage(refused_ ? "zu gro\xDF" : "ohne Abschlusssatz");
  DropMessage(context);
}

ByteVerdict AstmProtocol::FrameReply(ReceiveContext& context) {
  const SatelliteSettings& s = context.Settings();
  const int timeout = context.PacketTimeoutMs();
  const bool repeated = checksumOk_ && !frameOverlong_ && acceptedFrames_ > 0 &&
                        lastAccepted_.size() == frameText_.size() + 1 &&
                        lastAccepted_.compare(0, frameText_.size(), frameText_) == 0 &&
                        static_cast<std::uint8_t>(lastAccepted_.back()) == frameTerminator_;
  // A frame carries at least its number.
  const bool valid = checksumOk_ && !frameOverlong_ && !frameText_.empty();
  bool acknowledgedUnstored = false;
  if (repeated) {
    // Our ACK of this frame was lost and the analyser sent it again: it is in hand already.
    context.SendByte(kAck);
    lastReplyAck_ = true;
  } else if (valid && !refused_ && accepted_.size() + frameText_.size() > context.MaxMessageBytes()) {
    refused_ = true;
    context.ReportRefusedMessage("Nachricht gr\xF6\xDF" "er als " + std::to_string(context.MaxMessageBytes()) +
                                 " Bytes abgewiesen");
    context.SendByte(kNak);
    lastReplyAck_ = false;
  } else if (valid && !refused_) {
    // The frame only appends to the message: its length is enough to take it back.
    const std::size_t keptLength = accepted_.size();
    const std::size_t keptFrames = acceptedFrames_;
    const int keptCounter = frameNumberCounter_;
    // The frame before stays at hand; its spare buffer takes this one.
    previousAccepted_.swap(lastAccepted_);
    const bool keptLastEtb = lastAcceptedEtb_;
    AcceptFrame(s.DeviceClass);
    bool stored = true;
    if (lastFrameFlag_) {
      // The pair is on the disk before the ACK that ends the message.
      stored = WriteMessage(context);
      if (!stored) {
        // The analyser sends the frame again; the message stays in hand for it.
        accepted_.resize(keptLength);
        acceptedFrames_ = keptFrames;
        frameNumberCounter_ = keptCounter;
        lastAccepted_.swap(previousAccepted_);
        lastAcceptedEtb_ = keptLastEtb;
      }
    }
    // This device needs its ACK even for a packet that could not be stored; the failure is reported all the same.
    context.SendByte(stored || timeout == 13000 ? kAck : kNak);
    lastReplyAck_ = stored;
    // Acknowledged, it will not come again: its bytes are in the raw archive, the message ends here.
    acknowledgedUnstored = !stored && timeout == 13000;
  } else {
    context.SendByte(kNak);
    lastReplyAck_ = false;
  }
  frameText_.clear();
  frameOverlong_ = false;
  if (timeout == 14000 || s.DeviceClass == "GEM3000") context.SendByte(kAck);
  if (acknowledgedUnstored) DropMessage(context);
  return ByteVerdict::Consume;
}

ByteVerdict AstmProtocol::HandleByte(ReceiveContext& context, std::uint8_t& byte) {
  const std::uint8_t b = byte;
  switch (state_) {
    case State::Idle:
      if (b == kEnq) MessageStart(context);
      return ByteVerdict::Consume;
    case State::Checksum1:
      checksumChar1_ = b;
      state_ = State::Checksum2;
      return ByteVerdict::Consume;
    case State::Checksum2: {
      checksumChar2_ = b;
      const std::string expected = AstmChecksum(std::string(1, static_cast<char>(frameSum_ & 0xFF)));
      checksumOk_ = std::toupper(checksumChar1_) == expected[0] && std::toupper(checksumChar2_) == expected[1];
      state_ = State::AwaitingCr;
      return ByteVerdict::Consume;
    }
    case State::AwaitingCr:
      state_ = State::AwaitingLf;
      return ByteVerdict::Consume;
    case State::AwaitingLf:
      state_ = State::BetweenFrames;
      return FrameReply(context);
    case State::BetweenFrames:
    case State::InFrame:
      break;
  }

  const bool inFrame = state_ == State::InFrame;
  if (b == kStx) {
    frameSum_ = 0;
    // A frame begun again: what came before in the same frame is no part of it.
    frameText_.clear();
    frameOverlong_ = false;
    state_ = State::InFrame;
    return ByteVerdict::Consume;
  }
  if (inFrame && (b == kEtx || b == kEtb)) {
    frameSum_ = static_cast<std::uint16_t>(frameSum_ + b);
    frameTerminator_ = b;
    // Decided per frame: a damaged frame's ETX must not make its retransmission the last.
    lastFrameFlag_ = IsLastFrame(context, b);
    state_ = State::Checksum1;
    return ByteVerdict::Consume;
  }
  if (b == kEnq) {
    if (inFrame) {
      // No new message inside a frame (a damaged byte, as a rule): the frame
      // in hand is refused, the message kept; an ACK here would pass for the
      // frame's.
      context.SendByte(kNak);
      frameText_.clear();
      frameOverlong_ = false;
      lastReplyAck_ = false;
      state_ = State::BetweenFrames;
      return ByteVerdict::Consume;
    }
    MessageStart(context);
    return ByteVerdict::Consume;
  }
  if (b == kEot) {
    frameText_.clear();
    frameOverlong_ = false;
    if (!context.InPacket()) {
      state_ = State::BetweenFrames;
      return ByteVerdict::Store;
    }
    MessageEnd(context, !inFrame);
    return ByteVerdict::Consume;
  }
  if (inFrame) {
    frameSum_ = static_cast<std::uint16_t>(frameSum_ + b);
    if (frameText_.size() < kMaxFrameText)
      frameText_ += static_cast<char>(b);
    else
      frameOverlong_ = true;
  }
  return ByteVerdict::Store;
}

}  // namespace korvalis
