#pragma once
// The protocol classes that frame a packet by single control characters:
// STXETX (STX ... ETX), ENQEOT (ENQ, STX ... EOT), SOHEOT (SOH ... EOT) and
// SPMMOR ("<" ... ":" ETX, every CR answered). The first three write their
// packet file with the marker writer, SPMMOR cuts its bytes at CR.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "satellite/protocol_handler.h"

namespace korvalis {

// STX ... ETX; a byte within the read time-out after ETX continues the packet.
class StxEtxProtocol : public ProtocolHandler {
 public:
  void StartCycle() override {}
  ByteVerdict HandleByte(ReceiveContext& context, std::uint8_t& byte) override;
  bool IsStartByte(std::uint8_t byte) const override { return byte == 0x02; }
};

// ENQ is always acknowledged; the packet runs from STX to an EOT that no ENQ
// or other byte follows within the read time-out.
class EnqEotProtocol : public ProtocolHandler {
 public:
  void StartCycle() override {}
  ByteVerdict HandleByte(ReceiveContext& context, std::uint8_t& byte) override;
  bool IsStartByte(std::uint8_t byte) const override { return byte == 0x05 || byte == 0x02; }
};

// SOH ... EOT; nothing is sent to the analyser.
class SohEotProtocol : public ProtocolHandler {
 public:
  void StartCycle() override {}
  ByteVerdict HandleByte(ReceiveContext& context, std::uint8_t& byte) override;
  bool IsStartByte(std::uint8_t byte) const override { return byte == 0x01; }
};

// "<" opens a transmission, every CR in it gets the six-byte reply, ":"
// followed directly by ETX ends it. Never "in packet".
class SpmmorProtocol : public ProtocolHandler {
 public:
  enum class State : std::uint8_t { Idle, InMessage, AfterColon };
  void StartCycle() override { state_ = State::Idle; }
  ByteVerdict HandleByte(ReceiveContext& context, std::uint8_t& byte) override;
  bool IsStartByte(std::uint8_t byte) const override { return byte == '<'; }
  State ProtocolState() const { return state_; }

 private:
  State state_ = State::Idle;
};

// The reply of SPMMOR to every CR: STX ">" ETX "3" "E" CR.
inline constexpr std::string_view kSpmmorLineReply{"\x02>\x03" "3E\r", 6};

// SPMMOR's packet file after its date line: "<STX>", the non-empty lines cut
// at CR (zero bytes skipped, what follows the last CR dropped), "<ETX>".
// No byte of the device's text is taken for a mark.
std::vector<std::string> CrLinesPacketBody(std::string_view bytes);

}  // namespace korvalis
