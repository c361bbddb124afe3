/*
 * Puts a serial port behind the satellite's port interface; both reads share one function that
 * turns the serial layer's result into a PortRead.
 */
#include "satellite/serial_satellite_port.h"

namespace korvalis {

bool SerialSatellitePort::SetReadTimeout(int ms) {
  // Zero is accepted; a closed port is refused, so Open has to come first.
  if (ms < 0 || !port_.IsOpen()) return false;
  port_.SetReadTimeout(ms);
  return true;
}

// -1 picks the read without a time argument; on a closed port Read fails before the 0 matters.
PortRead SerialSatellitePort::ReadByte(std::uint8_t& byte) { return Read(byte, port_.IsOpen() ? -1 : 0); }

PortRead SerialSatellitePort::ReadAvailable(std::uint8_t& byte) { return Read(byte, 0); }

PortRead SerialSatellitePort::Read(std::uint8_t& byte, int timeoutMs) {
  if (!port_.IsOpen()) return PortRead::Failed;
  const ReadResult r = timeoutMs < 0 ? port_.ReadByte() : port_.ReadByte(timeoutMs);
  switch (r.status) {
    case ReadStatus::Byte:
      byte = r.byte;
      return PortRead::Byte;
    case ReadStatus::NoByte:
      return PortRead::NoByte;
    case ReadStatus::Failure:
      break;
  }
  return PortRead::Failed;
}

}  // namespace korvalis
