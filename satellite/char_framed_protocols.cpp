#include "satellite/char_framed_protocols.h"

#include "satellite/control_bytes.h"
#include "satellite/packet_files.h"

namespace korvalis {
namespace {

void BeginPacket(ReceiveContext& context) {
  context.SetInPacket(true);
  context.StartPacketTimer();
  context.ResetReceiveLength();
}

// The packet end of the marker-writer classes. false: the file could not be
// written and the loop has been ended.
bool EndPacket(ReceiveContext& context, MarkerForm form) {
  if (!context.SavePacketFile(MarkerWriterBody(form, context.StoredBytes()))) {
    context.PacketFileFailed();
    return false;
  }
  context.SetInPacket(false);
  context.StopPacketTimer();
  context.SetPacketDone();
  return true;
}

}  // namespace

std::vector<std::string> CrLinesPacketBody(std::string_view bytes) {
  std::vector<std::string> body;
  body.push_back("<STX>");
  std::string line;
  for (char c : bytes) {
    if (c == '\r') {
      if (!line.empty()) body.push_back(line);
      line.clear();
    } else if (c != '\0') {
      line += c;
    }
  }
  body.push_back("<ETX>");
  return body;
}

ByteVerdict StxEtxProtocol::HandleByte(ReceiveContext& context, std::uint8_t& byte) {
  if (!context.InPacket()) {
    if (byte != kStx) return ByteVerdict::Consume;
    BeginPacket(context);
    return ByteVerdict::Store;
  }
  if (byte == kStx) {
    context.PostStatus(kStatusRestarted);
    return ByteVerdict::Store;
  }
  if (byte != kEtx) return ByteVerdict::Store;

  const std::string& device = context.Settings().DeviceClass;
  if (device == "SUPERGL") context.Delay(2000);
  if (device == "SUPERID") context.Delay(3000);
  std::uint8_t next = 0;
  switch (context.ReadMore(next)) {
    case PortRead::Failed:
      return ByteVerdict::EndLoop;
    case PortRead::Byte:
      // The packet goes on; a further block's STX becomes a line break.
      byte = next == kStx ? kCr : next;
      return ByteVerdict::Store;
    case PortRead::NoByte:
      break;
  }
  if (context.PacketTimeoutMs() == 14000) context.SendByte(kAck);
  if (!EndPacket(context, MarkerForm::Stx)) return ByteVerdict::EndLoop;
  return ByteVerdict::Store;  // the ETX, for the reference file
}

ByteVerdict EnqEotProtocol::HandleByte(ReceiveContext& context, std::uint8_t& byte) {
  if (byte == kEnq) context.SendByte(kAck);
  if (!context.InPacket()) {
    if (byte != kStx) return ByteVerdict::Consume;
    BeginPacket(context);
    return ByteVerdict::Store;
  }
  if (byte == kEot || byte == kEtx || byte == kGs) context.SendByte(kAck);
  if (byte != kEot) return ByteVerdict::Store;

  std::uint8_t next = 0;
  switch (context.ReadMore(next)) {
    case PortRead::Failed:
      return ByteVerdict::EndLoop;
    case PortRead::Byte:
      if (next == kEnq) {
        // The analyser's next message continues the same packet.
        context.SendByte(kAck);
        byte = kCr;
      } else {
        byte = next;
      }
      return ByteVerdict::Store;
    case PortRead::NoByte:
      break;
  }
  context.SendByte(kAck);
  if (!EndPacket(context, MarkerForm::Enq)) return ByteVerdict::EndLoop;
  return ByteVerdict::Store;
}

ByteVerdict SohEotProtocol::HandleByte(ReceiveContext& context, std::uint8_t& byte) {
  if (!context.InPacket()) {
    if (byte != kSoh) return ByteVerdict::Consume;
    BeginPacket(context);
    return ByteVerdict::Store;
  }
  if (byte == kSoh) {
    context.PostStatus(kStatusRestarted);
    return ByteVerdict::Store;
  }
  if (byte != kEot) return ByteVerdict::Store;

  std::uint8_t next = 0;
  const PortRead read = context.ReadMore(next);
  if (read == PortRead::Failed) return ByteVerdict::EndLoop;
  if (!EndPacket(context, MarkerForm::Soh)) return ByteVerdict::EndLoop;
  if (read == PortRead::Byte) byte = next;
  return ByteVerdict::Store;
}

ByteVerdict SpmmorProtocol::HandleByte(ReceiveContext& context, std::uint8_t& byte) {
  const std::uint8_t b = byte;
  if (state_ == State::Idle) {
    if (b != '<') return ByteVerdict::Consume;
    state_ = State::InMessage;
  }
  if (state_ == State::AfterColon) {
    if (b == kEtx) {
      if (!context.SavePacketFile(CrLinesPacketBody(context.StoredBytes()))) {
        context.PacketFileFailed();
        return ByteVerdict::EndLoop;
      }
      context.SetInPacket(false);
      context.StopPacketTimer();
      context.SetPacketDone();
    } else {
      state_ = State::InMessage;
    }
  }
  if (state_ == State::InMessage && b == ':') {
    state_ = State::AfterColon;
  } else if (state_ == State::InMessage && b == kCr) {
    for (char c : kSpmmorLineReply) context.SendByte(static_cast<std::uint8_t>(c));
  }
  return ByteVerdict::Store;
}

}  // namespace korvalis
