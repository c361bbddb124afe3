// The Qt message pump as the waits use it: on the system clock, with real events.
#include <QApplication>
#include <QTimer>

#include <gtest/gtest.h>

#include "platform/qt/qt_services.h"
#include "platform/services.h"
#include "toolkit/wait.h"

namespace korvalis {
namespace {

// Counts the rounds of a wait around the real pump.
class CountingQtPump : public QtMessagePump {
 public:
  void ProcessMessages() override {
    ++rounds;
    QtMessagePump::ProcessMessages();
  }
  void WaitMessages(std::chrono::microseconds most) override {
    ++rounds;
    QtMessagePump::WaitMessages(most);
  }
  int rounds = 0;
};

class QtPumpTest : public ::testing::Test {
 protected:
  QtPumpTest() : app_(argc_, argv_) {
    InstallClock(nullptr);
    InstallPump(&pump_);
  }
  ~QtPumpTest() override { InstallPump(nullptr); }

  int argc_ = 1;
  char name_[16] = "pump_qt_test";
  char* argv_[2] = {name_, nullptr};
  QApplication app_;
  CountingQtPump pump_;
};

TEST_F(QtPumpTest, WaitSleepsAndHandlesTimersOnTheWay) {
  // A timer due during the wait runs inside it; the wait itself sleeps: a
  // loop that spun through its time would need thousands of rounds.
  using Steady = std::chrono::steady_clock;
  Steady::time_point firedAt{};
  QTimer::singleShot(5, [&] { firedAt = Steady::now(); });
  const auto start = Steady::now();
  DelayMs(30);
  EXPECT_GT(Steady::now() - start, std::chrono::milliseconds(30));
  EXPECT_NE(firedAt, Steady::time_point{});
  EXPECT_GE(firedAt - start, std::chrono::milliseconds(5));
  EXPECT_LE(pump_.rounds, 20);
}

TEST_F(QtPumpTest, ShortWaitsEndJustPastTheirLengthWithoutSpinning) {
  DelayMs(0);
  EXPECT_EQ(pump_.rounds, 1);
  for (const int ms : {1, 2, 3}) {
    pump_.rounds = 0;
    const auto start = std::chrono::steady_clock::now();
    DelayMs(ms);
    EXPECT_GT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(ms)) << ms;
    EXPECT_LE(pump_.rounds, 8) << ms;
  }
}

}  // namespace
}  // namespace korvalis
