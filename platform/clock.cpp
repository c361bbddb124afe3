/*
 * Converts between calendar dates, epoch seconds and a wrapping 32-bit millisecond counter, and
 * works out how long a wait has to last. The system clock takes the date-time from the wall clock
 * but its ticks from the monotonic clock, so setting the time does not disturb waits. Tick
 * comparisons use differences modulo 2^32, which limits a wait to half the counter's range.
 */
#include "platform/clock.h"

#include <algorithm>
#include <chrono>

namespace korvalis {

std::int64_t DaysFromCivil(int year, int month, int day) {
  using namespace std::chrono;
  const year_month_day ymd{std::chrono::year{year}, std::chrono::month{static_cast<unsigned>(month)},
                           std::chrono::day{static_cast<unsigned>(day)}};
  return sys_days{ymd}.time_since_epoch().count();
}

bool IsValidDate(int year, int month, int day) {
  // The range check comes before the casts because chrono's month and day hold only small unsigned
  // values; ok() then rejects dates such as 30 February.
  if (month < 1 || month > 12 || day < 1 || day > 31) return false;
  const std::chrono::year_month_day ymd{std::chrono::year{year},
                                        std::chrono::month{static_cast<unsigned>(month)},
                                        std::chrono::day{static_cast<unsigned>(day)}};
  return ymd.ok();
}

std::time_t ToTimeT(const DateTime& dt) {
  std::tm tm{};
  tm.tm_year = dt.year - 1900;
  tm.tm_mon = dt.month - 1;
  tm.tm_mday = dt.day;
  tm.tm_hour = dt.hour;
  tm.tm_min = dt.minute;
  tm.tm_sec = dt.second;
  // -1 lets mktime find out itself whether daylight saving time applies on that date.
  tm.tm_isdst = -1;
  return std::mktime(&tm);
}

DateTime FromTimeT(std::time_t t, int msec) {
  std::tm tm{};
  localtime_r(&t, &tm);
  return DateTime{tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec, msec};
}

DateTime AddMilliseconds(const DateTime& dt, std::int64_t ms) {
  // Calendar arithmetic without the time zone, so a test clock never jumps at DST.
  std::int64_t total = ((DaysFromCivil(dt.year, dt.month, dt.day) * 24 + dt.hour) * 60 + dt.minute) * 60 + dt.second;
  total = total * 1000 + dt.msec + ms;
  std::int64_t days = total / 86400000;
  std::int64_t rest = total % 86400000;
  // Division truncates towards zero, so a moment before 1970 leaves a negative rest. A total of -1
  // ms gives day 0 and rest -1, corrected to day -1 and 86399999, which is 23:59:59.999 on
  // 1969-12-31.
  if (rest < 0) {
    rest += 86400000;
    --days;
  }
  const std::chrono::year_month_day ymd{std::chrono::sys_days{std::chrono::days{days}}};
  DateTime out;
  out.year = static_cast<int>(ymd.year());
  out.month = static_cast<int>(static_cast<unsigned>(ymd.month()));
  out.day = static_cast<int>(static_cast<unsigned>(ymd.day()));
  out.hour = static_cast<int>(rest / 3600000);
  out.minute = static_cast<int>(rest / 60000 % 60);
  out.second = static_cast<int>(rest / 1000 % 60);
  out.msec = static_cast<int>(rest % 1000);
  return out;
}

DateTime SystemClock::Now() {
  const auto now = std::chrono::system_clock::now();
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count();
  return FromTimeT(static_cast<std::time_t>(ms / 1000), static_cast<int>(ms % 1000));
}

std::uint32_t SystemClock::TickCount() {
  const auto since = std::chrono::steady_clock::now().time_since_epoch();
  // The cast keeps the low 32 bits, so the counter wraps after about 49.7 days.
  return static_cast<std::uint32_t>(std::chrono::duration_cast<std::chrono::milliseconds>(since).count());
}

namespace {

// Ticks from `now` to `tick`; 0 when tick lies behind (more than half the
// counter's range ahead counts as behind).
std::uint32_t TicksAhead(std::uint32_t now, std::uint32_t tick) {
  // The unsigned difference holds across the wrap: from 0xFFFFFFF0 to 0x10 it is 32. A tick 5
  // behind gives 0xFFFFFFFB, which counts as passed.
  const auto ahead = static_cast<std::uint32_t>(tick - now);
  return ahead > 0x7FFFFFFFu ? 0 : ahead;
}

}  // namespace

std::chrono::microseconds Clock::TimeUntilTick(std::uint32_t tick) {
  return std::chrono::milliseconds(TicksAhead(TickCount(), tick));
}

std::chrono::microseconds SystemClock::TimeUntilTick(std::uint32_t tick) {
  using namespace std::chrono;
  const auto now = steady_clock::now();
  const auto nowMs = duration_cast<milliseconds>(now.time_since_epoch());
  const std::uint32_t ahead = TicksAhead(static_cast<std::uint32_t>(nowMs.count()), tick);
  if (ahead == 0) return microseconds(0);
  // The start of the wanted tick, built from whole milliseconds. At 1000.7 ms a wait for tick 1001
  // therefore lasts 300 us, not a full millisecond.
  const steady_clock::time_point at{nowMs + milliseconds(ahead)};
  return std::max(microseconds(0), duration_cast<microseconds>(at - now));
}

PreciseTick AddMicroseconds(PreciseTick from, std::uint64_t us) {
  // Microseconds above 999 carry into the tick: 900 us plus 250 us gives one tick more and 150 us.
  const std::uint64_t total = from.us + us;
  return {static_cast<std::uint32_t>(from.tick + total / 1000), static_cast<std::uint32_t>(total % 1000)};
}

PreciseTick SystemClock::PreciseTickCount() {
  using namespace std::chrono;
  const auto us = duration_cast<microseconds>(steady_clock::now().time_since_epoch()).count();
  return {static_cast<std::uint32_t>(us / 1000), static_cast<std::uint32_t>(us % 1000)};
}

std::chrono::microseconds SystemClock::TimeUntil(PreciseTick at) {
  const PreciseTick now = PreciseTickCount();
  // Signed tick difference: more than half the counter's range ahead counts as behind.
  const std::int64_t ahead = std::int64_t{static_cast<std::int32_t>(at.tick - now.tick)} * 1000 +
                             std::int64_t{at.us} - std::int64_t{now.us};
  // A moment already passed gives a negative difference and so no wait. From tick 4 and 900 us to
  // tick 5 and 100 us it is 1000 + 100 - 900 = 200 us.
  return std::chrono::microseconds(std::max<std::int64_t>(ahead, 0));
}

TestClock::TestClock() : now_{2024, 3, 12, 10, 31, 5, 0} {}

void TestClock::Advance(std::uint32_t ms) {
  tick_ += ms;  // unsigned: wraps like the real counter
  now_ = AddMilliseconds(now_, ms);
}

}  // namespace korvalis
