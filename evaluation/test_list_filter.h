#pragma once
// The test-list filter stage. Until the filter itself exists the entry point
// is a stand-in that passes every result on unchanged.
#include "evaluation/master_state.h"

namespace korvalis {

// Stand-in: leaves the result lines as they are and counts their R records.
StageResult TestListFilterPassThrough(MasterState& state, int& passedRecords);

// The entry point the tick calls when the packet's F1 switch is on: filters
// state.ergebnisse and gives the number of R records passed on.
StageResult ApplyTestListFilter(MasterState& state, int& passedRecords);

}  // namespace korvalis
