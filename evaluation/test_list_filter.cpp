#include "evaluation/test_list_filter.h"

namespace korvalis {

StageResult TestListFilterPassThrough(MasterState& state, int& passedRecords) {
  passedRecords = 0;
  for (const std::string& line : state.ergebnisse) {
    if (!line.empty() && line[0] == 'R') ++passedRecords;
  }
  return StageResult::Continue;
}

// Stand-in until the test-list filter is built.
StageResult ApplyTestListFilter(MasterState& state, int& passedRecords) {
  return TestListFilterPassThrough(state, passedRecords);
}

}  // namespace korvalis
