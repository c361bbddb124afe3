// smart and CUBE print-outs, Flexor records and FujiFilm NC500 records, all
// as one SPEZIAL line.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "evaluation/result_record.h"
#include "tests/support/conversion_fixture.h"

namespace korvalis {
namespace {

using Texts = std::vector<std::string>;

// Joins the fields with the byte 0xB0 between them and none after the last. An empty field
// therefore shows up as two marks in a row, which is how the blank between two samples reaches the
// converter, and an empty list gives an empty line.
std::string Lines(const Texts& fields) {
  std::string line;
  for (std::size_t i = 0; i < fields.size(); ++i) line += (i ? "\xB0" : "") + fields[i];
  return line;
}

// The first element repeats the fixture's PacketTime. A case that needs more than one record line
// between the two markers has to build its packet by hand, as
// FlexorExtendedDetailEndsAtTheNearestMark does.
Texts SpecialPacket(const std::string& line) { return {"15.03.2024 10:47:12", "<SPEZIAL>", line, "<SPEZIAL>"}; }

class PointOfCareTest : public test::ConversionFixture {
 protected:
  // The fixture is given 10:48:00 while PacketTime says 10:47:12. The H records below expect
  // 20240315104712, so a converter that stamped them with the fixture's time would fail.
  PointOfCareTest() : ConversionFixture(DateTime{2024, 3, 15, 10, 48, 0, 0}) { state.PacketTime = "15.03.2024 10:47:12"; }

  // Picks records by their first character and keeps their order, so index 0 is the first record
  // of that type and not record 0 of the packet.
  Texts RecordsOf(char type) const {
    Texts out;
    // Reading r[0] of an empty constant string gives the null character, so an empty record
    // matches no letter and does no harm.
    for (const std::string& r : Records())
      if (r[0] == type) out.push_back(r);
    return out;
  }
};

// ---- smart and CUBE ------------------------------------------------------------

Texts SmartSample(const std::string& id, const std::string& test) {
  // The test line is passed in whole because the device writes it with or without a colon, as in
  // "CRP: 12.5 mg/L" and "INR(PT) 1.1 INR". DATE comes last, and the tests rely on that line to
  // end a sample.
  return {"Name: Muster Max", "ID: " + id, "SEX: M", "SAMPLE: 17", test, "HCT: 42", "RANGE: 0 - 5", "TIME: 10:30",
          "DATE: 24-12-2023"};
}

TEST_F(PointOfCareTest, SmartTwoSamplesEndAtTheirDateLine) {
  Texts fields = SmartSample("4711", "CRP: 12.5 mg/L");
  // After joining, this empty field stands between two marks and separates the samples.
  fields.push_back("");
  for (const std::string& f : SmartSample("4712", "INR(PT) 1.1 INR")) fields.push_back(f);  // last without blank
  ASSERT_TRUE(Convert("smart", SpecialPacket(Lines(fields))));
  const Texts r = Records();
  // Ten records are H, then P, O, R, R for the first sample, the same four for the second, and L.
  // P numbers run on through the message, while R numbers start again at 1 under a new patient.
  ASSERT_EQ(r.size(), 10u);
  EXPECT_EQ(r[0], "H|\\^&|||smart|||||||||20240315104712");
  EXPECT_EQ(r[1], "P|1||4711||Muster^Max|||M");
  EXPECT_EQ(r[2], "O|1||sample #^auto||||||||||||17||||||||||||||||||");
  // "RANGE: 0 - 5" becomes "0 ; 5", and DATE 24-12-2023 with TIME 10:30 becomes 20231224103000.
  // Range and time go to the first result; the HCT record below stays without them.
  EXPECT_EQ(r[3], "R|1|^^^CRP|12.5|mg/L|0 ; 5|||F|||20231224103000");
  EXPECT_EQ(r[4], "R|2|^^^HCT|42|||||F");
  EXPECT_EQ(r[5], "P|2||4712||Muster^Max|||M");
  EXPECT_EQ(r[7], "R|1|^^^INR(PT)|1.1|INR|0 ; 5|||F|||20231224103000");
  EXPECT_EQ(r[9], "L|1|N");
  EXPECT_EQ(state.PacketLines.front(), Lines(fields));  // the device line stays in front
}

// One text can match several keywords: "hsCRP" also contains "CRP", and the more specific name has
// to win. Matching respects case, so "D-Dimer" is known and "d-dimer" is not.
TEST_F(PointOfCareTest, SmartKeywordRowsLaterOverrideEarlier) {
  struct Case {
    std::string line;
    std::string test;  // R.3 of R record 1, empty: no R record 1
  };
  // The expected names are the converter's own spelling, not the device's: "FT4" gives "FT", and
  // "TROP-I" gives "Trop-l" with a small L at the end. The literal "\xB5" "Alb" is split because A
  // is a hex digit and would otherwise be read as part of the escape.
  const std::vector<Case> cases = {
      {"CRP 5 mg/L", "^^^CRP"},       {"hsCRP 1.2 mg/L", "^^^hsCRP"}, {"D-Dimer 0.3 mg/L", "^^^D-Dimer"},
      {"Lp(a) 30 mg/dL", "^^^Lp(a)"}, {"U-ALB 20 mg/L", "^^^\xB5" "Alb"}, {"HCY 12 umol/L", "^^^HCY"},
      {"FT4 1.1 ng/dL", "^^^FT"},     {"TROP-I 0.1 ng/mL", "^^^Trop-l"}, {"Ferritin 80 ng/mL", "^^^Fer"},
      {"HbA1c 5.6 %", ""},            {"d-dimer 0.3 mg/L", ""},
  };
  for (const Case& c : cases) {
    ASSERT_TRUE(Convert("smart", SpecialPacket(Lines(SmartSample("4711", c.line))))) << c.line;
    const Texts results = RecordsOf('R');
    if (c.test.empty()) {
      // Without a recognised test the sample reports no made-up result.
      ASSERT_EQ(results.size(), 1u) << c.line;
      // GetField counts from 1 and the record letter is field 1, so field 3 is the test name. The
      // HCT line of the sample is still reported when the main test is unknown.
      EXPECT_EQ(GetField(results[0], 3), "^^^HCT") << c.line;
    } else {
      // With at(0) a missing record throws and fails the test, where an index would read past the
      // end.
      EXPECT_EQ(GetField(results.at(0), 3), c.test) << c.line;
    }
  }
}

TEST_F(PointOfCareTest, SmartSampleWithoutTestGivesNoMadeUpResult) {
  Texts fields = SmartSample("4711", "CRP: 5 mg/L");
  fields.push_back("");
  // This sample has neither a known test nor an HCT line, so it yields P and O with no R below
  // them. That makes eight records: five up to the end of the first sample, then P, O and L.
  fields.insert(fields.end(), {"Name: Meier Anna", "ID: 4712", "HbA1c 5.6 %", "TIME: 11:00", "DATE: 24-12-2023"});
  ASSERT_TRUE(Convert("smart", SpecialPacket(Lines(fields))));
  const Texts r = Records();
  ASSERT_EQ(r.size(), 8u);
  EXPECT_EQ(r[5], "P|2||4712||Meier^Anna|||");
  EXPECT_EQ(r[6].substr(0, 2), "O|");
  EXPECT_EQ(r[7], "L|1|N");
  // An unknown test must not leave an error text in any record either.
  for (const std::string& line : r) EXPECT_EQ(line.find("Fehler"), std::string::npos) << line;
}

TEST_F(PointOfCareTest, CubeOperatorBatchSerialAndEagOfItsOwnSample) {
  Texts fields = {"Name: Muster Max Peter", "ID: 4711", "SAMPLE: 3", "hsCRP 1.5 mg/L", "eAG 120 mg/dL",
                  "Operat: MTA",           "LOT NO: 123", "SER NO: 9876", "TIME: 10:30", "DATE: 24-12-2023",
                  "",                       "Name: Meier Anna", "ID: 4712", "CRP 8 mg/L", "TIME: 11:15",
                  "DATE: 24-12-2023"};
  // The first sample carries operator, batch and serial number and the second has none of them.
  // Values kept from one sample to the next would therefore appear in the second sample's result.
  ASSERT_TRUE(Convert("CUBE", SpecialPacket(Lines(fields))));
  const Texts r = Records();
  ASSERT_EQ(r.size(), 9u);
  EXPECT_EQ(r[0], "H|\\^&|||CUBE|||||||||20240315104712");
  // The name is split at its first blank, so further given names stay together after the caret.
  EXPECT_EQ(r[1], "P|1||4711||Muster^Max Peter|||");
  EXPECT_EQ(r[3], "R|1|^^^hsCRP|1.5|mg/L||||F||MTA|20231224103000||||||||123|9876");
  // The number 3 is no running count, as just one R record stands before it. In these tests the
  // main test has 1, HCT has 2 and eAG has 3.
  EXPECT_EQ(r[4], "R|3|^^^eAG|120|mg/dL||||F");
  EXPECT_EQ(r[5], "P|2||4712||Meier^Anna|||");
  // The fields that held MTA, 123 and 9876 in the first sample are empty here.
  EXPECT_EQ(r[7], "R|1|^^^CRP|8|mg/L||||F|||20231224111500|||||||||");
  EXPECT_EQ(r[8], "L|1|N");
}

TEST_F(PointOfCareTest, SmartAndCubeSkipTheirOwnPartsOnly) {
  const Texts part = {"H|\\^&|||smart|||||||||20240315104712", "P|1||4711", "L|1|N"};
  ASSERT_TRUE(Convert("smart", part));
  // Lines that already begin with this class's own H record are left as they are, and the
  // conversion still reports success.
  EXPECT_EQ(state.PacketLines, part);
  // Case-sensitive: another class's part is no part of this one.
  EXPECT_FALSE(Convert("smart", {"H|\\^&|||SMART|||||||||20240315104712", "P|1||4711", "L|1|N"}));
  EXPECT_TRUE(InNoTest());
}

// ---- Flexor --------------------------------------------------------------------

TEST_F(PointOfCareTest, FlexorSegmentsInOrderWithErrorTexts) {
  // The error letter R and the flag L stand alone in their fields.
  const std::string line = "~{R;12;N;4711;Max Muster;15.03.1962;M;OP1;15.03.2024;10:45;"
                           "R;GLU;123;;95;R#;L;mg/dl;"
                           "L;NA;;2025-01;140;R;;mmol/l;"
                           "R;K;;;4.1;GX+m;H;mmol/l}~";
  ASSERT_TRUE(Convert("Flexor", SpecialPacket(line)));
  const Texts r = Records();
  // Seven records mean three results. The second segment holds the error letter R followed by a
  // semicolon, just like the start of a segment, and must not open a fourth.
  ASSERT_EQ(r.size(), 7u);
  EXPECT_EQ(r[0], "H|\\^&|||Flexor|||||||||20240315104712");
  // Without a comma the last word is the surname, so "Max Muster" becomes Muster^Max. The birth
  // date is turned round to year, month, day.
  EXPECT_EQ(r[1], "P|1||4711||Muster^Max||19620315|M");
  EXPECT_EQ(r[2], "O|1||12||||202403151045||||||||Normal");
  // The test name is the segment letter followed by the code, R and GLU giving RGLU. "R#" is read
  // character by character, giving two texts in that order. Operator and time go to the first
  // result alone.
  EXPECT_EQ(r[3], "R|1|^^^RGLU|95|mg/dl||L||||OP1|20240315104500||||||||"
                  "reagent_batch_no: 123; insufficient reagent; insufficient sample||");
  EXPECT_EQ(r[4], "R|2|^^^LNA|140|mmol/l|||||||||||||||reagent_expiry_date: 2025-01; insufficient reagent||");
  EXPECT_EQ(r[5], "R|3|^^^RK|4.1|mmol/l||H|||||||||||||general hardware error; concentration limit error; "
                  "Reference high error; Absorbance low limit error||");
  EXPECT_EQ(r[6], "L|1|N");
}

TEST_F(PointOfCareTest, FlexorNameFormsKindsAndMissingRecord) {
  struct Case {
    std::string name, kind, p6, o16;
  };
  // A comma means the surname comes first, so both spellings must end as Muster^Max. The kind
  // letter selects the text in O.16; Q has none and leaves the field empty.
  const std::vector<Case> cases = {{"Muster, Max", "E", "Muster^Max", "stat"},
                                   {"Max Muster", "P", "Muster^Max", "pediatric"},
                                   {"Max Muster", "B", "Muster^Max", "Blank"},
                                   {"Max Muster", "Q", "Muster^Max", ""}};
  for (const Case& c : cases) {
    const std::string line = "{R;A7;" + c.kind + ";4711;" + c.name + ";15.03.1962;M;OP1;15.03.2024;10:45;R;GLU;;;95;;;mg/dl}";
    ASSERT_TRUE(Convert("Flexor", SpecialPacket(line))) << c.name;
    const Texts r = Records();
    EXPECT_EQ(GetField(r[1], 6), c.p6) << c.name;
    // The sample number "A7" is sent on without its leading letter.
    EXPECT_EQ(GetField(r[2], 4), "7") << c.name;
    EXPECT_EQ(GetField(r[2], 16), c.o16) << c.kind;
  }
  // Without the braces there is no record to convert, so the call fails and the state goes to no
  // test.
  EXPECT_FALSE(Convert("Flexor", SpecialPacket("R;GLU;95")));
  EXPECT_TRUE(InNoTest());
}

TEST_F(PointOfCareTest, FlexorExtendedDetailEndsAtTheNearestMark) {
  const std::string header = "{X;12;N;4711;Max Muster;15.03.1962;M;OP1;15.03.2024;10:45;";
  const std::string line = header + "R;GLU;;;95;;;mg/dl;0.1 23;1 234;5678;D1;D2}\xB0" + "{R;other}";
  // The record "{R;0;N}" has no segments, so the conversion succeeds with no results, although the
  // following line holds a GLU value.
  ASSERT_TRUE(Convert("Flexor", {"15.03.2024 10:47:12", "<SPEZIAL>", "{R;0;N}", line, "<SPEZIAL>"}));
  // The first record line is the one converted; an "{X;" anywhere gives the extended form.
  EXPECT_EQ(Results().size(), 0u);

  // A detail ends where the next segment begins, whichever letter it has,
  // and the last one at the closing brace.
  ASSERT_TRUE(Convert("Flexor", SpecialPacket(header + "R;GLU;;;95;;;mg/dl;0.1 23;1 234;5678;D1;D2;"
                                                        "L;NA;;;140;;;mmol/l;0.2;1;2;;D3;"
                                                        "R;K;;;4.1;;;mmol/l;0.3;3;4;D4}~")));
  const Texts r = RecordsOf('R');
  ASSERT_EQ(r.size(), 3u);
  // Blanks inside the numbers are dropped: "0.1 23" becomes 0.123 and "1 234" becomes 1234.
  EXPECT_EQ(GetField(r[0], 21), "Reagent abs.: 0.123; Raw: 1234 5678");
  EXPECT_EQ(GetField(r[0], 22), "Detail-Info: D1;D2");
  EXPECT_EQ(GetField(r[1], 3), "^^^LNA");
  // For the L segment the expected detail is its whole text, beginning with the letter, while the
  // R segments show just what follows their raw values.
  EXPECT_EQ(GetField(r[1], 22), "Detail-Info: L;NA;;;140;;;mmol/l;0.2;1;2;;D3");
  EXPECT_EQ(GetField(r[2], 3), "^^^RK");
  EXPECT_EQ(GetField(r[2], 5), "mmol/l");
  EXPECT_EQ(GetField(r[2], 22), "Detail-Info: D4");
}

// ---- FujiFilm NC500 --------------------------------------------------------------

const std::string kFujiHeader =
    "~R,A,2024-03-15,10:45,0012,4711         ,MUSTER MAX              ,SER             ,1,";
// Fixed columns: the block is 54 characters long with its closing comma, and the flag field takes
// the five characters from offset 48. The flag cases below replace exactly those, so a changed
// width here breaks them.
const std::string kGluBlock = "GLU-P     ,01  ,  95 mg/dL  ,    ,    70,   109,     ,";
// This block has no closing comma, which makes it 53 characters long, because the tests append the
// different line ends themselves.
const std::string kTchoBlock = "TCHO-P    ,02  , 232 mg/dL  ,    ,   130,   219,H    ";

TEST_F(PointOfCareTest, FujiFilmRecordWithTwoBlocksWhateverEndsIt) {
  const Texts expected = {"H|\\^&|||FujiFilm^NC500|||||||||20240315104712",
                          "P|1||4711||MUSTER MAX|||F",
                          "O|1||0012^A",
                          "R|1|^^^GLU-P|95|mg/dL|70 109|||F|||20240315104500||||||||",
                          "R|2|^^^TCHO-P|232|mg/dL|130 219|H||F|||||||||||",
                          "L|1|N"};
  for (const std::string end : {"\xB0", ",\xB0", ",", ",\xB0~"}) {
    const std::string line = kFujiHeader + kGluBlock + kTchoBlock + end;
    ASSERT_TRUE(Convert("FujiFilm-NC500", SpecialPacket(line))) << end << Log();
    // The records replace the whole packet here, time and markers included, unlike smart, where
    // the device line stays in front.
    EXPECT_EQ(state.PacketLines, expected) << end;
  }
  // The sum is 85 for the header, 54 for GLU-P, 53 for TCHO-P and 1 for the end mark. It guards
  // the column widths of the constants above.
  EXPECT_EQ((kFujiHeader + kGluBlock + kTchoBlock + "\xB0").size(), 193u);
}

TEST_F(PointOfCareTest, FujiFilmSeveralRecordsInOneLine) {
  std::string second = kFujiHeader + kTchoBlock + "\xB0";
  second.replace(second.find("4711"), 4, "4712");
  // The sex code is the last header field; 1 gives F and 0 gives M. The replacement has the same
  // length, so the columns do not move.
  second.replace(second.find(",1,"), 3, ",0,");
  ASSERT_TRUE(Convert("FujiFilm-NC500", SpecialPacket(kFujiHeader + kGluBlock + kTchoBlock + "\xB0~" + second)));
  const Texts r = Records();
  // H, then P, O, R, R, then P, O, R, and one common L. The first result of the second record is
  // number 1 again and carries its own time stamp.
  ASSERT_EQ(r.size(), 9u);
  EXPECT_EQ(r[1], "P|1||4711||MUSTER MAX|||F");
  EXPECT_EQ(r[5], "P|2||4712||MUSTER MAX|||M");
  EXPECT_EQ(r[7], "R|1|^^^TCHO-P|232|mg/dL|130 219|H||F|||20240315104500||||||||");
  EXPECT_EQ(r[8], "L|1|N");
}

TEST_F(PointOfCareTest, FujiFilmDatesFlagsAndRejections) {
  struct DateCase {
    std::string field, order, stamp;
  };
  // With no order set, a date with slashes is read as day, month, year. "12/24/2023" needs the
  // setting m/d/y to reach the same stamp.
  for (const DateCase& c : std::vector<DateCase>{{"2023-12-24", "", "20231224104500"},
                                                 {"24/12/2023", "", "20231224104500"},
                                                 {"12/24/2023", "m/d/y", "20231224104500"}}) {
    std::string line = kFujiHeader + kGluBlock;
    // The date begins at offset 5, after "~R,A,", and each replacement is ten characters long as
    // well.
    line.replace(5, 10, c.field);
    state.settings.rfdatum1 = c.order;
    ASSERT_TRUE(Convert("FujiFilm-NC500", SpecialPacket(line))) << c.field;
    EXPECT_EQ(GetField(RecordsOf('R').at(0), 12), c.stamp) << c.field;
  }
  // The setting lives in the fixture's state and would otherwise apply to the conversions that
  // follow.
  state.settings.rfdatum1.clear();

  struct FlagCase {
    std::string field, flag, remark;
  };
  // With both letters set, L wins over H, and the second letter also appears as the remark. A
  // longer remark is cut to eight characters, and a star counts as no flag.
  for (const FlagCase& c : std::vector<FlagCase>{{"HL   ", "L", "L"},
                                                 {"H  abcdefghijk", "H", "abcdefgh"},
                                                 {"     ", "", ""},
                                                 {"*    ", "", ""}}) {
    std::string block = kGluBlock;
    block.replace(48, 5, c.field);
    ASSERT_TRUE(Convert("FujiFilm-NC500", SpecialPacket(kFujiHeader + block))) << c.field;
    const std::string r = RecordsOf('R').at(0);
    EXPECT_EQ(GetField(r, 7), c.flag) << c.field;
    EXPECT_EQ(GetField(r, 20), c.remark) << c.field;
  }

  struct Reject {
    std::string line, message;
  };
  // The three lines fail at different points: a record letter other than R, a block that stops
  // inside its range columns, and a line without any field separator. Neither of the two similar
  // messages contains the other, so finding one in the log proves that one.
  const std::vector<Reject> rejects = {
      {"~X" + kFujiHeader.substr(2) + kGluBlock, "Datei ist keine Messung !"},
      {kFujiHeader + kGluBlock + "TCHO-P    ,02  , 232 mg/dL  ,    ,   130", "Datei ist keine korrekte Messung !"},
      {"no comma here", "Datei hat ung\xFCltiges Format !"},
  };
  for (const Reject& c : rejects) {
    EXPECT_FALSE(Convert("FujiFilm-NC500", SpecialPacket(c.line))) << c.message;
    EXPECT_TRUE(InNoTest()) << c.message;
    EXPECT_NE(Log().find(c.message), std::string::npos) << c.message;
  }
}

}  // namespace
}  // namespace korvalis
