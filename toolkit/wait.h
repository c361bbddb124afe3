#pragma once
// The only way the programs wait: keep handling messages until the time is
// up, so timers, posted messages and input are handled meanwhile. Between the
// rounds the pump sleeps until a message arrives or the time is up, so a wait
// costs no processor time and never lasts longer than asked for.
#include "platform/clock.h"

namespace korvalis {

// Returns once more than `ms` milliseconds have passed on the installed
// clock's tick counter (unsigned difference, so a wrap of the counter neither
// shortens nor prolongs the wait), to the microsecond where the clock tells
// them: a wait begun late in a tick does not last up to a tick longer. Pumps
// at least once, also for 0 ms (which returns after that one pump). A
// negative value counts as 0.
void DelayMs(int ms);
// The same wait begun earlier, at `start`: returns once more than `ms`
// milliseconds have passed since then, at once (without a pump) when they have.
void DelayPast(PreciseTick start, int ms);

}  // namespace korvalis
