#pragma once
// The master's watch over its satellite pendrel1: start it when it is wanted
// and missing, stop it with a kill job when it is not wanted, halt with a
// notice when it cannot be brought up, and show its status messages.
#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "evaluation/master_state.h"

namespace korvalis {

// What the supervision needs of the system; the real one uses the window bus
// and starts programs, tests give their own.
class SupervisionPlatform {
 public:
  virtual ~SupervisionPlatform() = default;
  // The satellite's application window (class "TApplication", title
  // "pendrel1" without regard to case), or 0.
  virtual std::uint32_t FindSatelliteWindow() = 0;
  virtual std::uint32_t ForegroundWindow() = 0;
  virtual std::uint32_t MainWindow() = 0;
  virtual std::string ProgramFolder() = 0;
  // Starts the program detached with this argument list; false when it could
  // not be started.
  virtual bool StartProgram(const std::string& path, const std::vector<std::string>& args) = 0;
  virtual void CloseWindow(std::uint32_t window) = 0;
};

// The real platform: the process-wide window bus and program start.
class BusSupervisionPlatform : public SupervisionPlatform {
 public:
  explicit BusSupervisionPlatform(std::uint32_t mainWindow) : mainWindow_(mainWindow) {}
  std::uint32_t FindSatelliteWindow() override;
  std::uint32_t ForegroundWindow() override;
  std::uint32_t MainWindow() override { return mainWindow_; }
  std::string ProgramFolder() override;
  bool StartProgram(const std::string& path, const std::vector<std::string>& args) override;
  void CloseWindow(std::uint32_t window) override;
  void SetMainWindow(std::uint32_t window) { mainWindow_ = window; }

 private:
  std::uint32_t mainWindow_;
};


struct SupervisionState {
  bool SupervisionHalted = false;
  bool SupervisionBusy = false;
  std::uint32_t LastSatelliteActivity = 0;
  int SatelliteRestartCountdown = 0;
  std::array<int, 13> PortStatusCounters{};  // index = status code 1..12 (PortProtocolClass: MasterState)

  // The main window's satellite controls, as this logic leaves them.
  UiColor Shape1 = UiColor::ButtonFace;  // the satellite lamp
  std::string LabelAction = " passiv ";
  bool LabelActionLime = false;
  std::string LabelMode;
  bool iscom1 = false;
  bool TimerControlSatellitOn = false;
  std::array<std::string, 8> gitterRow1{"0", "0", "0", "0", "0", "0", "0", "0"};
  // The user wants the satellite (the tick of "Port1" that the close stores);
  // an untick caused by a failure does not change it.
  bool iscom1Wanted = false;
};

// True when the port line has the shape the satellite needs (nine words with
// the commas read as blanks, known baud rate, parity, bits, "x", a read
// time-out, a protocol class spelt exactly, a total time-out of at least
// 10000 ms and a whole delay).
bool ValidatePortLine(const std::string& portLine);

// The nine parameters of pendrel1, as an argument list.
std::vector<std::string> SatelliteArguments(const TMasterSettings& settings, std::uint32_t foreground,
                                            std::uint32_t mainWindow);

// kill<N>.job in the data folder with the date and time; "wm_quit" at close.
bool WriteKillJob(const std::string& dataDir, int satelliteNumber);
bool WriteKillJobText(const std::string& dataDir, int satelliteNumber, const std::string& text);

class Supervision {
 public:
  Supervision(MasterState& master, SupervisionState& state, SupervisionPlatform& platform)
      : master_(master), state_(state), platform_(platform) {}

  // The supervision timer's handler (every 1555 ms).
  void TimerControlSatellitTimer();
  // Handler of message 1124 from the satellite.
  void SatelliteStatusMessage(std::int64_t wParam, std::int64_t lParam);
  // The hidden "stop sattelit" button.
  void TasteKillSatteliteClick();
  // The check box "Port1" changed (by the user when byUser).
  void iscom1Click(bool ticked, bool byUser);
  // The setup was saved: leave the halt and count time anew.
  void SetupSaved();
  // The main window's first activation switched the timer on.
  void TimerSwitchedOn();

  // The window may close unless a packet is being received (lime lamp).
  bool MayClose() const { return state_.Shape1 != UiColor::Lime; }

 private:
  void Halt(const std::string& text);
  void Untick();

  MasterState& master_;
  SupervisionState& state_;
  SupervisionPlatform& platform_;
};

}  // namespace korvalis
