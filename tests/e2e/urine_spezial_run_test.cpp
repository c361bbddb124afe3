// A urine analyser on the real line: the simulator sends a CYBOW100+
// transmission of two samples to pendrel1 (SPEZIAL, ended by its time-out);
// the master's evaluation of the packet pair it leaves gives one LDT file per
// sample.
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
#include "tests/support/protocol_run.h"
#include "tests/support/tick_fixture.h"
#include "toolkit/ini.h"

namespace korvalis::test {
namespace {

// Gives the contents of all lines with this field id, in file order. An LDT line is three digits
// of length, four of field id, then the content, so "0198310MEIER-ROSA" yields "MEIER-ROSA" for
// "8310". Lines under seven characters are passed over, which keeps both substr calls in range.
std::vector<std::string> Field(const std::string& ldt, const std::string& id) {
  std::vector<std::string> out;
  for (const std::string& line : SplitLines(ldt))
    if (line.size() >= 7 && line.substr(3, 4) == id) out.push_back(line.substr(7));
  return out;
}

class UrineSpezialRunTest : public ProtocolRunHarness {
 protected:
  // The Install calls hand out plain pointers to members of this fixture, so the destructor has to
  // take them back.
  UrineSpezialRunTest() {
    clock.Set(DateTime{2024, 3, 12, 10, 32, 0, 0});
    pump.clock = &clock;
    pump.advanceMs = 1;
    InstallClock(&clock);
    InstallPump(&pump);
    InstallUi(&ui);
  }
  ~UrineSpezialRunTest() override {
    // The monthly log outlives the test; without this reset it would keep a name inside this
    // test's folder. The destructor body runs before clock, pump and ui are destroyed, so nothing
    // installed points at a dead object.
    GetMonthlyLog().SetLogFileName("");
    InstallClock(nullptr);
    InstallPump(nullptr);
    InstallUi(nullptr);
  }

  // The master's side in the satellite's data folder.
  void PrepareMaster(const std::string& deviceClass) {
    IniFileName = dataDir + "korvalis.ini";
    WriteFile(IniFileName,
              "[8220]\r\n9212=LDT1001.01\r\n0201=1234567\r\n0203=Dr. M\xFCller\r\n0205=Hauptstr. 1\r\n"
              "0215=12345\r\n0216=Berlin\r\n8300=Praxislabor\r\n9106=2\r\n8312=\r\n");
    for (const char* sub : {"data", "ablage", "error", "notest", "export"}) temp.Sub(std::string("prog/") + sub);
    SetDataFolders(state, dataDir);
    state.LdtExportDir = dataDir + "export/";
    GetMonthlyLog().SetLogFileName(dataDir + "korvalis.log");
    state.settings.LDT1 = true;
    state.settings.beides = true;
    state.settings.geraet_com1 = deviceClass;
    // Has to name the protocol the satellite ran with, here SPEZIAL, as the packet on disk carries
    // that marker.
    state.settings.mode_com1 = "38400,n,8,1,x 10 SPEZIAL 30000 100";
    state.machweiter = true;
  }

  TestClock clock;
  ScriptedPump pump;
  ScriptedUi ui;
  MasterState state;
};

TEST_F(UrineSpezialRunTest, TwoCybow100SamplesBecomeTwoLdtFiles) {
  // Both samples go out in one send with no pause between them, so they land in a single packet.
  // The line then stays silent, and the time-out closes the packet.
  StartScript("pace 38400\nsend -R1111111111:0007MEIER-ROSA  24031200013000<CR><LF>"
              "-R2211111111:0008MUELLER     240312PM013000<CR><LF>\nexpect-nothing 1500\n");
  const pid_t pid = StartSatellite(Params("SPEZIAL", "CYBOW100+-N"));
  ASSERT_EQ(ScriptOutcome(), "done");
  // Wait for the packet before stopping the satellite: a process ended earlier could leave nothing
  // to evaluate.
  ASSERT_TRUE(AwaitPackets(1));
  Stop(pid);
  // Each CR LF arrives as \xB0~, so both samples sit on one line between the markers. Telling them
  // apart is left to the evaluation below.
  ASSERT_EQ(OnlyPacketBody(),
            (std::vector<std::string>{"<SPEZIAL>",
                                      "-R1111111111:0007MEIER-ROSA  24031200013000\xB0~"
                                      "-R2211111111:0008MUELLER     240312PM013000\xB0~",
                                      "<SPEZIAL>"}));

  PrepareMaster("CYBOW100+");
  EvaluateAll(state, dataDir);

  // The names are gathered over all files and sorted, so the check does not depend on which sample
  // got which file name.
  std::vector<std::string> patients;
  std::vector<std::string> ldts;
  for (const std::string& name : ListFiles(dataDir + "export", "*.LDT")) {
    test::ExpectKbvRules(dataDir + "export/" + name);
    ldts.push_back(ReadFile(dataDir + "export/" + name));
    const auto id = Field(ldts.back(), "8310");
    patients.insert(patients.end(), id.begin(), id.end());
  }
  std::sort(patients.begin(), patients.end());
  EXPECT_EQ(patients, (std::vector<std::string>{"MEIER-ROSA", "MUELLER"}));
  ASSERT_EQ(ldts.size(), 2u);
  for (const std::string& ldt : ldts) EXPECT_EQ(Field(ldt, "8410").size(), 10u);
}

}  // namespace
}  // namespace korvalis::test
