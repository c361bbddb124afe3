// The main window's close: refusal while a packet comes in, and the close
// work that must survive the run.
#include <gtest/gtest.h>

#include "tests/support/mainwin_fixture.h"

namespace korvalis::test {
namespace {

using MainWindowClose = MainWindowFixture;

TEST_F(MainWindowClose, StopsTheSatelliteAndStoresWhatMustSurvive) {
  Ini("last", "com1", "1");
  Ini("stuff", "firstbig", "1");
  Start();
  // Feeds the counters that the close writes to results.log. Code 5 comes twice and gives "com1_5:
  // 2"; codes left out are written as 0, and code 12 gets no line because the list ends at 11.
  for (int code : {1, 2, 3, 5, 5, 6, 8, 11, 12}) supervision.SatelliteStatusMessage(1, code);
  // Answers the opposite of the stored "1", so the "0" found afterwards must have been written by
  // the close.
  Logic().hooks.FirstBig = [] { return false; };
  Logic().FormClose();
  EXPECT_EQ(ReadFile(prog + "kill1.job"), "wm_quit\r\n");
  EXPECT_FALSE(sup.TimerControlSatellitOn);
  EXPECT_EQ(IniValue("last", "com1"), "1");
  EXPECT_EQ(IniValue("stuff", "firstbig"), "0");
  EXPECT_EQ(Lines(prog + "results.log"),
            (std::vector<std::string>{"com1_1: 1", "com1_2: 1", "com1_3: 1", "com1_4: 0", "com1_5: 2", "com1_6: 1",
                                      "com1_7: 0", "com1_8: 1", "com1_9: 0", "com1_10: 0", "com1_11: 1"}));
}

TEST_F(MainWindowClose, StoresTheUsersUntickButNotOneAFailureCaused) {
  struct Case {
    const char* what;
    std::function<void(Supervision&)> untick;
    const char* stored;
  } cases[] = {
      {"code 10", [](Supervision& s) { s.SatelliteStatusMessage(1, 10); }, "1"},
      {"user", [](Supervision& s) { s.iscom1Click(false, true); }, "0"},
  };
  for (const Case& c : cases) {
    Ini("last", "com1", "1");
    logic.reset();
    Start();
    c.untick(supervision);
    EXPECT_FALSE(sup.iscom1) << c.what;
    Logic().FormClose();
    EXPECT_EQ(IniValue("last", "com1"), c.stored) << c.what;
  }
}

TEST_F(MainWindowClose, WaitsForARunningSupervisionTickAndAnswersTheRequest) {
  start.BdtReturnFile = prog + "answer.bdt";
  Start();
  master.BdtRequestMode = true;
  // The 8100 line still has its '@' marker and a stale 97. The answer must drop the marker and
  // count again: 13 + 14 + 13 bytes with each CR LF, which gives 00040.
  master.BdtLineList = {"01380006200", "@014810000097", "0138480abcd"};
  sup.SupervisionBusy = true;
  // Start may already have pumped messages, so calls are counted from here. The busy flag falls at
  // the third call, and a close that did not wait would show fewer than three.
  const int before = pump.calls;
  pump.onPump = [&](int call) {
    if (call - before == 3) sup.SupervisionBusy = false;
  };
  Logic().FormClose();
  EXPECT_GE(pump.calls - before, 3);
  EXPECT_TRUE(FileExists(prog + "kill1.job"));
  EXPECT_EQ(ReadFile(start.BdtReturnFile), "01380006200\r\n014810000040\r\n0138480abcd\r\n");
  EXPECT_EQ(IniValue("stuff", "firstbig"), "<missing>");  // no patient dialog: nothing of it stored
}

TEST_F(MainWindowClose, IsRefusedWithABeepWhileAPacketIsBeingReceived) {
  Start();
  // Code 3 marks a packet as coming in and code 5 ends it; the close is refused only between the
  // two.
  supervision.SatelliteStatusMessage(1, 3);
  EXPECT_FALSE(Logic().FormCloseQuery());
  EXPECT_EQ(ui.beeps, 1);
  supervision.SatelliteStatusMessage(1, 5);
  EXPECT_TRUE(Logic().FormCloseQuery());
}

TEST_F(MainWindowClose, ARefusedCloseAfterAPortChangeLetsTheEvaluationGoOn) {
  Start();
  Logic().tasteverriegelnClick();
  bool flagInDialog = false;
  Logic().hooks.ShowSetupDialog = [&] {
    // A close asked for while the setup is open leaves the setup shielded.
    supervision.SatelliteStatusMessage(1, 3);
    EXPECT_FALSE(Logic().FormCloseQuery());
    // Kept for later, because the flag is cleared again by the time Setup1Click returns.
    flagInDialog = master.SetupOpenFlag;
    master.PortChangedFlag = true;
    return true;
  };
  // Code 3 was sent in the dialog and no code 5 followed, so this second request is refused too.
  // The two beeps checked at the end are these two refusals.
  Logic().hooks.Close = [&] { EXPECT_FALSE(Logic().FormCloseQuery()); };
  ui.choiceAnswers = {1};
  Logic().Setup1Click();
  EXPECT_TRUE(flagInDialog);
  EXPECT_FALSE(master.SetupOpenFlag);
  EXPECT_EQ(ui.beeps, 2);
}

}  // namespace
}  // namespace korvalis::test
