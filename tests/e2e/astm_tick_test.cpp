// ASTM-record analysers through the whole evaluation tick: the packet pair as
// the satellite leaves it in a data folder, the real stages, the LDT file in
// the export folder. Packets with two patients are split and their parts
// evaluated at later ticks.
#include <gtest/gtest.h>

#include <algorithm>
#include <ctime>
#include <string>
#include <utility>
#include <vector>

#include "evaluation/evaluation_tick.h"
#include "evaluation/master_state.h"
#include "model/monthly_log.h"
#include "platform/files.h"
#include "tests/support/ldt_read.h"
#include "tests/support/test_support.h"
#include "tests/support/tick_fixture.h"
#include "toolkit/ini.h"

namespace korvalis {
namespace {

using test::ContentsOf;
using test::Ldt;

// Fixture for one COM port. A test sets the device class, puts a packet pair, runs ticks and reads
// the export folder back. Clock, data folder, ui and state come from TickFixture, so nothing
// carries over from one test to the next.
class AstmTickTest : public test::TickFixture {
 protected:
  // A fixed start time keeps names and dates taken from the clock the same in every run.
  AstmTickTest() : TickFixture(DateTime{2024, 3, 12, 10, 32, 0, 0}) {
    state.settings.beides = true;  // request number and patient data
    state.settings.mode_com1 = "9600,n,8,1,x 10 ASTM2 30000 100";
  }

  // Writes the same bytes as packet and as reference file. The emptiness check turns a missing or
  // empty fixture into a clear failure. ASSERT leaves just this helper, though, so the test goes
  // on without a packet and fails again at its own checks.
  void PutPacket(const std::string& fixture) {
    const std::string bytes = test::ReadFile(test::FixtureDir() + "/astm/" + fixture);
    ASSERT_FALSE(bytes.empty()) << fixture;
    test::WriteFile(data + "X0100001.rd1", bytes);
    test::WriteFile(data + "X0100001.tx1", bytes);
  }

  // One tick is not enough for a packet that is split, because its parts wait in the folder for
  // later ticks.
  void EvaluateAll() { TickUntilEmpty(); }
  std::vector<Ldt> LdtFiles() { return test::LdtFilesIn(data + "export"); }
};

// Fields 8410 and 8420 are compared as lists in file order, so the two lines together tie WBC to
// 6.8 and HGB to 13.6. The empty error folder and ui.shown prove that the packet passed without
// being rejected or raising a dialog.
TEST_F(AstmTickTest, AbxAstmPacketBecomesItsLdtFile) {
  state.settings.geraet_com1 = "ABX-ASTM";
  PutPacket("abx_astm.rd1");
  EvaluateAll();
  const auto files = LdtFiles();
  ASSERT_EQ(files.size(), 1u);
  EXPECT_EQ(ContentsOf(files[0], "8410"), (std::vector<std::string>{"WBC", "HGB"}));
  EXPECT_EQ(ContentsOf(files[0], "8420"), (std::vector<std::string>{"6.8", "13.6"}));
  EXPECT_EQ(ContentsOf(files[0], "8310"), (std::vector<std::string>{"4711"}));
  EXPECT_EQ(ContentsOf(files[0], "3101"), (std::vector<std::string>{"Mustermann"}));
  EXPECT_EQ(ContentsOf(files[0], "3103"), (std::vector<std::string>{"23041970"}));
  EXPECT_TRUE(ListFiles(data + "error", "*").empty());
  EXPECT_TRUE(ui.shown.empty());
}

// Each step evaluates one packet and compares two things: how often korvalis.ini was read, and
// which physician reached field 0203. The count shows whether the settings were kept from before,
// the name whether what was kept is still right. The steps build on each other, so their order
// matters.
TEST_F(AstmTickTest, APacketReadsTheSettingsFileAtMostOnceAndSeesItsChanges) {
  state.settings.geraet_com1 = "ABX-ASTM";
  test::FileAccessLog log;
  // One packet; the reads of korvalis.ini it made and its practice's physician.
  auto evaluate = [&] {
    // The export of the step before must go, or the size check below would find two files and the
    // physician could come from the old one.
    for (const std::string& name : ListFiles(data + "export", "*.LDT")) DeleteFile(data + "export/" + name);
    PutPacket("abx_astm.rd1");
    // Cleared after the packet is written, so that the count covers nothing but the tick that
    // follows.
    log.Clear();
    // A single tick is called directly, as the read count is meant for one packet and further
    // ticks could add to it.
    TimerAuswertungTimer(state);
    EXPECT_EQ(LdtFiles().size(), 1u);
    // EXPECT does not stop the lambda, so a missing LDT file gives an empty name here instead of
    // an index past the end.
    const auto physician = LdtFiles().empty() ? std::vector<std::string>{} : ContentsOf(LdtFiles()[0], "0203");
    return std::make_pair(log.Reads("korvalis.ini"), physician.empty() ? std::string() : physician.front());
  };
  using Seen = std::pair<int, std::string>;
  // Just written: its times cannot tell a change yet, so it is read.
  EXPECT_EQ(evaluate(), Seen(1, "Dr. M\x81ller"));
  // The file is still only moments old, so the second packet reads it again.
  EXPECT_EQ(evaluate(), Seen(1, "Dr. M\x81ller"));
  // Written an hour ago: read once more, then kept while it stays.
  const DateTime hourAgo = FromTimeT(std::time(nullptr) - 3600);
  // Moves the modification time well away from now, which makes it usable for telling a later
  // change. The new time is itself a change, so the next packet still reads once and the one after
  // it reads nothing.
  ASSERT_TRUE(SetFileModTime(IniFileName, hourAgo));
  EXPECT_EQ(evaluate(), Seen(1, "Dr. M\x81ller"));
  EXPECT_EQ(evaluate(), Seen(0, "Dr. M\x81ller"));
  // Changed by the setup (a new file), or in place with its old time set back.
  ASSERT_TRUE(IniWrite(IniFileName, "8220", "0203", "Dr. Kern"));
  // The write gave the file a current time again, so the kept settings no longer match and the new
  // name must appear.
  EXPECT_EQ(evaluate(), Seen(1, "Dr. Kern"));
  std::string text = test::ReadFile(IniFileName);
  // Both names have eight characters, so the size stays as it was with Dr. Kern. With the time set
  // back to hourAgo, the file also carries the same modification time as the version kept earlier.
  // A check on that time alone could bring back the old physician.
  text.replace(text.find("Dr. Kern"), 8, "Dr. Karl");
  test::WriteFile(IniFileName, text);
  ASSERT_TRUE(SetFileModTime(IniFileName, hourAgo));
  EXPECT_EQ(evaluate(), Seen(1, "Dr. Karl"));
}

TEST_F(AstmTickTest, CobasPacketBecomesItsLdtFile) {
  state.settings.geraet_com1 = "COBAS";
  PutPacket("cobas.rd1");
  EvaluateAll();
  const auto files = LdtFiles();
  ASSERT_EQ(files.size(), 1u);
  EXPECT_EQ(ContentsOf(files[0], "8410"), (std::vector<std::string>{"GLU", "CHOL"}));
  EXPECT_EQ(ContentsOf(files[0], "8420"), (std::vector<std::string>{"5.4", "5.2"}));
  EXPECT_EQ(ContentsOf(files[0], "3101"), (std::vector<std::string>{"Mustermann"}));
  EXPECT_EQ(ContentsOf(files[0], "3103"), (std::vector<std::string>{"23041970"}));
  EXPECT_TRUE(ListFiles(data + "error", "*").empty());
}

// A control has no patient, so the name fields carry other things: 3101 the device class with a
// suffix, 3102 the control level. Only the first 8420 is compared, the lot L123; the measured
// values after it are not checked.
TEST_F(AstmTickTest, OptiCcaTs2QcPacketBecomesAQualityReport) {
  state.settings.geraet_com1 = "OPTI-CCA-TS2";
  PutPacket("opti_cca_ts2_qc.rd1");
  EvaluateAll();
  const auto files = LdtFiles();
  ASSERT_EQ(files.size(), 1u);
  EXPECT_EQ(ContentsOf(files[0], "3101"), (std::vector<std::string>{"OPTI-CCA-TS2-SRC"}));
  EXPECT_EQ(ContentsOf(files[0], "3102"), (std::vector<std::string>{"Quali-Level-2"}));
  EXPECT_EQ(ContentsOf(files[0], "8420").front(), "L123");
  EXPECT_TRUE(ListFiles(data + "error", "*").empty());
}

// A broad pass over device classes that checks the route and not the values: one LDT file, nothing
// in error and nothing in notest. Three of the classes share the Osmetech fixture.
TEST_F(AstmTickTest, EveryClassPacketReachesAnLdtFile) {
  const std::vector<std::pair<const char*, const char*>> classes = {
      {"ABX-ESAT", "abx_esat.rd1"},     {"Osmetech", "osmetech.rd1"},       {"OPTI-R", "osmetech.rd1"},
      {"OPTI-CCATS", "osmetech.rd1"},   {"AQT90", "aqt90_qc.rd1"},          {"ACL7000", "acl7000.rd1"},
      {"GEM3000", "gem3000.rd1"},       {"PICCOLO-Xpress", "piccolo_xpress.rd1"},
      {"DocUReader", "docureader.rd1"}, {"ABX-Pentra-400", "pentra.rd1"},   {"ACCESS", "access.rd1"}};
  for (const auto& [deviceClass, fixture] : classes) {
    // Names the device class in a failure message, since the same checks run for every entry.
    SCOPED_TRACE(deviceClass);
    state.settings.geraet_com1 = deviceClass;
    // All classes use one data folder and one packet name. Without this the second class would
    // already find two LDT files.
    for (const std::string& name : ListFiles(data + "export", "*.LDT")) DeleteFile(data + "export/" + name);
    PutPacket(fixture);
    EvaluateAll();
    EXPECT_EQ(LdtFiles().size(), 1u);
    EXPECT_TRUE(ListFiles(data + "error", "*").empty());
    EXPECT_TRUE(ListFiles(data + "notest", "*").empty());
  }
}

// Two patients: the split writes two parts, each converted again at its own
// tick; each must give its own patient's LDT file with its own results.
TEST_F(AstmTickTest, OsmetechTwoPatientsGiveTwoLdtFiles) {
  state.settings.geraet_com1 = "Osmetech";
  PutPacket("osmetech_two_patients.rd1");
  EvaluateAll();
  auto files = LdtFiles();
  ASSERT_EQ(files.size(), 2u);
  // The folder order of the exports says nothing about the patients, so they are sorted by request
  // number: 4711 comes before 4712.
  std::sort(files.begin(), files.end(), [](const Ldt& a, const Ldt& b) {
    return ContentsOf(a, "8310") < ContentsOf(b, "8310");
  });
  EXPECT_EQ(ContentsOf(files[0], "8310"), (std::vector<std::string>{"4711"}));
  EXPECT_EQ(ContentsOf(files[0], "3101"), (std::vector<std::string>{"Mustermann"}));
  EXPECT_EQ(ContentsOf(files[0], "8410"), (std::vector<std::string>{"pH"}));
  EXPECT_EQ(ContentsOf(files[0], "8420"), (std::vector<std::string>{"7.412"}));
  EXPECT_EQ(ContentsOf(files[1], "8310"), (std::vector<std::string>{"4712"}));
  EXPECT_EQ(ContentsOf(files[1], "3101"), (std::vector<std::string>{"Musterfrau"}));
  EXPECT_EQ(ContentsOf(files[1], "8410"), (std::vector<std::string>{"pCO2"}));
  EXPECT_EQ(ContentsOf(files[1], "8420"), (std::vector<std::string>{"41.2"}));
  EXPECT_TRUE(ListFiles(data + "error", "*").empty());
  EXPECT_TRUE(ListFiles(data + "notest", "*").empty());
}

TEST_F(AstmTickTest, PentraTwoPatientsGiveTwoLdtFilesWithTheirUnits) {
  state.settings.geraet_com1 = "ABX-Pentra-400";
  PutPacket("pentra_two_patients.rd1");
  EvaluateAll();
  auto files = LdtFiles();
  ASSERT_EQ(files.size(), 2u);
  // Sorted by surname here: Musterfrau precedes Mustermann because f sorts before m. That puts the
  // ALT result in U/L first and the glucose in mmol/L second, and a unit given to the wrong part
  // would show.
  std::sort(files.begin(), files.end(), [](const Ldt& a, const Ldt& b) {
    return ContentsOf(a, "3101") < ContentsOf(b, "3101");
  });
  EXPECT_EQ(ContentsOf(files[0], "3101"), (std::vector<std::string>{"Musterfrau"}));
  EXPECT_EQ(ContentsOf(files[0], "8410"), (std::vector<std::string>{"ALT"}));
  EXPECT_EQ(ContentsOf(files[0], "8421"), (std::vector<std::string>{"U/L"}));
  EXPECT_EQ(ContentsOf(files[1], "3101"), (std::vector<std::string>{"Mustermann"}));
  EXPECT_EQ(ContentsOf(files[1], "8410"), (std::vector<std::string>{"GLU"}));
  EXPECT_EQ(ContentsOf(files[1], "8421"), (std::vector<std::string>{"mmol/L"}));
  EXPECT_TRUE(ListFiles(data + "error", "*").empty());
}

// A QC packet of two samples: every part keeps its QC state through the split.
TEST_F(AstmTickTest, OptiCcaTs2QcPartsStayQualityReports) {
  state.settings.geraet_com1 = "OPTI-CCA-TS2";
  PutPacket("opti_cca_ts2_qc_two.rd1");
  EvaluateAll();
  const auto files = LdtFiles();
  ASSERT_EQ(files.size(), 2u);
  for (const Ldt& ldt : files) EXPECT_EQ(ContentsOf(ldt, "3101"), (std::vector<std::string>{"OPTI-CCA-TS2-QC"}));
  // Each part reports its own control: level 2 of batch L2203, level 3 of L2204.
  std::vector<std::vector<std::string>> levels;
  for (const Ldt& ldt : files) levels.push_back(ContentsOf(ldt, "3102"));
  // Sorting the levels makes the comparison independent of which part was exported first.
  std::sort(levels.begin(), levels.end());
  EXPECT_EQ(levels, (std::vector<std::vector<std::string>>{{"Quali-Level-2"}, {"Quali-Level-3"}}));
  std::string all;
  // Joins all contents of both files for the text search. The newline after each content keeps a
  // match from running across two fields.
  for (const Ldt& ldt : files)
    for (const auto& [id, content] : ldt) all += content + "\n";
  EXPECT_NE(all.find("Charge L2203 - Level 2"), std::string::npos) << all;
  EXPECT_NE(all.find("Charge L2204 - Level 3"), std::string::npos) << all;
}

// One tick settles this packet, as it is moved away whole under its own name and leaves no parts.
// The log has to name the reason, because no dialog tells the user.
TEST_F(AstmTickTest, PentraQualityMessageGoesToNotestWithItsReasonLogged) {
  state.settings.geraet_com1 = "ABX-Pentra-400";
  PutPacket("pentra_q.rd1");
  TimerAuswertungTimer(state);
  EXPECT_TRUE(LdtFiles().empty());
  EXPECT_TRUE(FileExists(data + "notest/X0100001.rd1"));
  EXPECT_TRUE(ui.shown.empty());  // no end dialog
  // The log's file name depends on the month, so it is built from the test clock and not from the
  // real date.
  const std::string log = test::ReadFile(MonthlyLogPath(data + "korvalis.log", clock.Now()));
  EXPECT_NE(log.find("kein Test (Qualimeldung - Messung verworfen!)"), std::string::npos) << log;
}

}  // namespace
}  // namespace korvalis
