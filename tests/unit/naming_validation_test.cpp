// Validation of converted packets into result lines, and the rejections that
// follow it, on a real packet pair in a temporary data folder.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <vector>

#include "evaluation/master_state.h"
#include "evaluation/result_record.h"
#include "evaluation/validation.h"
#include "model/monthly_log.h"
#include "platform/files.h"
#include "tests/support/test_support.h"

namespace korvalis {
namespace {

using Lines = std::vector<std::string>;

class Validation : public test::PlatformFixture {
 protected:
  // SetDataFolders has to come first, since the log and packet paths are built from the DataDir it
  // fills in.
  Validation() {
    clock.Set(DateTime{2024, 3, 12, 10, 31, 5, 0});
    SetDataFolders(state, temp.path());
    for (const char* dir : {"data", "ablage", "error", "notest"}) temp.Sub(dir);
    GetMonthlyLog().SetLogFileName(state.DataDir + "korvalis.log");
    state.PacketNumber = 1;
    state.PacketPath = state.DataDir + "X0100001.rd1";
    state.ReferencePath = state.DataDir + "X0100001.tx1";
    state.PortProtocolClass = "STXETX";
    test::WriteFile(state.PacketPath, "rd");
    test::WriteFile(state.ReferencePath, "tx");
  }

  StageResult Validate(const Lines& packet) {
    state.PacketLines = packet;
    // Set before every run, so that a false left by one packet cannot colour the result of the
    // next.
    state.SampleOkFlag = true;
    return ValidatePacket(state, &counts);
  }
  // The log is monthly: its name comes from the clock, here March 2024, and not from the
  // korvalis.log set above. A change to the fixture's date has to be followed here.
  std::string Log() const { return test::ReadFile(state.DataDir + "ZQ202403.log"); }

  MasterState state;
  ValidationCounts counts;
};

// The flags are independent and several can be set together. In the tables their order is abort,
// structure error, no test, sample ok.
struct Flags {
  bool abort, structure, noTest, sampleOk;
};

// protocol and qc stand last and have defaults, so a case names them only when it departs from a
// normal STXETX packet.
struct Case {
  const char* name;
  Lines packet;
  Lines expected;
  Flags flags;
  const char* protocol = "STXETX";
  bool qc = false;
};

TEST_F(Validation, RecordsFlagsAndCounters) {
  // The records before a stop are kept: at "L|1|F" the STXETX case drops that line and the R after
  // it, but the four lines already taken remain. A missing sample ID stops the run before the O
  // record itself is taken, leaving only H and P.
  const std::vector<Case> cases = {
      {"frame digits go, lines without a bar are passed over",
       {"12.03.2024 10:30:00", "<STX>", "1H|\\^&|||DEV", "2P|1||77", "3O|1|12", "4R|1|^^^GLU|5", "5L|1|N", "<ETX>"},
       {"H|\\^&|||DEV", "P|1||77", "O|1|12", "R|1|^^^GLU|5", "L|1|N"},
       {false, false, false, true}},
      {"protocol ASTM2 keeps an L that is not N",
       {"H|\\^&", "P|1", "O|1|12", "R|1|^^^A|1", "L|1|F"},
       {"H|\\^&", "P|1", "O|1|12", "R|1|^^^A|1", "L|1|F"},
       {false, false, false, true},
       "ASTM2"},
      {"other protocols abort at it and drop it",
       {"H|\\^&", "P|1", "O|1|12", "R|1|^^^A|1", "L|1|F", "R|2|^^^B|1"},
       {"H|\\^&", "P|1", "O|1|12", "R|1|^^^A|1"},
       {true, false, false, true}},
      {"no L record always aborts",
       {"H|\\^&", "P|1", "O|1|12", "R|1|^^^A|1"},
       {"H|\\^&", "P|1", "O|1|12", "R|1|^^^A|1"},
       {true, false, false, true},
       "ASTM2"},
      {"an O record without a sample id stops the validation",
       {"H|\\^&", "P|1", "O|1||Probe 1", "R|1|^^^A|1", "L|1|N"},
       {"H|\\^&", "P|1"},
       {true, false, true, false}},
      {"no O record is a structure error",
       {"H|\\^&", "P|1", "R|1|^^^A|1", "L|1|N"},
       {"H|\\^&", "P|1", "R|1|^^^A|1", "L|1|N"},
       {false, true, false, true}},
      {"no R record is no test",
       {"H|\\^&", "P|1", "O|1|Sample #^auto", "L|1|N"},
       {"H|\\^&", "P|1", "O|1|Sample #^auto", "L|1|N"},
       {false, false, true, true}},
      {"a QC packet needs no P record and no sample id",
       {"H|\\^&", "O|1|QC lot", "R|1|^^^A|1", "L|1|N"},
       {"H|\\^&", "O|1|QC lot", "R|1|^^^A|1", "L|1|N"},
       {false, false, false, true},
       "STXETX",
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    state.PortProtocolClass = c.protocol;
    state.packet.QcFlag = c.qc;
    // Even a damaged packet returns Continue. These findings are only flagged here;
    // RejectAfterValidation acts on them later.
    EXPECT_EQ(Validate(c.packet), StageResult::Continue);
    EXPECT_EQ(state.ergebnisse, c.expected);
    EXPECT_EQ(state.AbortFlag, c.flags.abort);
    EXPECT_EQ(state.StructureErrorFlag, c.flags.structure);
    EXPECT_EQ(state.NoTestFlag, c.flags.noTest);
    EXPECT_EQ(state.SampleOkFlag, c.flags.sampleOk);
  }
  // The state still holds the last case of the table. A packet marked as quality control counts as
  // one patient even without a P record.
  EXPECT_EQ(PatientRecordCount(state), 1);  // the QC packet without a P record
}

TEST_F(Validation, CommentsAttachToTheRecordBefore) {
  std::string order = "O|1||12";
  // Occupies the first of the order's comment fields, so the comments that follow have to move on
  // to fields 31 and 32 rather than overwrite it.
  SetField(order, 30, "first order note");
  // The comment text is field 4 of a C record, and a leading frame digit is removed here as well.
  Validate({"H|\\^&", "P|1", order, "1C|1||o^one", "C|2||o2",
            "R|1|^^^GLU|5", "C|1||r1^a^b", "2C|2||r2", "C|3||r3", "C|4||r4", "L|1|N"});
  ASSERT_EQ(state.ergebnisse.size(), 5u);  // no C record is taken
  const std::string& o = state.ergebnisse[2];
  EXPECT_EQ(GetField(o, 30), "first order note");
  // Each "^" in a comment becomes " - ", so the text cannot be taken for separate components
  // later.
  EXPECT_EQ(GetField(o, 31), "o - one");
  EXPECT_EQ(GetField(o, 32), "o2");
  const std::string& r = state.ergebnisse[3];
  EXPECT_EQ(GetField(r, 3), "^^^GLU");
  // A result has three comment fields, 20 to 22, and they fill in the order of arrival.
  EXPECT_EQ(GetField(r, 20), "r1 - a - b");
  EXPECT_EQ(GetField(r, 21), "r2");
  EXPECT_EQ(GetField(r, 22), "r3");
  EXPECT_EQ(r.find("r4"), std::string::npos);  // a fourth comment is dropped
  EXPECT_EQ(counts.P, 1);
  EXPECT_EQ(counts.O, 1);
  EXPECT_EQ(counts.R, 1);
  EXPECT_EQ(counts.L, 1);
}

TEST_F(Validation, Para1RewritesTheTestIdWhenTheFilterIsOn) {
  state.settings.Para1 = true;
  state.switches.F1 = true;
  Validate({"H|\\^&", "P|1", "O|1|12", "R|1|^^^GLU^Glucose  oxidase|5", "C|1||note", "L|1|N"});
  const std::string& r = state.ergebnisse[3];
  EXPECT_EQ(GetField(r, 3), "^^^GLU");
  // Field 19 keeps the full name that field 3 loses. Each "^" and each blank becomes one dash, so
  // the two blanks give two dashes. The comment still lands in field 20, next to it.
  EXPECT_EQ(GetField(r, 19), "GLU-Glucose--oxidase");
  EXPECT_EQ(GetField(r, 20), "note");

  state.switches.F1 = false;  // Para1 alone keeps the test id
  Validate({"H|\\^&", "P|1", "O|1|12", "R|1|^^^GLU^Glucose|5", "L|1|N"});
  // The whole line is compared, which also shows that no empty fields are appended when nothing is
  // rewritten.
  EXPECT_EQ(state.ergebnisse[3], "R|1|^^^GLU^Glucose|5");
}

TEST_F(Validation, RejectionAfterTheValidation) {
  struct Reject {
    Flags flags;
    const char* event;  // nullptr: notest/, no event line
    const char* logged;
  };
  // The cases fix the precedence. A structure error wins over an abort, and an abort over the
  // remaining flags. A bad sample goes to the error folder with a report line, while a packet that
  // merely has no test goes to notest/ without one.
  const std::vector<Reject> cases = {
      {{true, true, false, false}, "Fehler im Datenaufbau", "Fehler im Datenaufbau"},
      {{true, false, false, true}, "Abbruch durch Analyseger\xE4t !", "Abbruch durch Analyseger\xE4t !"},
      {{false, false, false, false}, "kein Test !", "kein Test !"},
      {{false, false, true, true}, nullptr, "kein Test"},
  };
  for (const Reject& c : cases) {
    SCOPED_TRACE(c.logged);
    // Every rejection moves the pair away, so it has to be created again for the next case.
    test::WriteFile(state.PacketPath, "rd");
    test::WriteFile(state.ReferencePath, "tx");
    state.Memo1.clear();
    state.AbortFlag = c.flags.abort;
    state.StructureErrorFlag = c.flags.structure;
    state.NoTestFlag = c.flags.noTest;
    state.SampleOkFlag = c.flags.sampleOk;
    EXPECT_EQ(RejectAfterValidation(state), StageResult::PacketDone);
    const std::string target = c.event ? state.ErrorDir : state.NoTestDir;
    EXPECT_TRUE(FileExists(target + "X0100001.rd1"));
    EXPECT_TRUE(FileExists(target + "X0100001.tx1"));
    if (c.event) {
      ASSERT_EQ(state.Memo1.size(), 1u);
      EXPECT_EQ(state.Memo1[0], std::string("->ERROR X0100001.rd1 ") + c.event + " 12.03.2024 10:31:05");
    } else {
      EXPECT_TRUE(state.Memo1.empty());
    }
    // The log grows over all cases. The line end in the search text keeps "kein Test" from
    // matching the earlier "kein Test !".
    EXPECT_NE(Log().find(state.PacketPath + " > " + c.logged + "\r\n"), std::string::npos);
  }
  // With every finding cleared the packet passes on, so the function can be called after each
  // validation.
  state.AbortFlag = state.StructureErrorFlag = state.NoTestFlag = false;
  state.SampleOkFlag = true;
  EXPECT_EQ(RejectAfterValidation(state), StageResult::Continue);
}

TEST_F(Validation, CustomerBarcodeAndSexChecks) {
  state.settings.Tessmar = true;
  state.settings.mwon = true;
  const std::string tail = "\r\n\r\nBitte wiederholen Sie die Messung.\r\n\r\nDie Daten werden verworfen!\r\n";
  struct Check {
    std::string p;
    const char* deviceClass;
    const char* rejected;  // nullptr: accepted
    std::string dialog;
    std::string acceptedSex;
  };
  // The barcode in field 4 has to begin with M or W in either case. It is compared with the sex in
  // field 9 only when the device reports M or W: "W9" against "M" is refused, while "w9" against
  // "U" is accepted and the barcode's W is written into field 9.
  const std::vector<Check> cases = {
      {"P|1||x123||||| ", "", "Falscher Barcode!", "Fehler !\r\nDer Barcode ist falsch.\r\nBarcode = x123" + tail, ""},
      {"P|1||||||| ", "", "Falscher Barcode!", "Fehler !\r\nDer Barcode ist falsch.\r\nBarcode = Pat-ID_fehlt!" + tail,
       ""},
      {"P|1||M123|||||f", "", "Falsches Geschlecht!",
       "Fehler !\r\nDas Laborger\xE4t meldet Geschlecht = F\r\naber im Barcode steht Geschlecht = M" + tail, ""},
      {"P|1||W9|||||M", "", "Falsches Geschlecht!",
       "Fehler !\r\nDas Laborger\xE4t meldet Geschlecht = M\r\naber im Barcode steht Geschlecht = W" + tail, ""},
      {"P|1||w9|||||U", "", nullptr, "", "W"},
      {"P|1||m9", "", nullptr, "", "M"},
      {"P|1||X1|||||", "ABX-Pentra-400", nullptr, "", "M"},  // field 4 from the conversion's PatientId
  };
  for (const Check& c : cases) {
    SCOPED_TRACE(c.p);
    test::WriteFile(state.PacketPath, "rd");
    test::WriteFile(state.ReferencePath, "tx");
    ui.shown.clear();
    ui.beeps = 0;
    state.PacketDeviceClass = c.deviceClass;
    // Set for every case but used only for the ABX-Pentra-400 class. The others are judged by
    // field 4, which is why "x123" is refused although this ID begins with M.
    state.packet.PatientId = "M4711";
    const StageResult r = Validate({"H|\\^&", c.p, "O|1|12", "R|1|^^^A|1", "L|1|N"});
    if (c.rejected) {
      EXPECT_EQ(r, StageResult::PacketDone);
      EXPECT_TRUE(state.NoTestFlag);
      EXPECT_EQ(ui.beeps, 1);
      ASSERT_EQ(ui.Texts().size(), 1u);
      EXPECT_EQ(ui.Texts()[0], c.dialog);
      // With no label on the left, the message leaves the user a single button to confirm.
      EXPECT_EQ(ui.shown.back().left, "");
      EXPECT_EQ(ui.shown.back().right, "OK");
      EXPECT_TRUE(FileExists(state.NoTestDir + "X0100001.rd1"));
      EXPECT_NE(Log().find(std::string("kein Test (") + c.rejected + ")"), std::string::npos);
    } else {
      EXPECT_EQ(r, StageResult::Continue);
      EXPECT_TRUE(ui.shown.empty());
      EXPECT_EQ(GetField(state.ergebnisse[1], 9), c.acceptedSex);
    }
  }
  // The last case started with "X1", so the ID from the conversion has also been written into the
  // record.
  EXPECT_EQ(GetField(state.ergebnisse[1], 4), "M4711");
}

TEST_F(Validation, PatientIdOfTheRequest) {
  state.BdtRequestMode = true;
  state.settings.PIDKontrolle_NoT = true;
  state.BdtRequestPatientId = "4711";
  EXPECT_EQ(Validate({"H|\\^&", "P|1||4711", "O|1|12", "R|1|^^^A|1", "L|1|N"}), StageResult::Continue);
  EXPECT_EQ(state.packet.DevicePatientId, "4711");
  // A trailing blank is ignored in the comparison, but the leading zero below is not: the IDs are
  // compared as text, not as numbers.
  EXPECT_EQ(Validate({"H|\\^&", "P|1||4711 ", "O|1|12", "R|1|^^^A|1", "L|1|N"}), StageResult::Continue);

  EXPECT_EQ(Validate({"H|\\^&", "P|1||04711", "O|1|12", "R|1|^^^A|1", "L|1|N"}), StageResult::PacketDone);
  EXPECT_TRUE(state.NoTestFlag);
  // Unlike the barcode check, this rejection shows no message; it is found only in the log and in
  // notest/.
  EXPECT_TRUE(ui.shown.empty());
  EXPECT_TRUE(FileExists(state.NoTestDir + "X0100001.tx1"));
  EXPECT_NE(Log().find("kein Test (Patienten-ID falsch !)"), std::string::npos);
}

TEST_F(Validation, ARejectionThatCannotMoveThePairStops) {
  // A file stands where the folder must be: nothing can be moved there.
  std::filesystem::remove_all(state.NoTestDir);
  // Cutting the trailing slash turns the folder's path into a file name, and the file then blocks
  // the folder from being created again.
  ASSERT_TRUE(WriteFileBytes(state.NoTestDir.substr(0, state.NoTestDir.find_last_not_of('/') + 1), "x"));
  state.BdtRequestMode = true;
  state.settings.PIDKontrolle_NoT = true;
  state.BdtRequestPatientId = "1";
  // Stop instead of PacketDone, because the pair is still in the data folder and has not been
  // dealt with.
  EXPECT_EQ(Validate({"H|\\^&", "P|1||2", "O|1|12", "R|1|^^^A|1", "L|1|N"}), StageResult::Stop);
  EXPECT_TRUE(FileExists(state.PacketPath));
}

}  // namespace
}  // namespace korvalis
