#include "evaluation/bdt_records.h"

namespace korvalis {

// Stand-ins until the BDT writer is built: nothing is written, and the tick
// stops with the packet in place rather than deleting it without its output.
bool WriteBdtRecords(MasterState& state) {
  AddEventLine(state, "BDT-Ausgabe nicht verf\xFC" "gbar");
  return false;
}

bool WriteSendOnlyBdtFile(MasterState& state) {
  AddEventLine(state, "BDT-Ausgabe nicht verf\xFC" "gbar");
  return false;
}

bool BdtWriterIsStandIn() { return true; }

}  // namespace korvalis
