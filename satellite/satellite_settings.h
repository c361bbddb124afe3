#pragma once
// The values the satellite takes from its command line, held for the life of
// the process, and the status codes it posts to the master's window.
#include <cstdint>
#include <string>

namespace korvalis {

struct SatelliteSettings {
  std::string CommString;          // 1: "4800,n,8,1,x"
  int ReadTimeoutMs = 10;          // 2
  std::string ProtocolClass;       // 3
  int PacketTimeoutMs = 30000;     // 4 (NYCOCARD and SPEZIAL shorten it at run time)
  std::uint32_t ForegroundWindow = 0;  // 5
  std::uint32_t MasterWindow = 0;      // 6
  std::string ComPortNumber;       // 7
  std::string DeviceClass;         // 8 without its last two characters
  bool RegistryFreeMode = false;   // 8 ends in "-R"
  int PostPacketDelayMs = 100;     // 9
};

// lParam of WM_SATELLITE_STATUS.
enum SatelliteStatus : int {
  kStatusReady = 1,           // "ready": a receive cycle starts
  kStatusReceiving = 2,       // "rc": bytes while no packet is being received
  kStatusInPacket = 3,        // "rcd": bytes of a packet
  kStatusError = 4,           // "error": the port failed (or a packet could not be stored); the satellite closes
  kStatusOk = 5,              // "ok": a packet is finished
  kStatusStop = 6,            // "stop": the kill job is obeyed
  kStatusRestarted = 7,       // "rstd": a new start byte inside a packet
  kStatusTimeout = 8,         // "t-out": a packet ended (or was given up) by its time-out
  kStatusPortSetupFailed = 9,
  kStatusCannotSend = 10,
  kStatusNothingToWrite = 11,
  kStatusShortTimeout = 12,   // the short time-out of NYCOCARD or SPEZIAL (re)started
};

}  // namespace korvalis
