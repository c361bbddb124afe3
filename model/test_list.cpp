/*
 * Loads the test list from its INI section into memory and writes it back under numbered keys, one
 * letter per column. Loading takes the row count first, since it fixes how many rows are read.
 * Saving numbers the rows by their position, so reordering the list renumbers the keys.
 */
#include "model/test_list.h"

#include <charconv>

#include "toolkit/ini.h"

namespace korvalis {
namespace {

// The whole text must be a number: "12" gives 12, "12x" or an empty text 50, "-3" gives 0.
int CountValue(const std::string& text) {
  int value = 0;
  const char* begin = text.data();
  const char* end = text.data() + text.size();
  // from_chars accepts a minus sign but no plus, so "+7" needs the sign skipped.
  if (begin != end && *begin == '+') ++begin;
  const auto [ptr, ec] = std::from_chars(begin, end, value);
  if (begin == end || ec != std::errc() || ptr != end) return kTestListDefaultCount;
  // A negative count would ask for a negative number of rows.
  return value < 0 ? 0 : value;
}

std::string Key(const char* letter, int n) { return letter + std::to_string(n); }

}  // namespace

TTestList LoadTestList() {
  // One load of the file for the whole sequence of reads.
  const IniFile file(TestListIniFileName);
  const int count = CountValue(file.ReadString(kTestListSection, "count", std::to_string(kTestListDefaultCount)));
  TTestList list;
  list.rows.resize(static_cast<size_t>(count));
  for (int n = 1; n <= count; ++n) {
    TTestListEntry& row = list.rows[static_cast<size_t>(n - 1)];
    row.ident = file.ReadString(kTestListSection, Key("I", n), "");
    // The ident just read serves as the default, so it must be read before the alias.
    row.alias = file.ReadString(kTestListSection, Key("A", n), row.ident);
    row.mark = file.ReadString(kTestListSection, Key("C", n), "X");
    row.unit = file.ReadString(kTestListSection, Key("U", n), "");
    row.norm = file.ReadString(kTestListSection, Key("N", n), "");
  }
  return list;
}

bool SaveTestList(const TTestList& list) {
  return IniUpdate(TestListIniFileName, [&list](IniFile& file) {
    int n = 0;
    for (const TTestListEntry& row : list.rows) {
      ++n;
      file.WriteString(kTestListSection, Key("I", n), row.ident);
      file.WriteString(kTestListSection, Key("A", n), row.alias);
      file.WriteString(kTestListSection, Key("C", n), row.mark);
      file.WriteString(kTestListSection, Key("U", n), row.unit);
      file.WriteString(kTestListSection, Key("N", n), row.norm);
    }
    file.WriteString(kTestListSection, "count", std::to_string(n));
  });
}

}  // namespace korvalis
