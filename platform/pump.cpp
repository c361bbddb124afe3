/*
 * Gives the default wait, which handles messages and then really sleeps, and a scripted one that
 * moves a test clock instead.
 */
#include "platform/pump.h"

#include <time.h>

#include <cerrno>

#include "platform/clock.h"

namespace korvalis {

void MessagePump::WaitMessages(std::chrono::microseconds most) {
  ProcessMessages();
  if (most.count() <= 0) return;
  timespec rest{static_cast<time_t>(most.count() / 1000000), static_cast<long>(most.count() % 1000000) * 1000L};
  // An interrupted nanosleep stores the time left in rest, so the loop sleeps only the remainder.
  while (::nanosleep(&rest, &rest) != 0 && errno == EINTR) {
  }
}

void ScriptedPump::ProcessMessages() {
  ++calls;
  if (clock != nullptr && advanceMs != 0) clock->Advance(advanceMs);
  if (onPump) onPump(calls);
}

void ScriptedPump::WaitMessages(std::chrono::microseconds most) {
  ++waits;
  if (clock != nullptr && sleeps) {
    // 1500 microseconds become 2 ms; with messageAfterMs 1 the clock moves by 1.
    const auto ms = static_cast<unsigned>((most.count() + 999) / 1000);
    clock->Advance(messageAfterMs != 0 && messageAfterMs < ms ? messageAfterMs : ms);
  }
  ProcessMessages();
}

}  // namespace korvalis
