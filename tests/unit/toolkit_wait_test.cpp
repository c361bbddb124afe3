#include "toolkit/wait.h"

#include <gtest/gtest.h>

#include <vector>

#include "platform/services.h"
#include "tests/support/test_support.h"

namespace korvalis {
namespace {

class ToolkitWait : public test::PlatformFixture {};

TEST_F(ToolkitWait, ZeroOrNegativePumpsOnceAndReturns) {
  pump.advanceMs = 0;  // a clock that does not move must not keep it waiting
  DelayMs(0);
  EXPECT_EQ(pump.calls, 1);
  DelayMs(-5);
  EXPECT_EQ(pump.calls, 2);
}

TEST_F(ToolkitWait, WaitsMoreThanTheTimeAlsoAcrossTheTickWrap) {
  struct Case {
    std::uint32_t startTick;
    int ms;
  };
  for (const Case c : {Case{1000, 20}, Case{0xFFFFFFF0u, 20}, Case{0xFFFFFFFFu, 1}, Case{0xFFFFFF00u, 300}}) {
    clock.SetTick(c.startTick);
    pump.calls = 0;
    DelayMs(c.ms);
    const std::uint32_t elapsed = clock.TickCount() - c.startTick;
    EXPECT_EQ(elapsed, static_cast<std::uint32_t>(c.ms) + 1) << "start " << c.startTick;
    EXPECT_EQ(pump.calls, c.ms + 1) << "start " << c.startTick;
  }
}

TEST_F(ToolkitWait, HandlersRunInsideTheWait) {
  // A timer handler that fires while waiting, and a clock that jumps in steps.
  pump.advanceMs = 7;
  int ticks = 0;
  pump.onPump = [&](int call) {
    if (call % 2 == 0) ++ticks;
  };
  clock.SetTick(5);
  DelayMs(50);
  EXPECT_GT(clock.TickCount() - 5u, 50u);
  EXPECT_EQ(pump.calls, 8);  // 56 ms after the eighth pump
  EXPECT_EQ(ticks, 4);
}

TEST_F(ToolkitWait, SleepsInOneRoundAndEndsOnItsTick) {
  // A pump that sleeps until its deadline: no round beyond the first pump and
  // one sleep, and the wait ends on the first tick past its length.
  pump.advanceMs = 0;
  pump.sleeps = true;
  for (const int ms : {1, 2, 20, 1333}) {
    for (const std::uint32_t startTick : {5u, 0xFFFFFFFEu}) {
      clock.SetTick(startTick);
      pump.calls = 0;
      pump.waits = 0;
      DelayMs(ms);
      EXPECT_EQ(clock.TickCount() - startTick, static_cast<std::uint32_t>(ms) + 1) << ms << " ms";
      EXPECT_EQ(pump.waits, 1) << ms << " ms";
      EXPECT_EQ(pump.calls, 2) << ms << " ms";
    }
  }
}

TEST_F(ToolkitWait, MessagesArrivingDuringTheWaitAreHandledAtOnceAndTheWaitKeepsItsLength) {
  pump.advanceMs = 0;
  pump.sleeps = true;
  pump.messageAfterMs = 7;  // a message wakes the pump 7 ms into each sleep
  std::vector<std::uint32_t> handledAt;
  pump.onPump = [&](int) { handledAt.push_back(clock.TickCount()); };
  clock.SetTick(100);
  DelayMs(20);
  EXPECT_EQ(handledAt, (std::vector<std::uint32_t>{100, 107, 114, 121}));
  EXPECT_EQ(clock.TickCount(), 121u);
}

// A clock that tells the microsecond, and a pump whose sleeps move it on by
// exactly the time asked for.
class MicrosecondClock : public Clock {
 public:
  DateTime Now() override { return {}; }
  std::uint32_t TickCount() override { return now.tick; }
  PreciseTick PreciseTickCount() override { return now; }
  std::chrono::microseconds TimeUntil(PreciseTick at) override {
    const std::int64_t ahead = std::int64_t{static_cast<std::int32_t>(at.tick - now.tick)} * 1000 +
                               std::int64_t{at.us} - std::int64_t{now.us};
    return std::chrono::microseconds(ahead > 0 ? ahead : 0);
  }
  PreciseTick now;
};

class ExactPump : public MessagePump {
 public:
  void ProcessMessages() override {}
  void WaitMessages(std::chrono::microseconds most) override {
    slept += most.count();
    clock->now = AddMicroseconds(clock->now, static_cast<std::uint64_t>(most.count()));
  }
  MicrosecondClock* clock = nullptr;
  std::int64_t slept = 0;
};

TEST_F(ToolkitWait, AClockThatTellsTheMicrosecondEndsTheWaitJustPastItsLengthAlsoAcrossTheWrap) {
  MicrosecondClock precise;
  ExactPump exact;
  exact.clock = &precise;
  InstallClock(&precise);
  InstallPump(&exact);
  for (const PreciseTick start : {PreciseTick{1000, 600}, PreciseTick{1000, 0}, PreciseTick{0xFFFFFFFFu, 999}}) {
    precise.now = start;
    exact.slept = 0;
    DelayMs(20);
    // Begun 600 us into a tick, it does not wait for the tick 21 ms on.
    EXPECT_EQ(exact.slept, 20001) << start.tick << "." << start.us;
    const PreciseTick end = AddMicroseconds(start, 20001);
    EXPECT_EQ(precise.now.tick, end.tick);
    EXPECT_EQ(precise.now.us, end.us);
  }
  InstallClock(&clock);
  InstallPump(&pump);
}

}  // namespace
}  // namespace korvalis
