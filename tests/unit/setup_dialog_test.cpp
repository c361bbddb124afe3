// The setup dialog without widgets: what it shows when opened, what the port
// line editor and the standard settings do, and what the save writes where.
#include "master/setup_dialog.h"

#include <algorithm>
#include <filesystem>

#include "model/settings.h"
#include "tests/support/mainwin_fixture.h"
#include "toolkit/choice.h"
#include "toolkit/device_classes.h"
#include "toolkit/latin1.h"
#include "toolkit/text.h"

namespace korvalis {
namespace {

// These tests drive SetupDialogLogic through a plain SetupFormState, so what a user would see and
// type is read and set as fields. A typical test puts values into the settings file or
// master.settings, calls Open() to fill a form, changes fields or presses a button handler, and
// saves through FormCloseQuery. Results are then checked in the form, in memory, in the file and
// in the recorded messages. The fixture's master, sup, window and file are shared by dialog and
// test. The main window has to be created before the dialog, which Dialog() sees to on first use.
class SetupDialogTest : public test::MainWindowFixture {
 protected:
  SetupDialogTest() {
    WriteFirstStartValues(start.IniFileName, prog);
    Ini("mode", "com1", "9600,e,7,2,x 10 ASTM 30000 100");
    Ini("geraet", "com1", "COBAS");
    Ini("geraet", "timeout", "30");
    Ini("geraet", "xtimeout", "100");
  }

  // Builds the dialog on first use and returns the same object afterwards. FormCreate runs at most
  // once per test; a test that sets created beforehand skips it, so nothing it does can come
  // between values written straight into master.settings and the opening. Later changes to
  // master.settings or the window are picked up at the next Open() without a new dialog.
  SetupDialogLogic& Dialog() {
    if (!dialog) {
      if (!created) {
        EXPECT_TRUE(Logic().FormCreate());
        created = true;
      }
      dialog = std::make_unique<SetupDialogLogic>(SetupContext{master, sup, Logic().window, start.IniFileName});
    }
    return *dialog;
  }
  // Returns a fresh form filled by FormActivate. Edits in an earlier form are therefore gone
  // unless they were saved or written straight to the shared settings.
  SetupFormState Open() {
    SetupFormState s;
    Dialog().FormActivate(s);
    return s;
  }
  // Saves with the answer "Ja"; the texts shown on the way.
  std::vector<std::string> Save(SetupFormState& s) {
    // Dropping earlier messages makes the returned list hold just this save's texts, in the order
    // shown, with the save question first.
    ui.shown.clear();
    ui.choiceAnswers = {ChoiceLeft};
    // True is expected even when a value is rejected or the file cannot be written; those cases
    // show up as extra texts, not as a refused close.
    EXPECT_TRUE(Dialog().FormCloseQuery(s));
    return ui.Texts();
  }

  std::unique_ptr<SetupDialogLogic> dialog;
  // Stands for "FormCreate is done". Tests set it by hand to go without that step.
  bool created = false;
};

const std::string kAsk = "Setup-Werte speichern ?";
// Expected texts with umlauts go through Latin1() because they are compared byte for byte with
// what the dialog shows.
const std::string kRestart = Latin1(
    "Bei diesen Änderungen macht sich ein Neustart erforderlich!\r\n\r\nBitte schließen Sie Korvalis und starten "
    "Sie die Anwendung neu!\r\n");

TEST_F(SetupDialogTest, OpeningSelectsThePortLinesItems) {
  // line is the stored port line; the other fields are the items expected in the controls. In
  // "9600,e,7,2,x 10 ASTM 30000 100" the first word gives baud, parity, data bits, stop bits and
  // type, and the third gives the protocol class.
  struct Case {
    std::string line;
    std::string baud, parity, bits, stop, type, protocol;
  };
  const std::vector<Case> cases = {
      {"9600,e,7,2,x 10 ASTM 30000 100", "9600", "even", "7", "2", "Xon/Xoff", "ASTM"},
      {"4800,o,8,1,x 10 STXETX 30000 100", "4800", "odd", "8", "1", "Xon/Xoff", "STXETX"},
      {"115200,n,8,1,x 10 SPMMOR 30000 100", "115200", "none", "8", "1", "Xon/Xoff", "SPMMOR"},
      // Hand-edited: what matches no item leaves its control empty.
      {"9601,E,9,3,y 10 astm 30000 100", "", "", "", "", "", ""},
      {"", "", "", "", "", "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    // The line goes into memory and not into the file, since opening takes it from
    // master.settings. Items must match exactly, case included: "E" is not taken for "even", nor
    // "astm" for "ASTM". The label still shows the stored line unchanged.
    master.settings.mode_com1 = c.line;
    created = true;
    dialog.reset();
    const SetupFormState s = Open();
    EXPECT_EQ(s.boxbaud1, c.baud);
    EXPECT_EQ(s.boxpari1, c.parity);
    EXPECT_EQ(s.boxbit1, c.bits);
    EXPECT_EQ(s.boxstopp1, c.stop);
    EXPECT_EQ(s.boxtype1, c.type);
    EXPECT_EQ(s.boxgeraeteklasse1, c.protocol);
    EXPECT_EQ(s.Label1, c.line);
  }
}

TEST_F(SetupDialogTest, SetRightAfterOpeningBuildsTheStoredLineAgain) {
  SetupFormState s = Open();
  EXPECT_EQ(s.page, kSetupPageSchnittstelle);
  // Nothing was edited, so the rebuilt line equals the shown one and the restart flag stays off.
  // It goes on below once "e" has become "n".
  Dialog().TasteSetClick(s);
  EXPECT_EQ(s.Label1, "9600,e,7,2,x 10 ASTM 30000 100");
  EXPECT_FALSE(s.RestartNeededFlag);

  s.boxpari1 = "none";
  Dialog().TasteSetClick(s);
  EXPECT_EQ(s.Label1, "9600,n,7,2,x 10 ASTM 30000 100");
  EXPECT_TRUE(s.RestartNeededFlag);

  // Digits only; an empty delay becomes "0".
  s.EditTimeoutTotal1 = "abc";
  // The total time-out gets "000" appended as text: 30 becomes 30000, and "abc", stripped to
  // nothing, leaves just 000. The delay is put in as it is, so an empty one needs the "0" to keep
  // the line's last word in place.
  s.EditXTimeout1 = "  ";
  Dialog().TasteSetClick(s);
  EXPECT_EQ(s.Label1, "9600,n,7,2,x 10 ASTM 000 0");
  EXPECT_EQ(s.EditTimeoutTotal1, "");
  EXPECT_EQ(s.EditXTimeout1, "0");
}

TEST_F(SetupDialogTest, SetOnAHandEditedLineChoosesTheCommonValuesInsteadOfEmptyWords) {
  // 9601, E, 9, 3 and y match no item, so five controls open empty. Pressing set fills them with
  // 9600, n, 8, 1 and x, while ASTM, 30000 and 100 matched and are kept. The result has to pass
  // ValidatePortLine, and the chosen items must appear in the controls as well as in the line.
  master.settings.mode_com1 = "9601,E,9,3,y 10 ASTM 30000 100";
  created = true;
  SetupFormState s = Open();
  Dialog().TasteSetClick(s);
  EXPECT_EQ(s.Label1, "9600,n,8,1,x 10 ASTM 30000 100");
  EXPECT_TRUE(ValidatePortLine(s.Label1));
  EXPECT_EQ(s.boxpari1, "none");
  EXPECT_EQ(s.boxbaud1, "9600");
}

TEST_F(SetupDialogTest, OpeningShowsTheTotalTimeoutOnlyWhenTheSatelliteCanUseIt) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"14", "14"}, {"13", "13"}, {"1000", "1000"}, {"12", "30"}, {"1001", "30"}, {"abc", "30"}, {"", "30"}};
  for (const auto& [stored, shown] : cases) {
    SCOPED_TRACE(stored);
    // The time-out is read from the file at each opening, so rewriting the key is enough and the
    // dialog can stay. Values from 13 to 1000 are shown as stored, both ends included; 12, 1001,
    // text and an empty value all show 30.
    Ini("geraet", "timeout", stored);
    EXPECT_EQ(Open().EditTimeoutTotal1, shown);
  }
}

TEST_F(SetupDialogTest, OpeningShowsTheCharacterSetAndTheFileAndMemoryValues) {
  const std::vector<std::pair<std::string, std::string>> sets = {{"1", " 1  (7 Bit deutsch)"},
                                                                 {"2", " 2  (8 Bit IBM 437)"},
                                                                 {"3", " 3  (8 Bit ISO 8859-1)"},
                                                                 {"7", "7"},
                                                                 {"", ""}};
  // Codes 1 to 3 are shown with a description. An unknown code such as 7 is shown bare, and a key
  // that exists but is empty shows nothing.
  for (const auto& [stored, shown] : sets) {
    Ini("8220", "9106", stored);
    EXPECT_EQ(Open().Anzeige9106, shown) << stored;
  }
  // A missing key is a different case from an empty one: with 9106 deleted the display falls back
  // to character set 2, whereas the empty value above showed an empty text. 0201 and 8312 likewise
  // get their zero defaults only when the key is absent.
  ASSERT_TRUE(IniDeleteKey(start.IniFileName, "8220", "9106"));
  ASSERT_TRUE(IniDeleteKey(start.IniFileName, "8220", "0201"));
  ASSERT_TRUE(IniDeleteKey(start.IniFileName, "8220", "8312"));
  // File age and text template are set in memory only, so the values expected below show that
  // opening reads these two from master and not from the file.
  master.settings.clear = 9;
  master.BdtPreTextTemplate = "vor {PNAME}";
  const SetupFormState s = Open();
  EXPECT_EQ(s.Anzeige9106, " 2  (8 Bit IBM 437)");
  EXPECT_EQ(s.Anzeige9211, "LDT1001.01");
  EXPECT_EQ(s.Edit0201, "00000000");
  EXPECT_EQ(s.Edit8312, "000");
  EXPECT_EQ(s.Edit0203, "x");
  EXPECT_EQ(s.EditDateiAlter, "9");
  EXPECT_EQ(s.AnzeigePfadDaten, prog);
  EXPECT_EQ(s.AnzeigePfadLDT, master.LdtExportDir);
  EXPECT_EQ(s.eingabevortext, "vor {PNAME}");
  EXPECT_EQ(s.lg1, "COBAS");
}

TEST_F(SetupDialogTest, TheClassListIsSortedWithoutRegardToCaseAndSelectsTheDeviceClass) {
  SetupFormState s = Open();
  ASSERT_EQ(s.lg1Items.size(), 49u);
  // The comparison lowers both names first, the same order a user expects in the list. By plain
  // byte values a lower-case name would sort behind the upper-case ones.
  EXPECT_TRUE(std::is_sorted(s.lg1Items.begin(), s.lg1Items.end(), [](const std::string& a, const std::string& b) {
    return AsciiLower(a) < AsciiLower(b);
  }));
  // "smart" among the S, not after every upper-case name.
  const auto pos = [&](const char* name) { return std::find(s.lg1Items.begin(), s.lg1Items.end(), name) - s.lg1Items.begin(); };
  EXPECT_LT(pos("smart"), pos("SUPERGL"));
  EXPECT_GT(pos("smart"), pos("OPTI-R"));
  EXPECT_EQ(s.lg1, "COBAS");

  master.settings.geraet_com1 = "COBAS-NEU";  // set by hand, not in the list
  // Opening selects only a class found in the list, so an unlisted one leaves the selection empty
  // even though it is still stored.
  EXPECT_EQ(Open().lg1, "");
}

TEST_F(SetupDialogTest, EnabledStatesFollowPort1AndTheNormalValueSwitches) {
  // Has to come first: it runs FormCreate, which would otherwise run inside Open(), after the
  // window flag below was set.
  Dialog();
  Logic().window.iscom1Enabled = false;
  EXPECT_FALSE(Open().portControlsEnabled);
  Logic().window.iscom1Enabled = true;
  EXPECT_TRUE(Open().portControlsEnabled);

  struct Case {
    bool norm1, normdiff1, abhaengigEnabled, panel;
  };
  // The dependent switch can be used only while norm1 is on, and the panel needs both. In the row
  // {false, true} normdiff1 is on, yet the panel stays hidden because norm1 is off.
  for (const Case& c : std::vector<Case>{{false, false, false, false},
                                         {false, true, false, false},
                                         {true, false, true, false},
                                         {true, true, true, true}}) {
    master.settings.norm1 = c.norm1;
    master.settings.normdiff1 = c.normdiff1;
    SetupFormState s = Open();
    EXPECT_EQ(s.isNormwerteAbhaengigEnabled, c.abhaengigEnabled);
    EXPECT_EQ(s.PanelKindVisible, c.panel);
  }
  SetupFormState s = Open();  // both on
  // The click handlers read the form's switches, so a test sets the field first and then calls the
  // handler, as a real click would. Switching off either one hides the panel; here the outer
  // switch goes first, then the inner one alone.
  s.isNormwerteSenden = false;
  Dialog().isNormwerteSendenClick(s);
  EXPECT_FALSE(s.isNormwerteAbhaengigEnabled);
  EXPECT_FALSE(s.PanelKindVisible);
  s.isNormwerteSenden = true;
  Dialog().isNormwerteSendenClick(s);
  s.isNormwerteAbhaengig = false;
  Dialog().isNormwerteAbhaengigClick(s);
  EXPECT_FALSE(s.PanelKindVisible);
}

TEST_F(SetupDialogTest, StandardSettingsPerClass) {
  // Expected state after the standard button for one device class. The NYCOCARD row ends in 14000
  // 50, the values the form was opened with, so that preset leaves the time-outs alone, while ABL
  // changes them to 30000 100. For an unknown class just ASTM turns into TEST; 4800,o,7,2 and the
  // switches stay.
  struct Case {
    std::string deviceClass;
    std::string line;
    bool para1, crc, treshold, ldt1, bdt1, is8411, norm1;
    std::string rfdatum;
  };
  // Opened with a line, time-outs and switches that no preset has.
  const std::vector<Case> cases = {
      {"ABL", "9600,n,8,1,x 10 STXETX 30000 100", false, false, false, true, false, true, false, ""},
      {"NYCOCARD", "9600,n,8,1,x 10 NYCOCARD 14000 50", false, false, false, true, false, true, false, ""},
      {"MICROS-AH", "9600,n,8,1,x 10 STXETX 30000 100", false, true, true, true, false, true, false, "y/d/m"},
      {"ABX-ESAT", "9600,n,8,1,x 10 ASTM2 30000 100", true, false, false, true, false, true, false, ""},
      {"ARK-510A", "9600,n,8,1,x 10 SOHEOT 30000 100", false, false, false, false, true, false, false, ""},
      {"CELL-DYN1800", "9600,n,8,1,x 10 SPEZIAL 30000 100", false, false, false, true, false, true, true, "m/d/y"},
      // Unknown and empty: only the protocol class changes.
      {"Unbekannt", "4800,o,7,2,x 10 TEST 14000 50", true, true, true, false, true, false, false, "d/m/y"},
      {"", "4800,o,7,2,x 10 TEST 14000 50", true, true, true, false, true, false, false, "d/m/y"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.deviceClass);
    // Everything is put back in each pass because the passes share one dialog, one file and one
    // master, and a preset writes Para1 straight into the settings.
    Ini("geraet", "timeout", "14");
    Ini("geraet", "xtimeout", "50");
    master.settings.mode_com1 = "4800,o,7,2,x 10 ASTM 14000 50";
    master.settings.Para1 = true;
    master.settings.CRC = master.settings.treshold = true;
    master.settings.LDT1 = false;
    master.settings.BDT1 = true;
    master.settings.k8411 = false;
    master.settings.norm1 = false;
    master.settings.normdiff1 = true;
    master.settings.rfdatum1 = "d/m/y";
    Dialog();
    // Cleared before the click, so finding it true afterwards proves that the button ticked Port1.
    Logic().window.iscomPresent[1] = false;
    SetupFormState s = Open();
    s.lg1 = c.deviceClass;
    Dialog().TasteStandardClick(s);
    EXPECT_EQ(s.Label1, c.line);
    // Words count from one: in "9600,n,8,1,x 10 STXETX 30000 100" the third is STXETX. The
    // protocol control must agree with the line built from it.
    EXPECT_EQ(s.boxgeraeteklasse1, GetWord(c.line, 3));
    EXPECT_TRUE(Logic().window.iscomPresent[1]);  // _iscom1
    // Para1 is checked in master.settings and not in the form: the button changes it at once,
    // without waiting for a save. The other switches change in the form only.
    EXPECT_EQ(master.settings.Para1, c.para1);
    EXPECT_EQ(s._isCRC, c.crc);
    EXPECT_EQ(s._istreshold, c.treshold);
    EXPECT_EQ(s.isLDT1, c.ldt1);
    EXPECT_EQ(s.isbdt1, c.bdt1);
    EXPECT_EQ(s._is8411, c.is8411);
    EXPECT_EQ(s.isNormwerteSenden, c.norm1);
    EXPECT_EQ(s.rfdatum, c.rfdatum);
    EXPECT_TRUE(s.RestartNeededFlag);
    // The normal-value handlers ran: the panel follows the preset switches.
    EXPECT_EQ(s.isNormwerteAbhaengigEnabled, s.isNormwerteSenden);
    EXPECT_EQ(s.PanelKindVisible, s.isNormwerteSenden && s.isNormwerteAbhaengig);
    // Never the class itself, the port number, the practice data or the BDT texts.
    EXPECT_EQ(s.lg1, c.deviceClass);
    EXPECT_EQ(s.PortCom, 1);
    EXPECT_EQ(s.Edit0203, "x");
  }
}

TEST_F(SetupDialogTest, SavingWritesTheKeysInTheSpellingOfTheSetup) {
  // Replaces the file filled by the constructor before anything has read it. Keys already present
  // and a few foreign ones such as item1 show below what the save does to existing content.
  test::WriteFile(start.IniFileName,
                  "[8220]\r\n0201=1\r\n0203=x\r\n0205=x\r\n0215=x\r\n0216=x\r\n8300=x\r\n8312=x\r\n"
                  "[mode]\r\ncom1=9600,n,8,1,x 10 ASTM 30000 100\r\n"
                  "[geraet]\r\ncom1=COBAS\r\nitem1=ABL\r\nitem2=COBAS\r\n"
                  "[settings]\r\nvortext=alt\r\n");
  SetupFormState s = Open();
  s.lg1 = "ABL";
  Dialog().TasteStandardClick(s);
  s.PortCom = 3;
  s.Edit0101 = "Y/9/1";
  s.EditDateiAlter = "14";
  s.isDE1 = true;
  s.alterkind = 12;
  s.eingabenachtext = "neu {ENTER}";
  // The restart notice comes from the port line, which the ABL preset turned from ASTM to STXETX,
  // and not from the new COM number.
  EXPECT_EQ(Save(s), (std::vector<std::string>{kAsk, kRestart}));
  const std::string ldt = prog + "export/ldt/";
  // Comparing the whole file fixes the layout too. Existing keys are changed in place, new keys go
  // to the end of their section, and missing sections follow at the end of the file. Keys the
  // dialog does not own, item1 and item2, survive, and an empty rfdatum1 is written as an empty
  // value.
  EXPECT_EQ(test::ReadFile(start.IniFileName),
            "[8220]\r\n0201=1\r\n0203=x\r\n0205=x\r\n0215=x\r\n0216=x\r\n8300=x\r\n8312=x\r\n"
            "9212=LDT1001.01\r\n9106=2\r\n0101=Y/9/1\r\n"
            "[mode]\r\ncom1=9600,n,8,1,x 10 STXETX 30000 100\r\n"
            "[geraet]\r\ncom1=ABL\r\nitem1=ABL\r\nitem2=COBAS\r\nCRC=0\r\nIgnoreAlert=0\r\ntreshold=0\r\n"
            "xtimeout=100\r\ntimeout=30\r\nrfdatum1=\r\n"
            "[settings]\r\nvortext=alt\r\nport1=3\r\nBDT1=0\r\nForm1=0\r\nDE1=1\r\nF1=0\r\nPara1=0\r\nLDT1=1\r\n"
            "norm1=0\r\nnormdiff1=0\r\nkindbis=12\r\nautonr=1\r\nbeides=1\r\nnachtext=neu {ENTER}\r\n"
            "[dir]\r\nldt=" + ldt + "\r\n"
            "[stuff]\r\nclear=14\r\n"
            "[8204]\r\n8490=1\r\n8480=1\r\n8411=1\r\n8490a=0\r\n");
}

TEST_F(SetupDialogTest, SavingSetsMemoryLabelsAndFlags) {
  sup.SupervisionHalted = true;
  SetupFormState s = Open();
  s.PortCom = 2;
  s.lg1 = "ABX-ASTM";
  s.boxgeraeteklasse1 = "ASTM2";
  // Carries the protocol picked in the control into the port line, where ASTM becomes ASTM2. The
  // save is checked for that line below.
  Dialog().TasteSetClick(s);
  s.rfdatum = "y/m/d";
  s._is8490a = true;
  s._isIgnoreAlert = false;
  s.isNormwerteSenden = true;
  s.isautonummer = true;
  s.EditDateiAlter = "5";
  s.eingabevortext = "Befund {BDATUM}";
  clock.SetTick(777);
  Save(s);

  const TMasterSettings& m = master.settings;
  EXPECT_EQ(m.port1, 2);
  EXPECT_EQ(m.geraet_com1, "ABX-ASTM");
  EXPECT_EQ(m.mode_com1, "9600,e,7,2,x 10 ASTM2 30000 100");
  EXPECT_EQ(m.rfdatum1, "y/m/d");
  EXPECT_TRUE(m.k8490a);
  EXPECT_FALSE(m.ignorealert);
  EXPECT_TRUE(m.norm1);
  EXPECT_TRUE(m.autonr);
  EXPECT_EQ(m.clear, 5);
  EXPECT_EQ(master.BdtPreTextTemplate, "Befund {BDATUM}");
  EXPECT_TRUE(master.PortChangedFlag);
  // Saving also lifts a halt of the supervision and restarts its activity time, so the time before
  // the save does not count. The two bounds below accept a clock that moves on while saving.
  EXPECT_FALSE(sup.SupervisionHalted);
  EXPECT_GE(sup.LastSatelliteActivity, 777u);  // counted from the save
  EXPECT_LE(sup.LastSatelliteActivity, clock.TickCount());
  const MainWindowState& w = Logic().window;
  // The main window's labels are refreshed by the save itself; no reopening or restart is
  // involved.
  EXPECT_EQ(w.LabelCom, "com2");
  EXPECT_EQ(w.Label1, "ABX-ASTM");
  EXPECT_EQ(w.labelp1, "ASTM2");
  EXPECT_EQ(w.rd1, "y/m/d");
  // The file holds what memory holds; the next start reads the same.
  const TMasterSettings again = ReadMasterSettings(start.IniFileName, prog);
  EXPECT_EQ(again.port1, 2);
  EXPECT_EQ(again.geraet_com1, "ABX-ASTM");
  EXPECT_EQ(again.mode_com1, m.mode_com1);
  EXPECT_TRUE(again.autonr);
  EXPECT_FALSE(again.ignorealert);
}

TEST_F(SetupDialogTest, NoSavesNothingYetTicksPort1AndKeepsThePresetPara1) {
  SetupFormState s = Open();
  // Taken after Open(), so that whatever creation and opening may write is already in the
  // snapshot.
  const std::string before = test::ReadFile(start.IniFileName);
  const TMasterSettings settingsBefore = master.settings;
  s.lg1 = "ABX-ESAT";
  Dialog().TasteStandardClick(s);
  Logic().window.iscomPresent[1] = false;
  s.PortCom = 4;
  // "Nein" and Escape count the same. Both refuse the save, leaving file, port and line as they
  // were, but Port1 is still ticked and the preset's Para1 stays on, as the button had already put
  // it into the settings.
  for (int answer : {ChoiceRight, ChoiceEscape}) {
    ui.choiceAnswers = {answer};
    EXPECT_FALSE(Dialog().FormCloseQuery(s));
    EXPECT_EQ(test::ReadFile(start.IniFileName), before);
    EXPECT_TRUE(Logic().window.iscomPresent[1]);
    EXPECT_TRUE(master.settings.Para1);
    EXPECT_EQ(master.settings.port1, settingsBefore.port1);
    EXPECT_EQ(master.settings.mode_com1, settingsBefore.mode_com1);
    EXPECT_FALSE(master.PortChangedFlag);
  }
  EXPECT_EQ(ui.shown.back().text, kAsk);
  EXPECT_EQ(ui.shown.back().left, "Ja");
  EXPECT_EQ(ui.shown.back().right, "Nein");
  EXPECT_EQ(ui.shown.back().preselected, ChoiceLeft);
}

TEST_F(SetupDialogTest, EachValidationFailureShowsItsMessageAndKeepsTheOldValue) {
  const std::string blocked = prog + "blocked";
  // A plain file sits where a parent folder is needed, so creating "blocked/ldt" must fail.
  test::WriteFile(blocked, "a file where the folder must go");
  // change edits the opened form, message is the complaint expected after the save question, and
  // check looks at what was kept or written. A rejected value affects its own key only; the rest
  // of the save goes on.
  struct Case {
    std::string name;
    std::function<void(SetupFormState&)> change;
    std::string message;  // empty: valid
    std::function<void()> check;
  };
  const std::string oldLdt = prog + "export/ldt/";
  const std::vector<Case> cases = {
      {"folder that cannot be made", [&](SetupFormState& s) { s.AnzeigePfadLDT = blocked + "/ldt"; },
       "Kann Verzeichnis \"" + blocked + "/ldt/\" nicht erstellen !(?)\r\nAltes Verzeichnis \"" + oldLdt +
           "\" wird beibehalten.",
       [&] {
         EXPECT_EQ(master.LdtExportDir, oldLdt);
         EXPECT_EQ(IniValue("dir", "ldt"), "<missing>");
       }},
      {"empty folder", [](SetupFormState& s) { s.AnzeigePfadLDT = ""; },
       "Kann Verzeichnis \"\" nicht erstellen !(?)\r\nAltes Verzeichnis \"" + oldLdt + "\" wird beibehalten.",
       [&] { EXPECT_EQ(master.LdtExportDir, oldLdt); }},
      {"new folder", [&](SetupFormState& s) { s.AnzeigePfadLDT = prog + "neu/ldt"; }, "",
       [&] {
         // The folder is created and its path stored with a closing slash, although it was typed
         // without one.
         EXPECT_EQ(master.LdtExportDir, prog + "neu/ldt/");
         EXPECT_EQ(IniValue("dir", "ldt"), prog + "neu/ldt/");
         EXPECT_TRUE(FolderExists(prog + "neu/ldt"));
       }},
      // Backslashes as a Windows user types them: one path for every routine after.
      {"folder with backslashes", [&](SetupFormState& s) { s.AnzeigePfadLDT = prog + "win\\ldt\\"; }, "",
       [&] {
         EXPECT_EQ(master.LdtExportDir, prog + "win/ldt/");
         EXPECT_EQ(IniValue("dir", "ldt"), prog + "win/ldt/");
         EXPECT_TRUE(FolderExists(prog + "win/ldt"));
       }},
      {"age abc", [](SetupFormState& s) { s.EditDateiAlter = "abc"; },
       Latin1("Wert für Dateialter ist ungültig !\r\nDer Wert von 21 wird beibehalten."),
       [&] {
         // The key is deleted before each pass, so finding it missing shows that a rejected age is
         // not written at all, not even as the old 21.
         EXPECT_EQ(master.settings.clear, 21);
         EXPECT_EQ(IniValue("stuff", "clear"), "<missing>");
       }},
      {"negative age", [](SetupFormState& s) { s.EditDateiAlter = "-1"; },
       Latin1("Wert für Dateialter ist ungültig !\r\nDer Wert von 21 wird beibehalten."),
       [&] { EXPECT_EQ(master.settings.clear, 21); }},
      {"age 0", [](SetupFormState& s) { s.EditDateiAlter = "0"; }, "",
       [&] { EXPECT_EQ(IniValue("stuff", "clear"), "0"); }},
      {"timeout 14", [](SetupFormState& s) { s.EditTimeoutTotal1 = "14"; }, "",
       [&] { EXPECT_EQ(IniValue("geraet", "timeout"), "14"); }},
      {"timeout 12", [](SetupFormState& s) { s.EditTimeoutTotal1 = "12"; },
       Latin1("Wert für Timeout TOTAL ist ungültig !\r\nDer Wert von 30 wird beibehalten."),
       [&] { EXPECT_EQ(IniValue("geraet", "timeout"), "30"); }},
      {"timeout 1001", [](SetupFormState& s) { s.EditTimeoutTotal1 = "1001"; },
       Latin1("Wert für Timeout TOTAL ist ungültig !\r\nDer Wert von 30 wird beibehalten."),
       [&] { EXPECT_EQ(IniValue("geraet", "timeout"), "30"); }},
      {"timeout abc", [](SetupFormState& s) { s.EditTimeoutTotal1 = "abc"; },
       Latin1("Wert für Timeout TOTAL ist ungültig !\r\nDer Wert von 30 wird beibehalten."),
       [&] { EXPECT_EQ(IniValue("geraet", "timeout"), "30"); }},
      // The line the satellite gets keeps the old total time-out as well.
      {"timeout 5 after set",
       [&](SetupFormState& s) {
         // 5 is below the lowest accepted value of 13, yet set still builds 5000 into the shown
         // line. The save then puts back 30, giving 30000 again. That equals the stored line,
         // which is why no restart notice is expected in this case.
         s.EditTimeoutTotal1 = "5";
         Dialog().TasteSetClick(s);
         EXPECT_EQ(s.Label1, "9600,e,7,2,x 10 ASTM 5000 100");
       },
       Latin1("Wert für Timeout TOTAL ist ungültig !\r\nDer Wert von 30 wird beibehalten."),
       [&] {
         EXPECT_EQ(IniValue("mode", "com1"), "9600,e,7,2,x 10 ASTM 30000 100");
         EXPECT_EQ(master.settings.mode_com1, "9600,e,7,2,x 10 ASTM 30000 100");
         EXPECT_TRUE(ValidatePortLine(master.settings.mode_com1));
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Undoes what the previous case saved. Without it a folder or age accepted earlier would be
    // taken for this case's result, and the messages would quote a different old value.
    IniDeleteKey(start.IniFileName, "dir", "ldt");
    IniDeleteKey(start.IniFileName, "stuff", "clear");
    Ini("geraet", "timeout", "30");
    Ini("mode", "com1", "9600,e,7,2,x 10 ASTM 30000 100");
    master.settings.mode_com1 = "9600,e,7,2,x 10 ASTM 30000 100";
    master.settings.clear = 21;
    master.LdtExportDir = oldLdt;
    SetupFormState s = Open();
    c.change(s);
    ui.beeps = 0;
    const std::vector<std::string> texts = Save(s);
    std::vector<std::string> expected = {kAsk};
    if (!c.message.empty()) expected.push_back(c.message);
    EXPECT_EQ(texts, expected);
    // One beep belongs to the save question and a second to the complaint, if there is one.
    EXPECT_EQ(ui.beeps, c.message.empty() ? 1 : 2);
    c.check();
    // The other keys are saved all the same.
    EXPECT_EQ(IniValue("8220", "9212"), "LDT1001.01");
  }
}

TEST_F(SetupDialogTest, TheRestartNoticeComesOnlyWhenTheLineChanged) {
  SetupFormState s = Open();
  Dialog().TasteSetClick(s);
  EXPECT_EQ(Save(s), std::vector<std::string>{kAsk});

  // A COM change alone needs no restart notice.
  s = Open();
  // The form was opened anew after the first save, so the COM number is the only difference from
  // the stored values.
  s.PortCom = 5;
  EXPECT_EQ(Save(s), std::vector<std::string>{kAsk});
  EXPECT_TRUE(master.PortChangedFlag);

  // "set" pressed twice still leaves a changed line behind.
  s = Open();
  s.boxgeraeteklasse1 = "ASTM2";
  // The first press puts ASTM2 into the label; the second builds the same line again, compares it
  // with that label and clears the flag. The notice must appear nevertheless, so the flag alone
  // cannot decide it: what counts is the line being saved against the one stored before.
  Dialog().TasteSetClick(s);
  Dialog().TasteSetClick(s);
  EXPECT_FALSE(s.RestartNeededFlag);
  const std::vector<std::string> texts = Save(s);
  EXPECT_EQ(texts, (std::vector<std::string>{kAsk, kRestart}));
  EXPECT_EQ(ui.shown.back().left, "");
  EXPECT_EQ(ui.shown.back().right, "OK");
}

TEST_F(SetupDialogTest, AComChangeEndsTheProgramThroughTheMainWindow) {
  Dialog();
  ASSERT_TRUE(Logic().FormActivate());
  Logic().tasteverriegelnClick();
  // Takes the place of the real dialog window. Inside Setup1Click it opens the form, picks COM 2
  // and saves, queueing its own "Ja" because the outer answer is meant for the main window's
  // question.
  Logic().hooks.ShowSetupDialog = [&] {
    SetupFormState s = Open();
    s.PortCom = 2;
    ui.choiceAnswers = {ChoiceLeft};
    Dialog().FormCloseQuery(s);
    return true;
  };
  ui.choiceAnswers = {ChoiceRight};  // "weiter"
  Logic().Setup1Click();
  // The main window asks to close exactly once after the hook returns, as the save has marked the
  // port as changed.
  EXPECT_EQ(closes, 1);
  EXPECT_TRUE(sup.iscom1);  // "Port1" ticked after the dialog
  EXPECT_EQ(IniValue("settings", "port1"), "2");
  EXPECT_TRUE(ui.WasShown(Latin1("Sie haben die Port-Zuweisung geändert. Die Anwendung wird jetzt beendet und muß "
                                 "neu gestartet werden.")));
}

TEST_F(SetupDialogTest, AClassOutsideTheListKeepsTheStoredClass) {
  master.settings.geraet_com1 = "COBAS-NEU";
  created = true;
  SetupFormState s = Open();
  ASSERT_EQ(s.lg1, "");
  // An empty selection means "keep the class", not "store an empty one". The file held COBAS from
  // the constructor, so finding COBAS-NEU there shows that the class kept is the one in memory,
  // and that it is written.
  Save(s);
  EXPECT_EQ(master.settings.geraet_com1, "COBAS-NEU");
  EXPECT_EQ(IniValue("geraet", "com1"), "COBAS-NEU");
  EXPECT_EQ(Logic().window.Label1, "COBAS-NEU");
}

TEST_F(SetupDialogTest, AFailedWriteIsReportedWithTheFileName) {
  SetupFormState s = Open();
  // A folder where the settings file must go: nothing can be written.
  std::filesystem::remove(start.IniFileName);
  // Done after Open(), so the form was still filled from the proper file and only the save meets
  // the folder.
  std::filesystem::create_directory(start.IniFileName);
  s.isDE1 = true;
  const std::vector<std::string> texts = Save(s);
  // Many keys fail to be written, but there is a single report after the save question. The port
  // line is unchanged, so no restart notice is added.
  ASSERT_EQ(texts.size(), 2u);
  EXPECT_EQ(texts[1], Latin1("Die Setup-Werte konnten nicht in \"") + start.IniFileName +
                          Latin1("\" gespeichert werden !\r\nSie gelten nur bis zum Ende dieses Programmlaufs."));
  EXPECT_TRUE(master.settings.de1);  // in memory for this run
}

}  // namespace
}  // namespace korvalis
