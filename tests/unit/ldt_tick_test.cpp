// The LDT writer at its step of the evaluation tick: the stages before it are
// stood in for, the writer is the real one.
#include <gtest/gtest.h>

#include <filesystem>

#include "evaluation/evaluation_tick.h"
#include "evaluation/ldt_writer.h"
#include "evaluation/result_record.h"
#include "model/monthly_log.h"
#include "platform/files.h"
#include "tests/support/test_support.h"
#include "tests/support/tick_fixture.h"
#include "toolkit/ini.h"

namespace korvalis {
namespace {

// Stands in for conversion, validation and patient handling, so that the tick reaches the LDT step
// with known records. What the writer does with the files in the data folder is then seen from
// outside.
class LdtTickTest : public test::TickFixture {
 protected:
  LdtTickTest() : TickFixture(DateTime{2024, 3, 7, 10, 15, 0, 0}) {
    state.settings.geraet_com1 = "SUPERGL";
    // The raw packet and its text file share one base name, which also becomes the name of the LDT
    // file. Both must exist, since the tests check whether the tick removes or keeps them.
    test::WriteFile(data + "X0100A2F.rd1", "07.03.2024 10:14:58\r\n<STX>\r\nGLU 95\r\n<ETX>\r\n");
    test::WriteFile(data + "X0100A2F.tx1", "GLU 95");

    // Starts from the real stages and replaces four of them; the others, the LDT step among them,
    // stay as they are.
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

  EvaluationStages stages;
};

TEST_F(LdtTickTest, PacketGivesItsLdtFileReportedInTheEventListAndTheLog) {
  // A single tick must carry the packet through to the end. The golden file is the one the
  // writer's own test uses, so both ways have to give the same bytes.
  TimerAuswertungTimer(state, stages);
  EXPECT_EQ(test::ReadFile(data + "export/X0100A2F.LDT"), test::ReadFile(test::FixtureDir() + "/ldt/glu_default.ldt"));
  EXPECT_TRUE(state.LdtDoneFlag);
  ASSERT_FALSE(state.Memo1.empty());
  EXPECT_EQ(state.Memo1.back(), "10:15 - Mustermann, Erika - 1 Tests > LDT bereitgestellt");
  const std::string log = test::ReadFile(data + "ZQ202403.log");
  EXPECT_NE(log.find("SUPERGL V2|05.03.2024 09:30:00|4711|Mustermann, Erika|X0100A2F.LDT - 1 Tests > "
                     "LDT bereitgestellt\r\n"),
            std::string::npos);
  // The packet's files go once its LDT file has been provided.
  EXPECT_FALSE(FileExists(data + "X0100A2F.rd1"));
  EXPECT_FALSE(FileExists(data + "X0100A2F.tx1"));
}

TEST_F(LdtTickTest, FailedWriteStopsWithThePacketInPlaceAndSaysWhy) {
  // The export folder was replaced by a file.
  ASSERT_TRUE(std::filesystem::remove_all(data + "export"));
  // A plain file under the folder's name makes writing below it fail.
  test::WriteFile(data + "export", "");
  state.LdtExportDir = data + "export/";
  TimerAuswertungTimer(state, stages);
  ASSERT_EQ(ui.shown.size(), 1u);
  EXPECT_EQ(ui.shown[0].text, "Fehler !\r\nKann " + data + "export/X0100A2F.LDT\r\nnicht schreiben !");
  EXPECT_EQ(ui.shown[0].right, "Abbruch");
  ASSERT_FALSE(state.Memo1.empty());
  // Compares the beginning only, because a reason follows that is not fixed here.
  EXPECT_EQ(state.Memo1.back().rfind("->ERROR X0100A2F.LDT nicht geschrieben ", 0), 0u) << state.Memo1.back();
  EXPECT_FALSE(state.LdtDoneFlag);
  // The chain stops and the packet's files stay, so the result is not lost.
  EXPECT_FALSE(state.machweiter);
  EXPECT_TRUE(FileExists(data + "X0100A2F.rd1"));
  EXPECT_TRUE(FileExists(data + "X0100A2F.tx1"));
  // The log need not exist at all; if it does, it must not claim success.
  EXPECT_FALSE(FileExists(data + "ZQ202403.log") &&
               test::ReadFile(data + "ZQ202403.log").find("LDT bereitgestellt") != std::string::npos);
}

}  // namespace
}  // namespace korvalis
