// A K-1000 record from the analyser simulator through the real pendrel1 on a
// pseudo-terminal: the satellite acknowledges it, and the master's tick in
// the same data folder turns the packet into an LDT file.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "evaluation/evaluation_tick.h"
#include "platform/clock.h"
#include "platform/files.h"
#include "platform/pump.h"
#include "platform/services.h"
#include "platform/ui.h"
#include "tests/support/ldt_read.h"
#include "tests/support/protocol_run.h"
#include "tests/support/tick_fixture.h"

namespace korvalis::test {
namespace {

// The master's services for the tick, installed once the satellite is done.
struct TickServices {
  TickServices() {
    clock.Set(DateTime{2024, 3, 12, 10, 32, 0, 0});
    pump.clock = &clock;
    pump.advanceMs = 1;
    InstallClock(&clock);
    InstallPump(&pump);
    InstallUi(&ui);
  }
  ~TickServices() {
    InstallClock(nullptr);
    InstallPump(nullptr);
    InstallUi(nullptr);
    GetMonthlyLog().SetLogFileName("");
  }
  TestClock clock;
  ScriptedPump pump;
  ScriptedUi ui;
};

using K1000RunTest = ProtocolRunHarness;

// Date 12 03 24, sample 4711, flags "0", "1", "0" and "C", then 18 values.
std::string Record(const std::string& flag23) {
  std::string d = "D1U1203241000000004711" + flag23 + "a1b0cC";
  d += "01230";
  while (d.size() < 119) d += "00450";
  return d;
}

TEST_F(K1000RunTest, AcknowledgedRecordBecomesAnLdtFile) {
  const std::string d = Record("0");
  StartScript("send <STX>" + d + "<ETX>\nexpect <ACK> within 5000\n");
  const pid_t pid = StartSatellite(Params("STXETX", "K-1000-N"));
  ASSERT_EQ(ScriptOutcome(), "done");
  ASSERT_TRUE(AwaitPackets(1));
  ASSERT_EQ(OnlyPacketBody(), (std::vector<std::string>{"<STX>", d, "<ETX>"}));
  Stop(pid);

  TickServices services;
  MasterState state;
  PrepareTickFolder(state, temp.File("korvalis.ini"), dataDir);
  state.settings.geraet_com1 = "K-1000";
  state.settings.mode_com1 = "9600,n,8,1,x 10 STXETX 30000 100";
  TimerAuswertungTimer(state);
  EXPECT_TRUE(ListFiles(dataDir, "*.tx1").empty());
  EXPECT_TRUE(ListFiles(dataDir + "notest", "*").empty());
  const auto files = LdtFilesIn(dataDir + "export");
  ASSERT_EQ(files.size(), 1u);
  const std::vector<std::string> tests = ContentsOf(files[0], "8410");
  ASSERT_EQ(tests.size(), 33u);
  EXPECT_EQ(tests[15], "Test16");
  EXPECT_EQ(ContentsOf(files[0], "8420")[15], "12.3");
}

TEST_F(K1000RunTest, RecordTheMasterWouldRefuseGetsNak) {
  StartScript("send <STX>" + Record("x") + "<ETX>\nexpect <NAK> within 5000\n");
  const pid_t pid = StartSatellite(Params("STXETX", "K-1000-N"));
  ASSERT_EQ(ScriptOutcome(), "done");
  Stop(pid);
}

}  // namespace
}  // namespace korvalis::test
