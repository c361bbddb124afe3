#pragma once
// What the satellite's logic asks of the program around it: the windows of
// the master and the end of the application.
#include <cstdint>
#include <string>

namespace korvalis {

class SatelliteHost {
 public:
  virtual ~SatelliteHost() = default;
  virtual bool IsWindow(std::uint32_t window) = 0;
  // WM_SATELLITE_STATUS to the window: wParam the satellite number, lParam the code.
  virtual void PostStatus(std::uint32_t window, int satelliteNumber, int code) = 0;
  // Hands the foreground back to the window that had it; errors are ignored.
  virtual void BringToForeground(std::uint32_t window) = 0;
  // The main form has been closed (or the watchdog ends the program): leave the message loop.
  virtual void QuitApplication() = 0;
  // Sleeps, handling window messages and timers, until the descriptor can be
  // read, a file appears in `folder`, a message has been handled or timeoutMs
  // have passed. false when the host cannot wait so; the loop then reads with
  // its read time-out.
  virtual bool WaitForActivity(int descriptor, const std::string& folder, int timeoutMs) {
    (void)descriptor;
    (void)folder;
    (void)timeoutMs;
    return false;
  }
};

}  // namespace korvalis
