#include "toolkit/wait.h"

#include "platform/services.h"

namespace korvalis {

void DelayMs(int ms) {
  const PreciseTick start = GetClock().PreciseTickCount();
  GetPump().ProcessMessages();
  DelayPast(start, ms);
}

void DelayPast(PreciseTick start, int ms) {
  if (ms <= 0) return;
  Clock& clock = GetClock();
  MessagePump& pump = GetPump();
  const std::int64_t wantedUs = std::int64_t{ms} * 1000;
  const PreciseTick over = AddMicroseconds(start, static_cast<std::uint64_t>(wantedUs) + 1);
  for (;;) {
    const PreciseTick now = clock.PreciseTickCount();
    // Unsigned tick difference: correct across the wrap of the counter.
    const std::int64_t elapsedUs = std::int64_t{static_cast<std::uint32_t>(now.tick - start.tick)} * 1000 +
                                   std::int64_t{now.us} - std::int64_t{start.us};
    if (elapsedUs > wantedUs) break;
    // Sleeps up to the first moment past the wait, woken early by a message.
    pump.WaitMessages(clock.TimeUntil(over));
  }
}

}  // namespace korvalis
