#pragma once
// The satellite's view of its COM port: what the receive loop needs and no
// more, so that tests can drive the loop with a scripted port.
#include <cstdint>
#include <string>
#include <string_view>

namespace korvalis {

enum class PortRead { Byte, NoByte, Failed };

class SatellitePort {
 public:
  virtual ~SatellitePort() = default;
  // The device path "COM" + number + ":"; false when it cannot be opened.
  virtual bool Open(const std::string& devicePath) = 0;
  // The device-control string ("4800,n,8,1,x"); false when it cannot be built
  // or applied.
  virtual bool Configure(const std::string& commString) = 0;
  // A read of one byte returns with the byte or, after this time, with none.
  virtual bool SetReadTimeout(int ms) = 0;
  virtual PortRead ReadByte(std::uint8_t& byte) = 0;
  // A byte that has arrived already, without waiting: NoByte when none has.
  virtual PortRead ReadAvailable(std::uint8_t& byte) = 0;
  // One immediate character; false when it could not be sent.
  virtual bool TransmitChar(std::uint8_t byte) = 0;
  // While bytes stream in, a waiting read is woken only at one of these bytes
  // (see SerialPort::SetWakeBytes); "" at every byte. Only how often the
  // reader wakes changes: every byte is read, in order.
  virtual void SetWakeBytes(std::string_view bytes) { (void)bytes; }
  // Bytes that came in one go with the last one read and wait to be read.
  virtual bool HasReadAhead() const { return false; }
  // Drops what has been received and not read yet.
  virtual void PurgeReceive() = 0;
  // false when an open port could not be closed.
  virtual bool Close() = 0;
  virtual bool IsOpen() const = 0;
  // The open device's descriptor, for a wait on it; -1 when there is none.
  virtual int Descriptor() const { return -1; }
};

}  // namespace korvalis
