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

// The end of a packet with `body` as its lines: the byte that ends it is
// stored, then the pair, so that a reply after it finds the packet complete.
// false when the pair could not be stored (reported, its bytes rescued): the
// packet is dropped and the class waits for the next one.
bool EndPacket(ReceiveContext& context, const std::vector<std::string>& body, std::uint8_t endByte) {
  context.Store(endByte);
  const bool stored = context.SavePacketFile(body);
  context.SetInPacket(false);
  context.StopPacketTimer();
  if (stored)
    context.SetPacketDone();
  else
    context.ResetReceiveLength();
  return stored;
}

bool EndPacket(ReceiveContext& context, MarkerForm form, std::uint8_t endByte) {
  return EndPacket(context, MarkerWriterBody(form, context.StoredBytes()), endByte);
}

}  // namespace

std::vector<std::string> CrLinesPacketBody(std::string_view bytes) {
  std::vector<std::string> body;
  body.push_back("<STX>");
  AppendRecordLines(body, bytes, false);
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
  // The ETX is stored for the reference file.
  const bool stored = EndPacket(context, MarkerForm::Stx, kEtx);
  if (context.PacketTimeoutMs() == 14000) context.SendByte(stored ? kAck : kNak);
  return ByteVerdict::Consume;
}

ByteVerdict EnqEotProtocol::HandleByte(ReceiveContext& context, std::uint8_t& byte) {
  // A new message that could not be stored is refused until a write works again.
  if (byte == kEnq) context.SendByte(context.InPacket() || context.StorageReady() ? kAck : kNak);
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
  const bool stored = EndPacket(context, MarkerForm::Enq, kEot);
  context.SendByte(stored ? kAck : kNak);
  return ByteVerdict::Consume;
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
  EndPacket(context, MarkerForm::Soh, read == PortRead::Byte ? next : kEot);
  return ByteVerdict::Consume;
}

ByteVerdict SpmmorProtocol::HandleByte(ReceiveContext& context, std::uint8_t& byte) {
  const std::uint8_t b = byte;
  if (state_ == State::Idle) {
    if (b != '<') return ByteVerdict::Consume;
    state_ = State::InMessage;
  }
  if (state_ == State::AfterColon) {
    if (b == kEtx) {
      EndPacket(context, CrLinesPacketBody(context.StoredBytes()), b);
      return ByteVerdict::Consume;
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
