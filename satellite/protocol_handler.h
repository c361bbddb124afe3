#pragma once
// The byte handling of a framed protocol class inside the receive loop. The
// loop reads one byte per pass, does what is common to all classes and hands
// the byte to the class's handler, which may answer, change its state, end the
// packet, replace the byte, or consume it. The classes that end their packets
// by time-out (NYCOCARD, SPEZIAL, TEST) and DATEI have no handler.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "satellite/satellite_port.h"
#include "satellite/satellite_settings.h"

namespace korvalis {

// What the handler may do with the receive loop's state, the port and the files.
class ReceiveContext {
 public:
  virtual ~ReceiveContext() = default;

  virtual const SatelliteSettings& Settings() const = 0;
  virtual int PacketTimeoutMs() const = 0;

  virtual bool InPacket() const = 0;
  virtual void SetInPacket(bool on) = 0;
  virtual void StartPacketTimer() = 0;
  virtual void StopPacketTimer() = 0;
  // The packet file has been written: the loop ends the cycle at its next top.
  virtual void SetPacketDone() = 0;

  // The receive buffer: what was stored in this packet, in order.
  virtual void Store(std::uint8_t byte) = 0;
  virtual void ResetReceiveLength() = 0;
  virtual std::uint32_t ReceiveLength() const = 0;
  virtual std::string_view StoredBytes() const = 0;

  // To the analyser; a failure has been reported and stops the loop at its next top.
  virtual void SendByte(std::uint8_t byte) = 0;
  // One more byte, waiting at most the read time-out. On Failed the loop has
  // posted its error and closed; the handler then returns ByteVerdict::EndLoop.
  virtual PortRead ReadMore(std::uint8_t& byte) = 0;
  virtual void PostStatus(int code) = 0;
  // Waits, pumping messages.
  virtual void Delay(int ms) = 0;

  // Names the packet under the lock and stores it as a complete pair: the
  // date-and-time line followed by `body` as its packet file, the stored
  // bytes as its reference file, both on the disk before this returns, so
  // the reply that ends the message may follow. false when the pair could not
  // be stored: nothing of it is left, the failure has been reported (code 4,
  // a log line) and the store stays refused until a write works again.
  virtual bool SavePacketFile(const std::vector<std::string>& body) = 0;
  // Whether a packet could be stored now; after a failed store it tries a
  // write first. A class answers a new message's ENQ with NAK while it is false.
  virtual bool StorageReady() = 0;
  // A message that ended before it was complete: its stored bytes go to the
  // raw-bytes archive, code 7 and a log line report it; no packet is filed.
  virtual void ReportCutMessage(const std::string& why) = 0;
  // A message refused for its size: code 4 and a log line.
  virtual void ReportRefusedMessage(const std::string& why) = 0;
  // The most bytes a message may hold.
  virtual std::size_t MaxMessageBytes() const = 0;
};

enum class ByteVerdict {
  Store,    // the (possibly replaced) byte goes into the receive buffer
  Consume,  // not stored
  EndLoop,  // the loop has been ended (closed form)
};

class ProtocolHandler {
 public:
  virtual ~ProtocolHandler() = default;
  // Every cycle starts idle.
  virtual void StartCycle() = 0;
  virtual ByteVerdict HandleByte(ReceiveContext& context, std::uint8_t& byte) = 0;
  // A byte that starts a packet (or a message) of the class: what arrives
  // after a packet is kept for the next cycle from such a byte on.
  virtual bool IsStartByte(std::uint8_t byte) const = 0;
  // The line stayed silent for the packet time-out in the middle of a packet;
  // the loop gives the packet up and starts a new cycle.
  virtual void AbandonPacket() { StartCycle(); }
  // The bytes the class must see the moment they come, because it answers
  // them or acts on them; what lies between may wait for the next of them.
  // "" (the default): every byte.
  virtual std::string_view WakeBytes() const { return {}; }
};

// The handler of a framed protocol class; nullptr for the classes without one.
std::unique_ptr<ProtocolHandler> CreateProtocolHandler(const std::string& protocolClass);

}  // namespace korvalis
