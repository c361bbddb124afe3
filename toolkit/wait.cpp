#include "toolkit/wait.h"

#include "platform/services.h"

namespace korvalis {

void DelayMs(int ms) {
  Clock& clock = GetClock();
  MessagePump& pump = GetPump();
  const std::uint32_t start = clock.TickCount();
  pump.ProcessMessages();
  if (ms <= 0) return;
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
