// A haematology analyser on the real line: the simulator sends a
// CELL-DYN-Emerald print-out of two reports to pendrel1 (SPEZIAL, ended by its
// time-out); the master's evaluation of the packet pair it leaves gives one
// LDT file per report.
#include <algorithm>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "evaluation/evaluation_tick.h"
#include "evaluation/master_state.h"
#include "model/monthly_log.h"
#include "platform/clock.h"
#include "platform/files.h"
#include "platform/pump.h"
#include "platform/services.h"
#include "platform/ui.h"
#include "tests/support/haematology_lines.h"
#include "tests/support/protocol_run.h"
#include "tests/support/tick_fixture.h"

namespace korvalis::test {
namespace {

// Joins two halves in one process: the real satellite process on a simulated line, then the
// master's ticks on the folder it filled. The master's half runs on a test clock, a scripted pump
// and a scripted ui installed for the whole process.
class EmeraldSpezialRunTest : public ProtocolRunHarness {
 protected:
  EmeraldSpezialRunTest() {
    clock.Set(DateTime{2024, 3, 15, 10, 48, 0, 0});
    pump.clock = &clock;
    pump.advanceMs = 1;
    InstallClock(&clock);
    InstallPump(&pump);
    InstallUi(&ui);
  }
  // The installed services are members of this object. They are taken out here, before the members
  // are destroyed, so that no global pointer outlives them. The log file name is global too and is
  // reset for the next test.
  ~EmeraldSpezialRunTest() override {
    GetMonthlyLog().SetLogFileName("");
    InstallClock(nullptr);
    InstallPump(nullptr);
    InstallUi(nullptr);
  }

  TestClock clock;
  ScriptedPump pump;
  ScriptedUi ui;
  MasterState state;
};

TEST_F(EmeraldSpezialRunTest, TwoReportsBecomeTwoLdtFiles) {
  EmeraldReport first;
  first.pid = "4711";
  EmeraldReport second;
  second.pid = "4712";
  // Other tests and values than the first report's defaults, so a mix-up between the two parts
  // would be seen.
  second.results = {"WBC;8.2;;;;4.0;10.0", "HGB;13.9;;;;12.0;16.0", "END"};
  const std::string stored = EmeraldLine({first, second});  // CR as it is stored
  std::string sent;
  // The packet stores a carriage return as the byte B0, while the simulator's script spells it
  // <CR>. The text is translated back so that the device sends real line ends.
  for (char c : stored) sent += c == '\xB0' ? std::string("<CR>") : std::string(1, c);

  StartScript("pace 115200\nsend " + sent + "\nexpect-nothing 1500\n");
  const pid_t pid = StartSatellite(Params("SPEZIAL", "CELL-DYN-Emerald-N"));
  ASSERT_EQ(ScriptOutcome(), "done");
  ASSERT_TRUE(AwaitPackets(1));
  // The satellite is stopped before the master works in the same folder.
  Stop(pid);
  // Both reports are still one line between the markers; separating them is left to the evaluation
  // below.
  ASSERT_EQ(OnlyPacketBody(), (std::vector<std::string>{"<SPEZIAL>", stored, "<SPEZIAL>"}));

  PrepareTickFolder(state, dataDir + "korvalis.ini", dataDir);
  state.settings.beides = true;
  // The satellite ran with the class name ending in -N; the evaluation uses the name without it.
  state.settings.geraet_com1 = "CELL-DYN-Emerald";
  state.settings.mode_com1 = "115200,n,8,1,x 10 SPEZIAL 30000 100";
  EvaluateAll(state, dataDir);

  std::vector<std::vector<std::string>> ldts;
  for (const std::string& name : ListFiles(dataDir + "export", "*.LDT"))
    ldts.push_back(SplitLines(ReadFile(dataDir + "export/" + name)));
  ASSERT_EQ(ldts.size(), 2u);
  // Ordered by request number, as the order of the file names need not follow the reports.
  std::sort(ldts.begin(), ldts.end(),
            [](const auto& a, const auto& b) { return LdtFields(a, "8310") < LdtFields(b, "8310"); });
  EXPECT_EQ(LdtFields(ldts[0], "8310"), std::vector<std::string>{"4711"});
  EXPECT_EQ(LdtFields(ldts[0], "8410"), (std::vector<std::string>{"WBC", "RBC", "LYM%"}));
  EXPECT_EQ(LdtFields(ldts[1], "8310"), std::vector<std::string>{"4712"});
  EXPECT_EQ(LdtFields(ldts[1], "8410"), (std::vector<std::string>{"WBC", "HGB"}));
  EXPECT_EQ(LdtFields(ldts[1], "8420"), (std::vector<std::string>{"8.2", "13.9"}));
}

}  // namespace
}  // namespace korvalis::test
