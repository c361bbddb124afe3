/*
 * Pins down date arithmetic, a 32-bit millisecond tick counter that wraps to zero, and a message
 * pump that drives a test clock. TestClock is set by hand, so its results are compared exactly;
 * SystemClock runs on between two calls, so its waits to a later moment are checked against
 * bounds. On both clocks the wait for a moment already passed is zero.
 */
#include <gtest/gtest.h>

#include "platform/clock.h"
#include "platform/pump.h"

namespace korvalis {
namespace {

// The negative case borrows through every field: 1 ms before midnight on 1 January 2024 is
// 2023-12-31 23:59:59.999.
TEST(Clock, AddMillisecondsCarriesAcrossDaysMonthsAndLeapYears) {
  struct Case {
    DateTime from;
    std::int64_t ms;
    DateTime to;
  } cases[] = {
      {{2024, 2, 28, 23, 59, 59, 999}, 1, {2024, 2, 29, 0, 0, 0, 0}},
      {{2023, 2, 28, 23, 59, 59, 500}, 500, {2023, 3, 1, 0, 0, 0, 0}},
      {{2024, 12, 31, 23, 0, 0, 0}, 3600000, {2025, 1, 1, 0, 0, 0, 0}},
      {{2024, 1, 1, 0, 0, 0, 0}, -1, {2023, 12, 31, 23, 59, 59, 999}},
  };
  for (const Case& c : cases) EXPECT_EQ(AddMilliseconds(c.from, c.ms), c.to);
}

TEST(Clock, TestClockTickWrapsLikeTheRealCounter) {
  TestClock clock;
  clock.SetTick(0xFFFFFFF0u);
  const std::uint32_t start = clock.TickCount();
  clock.Advance(0x20);
  EXPECT_EQ(clock.TickCount(), 0x10u);
  // Elapsed time survives the wrap because unsigned subtraction is modulo 2^32: 0x10 - 0xFFFFFFF0
  // = 0x20.
  EXPECT_EQ(static_cast<std::uint32_t>(clock.TickCount() - start), 0x20u);
}

TEST(Clock, TimeUntilATickAlsoAcrossTheWrap) {
  using std::chrono::milliseconds;
  TestClock test;
  struct Case {
    std::uint32_t now, tick;
    std::chrono::microseconds until;
  } cases[] = {{100, 105, milliseconds(5)}, {100, 100, milliseconds(0)}, {100, 90, milliseconds(0)},
               {0xFFFFFFFEu, 3, milliseconds(5)}};
  // From 0xFFFFFFFE to 3 is 5 ms: two ticks to reach 0, then three more.
  for (const Case& c : cases) {
    test.SetTick(c.now);
    EXPECT_EQ(test.TimeUntilTick(c.tick), c.until) << c.now << " to " << c.tick;
  }
  // The system clock to the microsecond: never more than the ticks ahead.
  SystemClock system;
  const std::uint32_t now = system.TickCount();
  EXPECT_EQ(system.TimeUntilTick(now - 5), milliseconds(0));
  const auto until = system.TimeUntilTick(now + 1000);
  EXPECT_GT(until, milliseconds(0));
  EXPECT_LE(until, milliseconds(1000));
  // And the moments between its ticks.
  const PreciseTick at = system.PreciseTickCount();
  EXPECT_LT(at.us, 1000u);
  EXPECT_EQ(system.TimeUntil(AddMicroseconds(at, 0)), milliseconds(0));
  const auto untilPrecise = system.TimeUntil(AddMicroseconds(at, 1500));
  EXPECT_GT(untilPrecise, std::chrono::microseconds(0));
  EXPECT_LE(untilPrecise, std::chrono::microseconds(1500));
  // 999 + 2 = 1001 us carries one tick and leaves 1 us; the carry takes 0xFFFFFFFF to 0.
  const PreciseTick wrapped = AddMicroseconds({0xFFFFFFFFu, 999}, 2);
  EXPECT_EQ(wrapped.tick, 0u);
  EXPECT_EQ(wrapped.us, 1u);
}

TEST(Clock, ScriptedPumpAdvancesItsClock) {
  TestClock clock;
  ScriptedPump pump;
  pump.clock = &clock;
  pump.advanceMs = 5;
  int seen = 0;
  // Calls are numbered from 1, so two pumps leave 2 here.
  pump.onPump = [&](int call) { seen = call; };
  pump.ProcessMessages();
  pump.ProcessMessages();
  EXPECT_EQ(clock.TickCount(), 10u);
  EXPECT_EQ(seen, 2);
}

TEST(Clock, ValidDates) {
  EXPECT_TRUE(IsValidDate(2024, 2, 29));
  EXPECT_FALSE(IsValidDate(2023, 2, 29));
  EXPECT_FALSE(IsValidDate(2023, 13, 1));
  EXPECT_FALSE(IsValidDate(2023, 4, 31));
}

}  // namespace
}  // namespace korvalis
