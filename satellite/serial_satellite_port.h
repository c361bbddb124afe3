/*
 * Forwards the satellite's port interface to one SerialPort held by value, so the open state and
 * the read-ahead live in that member. Sending and purging first check that the port is open.
 */
#pragma once
// The satellite's port on a real serial device (or pseudo-terminal).
#include "platform/serial_port.h"
#include "satellite/satellite_port.h"

namespace korvalis {

class SerialSatellitePort : public SatellitePort {
 public:
  bool Open(const std::string& devicePath) override { return port_.Open(devicePath); }
  bool Configure(const std::string& commString) override { return port_.Configure(commString); }
  bool SetReadTimeout(int ms) override;
  PortRead ReadByte(std::uint8_t& byte) override;
  PortRead ReadAvailable(std::uint8_t& byte) override;
  // On a closed port the && short-circuits: the byte is not handed on and the caller gets false.
  bool TransmitChar(std::uint8_t byte) override { return port_.IsOpen() && port_.SendByte(byte); }
  void SetWakeBytes(std::string_view bytes) override { port_.SetWakeBytes(bytes); }
  bool HasReadAhead() const override { return port_.HasReadAhead(); }
  // A closed port makes this a silent no-op.
  void PurgeReceive() override {
    if (port_.IsOpen()) port_.Purge();
  }
  bool Close() override { return port_.Close(); }
  bool IsOpen() const override { return port_.IsOpen(); }
  int Descriptor() const override { return port_.Descriptor(); }

 private:
  // timeoutMs < 0: the read time-out set.
  PortRead Read(std::uint8_t& byte, int timeoutMs);
  SerialPort port_;
};

}  // namespace korvalis
