// The LDT writer at its step of the evaluation tick: the stages before it are
// stood in for, the writer is the real one.
#include <gtest/gtest.h>

#include "evaluation/evaluation_tick.h"
#include "evaluation/ldt_writer.h"
#include "evaluation/result_record.h"
#include "master/monthly_log.h"
#include "platform/files.h"
#include "tests/support/test_support.h"
#include "toolkit/ini.h"

namespace korvalis {
namespace {

class LdtTickTest : public test::PlatformFixture {
 protected:
  LdtTickTest() {
    DateTime now;
    now.year = 2024;
    now.month = 3;
    now.day = 7;
    now.hour = 10;
    now.minute = 15;
    clock.Set(now);
    IniFileName = temp.File("korvalis.ini");
    test::WriteFile(IniFileName,
                    "[8220]\r\n9212=LDT1001.01\r\n0201=1234567\r\n0203=Dr. M\xFCller\r\n0205=Hauptstr. 1\r\n"
                    "0215=12345\r\n0216=Berlin\r\n8300=Praxislabor\r\n9106=2\r\n8312=\r\n");
    data = temp.Sub("daten") + "/";
    for (const char* sub : {"data", "ablage", "error", "notest", "export"}) temp.Sub(std::string("daten/") + sub);
    SetDataFolders(state, data);
    state.LdtExportDir = data + "export/";
    GetMonthlyLog().SetLogFileName(data + "korvalis.log");
    state.settings.geraet_com1 = "SUPERGL";
    state.settings.LDT1 = true;
    state.machweiter = true;
    test::WriteFile(data + "X0100A2F.rd1", "07.03.2024 10:14:58\r\n<STX>\r\nGLU 95\r\n<ETX>\r\n");
    test::WriteFile(data + "X0100A2F.tx1", "GLU 95");

    stages = EvaluationStages::Default();
    stages.convert = [](MasterState&) { return true; };
    stages.validate = [](MasterState& s) {
      s.ergebnisse = {"H|\\^&|||SUPERGL^V2^S-1|||||||||20240305093000",
                      "P|1||4711||Mustermann^Erika||19501224|F",
                      "O|1||12^auto||||||||||||Blut",
                      "R|1|GLU|95|mg/dl||||F||MTA|20240305093000",
                      "L|1|N"};
      return StageResult::Continue;
    };
    stages.rejectAfterValidation = [](MasterState&) { return StageResult::Continue; };
    stages.patients = [](MasterState& s) {
      ParseRecords(s.ergebnisse, s.packet);  // the R lines are already normalised
      return StageResult::Continue;
    };
  }

  std::string data;
  MasterState state;
  EvaluationStages stages;
};

TEST_F(LdtTickTest, PacketGivesItsLdtFileReportedInTheEventListAndTheLog) {
  TimerAuswertungTimer(state, stages);
  EXPECT_EQ(test::ReadFile(data + "export/X0100A2F.LDT"), test::ReadFile(test::FixtureDir() + "/ldt/glu_default.ldt"));
  EXPECT_TRUE(state.LdtDoneFlag);
  ASSERT_FALSE(state.Memo1.empty());
  EXPECT_EQ(state.Memo1.back(), "10:15 - Mustermann, Erika - 1 Tests > LDT bereitgestellt");
  const std::string log = test::ReadFile(data + "ZQ202403.log");
  EXPECT_NE(log.find("SUPERGL V2|05.03.2024 09:30:00|4711|Mustermann, Erika|X0100A2F.LDT - 1 Tests > "
                     "LDT bereitgestellt\r\n"),
            std::string::npos);
  EXPECT_FALSE(FileExists(data + "X0100A2F.rd1"));
  EXPECT_FALSE(FileExists(data + "X0100A2F.tx1"));
}

TEST_F(LdtTickTest, FailedWriteStopsWithThePacketInPlace) {
  state.LdtExportDir = data + "missing/";
  TimerAuswertungTimer(state, stages);
  EXPECT_FALSE(state.LdtDoneFlag);
  EXPECT_FALSE(state.machweiter);
  EXPECT_TRUE(FileExists(data + "X0100A2F.rd1"));
  EXPECT_TRUE(FileExists(data + "X0100A2F.tx1"));
  EXPECT_TRUE(ListFiles(data + "export", "*").empty());
  EXPECT_FALSE(FileExists(data + "ZQ202403.log") &&
               test::ReadFile(data + "ZQ202403.log").find("LDT bereitgestellt") != std::string::npos);
}

}  // namespace
}  // namespace korvalis
