#include "toolkit/wait.h"

#include "platform/services.h"

namespace korvalis {

void DelayMs(int ms) {
  const std::uint32_t start = GetClock().TickCount();
  GetPump().ProcessMessages();
  DelayPast(start, ms);
}

void DelayPast(std::uint32_t start, int ms) {
  if (ms <= 0) return;
  Clock& clock = GetClock();
  MessagePump& pump = GetPump();
  const auto wanted = static_cast<std::uint32_t>(ms);
  // Unsigned difference: correct across the wrap of the counter.
  for (;;) {
    const auto elapsed = static_cast<std::uint32_t>(clock.TickCount() - start);
    if (elapsed > wanted) break;
    // Sleeps up to the first tick past the wait, woken early by a message.
    pump.WaitMessages(clock.TimeUntilTick(start + wanted + 1));
  }
}

}  // namespace korvalis
