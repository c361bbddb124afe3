#pragma once
// The BDT result records of a packet. Until the BDT writer exists the entry
// points are stand-ins that write nothing and report so: the tick then stops
// with the packet left in place instead of losing its BDT output.
#include "evaluation/master_state.h"

namespace korvalis {

// Appends the packet's result lines to state.BdtLineList; false when nothing
// could be written.
bool WriteBdtRecords(MasterState& state);
// Send-only mode: numbers, finishes and saves the BDT file and logs it; false
// when it could not be written.
bool WriteSendOnlyBdtFile(MasterState& state);

// True while the entry points above are the stand-ins.
bool BdtWriterIsStandIn();

}  // namespace korvalis
