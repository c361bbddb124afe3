#pragma once
// The only way the programs wait: a wait that keeps handling messages, so
// timers, posted messages and input are served meanwhile; it sleeps between
// them instead of spinning (the pump's IdleFor).
#include <cstdint>

namespace korvalis {

// Returns once more than `ms` milliseconds have passed on the installed
// clock's tick counter (unsigned difference, so a wrap of the counter neither
// shortens nor prolongs the wait). Pumps at least once, also for 0 ms (which
// returns after that one pump). A negative value counts as 0.
void DelayMs(int ms);

}  // namespace korvalis
