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
  std::uint32_t firedAt = 0;
  QTimer::singleShot(5, [&] { firedAt = GetClock().TickCount(); });
  const std::uint32_t start = GetClock().TickCount();
  DelayMs(30);
  const std::uint32_t elapsed = GetClock().TickCount() - start;
  EXPECT_GT(elapsed, 30u);
  EXPECT_NE(firedAt, 0u);
  EXPECT_GE(firedAt - start, 5u);
  EXPECT_LE(pump_.rounds, 20);
}

TEST_F(QtPumpTest, ShortWaitsEndOnTheirTickWithoutSpinning) {
  DelayMs(0);
  EXPECT_EQ(pump_.rounds, 1);
  for (const int ms : {1, 2, 3}) {
    pump_.rounds = 0;
    const std::uint32_t start = GetClock().TickCount();
    DelayMs(ms);
    EXPECT_GT(GetClock().TickCount() - start, static_cast<std::uint32_t>(ms)) << ms;
    EXPECT_LE(pump_.rounds, 8) << ms;
  }
}

}  // namespace
}  // namespace korvalis
