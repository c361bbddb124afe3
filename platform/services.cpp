/*
 * Keeps the current clock, pump and UI as three pointers that start at static defaults; the
 * install functions never leave one null, so the getters dereference without a check.
 */
#include "platform/services.h"

namespace korvalis {
namespace {

SystemClock g_systemClock;
NullPump g_nullPump;
HeadlessUi g_headlessUi;

Clock* g_clock = &g_systemClock;
MessagePump* g_pump = &g_nullPump;
Ui* g_ui = &g_headlessUi;

}  // namespace

Clock& GetClock() { return *g_clock; }
MessagePump& GetPump() { return *g_pump; }
Ui& GetUi() { return *g_ui; }

void InstallClock(Clock* clock) { g_clock = clock != nullptr ? clock : &g_systemClock; }
void InstallPump(MessagePump* pump) { g_pump = pump != nullptr ? pump : &g_nullPump; }
void InstallUi(Ui* ui) { g_ui = ui != nullptr ? ui : &g_headlessUi; }

}  // namespace korvalis
