#pragma once
// The protocol classes ASTM and ASTM2: the ASTM E1381 link layer. The analyser
// asks for the line with ENQ, sends frames STX, frame number, text, ETB or ETX,
// two checksum characters, CR, LF, and ends with EOT; every frame is answered
// with ACK or NAK. The two classes differ in how they find the last frame.
//
// Which frames were accepted is kept here, beside the receive buffer, never as
// marks inside it: device data may hold any byte. The packet file is built
// from the accepted frames only, continuation frames (after ETB) joined to the
// record they continue without their frame number.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "satellite/control_bytes.h"
#include "satellite/protocol_handler.h"

namespace korvalis {


// The E1381 checksum of the bytes after STX up to and including ETX or ETB:
// their sum modulo 256 as two upper-case hex digits.
std::string AstmChecksum(std::string_view frameBytes);
// A whole frame as an analyser sends it: STX, the frame number (0..7, taken
// modulo 8), text, ETB (intermediate) or ETX, checksum, CR, LF.
std::string AstmFrame(int frameNumber, std::string_view text, bool intermediate = false);
// A message's records (each without its CR) as the frames an analyser sends:
// every record ends with CR, the text is cut into frames of at most
// `maxText` bytes (ETB between the pieces), numbered from 1 modulo 8. With
// `framePerRecord` every record begins a frame of its own and its last piece
// ends with ETX.
std::vector<std::string> AstmMessageFrames(const std::vector<std::string>& records, std::size_t maxText = 240,
                                           bool framePerRecord = false);

// The last-frame tests of ASTM2 over a frame's stored bytes (frame number and
// text, its CR included). Test A: "L|1|N" near the end (any code when
// `anyTerminationCode`). Test B: a bare "L|1" record after a CR or LF.
bool AstmLastFrameTestA(std::string_view frameText, bool anyTerminationCode);
bool AstmLastFrameTestB(std::string_view frameText);

class AstmProtocol : public ProtocolHandler {
 public:
  enum class State : std::uint8_t { Idle, BetweenFrames, InFrame, Checksum1, Checksum2, AwaitingCr, AwaitingLf };

  // astm2: the last frame is the one that carries the terminator record;
  // otherwise the one ended by ETX.
  explicit AstmProtocol(bool astm2);

  void StartCycle() override;
  ByteVerdict HandleByte(ReceiveContext& context, std::uint8_t& byte) override;
  bool IsStartByte(std::uint8_t byte) const override { return byte == kEnq; }
  void AbandonPacket() override;
  // Outside a frame's end an answer is due only at ENQ, EOT and the LF that
  // ends a frame; inside its end every byte counts, whatever it is.
  std::string_view WakeBytes() const override;

  State ProtocolState() const { return state_; }
  // The text of the frames accepted so far in this message, joined.
  const std::string& AcceptedText() const { return accepted_; }
  std::size_t AcceptedCapacity() const { return accepted_.capacity(); }
  // Whether the last record accepted is a message terminator record ("L").
  bool LastRecordIsTerminator() const;
  // The lines of the packet file after its date line, from the frames in hand.
  std::vector<std::string> PacketBody() const;

 private:
  void MessageStart(ReceiveContext& context);
  ByteVerdict FrameReply(ReceiveContext& context);
  // Stores the message in hand as its packet pair; false when it could not be stored.
  bool WriteMessage(ReceiveContext& context);
  // EOT: the message ends; filed only when it is complete.
  void MessageEnd(ReceiveContext& context, bool betweenFrames);
  // Back to idle with nothing in hand.
  void DropMessage(ReceiveContext& context);
  void AcceptFrame(const std::string& deviceClass);
  bool IsLastFrame(const ReceiveContext& context, std::uint8_t terminator) const;
  void ClearMessage();

  bool astm2_;
  State state_ = State::Idle;
  std::string previousAccepted_;
  std::uint16_t frameSum_ = 0;
  std::uint8_t checksumChar1_ = 0;
  std::uint8_t checksumChar2_ = 0;
  bool checksumOk_ = false;
  bool lastFrameFlag_ = false;
  bool frameOverlong_ = false;
  std::uint8_t frameTerminator_ = 0;  // ETX or ETB of the frame in hand
  std::string frameText_;           // frame number and text of the frame in hand

  // The message in hand.
  std::string accepted_;
  std::size_t acceptedFrames_ = 0;
  bool lastReplyAck_ = false;       // the latest frame was acknowledged
  bool refused_ = false;            // the message outgrew the size cap: every frame gets NAK
  // The latest accepted frame (number, text, ETX or ETB): a frame sent again
  // because our ACK was lost is acknowledged again but not kept twice.
  std::string lastAccepted_;
  bool lastAcceptedEtb_ = false;    // it was an intermediate frame: its record goes on
  int frameNumberCounter_ = 1;      // GEM3000: frame numbers removed while they run 1, 2, 3 ...
};

}  // namespace korvalis
