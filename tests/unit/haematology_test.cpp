// CELL-DYN 3200 and 1800 records and CELL-DYN-Emerald print-outs.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "evaluation/result_record.h"
#include "platform/ui.h"
#include "tests/support/conversion_fixture.h"
#include "tests/support/haematology_lines.h"

namespace korvalis {
namespace {

using Texts = std::vector<std::string>;
using test::EmeraldLine;
using test::Record1800;
using test::Record3200;
using test::EmeraldReport;
using test::SpecialPacket;

// The fixture runs the converter on one packet at a time. Convert leaves its outcome in the shared
// state, so the checks on records, log and packet state that follow a call speak of the latest
// conversion.
class HaematologyTest : public test::ConversionFixture {
 protected:
  // The packet time lies before the clock's 10:48:00 on purpose: a header of 20240315104712 proves
  // that the record takes the packet's time and not the current one.
  HaematologyTest() : ConversionFixture(DateTime{2024, 3, 15, 10, 48, 0, 0}) { state.PacketTime = "15.03.2024 10:47:12"; }

  // Picks the records by their first letter and keeps their order. The result is a copy, so it
  // still shows the old records if the test converts again later.
  Texts Of(char type) const {
    Texts out;
    for (const std::string& r : Records())
      if (r[0] == type) out.push_back(r);
    return out;
  }
  // Wraps device lines the way a stored packet looks: time line, <STX>, the lines, <ETX>. Its time
  // equals state.PacketTime, so both sources give the same header time.
  Texts StxPacket(const Texts& lines) const {
    Texts out = {"15.03.2024 10:47:12", "<STX>"};
    out.insert(out.end(), lines.begin(), lines.end());
    out.push_back("<ETX>");
    return out;
  }
};

// ---- CELL-DYN 3200 -----------------------------------------------------------

TEST_F(HaematologyTest, Cd3200RecordWithProtectedCommas) {
  const Record3200 rec;
  const std::string line = rec.Line();
  // Pins the column layout of the support class. The converter cuts this record by position, so a
  // shifted helper line should stop the test here and not in some later field.
  ASSERT_EQ(line.find("4711"), 87u);  // field 9 in its window
  ASSERT_TRUE(Convert("CELL-DYN3200", StxPacket({line})));
  const Texts r = Records();
  // One H, P and O, then 63 R and one L make 67 records. Hence r[3] to r[65] are the results and
  // r[66] is the end record.
  ASSERT_EQ(r.size(), 1u + 1 + 1 + 63 + 1);
  EXPECT_EQ(r[0], "H|\\^&|||CD3200^SNSN1234|||||||||20240315104712");
  EXPECT_EQ(r[1], "P|1||4711||Muster, Max||19620315|M");
  // The sample number is field 4, and 26 bars after it lead to field 30. The three texts therefore
  // fill fields 30, 31 and 32, with their commas kept.
  EXPECT_EQ(r[2], "O|1||12" + std::string(26, '|') +
                      "nuechtern|Angaben zum Patient: Station 3, Zimmer 12|Probenabnahme: 14.03.2024, 08:30 Uhr");
  // The first result alone carries status, operator and time. The next ones stop after the value,
  // and one without a value still gets its record with field 4 empty.
  EXPECT_EQ(r[3], "R|1|^^^WBC-C|7.5|||||F||MTA|20240315104500");
  EXPECT_EQ(r[4], "R|2|^^^NEU-C|4.1");
  EXPECT_EQ(r[5], "R|3|^^^LYM-C|2.2");
  EXPECT_EQ(r[6], "R|4|^^^MONO-C|");
  EXPECT_EQ(r[65], "R|63|^^^Sample-Error-F|");
  EXPECT_EQ(r[66], "L|1|N");
  EXPECT_EQ(GetField(state.RawDeviceRecord, 8), "Muster, Max");
}

// A lone comma in the sex column is content, not a separator. If it were split there, the fields
// would shift, so the birth date in field 8 is checked as well.
TEST_F(HaematologyTest, Cd3200OneCharacterFieldHoldingAComma) {
  Record3200 rec;
  rec.sex = ",";
  ASSERT_TRUE(Convert("CELL-DYN3200", StxPacket({rec.Line()})));
  const Texts p = Of('P');
  ASSERT_EQ(p.size(), 1u);
  EXPECT_EQ(GetField(p[0], 9), ",");
  EXPECT_EQ(GetField(p[0], 8), "19620315");
}

TEST_F(HaematologyTest, Cd3200LengthSampleIdAndSampleChecks) {
  Record3200 rec;
  // Without results the line is short enough to be padded to an exact length. The check below also
  // keeps the subtractions from 222 to 224 from wrapping round, as they are unsigned.
  rec.results.clear();
  const std::string base = rec.Line();
  ASSERT_LT(base.size(), 223u);
  struct Case {
    std::string line;
    bool converts;
    const char* message;
  };
  Record3200 noSample;
  noSample.mode = "1";
  Record3200 noDigits;
  noDigits.sample = "A-B";
  // The limit lies between 223 and 224 characters: 223 blanks-padded characters are refused, also
  // when the last one is a tilde (222 + 1), while 224 convert. A wrong mode or a damaged first
  // character gives the (kP) message instead. The case without digits must stay last, because its
  // records are read after the loop.
  const std::vector<Case> cases = {
      {base + std::string(223 - base.size(), ' '), false, "Datei hat ung\xFCltiges Format !"},
      {base + std::string(222 - base.size(), ' ') + "~", false, "Datei hat ung\xFCltiges Format !"},
      {base + std::string(224 - base.size(), ' '), true, ""},
      {noSample.Line(), false, "Datei hat ung\xFCltiges Format (kP) !"},
      {"x" + Record3200().Line().substr(1), false, "Datei hat ung\xFCltiges Format (kP) !"},
      {noDigits.Line(), true, ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Convert("CELL-DYN3200", StxPacket({c.line})), c.converts) << c.line.size();
    if (!c.converts) {
      EXPECT_TRUE(InNoTest()) << c.message;
      // The two messages differ right after "Format", so neither search text is contained in the
      // other and the check tells a length refusal from a (kP) refusal.
      EXPECT_NE(Log().find(std::string("kein Test (") + c.message), std::string::npos) << c.message;
    }
  }
  // Reads what the last case left behind: the sample "A-B" holds no digits, and the O record then
  // gets the number 1000.
  EXPECT_EQ(GetField(Of('O').at(0), 4), "1000");
  EXPECT_FALSE(Convert("CELL-DYN3200", StxPacket({"no device line"})));
  EXPECT_TRUE(InNoTest());
}

TEST_F(HaematologyTest, Cd3200EveryRecordOfThePacketIsConverted) {
  Record3200 second;
  second.id = "4712";
  // A different first value marks the second record, so its results can be told from those of the
  // first, which has the same patient name and operator.
  second.results = {"9.9", "1", "1", "1", "1", "1", "1"};
  ASSERT_TRUE(Convert("CELL-DYN3200", StxPacket({Record3200().Line(), second.Line()})));
  const Texts p = Of('P');
  ASSERT_EQ(p.size(), 2u);
  EXPECT_EQ(GetField(p[0], 4), "4711");
  EXPECT_EQ(p[1], "P|2||4712||Muster, Max||19620315|M");
  EXPECT_EQ(Of('H').size(), 1u);
  // Two records of 63 results each give 126, so index 63 is the first result of the second one.
  // Patients are numbered on through the packet, while result numbers start again at 1.
  EXPECT_EQ(Of('R').size(), 126u);
  EXPECT_EQ(Of('R')[63], "R|1|^^^WBC-C|9.9|||||F||MTA|20240315104500");

  // A split part comes back in record form and stays as it is.
  const Texts part = {"H|\\^&|||CD3200^SNSN1234|||||||||20240315104712", "P|1||4711", "L|1|N"};
  ASSERT_TRUE(Convert("CELL-DYN3200", part));
  // The part has neither a time line nor <STX>, and begins with an H record. It must come back
  // line for line, since converting it a second time would spoil it.
  EXPECT_EQ(state.PacketLines, part);
}

// ---- CELL-DYN 1800 -----------------------------------------------------------

TEST_F(HaematologyTest, Cd1800ValueFormsAndResultTime) {
  // With a date format set, the result time is the device's own 10:45:00. Further down the format
  // is emptied, and the same line then gives the packet time 10:47:12.
  state.settings.rfdatum1 = "m/d/y";
  const std::string line = Record1800().Line();
  ASSERT_EQ(line.find("4711"), 66u);
  ASSERT_TRUE(Convert("CELL-DYN1800", SpecialPacket(line)));
  const Texts r = Records();
  // Three leading records, 31 results and the end record make 35, with the results at r[3] to
  // r[33].
  ASSERT_EQ(r.size(), 1u + 1 + 1 + 31 + 1);
  EXPECT_EQ(r[0], "H|\\^&|||CD1800^SNSN18|||||||||20240315104712");
  EXPECT_EQ(r[1], "P|1||4711||Muster, Max||19620315|M");
  EXPECT_EQ(r[2], "O|1||12" + std::string(26, '|') + "Kommentar, lang|||");
  EXPECT_EQ(r[3], "R|1|^^^WBC-C|7,5|K/\xB5L||||F||MTA|20240315104500");
  struct Case {
    // The index is the result number plus 2, since H, P and O come first and counting starts at 0:
    // result 31 stands at r[33].
    std::size_t index;  // in the records
    std::string line;
  };
  // The rows cover the forms a value can take: one decimal (0,6), two decimals (4,52), a whole
  // number (12) and a flag without a unit (0). Decimals are written with a comma here, unlike the
  // 3200 values.
  for (const Case& c : std::vector<Case>{{4, "R|2|^^^LYM-C|0,6|K/\xB5L||||F|"},
                                         {5, "R|3|^^^MID-C|0,0|K/\xB5L||||F|"},
                                         {7, "R|5|^^^RBC-C|4,52|M/\xB5L||||F|"},
                                         {8, "R|6|^^^HGB-V|0,0|g/dL||||F|"},
                                         {14, "R|12|^^^PLT-C|12|K/\xB5L||||F|"},
                                         {16, "R|14|^^^PCT-V|0,05|%||||F|"},
                                         {17, "R|15|^^^PDW-V|0,0|10(GSD)||||F|"},
                                         {21, "R|19|^^^LRI-Flag|0|||||F|"},
                                         {30, "R|28|^^^S-Mode|0|||||F|"},
                                         {33, "R|31|^^^Sample-Error|0|||||F|"}})
    EXPECT_EQ(r[c.index], c.line);

  state.settings.rfdatum1.clear();
  ASSERT_TRUE(Convert("CELL-DYN1800", SpecialPacket(line)));
  EXPECT_EQ(GetField(Of('R').at(0), 12), "20240315104712");
}

// The clock's year 2024 decides the century of a two-digit year: 24 becomes 2024, but 25 would lie
// ahead and becomes 1925. A date of blanks between its slashes counts as not given and converts
// with field 8 empty, whereas a missing or unreadable date refuses the record.
TEST_F(HaematologyTest, Cd1800BirthDateCenturyAndFailures) {
  struct Case {
    std::string birth;
    bool converts;
    std::string p8;
  };
  for (const Case& c : std::vector<Case>{{"15/03/62", true, "19620315"},
                                         {"15/03/24", true, "20240315"},
                                         {"15/03/25", true, "19250315"},
                                         {"  /  /  ", true, ""},
                                         {"", false, ""},
                                         {"15/03/x4", false, ""}}) {
    Record1800 rec;
    rec.birth = c.birth;
    EXPECT_EQ(Convert("CELL-DYN1800", SpecialPacket(rec.Line())), c.converts) << c.birth;
    if (c.converts) {
      EXPECT_EQ(GetField(Of('P').at(0), 8), c.p8) << c.birth;
    } else {
      EXPECT_TRUE(InNoTest()) << c.birth;
    }
  }
  Record1800 huge;
  // Eleven nines exceed what a 32-bit integer holds. Such a value must refuse the packet and not
  // turn up as some other number.
  huge.values = {{17, "99999999999"}};
  EXPECT_FALSE(Convert("CELL-DYN1800", SpecialPacket(huge.Line())));
  Record1800 notSample;
  notSample.mode = "01";
  EXPECT_FALSE(Convert("CELL-DYN1800", SpecialPacket(notSample.Line())));
  EXPECT_NE(Log().find("(kP)"), std::string::npos);
  std::string shortLine = Record1800().Line();
  // Cutting the line to 412 characters makes it too short for a record, which is refused like the
  // other malformed ones.
  shortLine.resize(412);
  EXPECT_FALSE(Convert("CELL-DYN1800", SpecialPacket(shortLine)));
  EXPECT_TRUE(InNoTest());
}

TEST_F(HaematologyTest, Cd1800TwoRecordsInOneLine) {
  Record1800 second;
  // The stored digits carry no decimal sign: 0123 comes out as 12,3. The value differs from the
  // default record's, so the last check can only be met by the second record.
  second.values = {{17, "0123"}};
  ASSERT_TRUE(Convert("CELL-DYN1800", SpecialPacket(Record1800().Line() + "~" + second.Line())));
  const Texts p = Of('P');
  ASSERT_EQ(p.size(), 2u);
  EXPECT_EQ(GetField(p[1], 2), "2");
  // Two records of 31 results each; index 31 is therefore the first result of the second record.
  EXPECT_EQ(Of('R').size(), 62u);
  EXPECT_EQ(GetField(Of('R')[31], 4), "12,3");
}

// ---- CELL-DYN-Emerald --------------------------------------------------------

TEST_F(HaematologyTest, EmeraldTwoReports) {
  EmeraldReport second;
  second.pid = "4712";
  second.unit = "1";
  ASSERT_TRUE(Convert("CELL-DYN-Emerald", SpecialPacket(EmeraldLine({EmeraldReport(), second}))));
  const Texts r = Records();
  // The header, two groups of P, O and three R, and the end record: 1 + 5 + 5 + 1 = 12. The second
  // group starts at r[6], so its first result is r[8].
  ASSERT_EQ(r.size(), 12u);
  EXPECT_EQ(r[0], "H|\\^&|||CELL-DYN^Emerald^12345|||||||||20240315104712");
  EXPECT_EQ(r[1], "P|1||4711||Mustermann");
  EXPECT_EQ(r[2], "O|1||0042^NORMAL" + std::string(27, '|'));
  EXPECT_EQ(r[3], "R|1|^^^WBC|7.5|10^9/L|4.0 10.0|H||F||MTA|20240315104530");
  EXPECT_EQ(r[4], "R|2|^^^RBC|4.8|10^12/L|4.0 5.5|||F");
  EXPECT_EQ(r[5], "R|3|^^^LYM%|30.1|%|20 40|LL||F");
  EXPECT_EQ(r[6], "P|2||4712||Mustermann");
  // The second report uses unit system 1. Its unit text changes to 10^3, but the value 7.5 is
  // passed on as it came.
  EXPECT_EQ(r[8], "R|1|^^^WBC|7.5|10^3/\xB5L|4.0 10.0|H||F||MTA|20240315104530");
  EXPECT_EQ(r[11], "L|1|N");
  EXPECT_FALSE(state.packet.QcFlag);
  EXPECT_EQ(state.packet.QcBySample.size(), 2u);
}

// The number of the unit system picks the unit by test name. WBC reads the same in systems 2 and
// 3, so HGB is there to tell them apart. System 4 and the unknown test XYZ convert without a unit,
// while a system that is no number refuses the report.
TEST_F(HaematologyTest, EmeraldUnitSystems) {
  struct Case {
    std::string system, wbc, hgb;
  };
  for (const Case& c : std::vector<Case>{{"1", "10^3/\xB5L", "g/dL"},
                                         {"2", "10^9/L", "g/L"},
                                         {"3", "10^9/L", "mmol/L"},
                                         {"4", "", ""}}) {
    EmeraldReport rep;
    rep.unit = c.system;
    rep.results = {"WBC;7.5", "HGB;14.2", "XYZ;1"};
    ASSERT_TRUE(Convert("CELL-DYN-Emerald", SpecialPacket(EmeraldLine({rep})))) << c.system;
    const Texts r = Of('R');
    ASSERT_EQ(r.size(), 3u);
    EXPECT_EQ(GetField(r[0], 5), c.wbc) << c.system;
    EXPECT_EQ(GetField(r[1], 5), c.hgb) << c.system;
    EXPECT_EQ(GetField(r[2], 5), "") << c.system;
  }
  EmeraldReport bad;
  bad.unit = "SI";
  EXPECT_FALSE(Convert("CELL-DYN-Emerald", SpecialPacket(EmeraldLine({bad}))));
  EXPECT_NE(Log().find("Datei hat ung\xFCltiges Format !"), std::string::npos);
}

TEST_F(HaematologyTest, EmeraldQcReportAndItsSplitPart) {
  EmeraldReport qc;
  qc.mode = "MODE;QC";
  // The range of a QC result comes from the fifth and the eighth part, 6.0 and 9.0. The x and y
  // between them are there to show up if the wrong parts are taken.
  qc.results = {"WBC;7.5;;;6.0;x;y;9.0"};
  ASSERT_TRUE(Convert("CELL-DYN-Emerald", SpecialPacket(EmeraldLine({qc}))));
  const Texts r = Records();
  ASSERT_EQ(r.size(), 5u);
  // A QC report has no patient: field 4 holds the sample number 0042 in place of the patient id,
  // and the name stays empty.
  EXPECT_EQ(r[1], "P|1||0042||");
  EXPECT_EQ(r[2], "O|1||0042^QC" + std::string(26, '|') +
                      "Herstellungsdatum der Charge N123: 01.02.2024 um 10:00 Uhr|Verfallsdatum der Charge N123: 31.12.2024");
  EXPECT_EQ(r[3], "R|1|^^^WBC|7.5|10^9/L|6.0 9.0|||F||ANNA|20240315104530");
  EXPECT_TRUE(state.packet.QcFlag);
  EXPECT_EQ(state.packet.QcLevels, "2");
  EXPECT_EQ(state.packet.QcBatch, "N123");
  EXPECT_EQ(state.packet.QcPatientText, "CELL-DYN-Emerald");

  // Its part after the split rebuilds the QC state from the O record.
  const Texts part = {r[0], r[1], r[2], r[3], r[4]};
  // Clears what the first conversion stored. Otherwise the QC checks below would pass on leftovers
  // even if the part were not read at all.
  state.packet = TPacketState{};
  ASSERT_TRUE(Convert("CELL-DYN-Emerald", part));
  EXPECT_EQ(state.PacketLines, part);
  EXPECT_TRUE(state.packet.QcFlag);
  EXPECT_EQ(state.packet.QcBatch, "N123");
  EXPECT_EQ(state.packet.QcLevels, "2");
  EXPECT_EQ(state.packet.QcPatientText, "CELL-DYN-Emerald");
}

// The QC report comes first so that anything it leaves behind would show in the normal one: the
// patient id, the bare ^NORMAL order and the usual range must be back.
TEST_F(HaematologyTest, EmeraldNormalReportAfterAQcReportStaysNormal) {
  EmeraldReport qc;
  qc.mode = "MODE;QC";
  ASSERT_TRUE(Convert("CELL-DYN-Emerald", SpecialPacket(EmeraldLine({qc, EmeraldReport()}))));
  const Texts p = Of('P');
  ASSERT_EQ(p.size(), 2u);
  EXPECT_EQ(p[1], "P|2||4711||Mustermann");
  const Texts o = Of('O');
  EXPECT_EQ(o[1], "O|1||0042^NORMAL" + std::string(27, '|'));
  // Each report has three results, so index 3 is the first of the normal report.
  EXPECT_EQ(GetField(Of('R')[3], 6), "4.0 10.0");
  // A mixed packet is no QC packet; each sample keeps its own state.
  EXPECT_FALSE(state.packet.QcFlag);
  ASSERT_EQ(state.packet.QcBySample.size(), 2u);
  EXPECT_TRUE(state.packet.QcBySample[0].flag);
  EXPECT_EQ(state.packet.QcBySample[0].levels, "2");
  EXPECT_FALSE(state.packet.QcBySample[1].flag);
}

TEST_F(HaematologyTest, EmeraldRefusedReportIsDroppedAlone) {
  const std::string structure =
      "Ger\xE4t CELL-DYN-Emerald:\r\n\r\nFehler in der Datenstruktur!\r\nBitte die Sendung der Messung "
      "wiederholen.\r\n\r\nDie Daten werden verworfen!\r\n";
  const std::string sex =
      "Ger\xE4t CELL-DYN-Emerald:\r\n\r\nAngabe Geschlecht fehlt!\r\nBitte wiederholen Sie die "
      "Messung.\r\n\r\nDie Daten werden verworfen!\r\n";
  EmeraldReport background;
  background.mode = "MODE;BACKGROUND";
  EmeraldReport noModeLine;
  noModeLine.line5 = "BACKGROUND COUNT";
  EmeraldReport qc;
  qc.mode = "MODE;QC";
  EmeraldReport standard;
  standard.type = "TYPE;STANDARD";
  struct Case {
    const char* name;
    EmeraldReport refused;
    bool customer;
    std::string message, notice;
  };
  // Each row pairs a report that must be refused with the reason in the log and the notice on
  // screen. An empty notice means that the report is dropped without a message box or a beep.
  const std::vector<Case> cases = {
      {"background with MODE line", background, false, "Datei ist keine Messung !", ""},
      {"background without MODE line", noModeLine, false, "Datei ist keine Messung !", structure},
      {"QC in the customer mode", qc, true, "Datei ist keine Messung !", ""},
      {"STANDARD in the customer mode", standard, true, "Angabe Geschlecht fehlt - Messung verworfen!", sex},
  };
  for (const Case& c : cases) {
    state.settings.Tessmar = c.customer;
    // Messages and beeps add up over the conversions, so both are reset for each case before they
    // are compared exactly.
    ui.shown.clear();
    ui.beeps = 0;
    EmeraldReport good;
    good.pid = "4712";
    ASSERT_TRUE(Convert("CELL-DYN-Emerald", SpecialPacket(EmeraldLine({c.refused, good})))) << c.name;
    const Texts p = Of('P');
    ASSERT_EQ(p.size(), 1u) << c.name;
    // The good report gets number 1, although it came second: a dropped report does not use up a
    // patient number.
    EXPECT_EQ(p[0], "P|1||4712||Mustermann") << c.name;
    EXPECT_EQ(ui.Texts(), c.notice.empty() ? Texts{} : Texts{c.notice}) << c.name;
    EXPECT_EQ(ui.beeps, c.notice.empty() ? 0 : 1) << c.name;

    // Alone, the report rejects the packet.
    EXPECT_FALSE(Convert("CELL-DYN-Emerald", SpecialPacket(EmeraldLine({c.refused})))) << c.name;
    EXPECT_TRUE(InNoTest()) << c.name;
    EXPECT_NE(Log().find("kein Test (" + c.message + ")"), std::string::npos) << c.name;
  }
  // The checks below expect the ordinary structure notice, so the customer mode of the last case
  // must be off again.
  state.settings.Tessmar = false;

  // A missing label of the report's structure.
  std::string line = EmeraldLine({EmeraldReport()});
  // Renames one label and leaves the rest of the report alone, so that the missing SEQ is the one
  // reason for the refusal.
  line.replace(line.find("SEQ;"), 4, "NR;");
  ui.shown.clear();
  EXPECT_FALSE(Convert("CELL-DYN-Emerald", SpecialPacket(line)));
  EXPECT_EQ(ui.Texts(), Texts{structure});
  EXPECT_NE(Log().find("Fehler Datenstruktur - Messung verworfen!"), std::string::npos);
  EXPECT_FALSE(Convert("CELL-DYN-Emerald", SpecialPacket("no report")));
  EXPECT_TRUE(InNoTest());
}

TEST_F(HaematologyTest, EmeraldTextBeforeTheFirstMarkerBelongsToTheFirstReport) {
  // The device's greeting before the first report shifts its lines: its
  // labels no longer stand where they must.
  ASSERT_FALSE(Convert("CELL-DYN-Emerald", SpecialPacket("HELLO\xB0" + EmeraldLine({EmeraldReport()}))));
  // Two tildes in front add no line of their own, unlike the greeting above, so the labels stay in
  // place and the header is the usual one.
  ASSERT_TRUE(Convert("CELL-DYN-Emerald", SpecialPacket("~~" + EmeraldLine({EmeraldReport()}))));
  EXPECT_EQ(Of('H').at(0), "H|\\^&|||CELL-DYN^Emerald^12345|||||||||20240315104712");
}

}  // namespace
}  // namespace korvalis
