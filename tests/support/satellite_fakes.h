#pragma once
// A scripted COM port and a recording host for driving the satellite's logic
// without a process: bytes arrive at ticks of the test clock, and every read
// that finds none moves the clock on by the read time-out.
#include <cstdint>
#include <deque>
#include <functional>
#include <string>
#include <vector>

#include "platform/clock.h"
#include "satellite/satellite_host.h"
#include "satellite/satellite_port.h"

namespace korvalis::test {

class ScriptedPort : public SatellitePort {
 public:
  explicit ScriptedPort(TestClock& clock) : clock_(clock) {}

  // Bytes that arrive at the given tick (one per ms from then on).
  void Arrive(std::uint32_t tick, const std::string& bytes) {
    for (std::size_t i = 0; i < bytes.size(); ++i)
      pending_.push_back({tick + static_cast<std::uint32_t>(i), static_cast<std::uint8_t>(bytes[i])});
  }
  // From this tick on every read fails (a hang-up).
  void FailReadsFrom(std::uint32_t tick) {
    failFrom_ = tick;
    failing_ = true;
  }

  bool Open(const std::string& devicePath) override {
    openedPath = devicePath;
    open_ = openSucceeds;
    return open_;
  }
  bool Configure(const std::string& commString) override {
    configured = commString;
    return configureSucceeds;
  }
  bool SetReadTimeout(int ms) override {
    readTimeout_ = ms;
    return ms >= 0;
  }
  PortRead ReadByte(std::uint8_t& byte) override {
    ++reads;
    if (onRead) onRead(clock_.TickCount());
    if (!open_) return PortRead::Failed;
    if (failing_ && Since(failFrom_)) return PortRead::Failed;
    if (!pending_.empty() && Since(pending_.front().tick)) return Take(byte);
    // Wait for a byte at most the read time-out.
    const std::uint32_t start = clock_.TickCount();
    const std::uint32_t wait = readTimeout_ > 0 ? static_cast<std::uint32_t>(readTimeout_) : 1;
    if (!pending_.empty() && pending_.front().tick - start <= wait) {
      clock_.Advance(pending_.front().tick - start);
      return Take(byte);
    }
    clock_.Advance(wait);
    return PortRead::NoByte;
  }
  PortRead ReadAvailable(std::uint8_t& byte) override {
    if (!open_) return PortRead::Failed;
    if (!pending_.empty() && Since(pending_.front().tick)) return Take(byte);
    return PortRead::NoByte;
  }
  bool TransmitChar(std::uint8_t byte) override {
    if (!open_ || sendFailsAfter == 0) return false;
    if (sendFailsAfter > 0) --sendFailsAfter;
    sent.push_back(static_cast<char>(byte));
    sentAt.push_back(clock_.TickCount());
    return true;
  }
  void PurgeReceive() override {
    ++purges;
    while (!pending_.empty() && Since(pending_.front().tick)) pending_.pop_front();
  }
  bool Close() override {
    ++closes;
    open_ = false;
    return true;
  }
  bool IsOpen() const override { return open_; }

  bool openSucceeds = true;
  bool configureSucceeds = true;
  int sendFailsAfter = -1;  // -1: never; n: the bytes after the n-th fail
  std::string openedPath;
  std::string configured;
  std::string sent;
  std::vector<std::uint32_t> sentAt;  // the tick of each byte sent
  int reads = 0;
  int purges = 0;
  int closes = 0;
  std::function<void(std::uint32_t tick)> onRead;

 private:
  struct Pending {
    std::uint32_t tick;
    std::uint8_t byte;
  };
  bool Since(std::uint32_t tick) const { return static_cast<std::int32_t>(clock_.TickCount() - tick) >= 0; }
  PortRead Take(std::uint8_t& byte) {
    byte = pending_.front().byte;
    pending_.pop_front();
    return PortRead::Byte;
  }

  TestClock& clock_;
  std::deque<Pending> pending_;
  int readTimeout_ = 10;
  bool open_ = false;
  bool failing_ = false;
  std::uint32_t failFrom_ = 0;
};

class RecordingHost : public SatelliteHost {
 public:
  bool IsWindow(std::uint32_t window) override { return window == masterWindow && masterExists; }
  void PostStatus(std::uint32_t window, int satelliteNumber, int code) override {
    if (window != masterWindow || !masterExists) return;
    codes.push_back(code);
    numbers.push_back(satelliteNumber);
  }
  void BringToForeground(std::uint32_t window) override { foreground.push_back(window); }
  void QuitApplication() override { ++quits; }

  std::uint32_t masterWindow = 4711;
  bool masterExists = true;
  std::vector<int> codes;
  std::vector<int> numbers;
  std::vector<std::uint32_t> foreground;
  int quits = 0;
};

}  // namespace korvalis::test
