// The main window's menu commands and the double click on an event line.
#include <gtest/gtest.h>

#include "model/monthly_log.h"
#include "tests/support/mainwin_fixture.h"
#include "toolkit/latin1.h"

namespace korvalis::test {
namespace {

using MainWindowCommands = MainWindowFixture;

// Calls the main window's click handlers directly and checks what they leave in the master state,
// the settings files, the log and the recorded dialogs. Each test first runs Start(), with the
// files and settings that the start has to find written before it. Answers to a question are
// placed in ui.choiceAnswers before the click: 0 is the left button, 1 the right one and 255 Esc.
// The texts shown come back in ui.shown. Waiting handlers run on the test clock and the message
// pump, whose onPump callback lets a test look or click during the wait.
TEST_F(MainWindowCommands, PauseAndResumeTheEvaluation) {
  Start();
  ASSERT_TRUE(master.machweiter);
  Logic().machweiterClick();
  EXPECT_FALSE(master.machweiter);
  EXPECT_EQ(master.LabelVerarbeitung.text, "Verarbeitung wird unterbrochen");
  EXPECT_EQ(master.LabelVerarbeitung.font, UiColor::White);
  EXPECT_EQ(master.LabelVerarbeitung.background, UiColor::Maroon);
  EXPECT_TRUE(master.TimerAuswertungOn);  // left alone: the tick does not re-arm itself

  // Puts the timer in the state of a pause that has taken hold, so that the resume below has a
  // stopped timer to start.
  SetEvaluationTimer(master, false);
  std::string duringWait;
  pump.onPump = [&](int) {
    // Keeps the first text seen while messages are pumped; a later pump would otherwise overwrite
    // it and hide the wait message.
    if (duringWait.empty()) duringWait = master.LabelVerarbeitung.text;
  };
  const std::uint32_t t0 = clock.TickCount();
  Logic().machweiterClick();
  EXPECT_EQ(duringWait, "Neustart Verarbeitung ...");
  // The wait passes on the test clock; the unsigned difference stays right even if the tick count
  // wraps.
  EXPECT_GE(clock.TickCount() - t0, 1333u);
  EXPECT_TRUE(master.machweiter);
  EXPECT_EQ(master.LabelVerarbeitung.text, "Verarbeitung forsetzen ...");
  EXPECT_EQ(master.LabelVerarbeitung.background, UiColor::Green);
  EXPECT_TRUE(master.TimerAuswertungOn);
}

TEST_F(MainWindowCommands, ResumingDuringARunningTickOnlyRecordsTheWish) {
  Start();
  Logic().machweiterClick();
  SetEvaluationTimer(master, false);
  master.EvaluationTickRunning = true;  // the click comes from inside the tick's message pumping
  // Ticks the box again, but the timer must stay off: the running tick is still on the stack and
  // has to finish first.
  Logic().machweiterClick();
  EXPECT_TRUE(master.machweiter);
  EXPECT_FALSE(master.TimerAuswertungOn);

  // Unticked again while the resume waits: the pause holds.
  master.EvaluationTickRunning = false;
  // The box was ticked by the click above, so this one unticks it and the next outer click starts
  // a fresh resume.
  Logic().machweiterClick();
  bool clicked = false;
  pump.onPump = [&](int) {
    if (!clicked) {
      // Set before the nested click, because that click may pump messages itself and would enter
      // this callback again without end.
      clicked = true;
      Logic().machweiterClick();
    }
  };
  // Two toggles in one call: this click ticks the box and waits, the nested one unticks it. The
  // outer handler must look at the flag again after its wait, or it would start the timer in spite
  // of the pause.
  Logic().machweiterClick();
  EXPECT_FALSE(master.machweiter);
  EXPECT_FALSE(master.TimerAuswertungOn);
  EXPECT_EQ(master.LabelVerarbeitung.text, "Verarbeitung wird unterbrochen");
}

TEST_F(MainWindowCommands, LegendWidensAndNarrowsTheWindow) {
  Start();
  Logic().TasteLegendeClick();
  // The legend adds 276 to the width, 284 to 560, and the second click takes exactly that away
  // again.
  EXPECT_EQ(Logic().window.Width, 560);
  EXPECT_TRUE(Logic().window.TasteLegende);
  Logic().TasteLegendeClick();
  EXPECT_EQ(Logic().window.Width, 284);
  EXPECT_FALSE(Logic().window.TasteLegende);
}

TEST_F(MainWindowCommands, BackupCopiesBothFilesUnlessDeclined) {
  Ini("settings", "port1", "2");
  WriteFile(prog + "pendrel1.ini", "[items]\r\ncount=0\r\n");
  Start();
  struct Case {
    int answer;
    bool done;
  } cases[] = {{1, false}, {255, true}, {0, true}};  // "Nein" declines, Esc counts as "Ja"
  for (const Case& c : cases) {
    // Removes the copies of the case before, so that the existence checks below speak for this
    // answer alone.
    DeleteFile(prog + "korvalis.cfg");
    DeleteFile(prog + "pendrel1.cfg");
    ui.shown.clear();
    ui.choiceAnswers = {c.answer};
    Logic().Einstellungensichern1Click();
    EXPECT_EQ(ui.shown[0].text, Latin1("Einstellungen für Servicezwecke sichern ?"));
    EXPECT_EQ(ui.shown[0].left, "Ja");
    EXPECT_EQ(ui.shown[0].preselected, 0);
    EXPECT_EQ(FileExists(prog + "korvalis.cfg"), c.done) << c.answer;
    EXPECT_EQ(FileExists(prog + "pendrel1.cfg"), c.done) << c.answer;
    if (c.done) {
      EXPECT_EQ(ReadFile(prog + "korvalis.cfg"), ReadFile(prog + "korvalis.ini"));
      EXPECT_EQ(ui.shown.back().text, "Einstellungen gesichert !");
      EXPECT_EQ(Logic().window.Caption, "");
    }
  }
  // Two of the three answers made a backup, so there are two lines; the declined one logs nothing.
  const auto log = Lines(prog + "ZQ202403.log");
  ASSERT_EQ(log.size(), 2u);
  EXPECT_EQ(log[0], "12.03.2024 10:31:05  ! Einstellungen wurden gesichert");

  // The last case left a file of this name, which must go before a folder can take its place.
  DeleteFile(prog + "korvalis.cfg");
  temp.Sub("prog/korvalis.cfg");  // cannot be replaced
  Logic().Einstellungensichern1Click();
  EXPECT_EQ(ui.shown.back().text, "Problem beim Sichern der Einstellungen !");
  // Still two lines: a failed copy must not be logged as a saved backup.
  EXPECT_EQ(Lines(prog + "ZQ202403.log").size(), 2u);
}

TEST_F(MainWindowCommands, RestoreSaysWhenThereIsNothingAndEscDeclines) {
  Start();
  Logic().Einstzellungenrcksichern1Click();
  EXPECT_EQ(ui.Texts(), std::vector<std::string>{Latin1("Es gibt keine gesicherten Einstellungen zum Rücksichern.")});
  EXPECT_EQ(closes, 0);

  WriteFile(prog + "korvalis.cfg", "[settings]\r\nport1=7\r\n");
  // Both answers decline. Esc works the other way round here than in the backup question, where it
  // counts as consent, because a restore overwrites the running settings.
  for (int answer : {255, 1}) {
    ui.shown.clear();
    ui.choiceAnswers = {answer};
    Logic().Einstzellungenrcksichern1Click();
    EXPECT_EQ(ui.Texts(), std::vector<std::string>{Latin1("Wollen Sie wirklich die\r\nEinstellungen rücksichern ?")});
    // The running file has no port1 while the backup holds 7, so even a partial restore would show
    // up here.
    EXPECT_EQ(IniValue("settings", "port1"), "<missing>");
    EXPECT_EQ(closes, 0);
  }
}

TEST_F(MainWindowCommands, RestoreKeepsThePacketCounterAndTheCloseKeepsTheRestoredValues) {
  Ini("last", "com1", "1");
  Ini("stuff", "firstbig", "1");
  Ini("settings", "port1", "2");
  Ini("verwaltung", "lastFname", "000123");
  WriteFile(prog + "pendrel1.ini", "[items]\r\ncount=1\r\n");
  Start();
  Logic().Einstellungensichern1Click();
  // Changed since the backup.
  Ini("last", "com1", "0");
  // From here on the running file differs from the backup in each value checked below, so the test
  // can tell which side won.
  Ini("settings", "port1", "5");
  Ini("verwaltung", "lastFname", "000200");
  WriteFile(prog + "pendrel1.ini", "[items]\r\ncount=9\r\n");
  supervision.iscom1Click(false, true);

  ui.shown.clear();
  // The live window now reports false while the backup holds firstbig=1. A close that saved the
  // live state would write over the restored value.
  Logic().hooks.FirstBig = [] { return false; };
  Logic().Einstzellungenrcksichern1Click();
  EXPECT_EQ(IniValue("settings", "port1"), "2");
  // The packet counter is the one value taken from the running file: going back from 200 to 123
  // would offer numbers already given to packets.
  EXPECT_EQ(IniValue("verwaltung", "lastFname"), "000200");
  EXPECT_EQ(ReadFile(prog + "pendrel1.ini"), "[items]\r\ncount=1\r\n");
  EXPECT_EQ(ui.shown.back().text, Latin1("Die Einstellungen wurden neu geladen !\r\nDie Anwendung wird jetzt beendet\r\n"
                                         "und muß neu gestartet werden."));
  EXPECT_EQ(Lines(prog + "ZQ202403.log").back(), Latin1("12.03.2024 10:31:05  ! Einstellungen wurden zurückgesichert"));
  EXPECT_EQ(closes, 1);
  EXPECT_TRUE(sup.iscom1);

  // The normal close work runs after the restore, and the three values must come through it
  // unchanged.
  Logic().FormClose();
  EXPECT_EQ(IniValue("last", "com1"), "1");
  EXPECT_EQ(IniValue("stuff", "firstbig"), "1");
  EXPECT_EQ(IniValue("verwaltung", "lastFname"), "000200");
}

TEST_F(MainWindowCommands, ARestoreDoesNotBringBackACounterTheRunningFileDoesNotHold) {
  Ini("verwaltung", "lastFname", "000123");
  Start();
  Logic().Einstellungensichern1Click();
  // Now only the backup holds a counter, 000123. Keeping the running state means keeping its
  // absence too, not falling back to the old number.
  ASSERT_TRUE(IniDeleteKey(start.IniFileName, "verwaltung", "lastFname"));
  Logic().Einstzellungenrcksichern1Click();
  EXPECT_EQ(IniValue("verwaltung", "lastFname"), "<missing>");
  EXPECT_EQ(closes, 1);
}

TEST_F(MainWindowCommands, SetupAsksWithTheNumberOfWaitingPacketsAndOnlyWhenUnlocked) {
  // Four files but three waiting packets: the .rd1 of X0100003 belongs to a pair and must not
  // raise the count to four.
  for (const char* name : {"X0100001.tx1", "X0100002.tx1", "X0100003.tx1", "X0100003.rd1"}) WriteFile(prog + name, "");
  Start();
  Logic().Setup1Click();
  EXPECT_TRUE(ui.shown.empty());  // locked at every start

  Logic().tasteverriegelnClick();
  ui.choiceAnswers = {0};
  Logic().Setup1Click();
  ASSERT_EQ(ui.shown.size(), 1u);
  EXPECT_EQ(ui.shown[0].text,
            Latin1("Ändern Sie die Einstellungen nur, wenn keine Dateneingänge zu erwarten sind und alle bereits "
                   "empfangenen Daten verarbeitet wurden.\r\n(z.Z. 3 nicht verarbeitete Pakete)"));
  EXPECT_EQ(ui.shown[0].left, Latin1("zurück"));
  EXPECT_EQ(ui.shown[0].right, "weiter");
  EXPECT_EQ(ui.shown[0].preselected, 0);
  EXPECT_FALSE(master.SetupOpenFlag);

  // Without a dialog wired (headless): no notice of a missing one, nothing else changes.
  ui.choiceAnswers = {1};
  // The list is not cleared here, so the growth by one proves that the question was the only
  // dialog.
  const std::size_t shownBefore = ui.shown.size();
  Logic().Setup1Click();
  EXPECT_EQ(ui.shown.size(), shownBefore + 1);  // only the question
  EXPECT_FALSE(master.SetupOpenFlag);
  EXPECT_EQ(closes, 0);

  // With one (and Esc counting as "weiter"): shielded while open, Port1 ticked after it.
  bool shielded = false;
  // Stands in for the dialog and runs while it is open, the only moment at which the raised flag
  // can be seen.
  Logic().hooks.ShowSetupDialog = [&] {
    shielded = master.SetupOpenFlag;
    Logic().window.iscomPresent[1] = true;
    return true;
  };
  ui.choiceAnswers = {255};
  Logic().Setup1Click();
  EXPECT_TRUE(shielded);
  EXPECT_TRUE(sup.iscom1);
  EXPECT_FALSE(master.SetupOpenFlag);

  // A changed port takes effect only after a restart, so this path ends in a notice and a close
  // instead of lowering the flag.
  Logic().hooks.ShowSetupDialog = [&] {
    master.PortChangedFlag = true;
    return true;
  };
  ui.choiceAnswers = {1};
  Logic().Setup1Click();
  EXPECT_EQ(ui.shown.back().text, Latin1("Sie haben die Port-Zuweisung geändert. Die Anwendung wird jetzt beendet und "
                                         "muß neu gestartet werden."));
  EXPECT_EQ(closes, 1);
  EXPECT_TRUE(master.SetupOpenFlag);  // no evaluation until the program has ended
}

TEST_F(MainWindowCommands, InfoHelpAndF1) {
  Start();
  Logic().Info1Click();
  EXPECT_EQ(ui.Texts(), std::vector<std::string>{
                            Latin1("KORVALIS\r\nAnbindung Laborgeräte an Computer-Systeme\r\n(serial - clinical standards)")});
  Logic().N6Click();
  Logic().F1Pressed();
  EXPECT_EQ(opened, (std::vector<std::string>{prog + "index.html", prog + "korvalis.htm"}));
}

TEST_F(MainWindowCommands, DoubleClickOpensTheArchiveCopyOfAPacketNamedInTheLine) {
  Start();
  WriteFile(prog + "ablage/X0100002.dat", "raw packet\r\n");
  // A real file one level above the archive: a line text used as a path would find it, so the
  // refusals below are not just missing files.
  WriteFile(prog + "secret.dat", "not for the user");
  struct Case {
    std::string line;
    bool opens;
  } cases[] = {
      {"->ERROR X0100002.rd1 Datei hat ung\xFCltiges Format ! 10:31:05", true},
      {"10:31 - X0100002 - 2 Tests > LDT bereitgestellt", true},
      {"10:31 - ..\\..\\secret - 2 Tests", false},      // patient text is no path
      {"10:31 - ../secret - 2 Tests", false},
      {"10:31 - X0100002/../../secret - 1 Tests", false},
      {"10:31 - X01000020 - 2 Tests", false},           // six digits: no packet name
      {"10:31 - X0100003 - 2 Tests", false},            // no archive copy
      {"", false},
  };
  for (const Case& c : cases) {
    opened.clear();
    // Removes the readable copy made by an earlier opening case, so each case has to make its own.
    DeleteFile(prog + "ablage/X0100002.txt");
    EXPECT_EQ(Logic().Memo1DblClick(c.line), c.opens) << c.line;
    if (c.opens) {
      ASSERT_EQ(opened.size(), 1u);
      EXPECT_EQ(ReadFile(opened[0]), "raw packet\r\n");
      // "ablage/" has seven characters, hence the 7: the opened file must lie in the archive
      // folder itself.
      EXPECT_EQ(opened[0].substr(0, prog.size() + 7), prog + "ablage/");
    } else {
      EXPECT_TRUE(opened.empty()) << c.line;
    }
  }
}

}  // namespace
}  // namespace korvalis::test
