// The ASTM-record analysers: each class's packet as the satellite stores it,
// through the conversion stage, against the lines the later stages must get.
#include "evaluation/devices/astm_records.h"

#include <gtest/gtest.h>

#include <cctype>
#include <ostream>
#include <string>
#include <vector>

#include "evaluation/conversion_frame.h"
#include "evaluation/master_state.h"
#include "evaluation/packet_state.h"
#include "model/monthly_log.h"
#include "platform/files.h"
#include "tests/support/conversion_fixture.h"
#include "tests/support/test_support.h"
#include "toolkit/latin1.h"

namespace korvalis {
namespace {

using test::FixtureDir;
using test::ReadFile;

// Uses EXPECT because a function that returns a value cannot use ASSERT; a missing fixture is
// reported by name and the test goes on with the lines it has.
std::vector<std::string> FixtureLines(const std::string& name) {
  std::vector<std::string> lines;
  EXPECT_TRUE(LoadLines(JoinPath(FixtureDir(), "astm/" + name), lines)) << name;
  return lines;
}

// What the validation leaves of converted lines and the split writes as a
// part: no frame digits, no comment records (their text went into fields).
std::vector<std::string> AsSplitPart(const std::vector<std::string>& converted) {
  std::vector<std::string> part;
  for (std::string line : converted) {
    // The frame digit goes first so that the next test sees the record letter: "3O|1" becomes
    // "O|1", and "4C|1" is recognised as a comment and dropped. A line that was only a digit ends
    // up empty and is dropped too.
    if (!line.empty() && line[0] >= '0' && line[0] <= '7') line.erase(0, 1);
    if (line.empty() || line[0] == 'C') continue;
    part.push_back(line);
  }
  return part;
}

class AstmRecordsTest : public test::ConversionFixture {
 protected:
  // Fixtures come in pairs by base name: the .rd1 file is the stored packet fed in here, the .out
  // file the lines expected from it.
  bool ConvertFixture(const std::string& deviceClass, const std::string& fixture) {
    return Convert(deviceClass, FixtureLines(fixture + ".rd1"));
  }
};

// One row of the conversion table. The fields from qc onwards are expected results, compared with
// state.packet after both the first conversion and the repeated one; customerMode is an input.
struct ConvertCase {
  const char* fixture;
  const char* deviceClass;
  bool customerMode;
  bool qc;
  const char* qcPatientText;
  const char* qcLevels;
  const char* qcBatch;
  const char* patientId;  // nullptr: not preset
};

// GoogleTest finds this by argument-dependent lookup and uses it to name the case in failure
// messages; it must stay in the namespace of ConvertCase.
void PrintTo(const ConvertCase& c, std::ostream* os) { *os << c.fixture << " as " << c.deviceClass; }

class AstmConvertTable : public AstmRecordsTest, public ::testing::WithParamInterface<ConvertCase> {};

// Converts twice: first the stored packet, then its own output reduced to a split part. The second
// pass guards against conversions that are not repeatable, such as a unit code translated again
// after it has already become text.
TEST_P(AstmConvertTable, ConvertsTheFixtureAndItsSplitPartStaysAsItIs) {
  const ConvertCase& c = GetParam();
  state.settings.Tessmar = c.customerMode;
  ASSERT_TRUE(ConvertFixture(c.deviceClass, c.fixture));
  EXPECT_EQ(state.PacketLines, FixtureLines(std::string(c.fixture) + ".out"));
  EXPECT_EQ(state.packet.QcFlag, c.qc);
  EXPECT_EQ(state.packet.QcPatientText, c.qcPatientText);
  EXPECT_EQ(state.packet.QcLevels, c.qcLevels);
  EXPECT_EQ(state.packet.QcBatch, c.qcBatch);
  if (c.patientId) {
    EXPECT_EQ(state.packet.PatientId, c.patientId);
  }
  EXPECT_FALSE(state.NoTestFlag);
  EXPECT_TRUE(FileExists(state.PacketPath));

  // The split writes the validated records as a new packet (with the QC
  // state carried in a line of its own) that is converted again at its tick:
  // it must come out unchanged, with the same QC state and patient id.
  const TPacketState first = state.packet;
  std::vector<std::string> part = AsSplitPart(state.PacketLines);
  // Copied before the QC line is appended, so the comparison also demands that the second
  // conversion consumes that line and does not leave it among the records.
  const std::vector<std::string> expected = part;
  if (first.QcFlag) part.push_back(QcCarryLine(first));
  // Clears what the first pass left, so the QC state checked below can only come from the carry
  // line and the patient id only from the part's own records.
  ResetPacketState(state.packet);
  ASSERT_TRUE(Convert(c.deviceClass, part));
  EXPECT_EQ(state.PacketLines, expected);
  EXPECT_EQ(state.packet.QcFlag, first.QcFlag);
  EXPECT_EQ(state.packet.QcPatientText, first.QcPatientText);
  EXPECT_EQ(state.packet.QcLevels, first.QcLevels);
  EXPECT_EQ(state.packet.QcBatch, first.QcBatch);
  if (c.patientId) {
    EXPECT_EQ(state.packet.PatientId, c.patientId);
  }
}

// GoogleTest accepts only letters, digits and underscores here and needs unique names. The row
// "pentra" with "ABX-Pentra-400" becomes pentra_ABX_Pentra_400, and the suffix keeps the
// customer-mode row apart. Rows for "COBAS" and "cobas" differ only by case.
std::string CaseName(const ::testing::TestParamInfo<ConvertCase>& info) {
  std::string name = std::string(info.param.fixture) + "_" + info.param.deviceClass;
  for (char& ch : name)
    if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
  return name + (info.param.customerMode ? "_customer" : "");
}

// Rows sharing a fixture also share its .out file, so those classes must produce identical lines.
// The two opti_cca_ts2_qc rows thus show that the spelling of the class changes the QC state but
// not the converted records.
INSTANTIATE_TEST_SUITE_P(
    EveryClass, AstmConvertTable,
    ::testing::Values(
        ConvertCase{"abx_astm", "ABX-ASTM", false, false, "", "", "", nullptr},
        ConvertCase{"abx_esat", "ABX-ESAT", false, false, "", "", "", nullptr},
        ConvertCase{"osmetech", "Osmetech", false, false, "", "", "", nullptr},
        ConvertCase{"osmetech", "OPTI-R", false, false, "", "", "", nullptr},
        ConvertCase{"osmetech", "OPTI-CCATS", false, false, "", "", "", nullptr},
        ConvertCase{"osmetech", "OPTI-CCA-TS2", false, false, "", "", "", nullptr},
        ConvertCase{"opti_cca_ts2_qc", "OPTI-CCA-TS2", false, true, "OPTI-CCA-TS2-SRC", "2", "L123", nullptr},
        // The QC detection of this class is by its exact name only.
        ConvertCase{"opti_cca_ts2_qc", "opti-cca-ts2", false, false, "", "", "", nullptr},
        ConvertCase{"aqt90_qc", "AQT90", false, true, "AQT90", "3", "B4711", nullptr},
        ConvertCase{"acl7000", "ACL7000", false, false, "", "", "", nullptr},
        ConvertCase{"cobas", "COBAS", false, false, "", "", "", nullptr},
        ConvertCase{"cobas", "cobas", false, false, "", "", "", nullptr},
        ConvertCase{"cobas_qc", "COBAS", false, true, "COBAS", "2", "L123", nullptr},
        ConvertCase{"cobas_qc_header", "COBAS", false, true, "COBAS", "", "", nullptr},
        ConvertCase{"gem3000", "GEM3000", false, false, "", "", "", nullptr},
        ConvertCase{"piccolo_xpress", "PICCOLO-Xpress", false, false, "", "", "", nullptr},
        ConvertCase{"piccolo_xpress_qc", "PICCOLO-Xpress", false, true, "PICCOLO-Xpress", "1", "kA", nullptr},
        ConvertCase{"docureader", "DocUReader", false, false, "", "", "", nullptr},
        ConvertCase{"docureader_qc", "DocUReader", false, true, "DocUReader", "4", "kA", nullptr},
        ConvertCase{"pentra", "ABX-Pentra-400", false, false, "", "", "", nullptr},
        ConvertCase{"pentra", "ABX-Pentra-400", true, false, "", "", "", "M4711"},
        ConvertCase{"access", "ACCESS", false, false, "", "", "", nullptr}),
    CaseName);

// One row of the rejection table. The target folder and the flag are separate because they do not
// follow each other: a packet can land in error/ with NoTestFlag set. message need only occur
// somewhere in the log line.
struct RejectCase {
  const char* fixture;
  const char* deviceClass;
  bool customerMode;
  const char* message;
  bool intoNoTest;  // else error/
  bool noTestFlag;  // after the conversion (no end dialog)
  bool notice;      // the customer-mode notice was shown
};

void PrintTo(const RejectCase& c, std::ostream* os) { *os << c.fixture << " as " << c.deviceClass; }

class AstmRejectTable : public AstmRecordsTest, public ::testing::WithParamInterface<RejectCase> {};

TEST_P(AstmRejectTable, RejectsThePacketOnce) {
  const RejectCase& c = GetParam();
  state.settings.Tessmar = c.customerMode;
  EXPECT_FALSE(ConvertFixture(c.deviceClass, c.fixture));
  EXPECT_EQ(state.NoTestFlag, c.noTestFlag);
  // Both files of the packet must have left their original place and arrived in the target folder;
  // checking only one side would miss a copy left behind or a lost file.
  EXPECT_FALSE(FileExists(state.PacketPath));
  EXPECT_FALSE(FileExists(state.ReferencePath));
  const std::string folder = c.intoNoTest ? state.NoTestDir : state.ErrorDir;
  EXPECT_TRUE(FileExists(JoinPath(folder, "X0100001.rd1")));
  EXPECT_TRUE(FileExists(JoinPath(folder, "X0100001.tx1")));

  // One rejection, and its log line names the reason also for notest/.
  const std::string log = Log();
  EXPECT_NE(log.find(c.message), std::string::npos) << log;
  // The first line break must also be the last two characters, which means exactly one line.
  // "a\\r\\nb\\r\\n" fails with 1 against 4, and an empty log fails as well.
  EXPECT_EQ(log.find("\r\n"), log.size() - 2) << log;
  // notest/ packets leave no event line; error/ packets one.
  EXPECT_EQ(state.Memo1.size(), c.intoNoTest ? 0u : 1u);

  if (c.notice) {
    // ASSERT, since the checks below index the first two entries. The beep has to come before the
    // dialog.
    ASSERT_EQ(ui.shown.size(), 2u);
    EXPECT_EQ(ui.shown[0].what, ScriptedUi::Shown::What::Beep);
    EXPECT_EQ(ui.shown[1].what, ScriptedUi::Shown::What::Choice);
    EXPECT_EQ(ui.shown[1].text, Latin1("Gerät ABX-Pentra-400:\r\n\r\nAngabe Geschlecht fehlt!\r\n"
                                       "Bitte wiederholen Sie die Messung.\r\n\r\nDie Daten werden verworfen!\r\n"));
    EXPECT_EQ(ui.shown[1].left, "");
    EXPECT_EQ(ui.shown[1].right, "OK");
    EXPECT_EQ(ui.shown[1].preselected, 1);
  } else {
    EXPECT_TRUE(ui.shown.empty());
  }
}

// The case name is the fixture name alone, so a fixture can appear only once in this table; a
// second row for it would need the class or mode added to the name.
INSTANTIATE_TEST_SUITE_P(
    Failures, AstmRejectTable,
    ::testing::Values(
        // A unit text where the code belongs (a part converted a second time
        // would look like this without the part rule).
        RejectCase{"pentra_unit_text", "ABX-Pentra-400", false, "Datei hat ung\xFCltiges Format !", false, false,
                   false},
        // Two Q records: rejected at the first.
        RejectCase{"pentra_q", "ABX-Pentra-400", false, "kein Test (Qualimeldung - Messung verworfen!)", true, true,
                   false},
        RejectCase{"pentra_no_sex", "ABX-Pentra-400", true,
                   "kein Test (Angabe Geschlecht fehlt - Messung verworfen!)", true, true, true},
        // Error folder, but no end dialog.
        RejectCase{"piccolo_xpress_bad", "PICCOLO-Xpress", false, "Datei hat ung\xFCltiges Format !", false, true,
                   false},
        RejectCase{"docureader_bad", "DocUReader", false, "Datei hat ung\xFCltiges Format !", false, true, false}),
    [](const ::testing::TestParamInfo<RejectCase>& info) { return std::string(info.param.fixture); });

// Counterpart of the pentra_no_sex row in the rejection table: the same packet is accepted here
// because the customer mode is left off.
TEST_F(AstmRecordsTest, PentraWithoutSexPassesOutsideTheCustomerMode) {
  ASSERT_TRUE(ConvertFixture("ABX-Pentra-400", "pentra_no_sex"));
  EXPECT_TRUE(ui.shown.empty());
}

TEST_F(AstmRecordsTest, PentraCustomerModeIdFromTheOrderOrMissing) {
  state.settings.Tessmar = true;
  std::vector<std::string> lines = FixtureLines("pentra.rd1");
  // Replaces the order record with one whose specimen fields are empty, so no id can be taken from
  // it and the placeholder text is expected. The index depends on the line order of pentra.rd1.
  lines[4] = "3O|1|||^^^GLU|R";
  ASSERT_TRUE(Convert("ABX-Pentra-400", lines));
  EXPECT_EQ(state.packet.PatientId, "Pat-ID fehlt");
}

TEST_F(AstmRecordsTest, PentraPartIsCheckedForItsOwnPatient) {
  state.settings.Tessmar = true;
  // The validation put the barcode's letter "W" into the sex field.
  const std::vector<std::string> part = {
      "H|\\^&|||ABX-Pentra-400^PENTRA400|||||||P|E1394-97|20240312103000|",
      "P|1||W0815||Musterfrau^Eva|||W",
      "O|1|W0815|Sample #^auto|^^^GLU|R|",
      "R|1|^^^GLU|5.4|mmol/L|3.9 6.1|N||F||||20240312102900||",
      "L|1|N",
  };
  ASSERT_TRUE(Convert("ABX-Pentra-400", part));
  // The lines already look like a split part, with no frame digits, time line or control marks, so
  // the conversion must hand them back unchanged and still pick up the patient id.
  EXPECT_EQ(state.PacketLines, part);
  EXPECT_EQ(state.packet.PatientId, "W0815");

  // A part whose own patient has no sex is rejected like a whole packet.
  std::vector<std::string> noSex = part;
  // Differs from the accepted part only in the emptied sex field, so the rejection can have no
  // other cause.
  noSex[1] = "P|1||W0815||Musterfrau^Eva|||";
  EXPECT_FALSE(Convert("ABX-Pentra-400", noSex));
  EXPECT_TRUE(state.NoTestFlag);
  EXPECT_TRUE(FileExists(JoinPath(state.NoTestDir, "X0100001.rd1")));
  EXPECT_TRUE(ui.WasShown(kPentraSexMissingNotice));
}

TEST_F(AstmRecordsTest, QcStateIsResetForEveryPacketWhateverTheClass) {
  ASSERT_TRUE(ConvertFixture("COBAS", "cobas_qc"));
  // Without this check the later expectations would prove nothing, since a mark that was never set
  // cannot be inherited.
  ASSERT_TRUE(state.packet.QcFlag);
  // Without the tick's own reset: a class that does not know QC, and one
  // that does, must not inherit the mark.
  ASSERT_TRUE(ConvertFixture("ABX-ASTM", "abx_astm"));
  EXPECT_FALSE(state.packet.QcFlag);
  EXPECT_EQ(state.packet.QcPatientText, "");
  EXPECT_EQ(state.packet.QcBatch, "");

  ASSERT_TRUE(ConvertFixture("OPTI-CCA-TS2", "opti_cca_ts2_qc"));
  ASSERT_TRUE(state.packet.QcFlag);
  ASSERT_TRUE(ConvertFixture("Osmetech", "osmetech"));
  EXPECT_FALSE(state.packet.QcFlag);
  EXPECT_EQ(state.packet.QcLevels, "");
}

TEST_F(AstmRecordsTest, OptiCcaTs2QcIsDecidedByTheLastOrder) {
  std::vector<std::string> lines = FixtureLines("opti_cca_ts2_qc.rd1");
  // The unmodified fixture is recognised as QC in the conversion table. The added patient order
  // has to land behind the fixture's QC order, so the insert position depends on the fixture's
  // line order.
  lines.insert(lines.begin() + 4, "2O|2|P1|4711^x|^^^BG|R");
  ASSERT_TRUE(Convert("OPTI-CCA-TS2", lines));
  EXPECT_FALSE(state.packet.QcFlag);
  EXPECT_EQ(state.packet.QcPatientText, "");
}

TEST_F(AstmRecordsTest, OsmetechRangeKeepsItsUpperLimitWhenAlreadyLowHigh) {
  const std::vector<std::string> lines = {"12.03.2024 10:31:05", "<STX>",
                                          "1H|\\^&|||OPTI CCA^OPTI R^1.3.2|||||||P|1|20240312103000",
                                          "2R|1|^^^pH|7.412||7.350 7.450|N||F||||20240312102900", "3L|1|N", "<ETX>"};
  ASSERT_TRUE(Convert("Osmetech", lines));
  // Six lines go in and three records remain: the time line and the two control marks are dropped.
  // GetField counts from 1, so field 6 of the result record is the reference range, which must
  // keep both limits.
  ASSERT_EQ(state.PacketLines.size(), 3u);
  EXPECT_EQ(GetField(state.PacketLines[1], 6), "7.350 7.450");
}

TEST(AstmRecordsTables, PentraUnitCodes) {
  EXPECT_EQ(PentraUnitText(1), "Ref");
  // \\xB5 is the Latin-1 micro sign. A hex escape runs on through following hex digits; it ends
  // here because g is not one.
  EXPECT_EQ(PentraUnitText(16), "\xB5g/L");
  EXPECT_EQ(PentraUnitText(24), "\xB5kat/L");
  EXPECT_EQ(PentraUnitText(26), "U/L");
  EXPECT_EQ(PentraUnitText(37), "mval/L");
  EXPECT_EQ(PentraUnitText(39), "%");
  EXPECT_EQ(PentraUnitText(46), "DeltaA/min");
  EXPECT_EQ(PentraUnitText(48), "IU/mL");
  // 0 and 49 lie just outside the lowest and highest codes checked above, 1 and 48, and must give
  // an empty text.
  EXPECT_EQ(PentraUnitText(0), "");
  EXPECT_EQ(PentraUnitText(49), "");
}

TEST(AstmRecordsTables, EveryClassIsRoutedHere) {
  // The fixed count makes a class that is added or dropped show up here; adjust it together with
  // the class table.
  ASSERT_EQ(AstmClasses().size(), 14u);
  for (const AstmClassInfo& info : AstmClasses()) {
    EXPECT_NE(FindDeviceConversion(std::string(info.name)), nullptr) << info.name;
    EXPECT_EQ(ConversionClassOf(info.name), info.name);
  }
  // The lookup ignores case and returns the table's own spelling; a name that is not in the table
  // gives a null pointer.
  EXPECT_EQ(FindAstmClass("abx-pentra-400")->name, "ABX-Pentra-400");
  EXPECT_EQ(FindAstmClass("ABL"), nullptr);
}

}  // namespace
}  // namespace korvalis
