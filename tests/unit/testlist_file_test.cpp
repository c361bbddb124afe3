// The test list in section items of pendrel1.ini: the count rules, the
// defaults of missing keys, and saving over a longer list.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "model/test_list.h"
#include "tests/support/test_support.h"
#include "toolkit/ini.h"

namespace korvalis {
namespace {

// The global TestListIniFileName is what LoadTestList and SaveTestList work on, so each test
// points it into its own temporary folder. The temp member is built before the constructor body
// runs, which is why the body may use it. The destructor clears the name so that no later test
// picks up a path from here.
class TestListFile : public ::testing::Test {
 protected:
  TestListFile() { TestListIniFileName = temp.File("pendrel1.ini"); }
  ~TestListFile() override { TestListIniFileName.clear(); }
  test::TempDir temp;
};

TEST_F(TestListFile, CountGivesTheNumberOfRows) {
  struct Case {
    const char* file;
    int rows;
  };
  // Text that is not a whole number gives the default of 50 rows, while a readable number is taken
  // as it stands and held at 0 or above. So "2.5" gives 50, but "-3" gives 0.
  const std::vector<Case> cases = {
      {"", 50},                                // no file
      {"[other]\r\ncount=3\r\n", 50},          // no section items
      {"[items]\r\ncount=abc\r\n", 50},
      {"[items]\r\ncount=2.5\r\n", 50},
      {"[items]\r\ncount=\r\n", 50},
      {"[items]\r\ncount=-3\r\n", 0},          // below 0: an empty list, not a crash
      {"[items]\r\ncount=0\r\n", 0},
      {"[ITEMS]\r\nCOUNT=3\r\n", 3},
      {"[items]\r\ncount=+2\r\n", 2},
  };
  for (const Case& c : cases) {
    test::WriteFile(TestListIniFileName, c.file);
    EXPECT_EQ(LoadTestList().TestListCount(), c.rows) << c.file;
  }
}

TEST_F(TestListFile, MissingKeysTakeTheirDefaults) {
  // Row 1 has only its ident, so the mark becomes X and the alias repeats GLU. Row 2 sets all its
  // keys. Row 3 has an empty C3, which must not turn into X.
  test::WriteFile(TestListIniFileName,
                  "[items]\r\ncount=3\r\nI1=GLU\r\nI2=HGB\r\nA2=Hb\r\nC2=-\r\nU2=[1*0.6206]mmol/l\r\nN2=12;16\r\n"
                  "C3=\r\n");
  const TTestList list = LoadTestList();
  // The lambda below indexes rows without a bounds check, so a wrong count has to end the test
  // here.
  ASSERT_EQ(list.TestListCount(), 3);
  const auto row = [&](int n) {
    const TTestListEntry& e = list.rows[static_cast<size_t>(n)];
    return std::vector<std::string>{e.mark, e.ident, e.alias, e.unit, e.norm};
  };
  EXPECT_EQ(row(0), (std::vector<std::string>{"X", "GLU", "GLU", "", ""}));
  EXPECT_EQ(row(1), (std::vector<std::string>{"-", "HGB", "Hb", "[1*0.6206]mmol/l", "12;16"}));
  EXPECT_EQ(row(2), (std::vector<std::string>{"", "", "", "", ""})) << "a key present but empty stays empty";
}

TEST_F(TestListFile, SavingAShorterListLeavesTheHigherKeys) {
  test::WriteFile(TestListIniFileName, "; Laborliste\r\n[items]\r\ncount=3\r\nI1=A\r\nI2=B\r\nI3=C\r\nA3=Cee\r\n");
  TTestList list;
  list.rows = {{"X", "GLU", "GLU", "", ""}};
  ASSERT_TRUE(SaveTestList(list));
  EXPECT_EQ(IniRead(TestListIniFileName, "items", "count", ""), "1");
  EXPECT_EQ(IniRead(TestListIniFileName, "items", "I1", ""), "GLU");
  EXPECT_EQ(IniRead(TestListIniFileName, "items", "A1", ""), "GLU") << "the alias is written explicitly";
  EXPECT_EQ(IniRead(TestListIniFileName, "items", "C1", ""), "X");
  // A3 lies above the new count of 1. It stays in the file but is not loaded, as the last check
  // shows.
  EXPECT_EQ(IniRead(TestListIniFileName, "items", "A3", ""), "Cee");
  EXPECT_NE(test::ReadFile(TestListIniFileName).find("; Laborliste"), std::string::npos);
  EXPECT_EQ(LoadTestList().TestListCount(), 1);
}

TEST_F(TestListFile, SavingReportsAFileThatCannotBeWritten) {
  TestListIniFileName = temp.Sub("pendrel1.ini");  // a folder where the file must go
  TTestList list;
  list.rows = {{"X", "GLU", "GLU", "", ""}};
  EXPECT_FALSE(SaveTestList(list));
}

}  // namespace
}  // namespace korvalis
