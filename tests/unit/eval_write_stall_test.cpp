// A write of the evaluation that fails (a full disk) keeps the pair, tells the
// user once, and the evaluation goes on by itself once the folder takes files
// again: no rejection, no end dialog, no stop that needs the user.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cerrno>
#include <string>

#include "evaluation/evaluation_tick.h"
#include "evaluation/result_record.h"
#include "platform/fault_points.h"
#include "platform/files.h"
#include "tests/support/test_support.h"
#include "tests/support/tick_fixture.h"
#include "toolkit/latin1.h"

namespace korvalis {
namespace {

class WriteStallTest : public test::TickFixture {
 protected:
  WriteStallTest() : TickFixture(DateTime{2024, 3, 7, 10, 15, 0, 0}) {
    state.settings.geraet_com1 = "SUPERGL";
    test::WriteFile(data + "X0100A2F.rd1", "07.03.2024 10:14:58\r\n<STX>\r\nGLU 95\r\n<ETX>\r\n");
    test::WriteFile(data + "X0100A2F.tx1", "GLU 95");
    stages = EvaluationStages::Default();
    stages.convert = [](MasterState&) { return true; };
    stages.validate = [](MasterState& s) {
      s.ergebnisse = {"H|\\^&|||SUPERGL^V2^S-1|||||||||20240305093000", "P|1||4711||Mustermann^Erika||19501224|F",
                      "O|1||12^auto||||||||||||Blut", "R|1|GLU|95|mg/dl||||F||MTA|20240305093000", "L|1|N"};
      return StageResult::Continue;
    };
    stages.rejectAfterValidation = [](MasterState&) { return StageResult::Continue; };
    stages.patients = [](MasterState& s) {
      ParseRecords(s.ergebnisse, s.packet);
      return StageResult::Continue;
    };
  }

  static std::string FullDiskNotice(const std::string& path) {
    return "Fehler !\r\nKann " + path + "\r\nnicht schreiben !" + Latin1("\r\nDer Datenträger ist voll.");
  }

  // The pair waits in the data folder, nothing was rejected, the timer runs.
  void ExpectWaiting() {
    EXPECT_TRUE(FileExists(data + "X0100A2F.rd1"));
    EXPECT_TRUE(FileExists(data + "X0100A2F.tx1"));
    EXPECT_TRUE(ListFiles(state.ErrorDir, "*").empty());
    EXPECT_TRUE(state.machweiter);
    EXPECT_TRUE(state.TimerAuswertungOn);
    EXPECT_EQ(state.LabelVerarbeitung.text, "Verarbeitung wartet");
  }

  void ExpectDelivered() {
    EXPECT_EQ(test::ReadFile(data + "export/X0100A2F.LDT"),
              test::ReadFile(test::FixtureDir() + "/ldt/glu_default.ldt"));
    EXPECT_FALSE(FileExists(data + "X0100A2F.rd1"));
    EXPECT_FALSE(FileExists(data + "X0100A2F.tx1"));
    EXPECT_TRUE(ListFiles(state.ErrorDir, "*").empty());
    EXPECT_TRUE(state.TimerAuswertungOn);
    EXPECT_EQ(state.LabelVerarbeitung.text, "Verarbeitung aktiv");
    EXPECT_TRUE(ListFiles(data, ".kvtmp-*").empty());
    // The practice software reads the LDT file; the archive copy is private.
    const mode_t mask = ::umask(0);
    ::umask(mask);
    struct stat ldt {}, archive {};
    ASSERT_EQ(::stat((data + "export/X0100A2F.LDT").c_str(), &ldt), 0);
    ASSERT_EQ(::stat((data + "ablage/X0100A2F.dat").c_str(), &archive), 0);
    EXPECT_EQ(ldt.st_mode & 0777, 0666u & ~mask);
    EXPECT_EQ(archive.st_mode & 0777, 0600u);
  }

  EvaluationStages stages;
};

TEST_F(WriteStallTest, FullDiskAtEachWriteWaitsTellsOnceAndResumesByItself) {
  struct Case {
    const char* what;
    std::string faultPrefix;  // writes below it fail with ENOSPC
    std::string failedFile;   // the file the notice names
  };
  const Case cases[] = {
      {"packet archive", data + "ablage/", data + "ablage/X0100A2F.dat"},
      {"LDT file", data + "export/", data + "export/X0100A2F.LDT"},
      {"delivered marker", data + ".kvtmp-", data + "X0100A2F.dn1"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ui.shown.clear();
    {
      const std::string fault = std::to_string(ENOSPC) + ":" + c.faultPrefix;
      test::ScopedEnv full(kFaultWriteVariable, fault.c_str());
      TimerAuswertungTimer(state, stages);
      ASSERT_EQ(ui.Texts(), std::vector<std::string>{FullDiskNotice(c.failedFile)});
      ExpectWaiting();
      // Still full: the ticks go on, without a second notice.
      TimerAuswertungTimer(state, stages);
      TimerAuswertungTimer(state, stages);
      EXPECT_EQ(ui.Texts().size(), 1u);
      ExpectWaiting();
    }
    // Room again: the next tick delivers, without a word to the user.
    TimerAuswertungTimer(state, stages);
    EXPECT_EQ(ui.Texts().size(), 1u);
    ExpectDelivered();
    // The next packet of the case.
    test::WriteFile(data + "X0100A2F.rd1", "07.03.2024 10:14:58\r\n<STX>\r\nGLU 95\r\n<ETX>\r\n");
    test::WriteFile(data + "X0100A2F.tx1", "GLU 95");
  }
}

TEST_F(WriteStallTest, WaitingDoesNotOverrideAUserStop) {
  test::ScopedEnv full(kFaultWriteVariable, (std::to_string(ENOSPC) + ":" + data + "export/").c_str());
  TimerAuswertungTimer(state, stages);
  ASSERT_TRUE(state.TimerAuswertungOn);
  // The user unticks "Verarbeitung aktiv" while it waits.
  state.machweiter = false;
  TimerAuswertungTimer(state, stages);
  EXPECT_FALSE(state.TimerAuswertungOn);
  EXPECT_TRUE(FileExists(data + "X0100A2F.rd1"));
}

// A real full file system under the export folder.
TEST_F(WriteStallTest, SmallFileSystemFullThenFreedDeliversOnce) {
  const std::string exportDir = data + "export";
  const int result = test::InSmallFileSystem(exportDir, 256 * 1024, [&] {
    // Fill it up: the filler stays as far as it was written.
    WriteFileBytes(exportDir + "/filler", std::string(1024 * 1024, 'x'));
    TimerAuswertungTimer(state, stages);
    if (ui.Texts() != std::vector<std::string>{FullDiskNotice(exportDir + "/X0100A2F.LDT")}) return 1;
    if (!FileExists(data + "X0100A2F.tx1") || !state.TimerAuswertungOn) return 2;
    TimerAuswertungTimer(state, stages);
    if (ui.Texts().size() != 1u || !FileExists(data + "X0100A2F.tx1")) return 3;
    DeleteFile(exportDir + "/filler");
    TimerAuswertungTimer(state, stages);
    if (FileExists(data + "X0100A2F.tx1") || !FileExists(exportDir + "/X0100A2F.LDT")) return 4;
    if (ListFiles(exportDir, "*") != std::vector<std::string>{"X0100A2F.LDT"}) return 5;
    if (state.LabelVerarbeitung.text != "Verarbeitung aktiv" || ui.Texts().size() != 1u) return 6;
    return 0;
  });
  if (result == -1 && ::geteuid() != 0) GTEST_SKIP() << "needs root for a mount";
  EXPECT_EQ(result, 0);
}

}  // namespace
}  // namespace korvalis

namespace korvalis {
namespace {

// The split of a packet with two patients, its journal on a full disk: the
// packet waits whole, and once there is room each patient gets one LDT file.
class SplitStallTest : public test::TickFixture {
 protected:
  SplitStallTest() : TickFixture(DateTime{2024, 3, 12, 10, 32, 0, 0}) {
    state.settings.beides = true;
    state.settings.mode_com1 = "9600,n,8,1,x 10 ASTM2 30000 100";
    state.settings.geraet_com1 = "Osmetech";
    const std::string bytes = test::ReadFile(test::FixtureDir() + "/astm/osmetech_two_patients.rd1");
    test::WriteFile(data + "X0100001.rd1", bytes);
    test::WriteFile(data + "X0100001.tx1", bytes);
  }
};

TEST_F(SplitStallTest, FullDiskAtTheSplitWaitsThenGivesEachPatientOnce) {
  {
    test::ScopedEnv full(kFaultWriteVariable, (std::to_string(ENOSPC) + ":" + data + ".kvtmp-").c_str());
    TimerAuswertungTimer(state);
    TimerAuswertungTimer(state);
    ASSERT_EQ(ui.Texts().size(), 1u);
    EXPECT_EQ(ui.Texts()[0], "Fehler !\r\nKann " + data + "X0100001.sj1\r\nnicht schreiben !" +
                                 Latin1("\r\nDer Datenträger ist voll."));
    EXPECT_EQ(ListFiles(data, "*.rd1"), std::vector<std::string>{"X0100001.rd1"});
    EXPECT_EQ(ListFiles(data, "*.tx1"), std::vector<std::string>{"X0100001.tx1"});
    EXPECT_TRUE(state.TimerAuswertungOn);
  }
  for (int i = 0; i < 6 && !ListFiles(data, "*.tx1").empty(); ++i) TimerAuswertungTimer(state);
  EXPECT_TRUE(ListFiles(data, "*.tx1").empty());
  EXPECT_TRUE(ListFiles(data, "*.rd1").empty());
  EXPECT_EQ(ListFiles(data + "export", "*.LDT").size(), 2u);
  EXPECT_TRUE(ListFiles(state.ErrorDir, "*").empty());
  EXPECT_EQ(ui.Texts().size(), 1u);
  EXPECT_EQ(state.LabelVerarbeitung.text, "Verarbeitung aktiv");
}

}  // namespace
}  // namespace korvalis
