// A tick with F1 on, the test list loaded from a pendrel1.ini and the real
// stages: the LDT file holds only the selected tests, in list order, renamed,
// converted and numbered; param.num holds the repeat number.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "evaluation/evaluation_tick.h"
#include "evaluation/result_record.h"
#include "model/test_list.h"
#include "platform/files.h"
#include "tests/support/test_support.h"
#include "tests/support/tick_fixture.h"
#include "toolkit/ini.h"

namespace korvalis {
namespace {

std::vector<std::string> Field(const std::string& ldt, const std::string& id) {
  std::vector<std::string> out;
  for (const std::string& line : SplitLines(ldt))
    if (line.size() >= 7 && line.substr(3, 4) == id) out.push_back(line.substr(7));
  return out;
}

class TestListTick : public test::TickFixture {
 protected:
  TestListTick() : TickFixture(DateTime{2024, 3, 12, 10, 32, 7, 0}) {
    state.settings.geraet_com1 = "ABX-ASTM";
    state.settings.mode_com1 = "9600,n,8,1,x 10 ASTM2 30000 100";
    state.settings.F1 = true;
    test::WriteFile(data + "param.num", "");
    TestListIniFileName = data + "pendrel1.ini";
  }
  ~TestListTick() override { TestListIniFileName.clear(); }
};

TEST_F(TestListTick, LdtFileHoldsTheSelectedTestsInListOrder) {
  test::WriteFile(TestListIniFileName,
                  "[items]\r\ncount=3\r\nI1=HGB\r\nA1=Hb\r\nU1=[1*0.6206]mmol/l\r\nI2=wbc\r\nC2=X\r\nI3=HGB\r\n"
                  "A3=HGB+N\r\n");
  state.TestList = LoadTestList();
  const std::string packet = test::ReadFile(test::FixtureDir() + "/astm/abx_astm.rd1");
  test::WriteFile(data + "X0100001.rd1", packet);
  test::WriteFile(data + "X0100001.tx1", packet);
  ASSERT_TRUE(SetFileModTime(data + "X0100001.tx1", DateTime{2024, 3, 12, 10, 31, 5, 0}));

  TimerAuswertungTimer(state);

  ASSERT_TRUE(state.machweiter);
  const std::vector<std::string> files = ListFiles(data + "export", "*.LDT");
  ASSERT_EQ(files.size(), 1u);
  const std::string ldt = test::ReadFile(data + "export/" + files[0]);
  EXPECT_EQ(Field(ldt, "8410"), (std::vector<std::string>{"Hb", "WBC", "HGB-1"}));
  EXPECT_EQ(Field(ldt, "8420"), (std::vector<std::string>{"8.4", "6.8", "13.6"}));
  EXPECT_EQ(Field(ldt, "8421"), (std::vector<std::string>{"mmol/l", "10^3/\xE6L", "g/dL"}));
  EXPECT_EQ(test::ReadFile(data + "param.num"), "4711|HGB1031|1|12.03.2024 10:32:07\r\n");
  EXPECT_FALSE(FileExists(data + "X0100001.tx1"));
  // The packet archive holds the filtered lines too.
  EXPECT_NE(test::ReadFile(state.ArchiveDir + "X0100001.dat").find("HGB-1"), std::string::npos);
}

}  // namespace
}  // namespace korvalis
