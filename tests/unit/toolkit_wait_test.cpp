#include "toolkit/wait.h"

#include <gtest/gtest.h>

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

}  // namespace
}  // namespace korvalis
