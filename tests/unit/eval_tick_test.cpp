// The evaluation tick on a real data folder with the scripted UI. The stages
// that other parts of the evaluation build are stood in for here; the tick's
// own steps (listing, conversion frame, archives, rejections, stops, the end
// of the tick) are the real ones.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "evaluation/archives.h"
#include "evaluation/conversion_frame.h"
#include "evaluation/devices/device_conversion.h"
#include "evaluation/evaluation_tick.h"
#include "evaluation/master_state.h"
#include "model/monthly_log.h"
#include "platform/files.h"
#include "tests/support/test_support.h"
#include "toolkit/latin1.h"

namespace korvalis {
namespace {

// Each test lays packet pairs (.rdN with the data, .txN as the reference) into a temporary folder,
// runs Tick() and checks what is left: the files in each folder, the dialogs, the event list Memo1
// and the status label. The fixture fills EvaluationStages with lambdas that count their calls or
// record what they were given, and a test replaces one stage to force a branch. MasterState lives
// through all ticks of a test, so a second Tick() meets what the first one left. A stop clears
// machweiter, and a test that goes on after one must set it again first.
const std::string kEndDialog = "Fehler bei X0100001 !\r\nPort1: TESTDEV\r\nDatenpaket ung\xFCltig !\r\nSenden wiederholen !";

// The scripted ui, the clock, the message pump and the temporary folder come from PlatformFixture;
// this class adds the state, the stages and their counters.
class EvalTick : public test::PlatformFixture {
 protected:
  EvalTick() {
    // The expected names and texts hang on this time: RB202403.buf, ZQ202403.log and the stamp
    // 12.03.2024 10:31:05 in the event list. Change it and those expectations change too.
    clock.Set(DateTime{2024, 3, 12, 10, 31, 5, 0});
    SetDataFolders(state, temp.path());
    for (const char* dir : {"data", "ablage", "error", "notest", "ldt"}) temp.Sub(dir);
    state.LdtExportDir = state.DataDir + "ldt/";
    // The monthly log is reached through a global accessor, so it has to be pointed at this test's
    // folder before a tick writes to it.
    GetMonthlyLog().SetLogFileName(state.DataDir + "korvalis.log");
    // Port 1 needs a device class and an output option, or the tick stops before it evaluates;
    // these two lines are the smallest setup that gets a packet through.
    state.settings.geraet_com1 = "TESTDEV";
    state.settings.LDT1 = true;
    // Records each switch of the timer. A tick that runs to its end gives {false, true}: off while
    // it works, on again afterwards.
    state.hooks.SetEvaluationTimer = [this](bool on) { timerCalls.push_back(on); };
    state.hooks.ForceForeground = [this] {
      ++foreground;
      return true;
    };

    // Runs the real conversion and counts it, which lets a test prove that a packet was refused
    // before this stage or that just one packet was taken.
    stages.convert = [this](MasterState& s) {
      ++conversions;
      return RunConversion(s);
    };
    // Passes on just the lines with a '|'. For Packet() these are six records, H to L, the same
    // ones the archive shows under normiert______.
    stages.validate = [this](MasterState& s) {
      // Taken on entry, before this stage adds anything, so the two lists show one value per
      // packet that reached the validation.
      validatedQc.push_back(s.packet.QcFlag);
      validatedPatient.push_back(s.packet.PatientId);
      for (const std::string& line : s.PacketLines) {
        if (line.find('|') != std::string::npos) s.ergebnisse.push_back(line);
      }
      return StageResult::Continue;
    };
    stages.rejectAfterValidation = [](MasterState&) { return StageResult::Continue; };
    stages.patients = [](MasterState&) { return StageResult::Continue; };
    // The tick judges by the number put into passed: 0 leads to the question in
    // FilterThatLeavesNoResult, the preset 1 lets the packet through.
    stages.filter = [this](MasterState&, int& passed) {
      passed = filterPasses;
      return StageResult::Continue;
    };
    // Counts the attempt before it looks at ldtWorks, so ldtWrites also rises for a write that
    // fails.
    stages.exportLdt = [this](MasterState& s) {
      ++ldtWrites;
      if (!ldtWorks) return false;
      std::string bytes;
      for (const std::string& line : s.ergebnisse) bytes += line + "\r\n";
      test::LeaveUnchecked(s.LdtExportDir + "X0100001.LDT");  // the packet's lines, no real LDT file
      return WriteFileBytes(s.LdtExportDir + "X0100001.LDT", bytes);
    };
    stages.writeBdtRecords = [this](MasterState&) {
      ++bdtWrites;
      return true;
    };
    stages.writeSendOnlyBdtFile = [](MasterState&) { return true; };
  }

  // The digit in ext is the packet number: ext "2" gives name.rd2 and name.tx2. The reference
  // holds other bytes than the packet, so the raw archive shows which of the two files was copied
  // into it.
  void WritePair(const std::string& name = "X0100001", const std::string& rd = Packet(),
                 const std::string& ext = "1") {
    test::WriteFile(state.DataDir + name + ".rd" + ext, rd);
    test::WriteFile(state.DataDir + name + ".tx" + ext, "\x05raw bytes\x04");
  }
  // A framed packet with a date line in front. Its two R records are what makes TestCount 2, so
  // adding a record here changes that expectation and the archive texts.
  static std::string Packet() {
    return "12.03.2024 10:31:05\r\n<STX>\r\nH|\\^&|||A^B|||||||||20240312103000\r\nP|1\r\nO|1||7\r\n"
           "R|1|^^^GLU|95\r\nR|2|^^^HB|13\r\nL|1|N\r\n<ETX>\r\n";
  }
  bool Exists(const std::string& name) const { return FileExists(state.DataDir + name); }
  // Calls the timer handler directly and returns when the tick is over; nothing runs in the
  // background between two calls.
  void Tick() { TimerAuswertungTimer(state, stages); }
  // Leaves the lamp out on purpose of the caller: it is ButtonFace after a missing packet file but
  // Lime after a failed writer, so those tests check it themselves.
  void ExpectStopped() {
    EXPECT_FALSE(state.machweiter);
    EXPECT_FALSE(state.TimerAuswertungOn);
    EXPECT_EQ(state.LabelVerarbeitung.text, "Verarbeitung unterbrochen");
    EXPECT_EQ(state.LabelVerarbeitung.font, UiColor::Yellow);
    EXPECT_EQ(state.LabelVerarbeitung.background, UiColor::Red);
  }
  // Includes the lamp, since a tick that ends normally has to have it back at ButtonFace.
  void ExpectRunning() {
    EXPECT_TRUE(state.machweiter);
    EXPECT_TRUE(state.TimerAuswertungOn);
    EXPECT_EQ(state.LabelVerarbeitung.text, "Verarbeitung aktiv");
    EXPECT_EQ(state.LabelVerarbeitung.background, UiColor::Lime);
    EXPECT_EQ(state.lampeauswertung, UiColor::ButtonFace);
  }

  MasterState state;
  EvaluationStages stages;
  std::vector<bool> timerCalls;
  std::vector<bool> validatedQc;
  std::vector<std::string> validatedPatient;
  int foreground = 0;
  int conversions = 0;
  int ldtWrites = 0;
  int bdtWrites = 0;
  int filterPasses = 1;
  // Set to false, it makes the LDT stage report failure without writing a file.
  bool ldtWorks = true;
};

TEST_F(EvalTick, EmptyFolderOnlyTrimsTheEventList) {
  for (int i = 0; i < 60; ++i) state.Memo1.push_back("line " + std::to_string(i));
  // Neither a packet nor a .txt file, so the tick has to leave it alone; old.txt in the next test
  // is deleted.
  test::WriteFile(state.DataDir + "notes.dat", "x");
  Tick();
  ASSERT_EQ(state.Memo1.size(), 10u);
  EXPECT_EQ(state.Memo1.front(), "line 50");
  EXPECT_TRUE(Exists("notes.dat"));
  EXPECT_TRUE(ui.shown.empty());
  // Even a tick that finds no packet switches the timer off and on again.
  EXPECT_EQ(timerCalls, (std::vector<bool>{false, true}));
  ExpectRunning();
  EXPECT_EQ(state.Label11.text, "Sammeldatei inaktiv");

  // Label11 follows this setting at the next tick, without a packet being needed.
  state.settings.LDT_SD = true;
  Tick();
  EXPECT_EQ(state.Memo1.size(), 10u);  // 50 lines or fewer stay
  EXPECT_EQ(state.Label11.text, "Sammeldatei LDT erzeugen");
  EXPECT_EQ(state.Label11.background, UiColor::Lime);
}

// The complete good path: one pair goes through all stages, is archived twice (raw and as text),
// written out and then deleted.
TEST_F(EvalTick, EvaluatesAPairIntoItsOutputAndArchives) {
  WritePair();
  test::WriteFile(state.DataDir + "old.txt", "x");
  Tick();
  EXPECT_FALSE(Exists("old.txt"));
  EXPECT_FALSE(Exists("X0100001.rd1"));
  EXPECT_FALSE(Exists("X0100001.tx1"));
  EXPECT_EQ(ldtWrites, 1);
  EXPECT_TRUE(state.LdtDoneFlag);
  EXPECT_EQ(state.packet.TestCount, 2);
  EXPECT_EQ(state.PacketNumber, 1);
  // Derived from the packet's own content or port setup by the tick, not set by the fixture.
  EXPECT_EQ(state.PortProtocolClass, "STXETX");
  EXPECT_TRUE(ui.shown.empty());
  ExpectRunning();

  // An entry is the reference's file name followed directly by its bytes, with no separator or
  // line end. The file name carries year and month.
  EXPECT_EQ(test::ReadFile(state.RawDir + "RB202403.buf"), "X0100001.tx1\x05raw bytes\x04");
  // The first section holds the packet as received, with date line and frame; the second holds
  // what the validation put into ergebnisse.
  EXPECT_EQ(test::ReadFile(state.ArchiveDir + "X0100001.dat"),
            "satellit______\r\n12.03.2024 10:31:05\r\n<STX>\r\nH|\\^&|||A^B|||||||||20240312103000\r\nP|1\r\n"
            "O|1||7\r\nR|1|^^^GLU|95\r\nR|2|^^^HB|13\r\nL|1|N\r\n<ETX>\r\n"
            "\r\nnormiert______\r\nH|\\^&|||A^B|||||||||20240312103000\r\nP|1\r\nO|1||7\r\nR|1|^^^GLU|95\r\n"
            "R|2|^^^HB|13\r\nL|1|N\r\n");

  // The next packet of the month goes into the same raw archive.
  WritePair("X0100002");
  Tick();
  EXPECT_EQ(test::ReadFile(state.RawDir + "RB202403.buf"),
            "X0100001.tx1\x05raw bytes\x04X0100002.tx1\x05raw bytes\x04");
}

// The tick starts from the reference and derives the partner's name from it: X0100001.tx1 asks for
// X0100001.rd1. A reference alone is moved to error/ and the evaluation stops, so the user has to
// act.
TEST_F(EvalTick, ReferenceWithoutPacketFileIsReportedAndStops) {
  test::WriteFile(state.DataDir + "X0100001.tx1", "raw");
  Tick();
  EXPECT_EQ(ui.beeps, 1);
  EXPECT_TRUE(FileExists(state.ErrorDir + "X0100001.tx1"));
  EXPECT_FALSE(Exists("X0100001.tx1"));
  EXPECT_EQ(ui.Texts(), std::vector<std::string>{"Fehler: Referenz vorhanden, \r\nDaten X0100001.rd1 fehlen !"});
  EXPECT_EQ(ui.shown.back().right, "Abbruch");
  EXPECT_EQ(foreground, 1);
  ASSERT_EQ(state.Memo1.size(), 1u);
  EXPECT_EQ(state.Memo1[0], "->ERROR X0100001.rd1 TXi vorhanden, RDi fehlt ! 12.03.2024 10:31:05");
  ExpectStopped();
  EXPECT_EQ(state.lampeauswertung, UiColor::ButtonFace);
}

// The listing finds packets without regard to case; the pairing must too, or
// an upper-case pair would be taken for a reference file without its data.
TEST_F(EvalTick, AnUpperCasePairIsEvaluatedAndDeleted) {
  test::WriteFile(state.DataDir + "X0100001.RD1", Packet());
  test::WriteFile(state.DataDir + "X0100001.TX1", "raw");
  Tick();
  EXPECT_EQ(ldtWrites, 1);
  EXPECT_TRUE(ui.shown.empty());
  // The pattern leaves the extension open, so a file left under either spelling would be found.
  EXPECT_TRUE(ListFiles(state.DataDir, "X01*").empty());
  EXPECT_TRUE(ListFiles(state.ErrorDir, "*").empty());
  ExpectRunning();
}

// A routed class whose conversion this build does not have keeps its packet
// and says which class it is, rather than filing it as "no test".
TEST_F(EvalTick, ARoutedClassWithoutItsConversionStopsWithThePairInPlace) {
  state.settings.geraet_com1 = "COBAS";
  // The registration is kept to be put back at the end; it is not part of the fixture, so later
  // tests in the same process would otherwise miss the class.
  const auto cobas = FindDeviceConversion("COBAS");
  UnregisterDeviceConversion("COBAS");
  WritePair();
  Tick();
  EXPECT_TRUE(Exists("X0100001.rd1"));
  EXPECT_TRUE(Exists("X0100001.tx1"));
  EXPECT_EQ(ui.Texts(), std::vector<std::string>{"F\xFCr die Ger\xE4teklasse COBAS ist keine Umwandlung "
                                                 "vorhanden !\r\nDie Daten bleiben im Datenordner."});
  EXPECT_EQ(ldtWrites, 0);
  ExpectStopped();
  // EXPECT failures do not leave the test, so this line is still reached. An ASSERT placed above
  // it could skip it and leave COBAS unregistered.
  if (cobas) RegisterDeviceConversion("COBAS", cobas);
}

// An empty packet is a fault of that one packet: it is rejected before the conversion, the user
// gets a dialog with a single button, and the evaluation keeps running.
TEST_F(EvalTick, EmptyPacketIsRejectedWithTheEndDialog) {
  WritePair("X0100001", "");
  Tick();
  EXPECT_TRUE(FileExists(state.ErrorDir + "X0100001.rd1"));
  EXPECT_TRUE(FileExists(state.ErrorDir + "X0100001.tx1"));
  EXPECT_EQ(conversions, 0);
  EXPECT_FALSE(FileExists(state.ArchiveDir + "X0100001.dat"));  // rejected before the validation
  ASSERT_EQ(ui.Texts(), std::vector<std::string>{kEndDialog});
  EXPECT_EQ(ui.shown.back().left, "");
  EXPECT_EQ(ui.shown.back().right, "weiter");
  EXPECT_EQ(foreground, 1);
  EXPECT_NE(state.Memo1.back().find("Datei ist leer !"), std::string::npos);
  ExpectRunning();
}

// The word "nil" stands for no class chosen. This is a fault of the settings and not of the
// packet, so the pair is kept and the evaluation stops.
TEST_F(EvalTick, DeviceClassNilStopsWithThePairInPlace) {
  state.settings.geraet_com1 = "nil";
  WritePair();
  Tick();
  EXPECT_EQ(ui.beeps, 1);
  EXPECT_EQ(ui.Texts(), std::vector<std::string>{Latin1("Für Port1 wurde keine Geräteklasse festgelegt !")});
  EXPECT_EQ(state.Memo1.back(), "Verarbeitung unterbrochen !");
  EXPECT_TRUE(Exists("X0100001.rd1"));
  EXPECT_TRUE(Exists("X0100001.tx1"));
  ExpectStopped();

  // "NIL" is a class name like any other (exact comparison).
  state.settings.geraet_com1 = "NIL";
  // The stop cleared this flag; the pair left by the first tick is then taken by the second.
  state.machweiter = true;
  Tick();
  EXPECT_FALSE(Exists("X0100001.rd1"));
}

// Walks through the output options. Send-only mode needs LDT or BDT; without it, LDT is enough,
// while BDT alone passes just when a request is pending. So {false, false, true, false} stops and
// {false, false, true, true} goes on.
TEST_F(EvalTick, OutputCheck) {
  const std::string noOutput = Latin1("Für Port1 wurden keine Ausgabeoptionen festgelegt !");
  const std::string noFile = Latin1(
      "Für Port1 wurden keine Ausgabeoptionen festgelegt oder BDT-Ausgabe wurde ohne BDT-Datei(en) gestartet !");
  struct Case {
    bool sendOnly, ldt, bdt, request;
    std::string stop;  // empty: the packet goes on
  };
  const std::vector<Case> cases = {
      {true, false, false, false, noOutput},  {true, false, true, false, ""},   {true, true, false, false, ""},
      {false, false, false, false, noFile},   {false, false, true, false, noFile},
      {false, false, true, true, ""},         {false, true, false, false, ""},
  };
  for (const Case& c : cases) {
    // All cases share one state and one ui, so the dialogs and the stop of the case before must be
    // cleared.
    ui.shown.clear();
    state.machweiter = true;
    state.settings.bdtnursenden = c.sendOnly;
    state.settings.LDT1 = c.ldt;
    state.settings.BDT1 = c.bdt;
    state.BdtRequestMode = c.request;
    WritePair();
    Tick();
    // A case that goes on is judged by the absence of both notices; its output is the concern of
    // other tests.
    if (c.stop.empty()) {
      EXPECT_FALSE(ui.WasShown(noOutput) || ui.WasShown(noFile)) << c.sendOnly << c.ldt << c.bdt << c.request;
    } else {
      EXPECT_EQ(ui.Texts(), std::vector<std::string>{c.stop}) << c.sendOnly << c.ldt << c.bdt << c.request;
      EXPECT_TRUE(Exists("X0100001.rd1"));
      ExpectStopped();
    }
    // A stopping case leaves its pair behind, and the next case is to start with its own.
    DeleteFile(state.DataDir + "X0100001.rd1");
    DeleteFile(state.DataDir + "X0100001.tx1");
  }
}

TEST_F(EvalTick, RejectionIntoNoTestShowsNoEndDialog) {
  // A QC packet with QCnachNotest.
  stages.convert = [](MasterState& s) {
    s.packet.QcFlag = true;
    return true;
  };
  // Together with QcFlag this sends the pair to notest/ instead of on to the validation.
  state.settings.QCnachNotest = true;
  WritePair();
  Tick();
  EXPECT_TRUE(FileExists(state.NoTestDir + "X0100001.rd1"));
  EXPECT_TRUE(FileExists(state.NoTestDir + "X0100001.tx1"));
  EXPECT_TRUE(ui.shown.empty());
  // A rejection into notest/ leaves no trace in the event list; the reason is found in the monthly
  // log alone.
  EXPECT_TRUE(state.Memo1.empty());
  EXPECT_NE(test::ReadFile(state.DataDir + "ZQ202403.log").find("kein Test (Datei ist keine Messung !)"),
            std::string::npos);
  ExpectRunning();

  // A rejection into error/ always shows it; a silent move never does.
  stages.convert = [](MasterState& s) {
    // The stage moves the pair itself and returns false, after which the tick must add no dialog
    // of its own.
    MoveToErrorDir(s, s.PacketPath, s.ReferencePath);
    return false;
  };
  WritePair();
  Tick();
  EXPECT_TRUE(FileExists(state.ErrorDir + "X0100001.rd1"));
  EXPECT_TRUE(ui.shown.empty());
}

TEST_F(EvalTick, UnhandledFailureRejectsAsInvalidFormat) {
  // The return type is spelled out because a body that only throws would be deduced as void, which
  // does not fit a stage returning bool.
  stages.convert = [](MasterState&) -> bool { throw std::runtime_error("unexpected"); };
  WritePair();
  Tick();
  // The exception must be caught inside the tick and turned into a rejection; if it got out,
  // Tick() would throw and the pair would stay.
  EXPECT_TRUE(FileExists(state.ErrorDir + "X0100001.rd1"));
  EXPECT_NE(state.Memo1.back().find("Datei hat ung\xFCltiges Format !"), std::string::npos);
  EXPECT_EQ(ui.Texts(), std::vector<std::string>{kEndDialog});
}

TEST_F(EvalTick, WhileTheSetupIsOpenATickDoesNothing) {
  WritePair();
  test::WriteFile(state.DataDir + "old.txt", "x");
  state.SetupOpenFlag = true;
  // Set by hand so the test can see that the tick leaves the flag and the timer untouched.
  state.TimerAuswertungOn = true;
  for (int i = 0; i < 55; ++i) state.Memo1.push_back("x");
  Tick();
  EXPECT_TRUE(Exists("X0100001.rd1"));
  EXPECT_TRUE(Exists("old.txt"));
  EXPECT_FALSE(FileExists(state.RawDir + "RB202403.buf"));
  EXPECT_TRUE(timerCalls.empty());
  EXPECT_TRUE(state.TimerAuswertungOn);
  EXPECT_EQ(state.Memo1.size(), 10u);  // the event list is cut first
}

// The tick handles one packet per call, and a call made while it is running must return without
// work. Otherwise the nested call would convert X0100002 in the middle of X0100001.
TEST_F(EvalTick, NoNestedTickWhileTheTickPumpsMessages) {
  WritePair("X0100001");
  WritePair("X0100002");
  int nested = 0;
  pump.onPump = [&](int) {
    // The user ticks "Verarbeitung aktiv" and the timer fires meanwhile.
    state.machweiter = true;
    // Switches the timer on behind the running tick's back, as the user's click would.
    SetEvaluationTimer(state, true);
    ++nested;
    TimerAuswertungTimer(state, stages);
  };
  Tick();
  EXPECT_GE(nested, 1);
  EXPECT_EQ(conversions, 1);
  EXPECT_FALSE(Exists("X0100001.tx1"));
  EXPECT_TRUE(Exists("X0100002.tx1"));  // left for the next tick
  // The guard has to be released at the end, or no later tick would do anything.
  EXPECT_FALSE(state.EvaluationTickRunning);
  ExpectRunning();

  // Also a stop leaves the timer off when the user ticked the item meanwhile.
  pump.onPump = [&](int) {
    SetEvaluationTimer(state, true);
    TimerAuswertungTimer(state, stages);
  };
  // Makes the second packet stop the evaluation. The timer was switched on during the tick, so the
  // stop must switch it off after that.
  ldtWorks = false;
  Tick();
  EXPECT_EQ(conversions, 2);
  ExpectStopped();
}

TEST_F(EvalTick, NamesThatAreNoPacketDoNotBlockTheQueue) {
  // These names sort before "b"; if one were taken for a reference, it would be picked first and b
  // would never get its turn.
  for (const char* stray : {"a.tx", "a.txA", "a.tx12", "a.txt1"}) test::WriteFile(state.DataDir + stray, "x");
  WritePair("b");
  Tick();
  EXPECT_FALSE(Exists("b.tx1"));
  EXPECT_TRUE(Exists("a.tx"));
  EXPECT_TRUE(Exists("a.txA"));
  EXPECT_TRUE(ui.shown.empty());
  // A reference needs a name before the dot and then .tx, in either case, with a single digit.
  EXPECT_TRUE(IsReferenceFileName("X0100001.tx1"));
  EXPECT_TRUE(IsReferenceFileName("X0100001.TX2"));
  EXPECT_FALSE(IsReferenceFileName(".tx1"));
  EXPECT_FALSE(IsReferenceFileName("X0100001.tx"));
}

TEST_F(EvalTick, PacketNumberOtherThanOne) {
  // The first packet of a run takes the settings whatever its number.
  WritePair("X0100001", Packet(), "2");
  Tick();
  EXPECT_EQ(state.PacketNumber, 2);
  EXPECT_EQ(state.PacketDeviceClass, "TESTDEV");
  EXPECT_FALSE(Exists("X0100001.tx2"));
  // Later ones keep the values of the packet before.
  state.settings.geraet_com1 = "OTHER";
  WritePair("X0100002", Packet(), "2");
  Tick();
  EXPECT_EQ(state.PacketDeviceClass, "TESTDEV");
  WritePair("X0100003", Packet(), "1");
  Tick();
  EXPECT_EQ(state.PacketDeviceClass, "OTHER");
}

// The packet data must be reset between two ticks. If it were not, the second packet would be
// validated as QC and under the patient "preset".
TEST_F(EvalTick, NothingOfThePacketBeforeReachesTheNext) {
  int packetIndex = 0;
  stages.convert = [&](MasterState& s) {
    if (packetIndex++ == 0) {
      s.packet.QcFlag = true;
      s.packet.QcLevels = "1";
      s.packet.PatientId = "preset";
    }
    return true;
  };
  WritePair("X0100001");
  Tick();
  WritePair("X0100002");
  Tick();
  EXPECT_EQ(validatedQc, (std::vector<bool>{true, false}));
  EXPECT_EQ(validatedPatient, (std::vector<std::string>{"preset", ""}));
  EXPECT_EQ(state.packet.QcLevels, "");
}

TEST_F(EvalTick, AFailedRejectionMoveStopsAndNamesTheFile) {
  test::WriteFile(state.DataDir + "blocker", "");
  // "blocker" is a plain file, so no folder can exist below it and each move into error/ fails.
  state.ErrorDir = state.DataDir + "blocker/error/";
  WritePair("X0100001", "");
  Tick();
  EXPECT_TRUE(Exists("X0100001.rd1"));
  EXPECT_TRUE(Exists("X0100001.tx1"));
  ASSERT_FALSE(ui.Texts().empty());
  EXPECT_EQ(ui.Texts().back(), "Fehler beim Verschieben von\r\n" + state.DataDir + "X0100001.rd1\r\naus dem Datenordner !");
  EXPECT_FALSE(ui.WasShown(kEndDialog));
  ExpectStopped();

  // Also when a stage's own rejection could not move the pair.
  ui.shown.clear();
  state.machweiter = true;
  WritePair();
  stages.validate = [](MasterState& s) {
    // RejectPacket returns whether the move worked. A stage has to turn false into Stop, since
    // going on would meet the same pair again at the next tick.
    return RejectPacket(s, s.PacketPath, s.ReferencePath, "kein Test !") ? StageResult::PacketDone
                                                                          : StageResult::Stop;
  };
  Tick();
  EXPECT_TRUE(Exists("X0100001.rd1"));
  // The whole list is compared, so the failed move is reported once and not by both the stage and
  // the tick.
  EXPECT_EQ(ui.Texts(),
            std::vector<std::string>{"Fehler beim Verschieben von\r\n" + state.DataDir +
                                     "X0100001.rd1\r\naus dem Datenordner !"});
  ExpectStopped();
}

TEST_F(EvalTick, WriterFailureStopsWithThePairInPlace) {
  ldtWorks = false;
  WritePair();
  Tick();
  EXPECT_TRUE(Exists("X0100001.rd1"));
  EXPECT_TRUE(Exists("X0100001.tx1"));
  EXPECT_TRUE(ui.shown.empty());  // the writer reports itself
  ExpectStopped();
  EXPECT_EQ(state.lampeauswertung, UiColor::Lime);

  // Second half: send-only mode with the pair still in place. The records are written, and the
  // failing file stage alone must stop the tick.
  state.settings.bdtnursenden = true;
  state.settings.LDT1 = false;
  state.settings.BDT1 = true;
  state.machweiter = true;
  stages.writeSendOnlyBdtFile = [](MasterState&) { return false; };
  Tick();
  EXPECT_EQ(bdtWrites, 1);
  EXPECT_TRUE(Exists("X0100001.rd1"));
  ExpectStopped();
}

// LDT could be written here, but BDT cannot, so the tick must refuse before the first writer.
// Otherwise each retry with the pair still in place would write the LDT file again, which the
// second tick checks.
TEST_F(EvalTick, OutputNotDoneStopsBeforeAnyOutputSoNoLdtFileIsWrittenTwice) {
  state.settings.BDT1 = true;  // without a request and without send-only mode
  WritePair();
  Tick();
  EXPECT_EQ(ldtWrites, 0);
  EXPECT_EQ(bdtWrites, 0);
  EXPECT_EQ(ui.Texts(), std::vector<std::string>{"Job Ausgabe BDT wurde nicht erledigt !"});
  EXPECT_TRUE(Exists("X0100001.rd1"));
  ExpectStopped();
  state.machweiter = true;
  Tick();
  EXPECT_EQ(ldtWrites, 0);
}

TEST_F(EvalTick, APairThatCannotBeDeletedStopsTheEvaluation) {
  WritePair();
  stages.exportLdt = [&](MasterState& s) {
    // Something takes the packet file's place that cannot be deleted as one.
    DeleteFile(s.PacketPath);
    std::filesystem::create_directory(s.PacketPath);
    // A directory with content cannot be removed by a plain delete, while an empty one might be.
    test::WriteFile(s.PacketPath + "/inside", "x");
    return true;
  };
  Tick();
  ASSERT_EQ(ui.shown.size(), 1u);
  EXPECT_EQ(ui.shown[0].what, ScriptedUi::Shown::What::Message);
  EXPECT_EQ(ui.shown[0].text, "Fehler bei L\xF6schen von\r\n" + state.PacketPath + "\r\nnach Verarbeitung");
  // The reference is deleted although the packet file could not be.
  EXPECT_FALSE(Exists("X0100001.tx1"));
  ExpectStopped();
}

// Answer 0 rejects the packet and goes on, 1 stops with the pair in place, and Esc (255) counts as
// 0, the preselected button.
TEST_F(EvalTick, FilterThatLeavesNoResult) {
  state.settings.F1 = true;
  filterPasses = 0;
  const std::string question = Latin1(
      "Beim Filtern wurden keine Übereinstimmungen von gesendeten Tests mit aktuellen Filtereinstellungen gefunden !");

  ui.choiceAnswers.push_back(1);  // "abbrechen"
  WritePair();
  Tick();
  ASSERT_EQ(ui.shown.size(), 1u);
  EXPECT_EQ(ui.shown[0].text, question);
  EXPECT_EQ(ui.shown[0].left, "verwerfen");
  EXPECT_EQ(ui.shown[0].right, "abbrechen");
  EXPECT_EQ(ui.shown[0].preselected, 0);
  EXPECT_TRUE(Exists("X0100001.rd1"));
  ExpectStopped();
  // The filtered section is already in the archive when the user breaks off.
  EXPECT_NE(test::ReadFile(state.ArchiveDir + "X0100001.dat").find("\r\ngefiltert_____\r\n"), std::string::npos);

  for (int answer : {0, 255}) {  // "verwerfen" or Esc
    ui.shown.clear();
    state.machweiter = true;
    ui.choiceAnswers.push_back(answer);
    WritePair();
    Tick();
    EXPECT_TRUE(FileExists(state.ErrorDir + "X0100001.rd1"));
    EXPECT_NE(state.Memo1.back().find(Latin1("Keine Tests mit Übereinstimmung nach Filtern !")), std::string::npos);
    EXPECT_EQ(ui.Texts(), (std::vector<std::string>{question, kEndDialog}));
    EXPECT_EQ(ldtWrites, 0);
  }
}

TEST_F(EvalTick, BdtRequestAnsweredClosesTheMaster) {
  state.settings.LDT1 = false;
  state.settings.BDT1 = true;
  state.BdtRequestMode = true;
  int closes = 0;
  // Just counts, so the program stays alive after the call, which is the state the second half
  // needs.
  state.hooks.CloseMainWindow = [&] { ++closes; };
  WritePair();
  Tick();
  EXPECT_EQ(bdtWrites, 1);
  EXPECT_TRUE(state.BdtDoneFlag);
  EXPECT_EQ(closes, 1);
  EXPECT_FALSE(Exists("X0100001.rd1"));
  EXPECT_FALSE(Exists("X0100001.tx1"));
  // The tick ends after asking for the close and does not switch the timer on again, so no further
  // packet is taken while the program shuts down.
  EXPECT_EQ(timerCalls, std::vector<bool>{false});  // no end of tick

  // The close was refused (a packet was being received): a later packet must
  // not join the answer; the tick only asks for the close again.
  state.machweiter = true;
  WritePair("X0100002");
  Tick();
  // BdtDoneFlag is still set from the first packet, so the second tick writes nothing and keeps
  // the new pair.
  EXPECT_EQ(bdtWrites, 1);
  EXPECT_EQ(closes, 2);
  EXPECT_TRUE(Exists("X0100002.rd1"));
}

}  // namespace
}  // namespace korvalis
