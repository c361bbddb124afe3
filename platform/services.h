#pragma once
// The process-wide current clock, message pump and UI. Programs install the
// real ones at start; tests install test ones (tests/support PlatformFixture).
// Nothing here owns what it is given.
#include "platform/clock.h"
#include "platform/pump.h"
#include "platform/ui.h"

namespace korvalis {

Clock& GetClock();
MessagePump& GetPump();
Ui& GetUi();

// nullptr restores the default (system clock, no pump, headless UI).
void InstallClock(Clock* clock);
void InstallPump(MessagePump* pump);
void InstallUi(Ui* ui);

}  // namespace korvalis
