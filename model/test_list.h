#pragma once
// The test list of port 1: which results are passed on, in which order, under
// which name, with which unit or conversion and which normal values. The
// test-list editor edits it, the evaluation reads it; on disk it is section
// items of pendrel1.ini (or of a ".bl" base list) read and written through the
// test-list INI routines (TestListIniFileName).
#include <string>
#include <vector>

namespace korvalis {

// One row of the list, the texts as the editor holds them.
struct TTestListEntry {
  std::string mark;   // "X" = passed on, "-" = not
  std::string ident;  // the test's name as the device sends it
  std::string alias;  // the name it is passed on under; may end in "+T" or "+N"
  std::string unit;   // a unit, or "[" decimals operator factor "]" unit
  std::string norm;   // normal values: empty, one pair or three pairs
};

struct TTestList {
  std::vector<TTestListEntry> rows;  // list order = the order of the output
  int TestListCount() const { return static_cast<int>(rows.size()); }
};

inline constexpr const char* kTestListSection = "items";
inline constexpr const char* kTestListFileName = "pendrel1.ini";
inline constexpr int kTestListDefaultCount = 50;

// Reads section items of TestListIniFileName. A missing or non-numeric count
// gives 50 rows, one below 0 an empty list; a missing alias is the row's test
// ident, a missing mark "X".
TTestList LoadTestList();
// Writes every row and then count in one update of TestListIniFileName; keys
// of rows above the new count stay. false when the file could not be written.
bool SaveTestList(const TTestList& list);

}  // namespace korvalis
