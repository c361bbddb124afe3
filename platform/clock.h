#pragma once
// Time for both programs: the local date-time and a 32-bit millisecond tick
// counter that wraps like GetTickCount, so time-outs are unsigned differences.
#include <chrono>
#include <cstdint>
#include <ctime>

namespace korvalis {

struct DateTime {
  int year = 0;
  int month = 0;
  int day = 0;
  int hour = 0;
  int minute = 0;
  int second = 0;
  int msec = 0;

  friend bool operator==(const DateTime&, const DateTime&) = default;
};

// Seconds since the epoch of a local date-time, and back (local time zone).
std::time_t ToTimeT(const DateTime& dt);
DateTime FromTimeT(std::time_t t, int msec = 0);
// Adds milliseconds (may be negative) with calendar carry.
DateTime AddMilliseconds(const DateTime& dt, std::int64_t ms);
// Days since 1970-01-01 of a calendar date (proleptic Gregorian), no time zone.
std::int64_t DaysFromCivil(int year, int month, int day);
bool IsValidDate(int year, int month, int day);

// A moment on the tick counter to the microsecond: the tick, and how much of
// it (0 to 999 us) had passed.
struct PreciseTick {
  std::uint32_t tick = 0;
  std::uint32_t us = 0;
};
// `from` moved on by `us` microseconds (the tick wraps as the counter does).
PreciseTick AddMicroseconds(PreciseTick from, std::uint64_t us);

class Clock {
 public:
  virtual ~Clock() = default;
  virtual DateTime Now() = 0;
  virtual std::uint32_t TickCount() = 0;
  // How long until the tick counter reads `tick` (zero when it has, or when
  // tick lies behind): for waits that sleep up to a tick. This default counts
  // whole milliseconds.
  virtual std::chrono::microseconds TimeUntilTick(std::uint32_t tick);
  // The counter with the part of its tick that has passed, so that a wait
  // need not last up to a tick longer than asked; this default knows whole
  // ticks only.
  virtual PreciseTick PreciseTickCount() { return {TickCount(), 0}; }
  // How long until that moment; this default sleeps up to its whole tick.
  virtual std::chrono::microseconds TimeUntil(PreciseTick at) {
    return TimeUntilTick(at.us == 0 ? at.tick : at.tick + 1);
  }
};

class SystemClock : public Clock {
 public:
  DateTime Now() override;
  std::uint32_t TickCount() override;
  // To the microsecond: the counter is the monotonic clock's milliseconds.
  std::chrono::microseconds TimeUntilTick(std::uint32_t tick) override;
  PreciseTick PreciseTickCount() override;
  std::chrono::microseconds TimeUntil(PreciseTick at) override;
};

// A clock that only moves when a test moves it.
class TestClock : public Clock {
 public:
  TestClock();
  DateTime Now() override { return now_; }
  std::uint32_t TickCount() override { return tick_; }
  void Set(const DateTime& now) { now_ = now; }
  void SetTick(std::uint32_t tick) { tick_ = tick; }
  // Moves both the tick counter (with wrap) and the date-time.
  void Advance(std::uint32_t ms);

 private:
  DateTime now_;
  std::uint32_t tick_ = 0;
};

}  // namespace korvalis
