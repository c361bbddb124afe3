#include "platform/pump.h"

#include "platform/clock.h"

namespace korvalis {

void ScriptedPump::ProcessMessages() {
  ++calls;
  if (clock != nullptr && advanceMs != 0) clock->Advance(advanceMs);
  if (onPump) onPump(calls);
}

}  // namespace korvalis
