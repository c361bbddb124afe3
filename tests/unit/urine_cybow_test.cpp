// The CYBOW urine-strip readers: small packets of one line as the satellite
// stores them, through the conversion stage, lines compared exactly.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "evaluation/conversion_frame.h"
#include "evaluation/master_state.h"
#include "evaluation/result_record.h"
#include "platform/files.h"
#include "tests/support/test_support.h"
#include "tests/unit/urine_test_support.h"

namespace korvalis {
namespace {

using test::UrineConversionTest;
using Lines = std::vector<std::string>;

// Ten code digits, sample 0007, patient id, yymmdd, afternoon pair, hhmmss.
std::string Cybow100Sample(const std::string& codes, const std::string& patient = "4711",
                           const std::string& pm = "00", const std::string& time = "103000") {
  // The fields have fixed widths, so the patient id is padded to 12 columns to keep the date and
  // time behind it in place. The colon before 0007 belongs to the mark of a sample: a "-R" line
  // without it is not taken as a device line.
  return "-R" + codes + ":0007" + test::Pad(patient, 12) + "240312" + pm + time;
}

// CYBOW-R50: "*T", number, patient, 14-digit time, third name, strip type, codes.
std::string R50Sample(const std::string& codes, const std::string& number = "12", const std::string& patient = "4711",
                      const std::string& strip = "10SG") {
  // Columns are fixed here too. With the fields filled to their widths, 2 + 4 + 10 + 14 + 8 + 4 +
  // 12 = 54 characters come before the codes. The strip type and "U1" show up again in the header
  // record as "CYBOW-R50^10SG^(U1)".
  return "*T" + test::Pad(number, 4) + test::Pad(patient, 10) + "20240312102540" + "U1" + std::string(6, ' ') +
         test::Pad(strip, 4) + std::string(12, ' ') + codes;
}

// The R50S line differs from the R50 line by ten more columns between patient and time: eight
// blanks, then one digit for the colour and one for the clarity. The codes therefore follow after
// 64 characters instead of 54. The patient is fixed at 4711.
std::string R50SSample(const std::string& codes, const std::string& colourClarity = "00",
                       const std::string& number = "12", const std::string& strip = "10SG") {
  return "*T" + test::Pad(number, 4) + test::Pad("4711", 10) + std::string(8, ' ') + colourClarity +
         "20240312102540" + "U1" + std::string(6, ' ') + test::Pad(strip, 4) + std::string(12, ' ') + codes;
}

// The R records of the converted lines, field 3 on.
Lines ResultsFrom(const Lines& lines) {
  // The search for the bar starts at position 2, behind "R|", and so finds the end of the record
  // number however many digits it has: "R|10|^^^LEU|neg" becomes "^^^LEU|neg". Field 3 of the
  // record is then field 1 of the returned line, which is why callers put "R|1|" in front again
  // before they read fields by their usual number.
  Lines out;
  for (const std::string& l : lines)
    if (l.rfind("R|", 0) == 0) out.push_back(l.substr(l.find('|', 2) + 1));
  return out;
}

class CybowTest : public UrineConversionTest {};

TEST_F(CybowTest, Cybow300ReportBecomesItsRecords) {
  const Lines packet = FixtureLines("cybow300.rd1");
  ASSERT_TRUE(Convert("CYBOW300", packet));
  EXPECT_EQ(state.PacketLines, FixtureLines("cybow300.out"));
  EXPECT_EQ(state.RawDeviceRecord, test::AsFields(packet[2]));
  // The split writes the records as a part; converting that again leaves it.
  Lines part(state.PacketLines.begin() + 1, state.PacketLines.end());
  // The part is handed over under another reader's class, in lower case, to show that lines which
  // are already records are recognised by their content and not converted a second time.
  ASSERT_TRUE(Convert("cybow-r50", part));
  EXPECT_EQ(state.PacketLines, part);
}

// A CYBOW300 report with the date, the batch word and field 18 as given.
std::string Cybow300Report(const std::string& date, const std::string& batch = "LOT(240115)",
                           const std::string& field18 = "") {
  // Fields are parted by "\xB0~". The date and time are field 1, the sample number 0012 stands in
  // field 4, the ten tests take fields 5 to 14, the version is 15, the patient 16, operator and
  // batch 17. Whatever is passed as field18 comes last, so a whole second report can be appended
  // there. Adding or dropping a line here shifts that position.
  std::string r = date + " 14:03:09\xB0~----\xB0~Urinalysis Report\xB0~CYBOW U300 0012";
  for (const char* test : {"URO    -      0.2 mg/dL", "BIL    -/+    neg", "KET    -      neg", "BLD    -      neg",
                           "PRO    -      neg", "NIT    -      neg", "GLU    -      neg", "pH            6.0",
                           "SG            1.025", "LEU    -      neg"})
    r += std::string("\xB0~") + test;
  return r + "\xB0~CYBOW-300 V1.2\xB0~ID(4711)\xB0~OP(MTA) " + batch + "\xB0~" + field18;
}

// Pairs the date word of a report with the stamp expected in field 12 of the first R record. The
// clock time is 14:03:09 in each report, so JAN/15/2010 must give 20100115140309.
struct MonthCase {
  const char* date;
  const char* stamp;
};

class Cybow300Months : public CybowTest, public ::testing::WithParamInterface<MonthCase> {};

TEST_P(Cybow300Months, DateWordGivesTheStampOfRecordOne) {
  ASSERT_TRUE(Convert("CYBOW300", Spezial(Cybow300Report(GetParam().date))));
  EXPECT_EQ(GetField(state.PacketLines[4], 12), GetParam().stamp) << state.PacketLines[4];
}

// German and English month names are both accepted, as OKT and OCT or DEZ and DEC show, and case
// does not matter, not even for the umlaut in the March rows. A numeric month such as 5/05/2010 is
// no month name either and falls back to the packet time 20240312103105, the same stamp the header
// carries.
INSTANTIATE_TEST_SUITE_P(
    EveryMonth, Cybow300Months,
    ::testing::Values(MonthCase{"JAN/15/2010", "20100115140309"}, MonthCase{"FEB/05/2010", "20100205140309"},
                      MonthCase{"M\xC4R/05/2010", "20100305140309"}, MonthCase{"M\xE4r/05/2010", "20100305140309"},
                      MonthCase{"Mar/05/2010", "20100305140309"}, MonthCase{"APR/05/2010", "20100405140309"},
                      MonthCase{"MAI/05/2010", "20100505140309"}, MonthCase{"JUN/05/2010", "20100605140309"},
                      MonthCase{"JUL/05/2010", "20100705140309"}, MonthCase{"AUG/05/2010", "20100805140309"},
                      MonthCase{"SEP/05/2010", "20100905140309"}, MonthCase{"OKT/05/2010", "20101005140309"},
                      MonthCase{"oct/05/2010", "20101005140309"}, MonthCase{"NOV/05/2010", "20101105140309"},
                      MonthCase{"DEZ/05/2010", "20101205140309"}, MonthCase{"DEC/05/2010", "20101205140309"},
                      // a month no table knows: the packet time, not a 13th month
                      MonthCase{"XYZ/05/2010", "20240312103105"}, MonthCase{"5/05/2010", "20240312103105"}));

TEST_F(CybowTest, Cybow300BatchAndFlagsAndValues) {
  ASSERT_TRUE(Convert("CYBOW300", Spezial(Cybow300Report("JAN/15/2010", "LOT(000000)"))));
  // A batch of LOT(000000) leaves the third part of the device name empty. The header carries the
  // packet time, not the time printed in the report.
  EXPECT_EQ(state.PacketLines[1], "H|\\^&|||CYBOW^CYBOW-300^|||||||||20240312103105");
  // The sign column moves to field 7 and the value to field 4. A sign of "-/+" also sets field 9
  // to G, whereas the plain "-" of a negative test leaves no flag in the records compared here.
  EXPECT_EQ(state.PacketLines[5], "R|2|^^^BIL|neg|||-/+||G");
  EXPECT_EQ(state.PacketLines[12], "R|9|^^^SG|1.025|||||");
  EXPECT_EQ(GetField(state.PacketLines[4], 11), "MTA");
  EXPECT_EQ(state.PacketLines.back(), "L|1|N");
  // One line of device text, H, P and O, ten R records and the closing L make 15.
  EXPECT_EQ(state.PacketLines.size(), 15u);
}

TEST_F(CybowTest, Cybow300Field18OfSeventeenCharactersStartsTheNextSample) {
  // 16 characters: one sample only.
  ASSERT_TRUE(Convert("CYBOW300", Spezial(Cybow300Report("JAN/15/2010", "LOT(240115)", "APR/01/2011 09:0"))));
  // "APR/01/2011 09:0" is one character short of the limit, so it is ignored although it looks
  // like the start of a date.
  EXPECT_EQ(state.PacketLines.size(), 15u);
  // The second report goes in whole as field 18 of the first one. Its own field 18 is empty, which
  // ends the chain after two samples. The patient is changed to 4712 so that the records of the
  // two can be told apart.
  std::string second = Cybow300Report("FEB/16/2011");
  second.replace(second.find("ID(4711)"), 8, "ID(4712)");
  ASSERT_TRUE(Convert("CYBOW300", Spezial(Cybow300Report("JAN/15/2010", "LOT(240115)", second))));
  // The second sample adds P, O and ten R records to the 15 lines of the first, without another H
  // or L. The numbering starts afresh, so its patient is P|1 again and its results run from 1 at
  // index 16 to 10 at index 25.
  ASSERT_EQ(state.PacketLines.size(), 27u);
  EXPECT_EQ(state.PacketLines[14], "P|1||4712");
  EXPECT_EQ(state.PacketLines[15], "O|1||0012");
  EXPECT_EQ(GetField(state.PacketLines[16], 12), "20110216140309");
  EXPECT_EQ(GetField(state.PacketLines[16], 2), "1");
  EXPECT_EQ(GetField(state.PacketLines[25], 2), "10");
  EXPECT_EQ(state.PacketLines[26], "L|1|N");
}

TEST_F(CybowTest, Cybow300TestWithoutValueFailsThePacket) {
  std::string report = Cybow300Report("JAN/15/2010");
  // Cutting out the nine characters of "0.2 mg/dL" leaves URO with its sign but no value. The
  // conversion then fails as a whole and the packet lands in the error directory, rather than
  // coming out with one result less.
  report.replace(report.find("0.2 mg/dL"), 9, "");
  EXPECT_FALSE(Convert("CYBOW300", Spezial(report)));
  EXPECT_TRUE(FileExists(state.ErrorDir + "X0100001.rd1"));
}

TEST_F(CybowTest, NoDeviceLineGoesToNotest) {
  for (const char* deviceClass : {"CYBOW300", "CYBOW100+", "CYBOW-R50", "CYBOW-R50S"}) {
    SCOPED_TRACE(deviceClass);
    // "-R" without its ":", "*T" without the device name
    EXPECT_FALSE(Convert(deviceClass, Spezial("-R1111111111 0007 *T12 cybow")));
    EXPECT_TRUE(state.NoTestFlag);
    EXPECT_TRUE(FileExists(state.NoTestDir + "X0100001.rd1"));
    // Each round uses the same file name. Without the deletion, the file left by one class would
    // satisfy the existence check of the next.
    DeleteFile(state.NoTestDir + "X0100001.rd1");
    DeleteFile(state.NoTestDir + "X0100001.tx1");
  }
}

TEST_F(CybowTest, ConvertedPartPassesUnchangedWhateverTheClass) {
  // The header names CYBOW300 while the loop converts under four classes. The line starts directly
  // with the H record, with no device text before it, and must come back the same each time.
  const Lines part = {"H|\\^&|||CYBOW300^^|||||||||20240312103105", "P|1||4711", "O|1||7", "R|1|^^^GLU|neg", "L|1|N"};
  for (const char* deviceClass : {"CYBOW300", "CYBOW100+", "CYBOW-R50", "CYBOW-R50S"}) {
    ASSERT_TRUE(Convert(deviceClass, part));
    EXPECT_EQ(state.PacketLines, part) << deviceClass;
  }
}

// The code table as the devices document it, in CYBOW-R50 numbering
// (CYBOW100+ counts from 1): fields 4 to 9 of the record.
struct CodeExpect {
  // The string in fields spans six fields with five bars: value, unit, an empty one, status,
  // another empty one and the flag. "5|mg/dL||+/-||G" thus means value 5, unit mg/dL, +/- in field
  // 7 and G in field 9.
  const char* test;
  int code;
  const char* fields;
};
// The number of codes differs from test to test: NIT stops at 1, SG goes up to 6. A pair that is
// not listed is expected to give empty fields, so leaving out a row changes what the tests demand.
// The half pH step is written with a decimal comma.
const std::vector<CodeExpect> kR50Table = {
    {"URO", 0, "Normal|||||"},    {"URO", 1, "1|mg/dL||||"},     {"URO", 2, "2|mg/dL||||"},
    {"URO", 3, "4|mg/dL||||"},    {"URO", 4, "8|mg/dL||||"},     {"GLU", 0, "Negative|||||"},
    {"GLU", 1, "100|mg/dL||+/-||G"}, {"GLU", 2, "250|mg/dL||+||"}, {"GLU", 3, "500|mg/dL||++||"},
    {"GLU", 4, "1000|mg/dL||+++||"}, {"BIL", 0, "Negative|||||"}, {"BIL", 1, "Small|||+||"},
    {"BIL", 2, "Moderate|||++||"}, {"BIL", 3, "Large|||+++||"},  {"KET", 0, "Negative|||||"},
    {"KET", 1, "5|mg/dL||+/-||G"}, {"KET", 2, "15|mg/dL||+||"},  {"KET", 3, "40|mg/dL||++||"},
    {"KET", 4, "100|mg/dL||+++||"}, {"SG", 0, "1000|||||"},      {"SG", 1, "1005|||||"},
    {"SG", 2, "1010|||||"},       {"SG", 3, "1015|||||"},        {"SG", 4, "1020|||||"},
    {"SG", 5, "1025|||||"},       {"SG", 6, "1030|||||"},        {"BLD", 0, "Negative|||||"},
    {"BLD", 1, "Trace|||+/-||G"}, {"BLD", 2, "Small|||+||"},     {"BLD", 3, "Moderate|||++||"},
    {"BLD", 4, "Large|||+++||"},  {"pH", 0, "5|||||"},           {"pH", 1, "6|||||"},
    {"pH", 2, "6,5|||||"},        {"pH", 3, "7|||||"},           {"pH", 4, "8|||||"},
    {"pH", 5, "9|||||"},          {"PRO", 0, "Negative|||||"},   {"PRO", 1, "15|mg/dL||+/-||G"},
    {"PRO", 2, "30|mg/dL||+||"},  {"PRO", 3, "100|mg/dL||++||"}, {"PRO", 4, "300|mg/dL||+++||"},
    {"PRO", 5, "1000|mg/dL||++++||"}, {"NIT", 0, "Negative|||||"}, {"NIT", 1, "Positive|||+||"},
    {"LEU", 0, "Negative|||||"},  {"LEU", 1, "Small|||+||"},     {"LEU", 2, "Moderate|||++||"},
    {"LEU", 3, "Large|||+++||"},
};
// The order is that of the code digits in the device line and of the R records made from them. The
// tests use the same index for both, so the names must not be rearranged.
const char* kTests[] = {"URO", "GLU", "BIL", "KET", "SG", "BLD", "pH", "PRO", "NIT", "LEU"};

std::string Expected(const std::vector<CodeExpect>& table, const std::string& test, int code) {
  for (const CodeExpect& e : table)
    if (e.test == test && e.code == code) return e.fields;
  // A code without a row still yields a record, with fields 4 to 9 empty, so the number of results
  // stays at ten.
  return "|||||";
}

// Fields 4 to 9 of an R record (the first one cut before its field 10).
std::string Fields4To9(const std::string& record) {
  // Stopping at field 9 keeps the time stamp in field 12 out of the comparison. Only the first R
  // record of a sample has it, and the expected strings can then be the same for each position.
  std::string out;
  for (int f = 4; f <= 9; ++f) out += (f > 4 ? "|" : "") + GetFieldRaw(record, f);
  return out;
}

TEST_F(CybowTest, EveryCodeOfCybow100AndR50) {
  for (int code = 0; code <= 9; ++code) {
    SCOPED_TRACE(code);
    // The same digit is put in all ten places, so one packet tries this code on each test at once.
    const std::string digits(10, static_cast<char>('0' + code));
    ASSERT_TRUE(Convert("CYBOW-R50", Spezial("CYBOW R50\xB0" + R50Sample(digits))));
    Lines r50 = ResultsFrom(state.PacketLines);
    ASSERT_EQ(r50.size(), 10u);
    // CYBOW100+ codes are one higher than those of the R50: to mean R50 code 1 the digit must be
    // 2. The remainder turns code 9 into the digit 0, which lies below the first CYBOW100+ code
    // and gives empty fields.
    const std::string up(10, static_cast<char>('0' + (code + 1) % 10));
    ASSERT_TRUE(Convert("CYBOW100+", Spezial(Cybow100Sample(up))));
    Lines r100 = ResultsFrom(state.PacketLines);
    ASSERT_EQ(r100.size(), 10u);
    for (int k = 0; k < 10; ++k) {
      std::string want = Expected(kR50Table, kTests[k], code);
      // The line was cut before field 3, so the test name is field 1 here. The next check puts
      // "R|1|" in front to get the usual numbering back.
      EXPECT_EQ(GetField(r50[k], 1), std::string("^^^") + kTests[k]);
      EXPECT_EQ(Fields4To9("R|1|" + r50[k]), want) << kTests[k];
      // CYBOW100+ code 9 would be R50 code 8, which no test has; its
      // "Trace" of BLD carries no status.
      if (code == 9) want = "|||||";
      if (std::string(kTests[k]) == "BLD" && code == 1) want = "Trace|||+/-||";
      EXPECT_EQ(Fields4To9("R|1|" + r100[k]), want) << kTests[k] << " CYBOW100+";
    }
  }
}

TEST_F(CybowTest, Cybow100SampleRecords) {
  ASSERT_TRUE(Convert("CYBOW100+", Spezial("xx~" + Cybow100Sample("1111111111", "MEIER-ROSA"))));
  const Lines expected = {test::AsFields("xx~" + Cybow100Sample("1111111111", "MEIER-ROSA")),
                          "H|\\^&|||CYBOW100+^^|||||||||20240312103105",
                          "P|1||MEIER-ROSA",
                          "O|1||0007",
                          "R|1|^^^URO|Normal||||||||20240312103000",
                          "R|2|^^^GLU|Negative|||||",
                          "R|3|^^^BIL|Negative|||||",
                          "R|4|^^^KET|Negative|||||",
                          "R|5|^^^SG|1000|||||",
                          "R|6|^^^BLD|Negative|||||",
                          "R|7|^^^pH|5|||||",
                          "R|8|^^^PRO|Negative|||||",
                          "R|9|^^^NIT|Negative|||||",
                          "R|10|^^^LEU|Negative|||||",
                          "L|1|N"};
  Lines got = state.PacketLines;
  got[0] = test::AsFields(got[0]);
  EXPECT_EQ(got, expected);
  EXPECT_EQ(state.RawDeviceRecord, Cybow100Sample("1111111111", "MEIER-ROSA"));
}

TEST_F(CybowTest, Cybow100TwoSamplesWhereAPatientIdHoldsMinusR) {
  // One id has "-R" in its middle, the other starts with it. Splitting at each "-R" would tear the
  // ids apart; the expected outcome is two patients and twenty results. Unlike the CYBOW300, this
  // reader numbers its patients on, so the second one is P|2.
  ASSERT_TRUE(Convert("CYBOW100+", Spezial(Cybow100Sample("1111111111", "MEIER-ROSA") + "\xB0" +
                                           Cybow100Sample("2222222222", "-R12"))));
  Lines patients;
  for (const std::string& l : state.PacketLines)
    if (l[0] == 'P') patients.push_back(l);
  EXPECT_EQ(patients, (Lines{"P|1||MEIER-ROSA", "P|2||-R12"}));
  EXPECT_EQ(ResultsFrom(state.PacketLines).size(), 20u);
}

// Combines the afternoon pair and the hhmmss of a sample with the stamp expected for them on 12
// March 2024.
struct AfternoonCase {
  const char* pm;
  const char* time;
  const char* stamp;
};

class Cybow100Afternoon : public CybowTest, public ::testing::WithParamInterface<AfternoonCase> {};

TEST_P(Cybow100Afternoon, TimeOfRecordOne) {
  ASSERT_TRUE(Convert("CYBOW100+", Spezial(Cybow100Sample("1111111111", "1", GetParam().pm, GetParam().time))));
  EXPECT_EQ(GetField(state.PacketLines[4], 12), GetParam().stamp);
}

// An afternoon mark, "01" or "PM", adds twelve hours as long as the hour is below 12: 01:30
// becomes 13:30 and 00:05 becomes 12:05. 12:30 stays as it is with or without the mark, since
// adding to it would give hour 24.
INSTANTIATE_TEST_SUITE_P(Rule, Cybow100Afternoon,
                         ::testing::Values(AfternoonCase{"00", "013000", "20240312013000"},
                                           AfternoonCase{"01", "013000", "20240312133000"},
                                           AfternoonCase{"PM", "000500", "20240312120500"},
                                           AfternoonCase{"01", "123000", "20240312123000"},
                                           AfternoonCase{"00", "123000", "20240312123000"}));

TEST_F(CybowTest, Cybow100FailuresRejectThePacket) {
  // The three samples have a letter in a code digit, in the hour and in the seconds. In each the
  // "-R" and ":" marks are intact, so the line is recognised and the packet counts as faulty, not
  // as one without a test. NoTestFlag must therefore stay false and the file goes to the error
  // directory.
  for (const std::string& sample : {Cybow100Sample("11111x1111"), Cybow100Sample("1111111111", "1", "01", "x13000"),
                                    Cybow100Sample("1111111111", "1", "01", "0130x0")}) {
    SCOPED_TRACE(sample);
    EXPECT_FALSE(Convert("CYBOW100+", Spezial(sample)));
    EXPECT_FALSE(state.NoTestFlag);
    EXPECT_TRUE(FileExists(state.ErrorDir + "X0100001.rd1"));
    DeleteFile(state.ErrorDir + "X0100001.rd1");
    DeleteFile(state.ErrorDir + "X0100001.tx1");
  }
}

TEST_F(CybowTest, R50ThreeSamplesShareOneHeader) {
  // The second sample has a blank number and no patient, the third the number A7. A blank number
  // becomes "Sample #^auto", an empty patient leaves its field empty, and A7 is reduced to 7.
  // Patients count on from 1 to 3 under the single header, while the O record is number 1 for
  // each.
  ASSERT_TRUE(Convert("CYBOW-R50", Spezial("CYBOW\xB0" + R50Sample("0000000000", "12") + "\xB0" +
                                           R50Sample("0000000000", "    ", "") + "\xB0" +
                                           R50Sample("1111111111", "A7"))));
  Lines heads;
  for (const std::string& l : state.PacketLines)
    if (l[0] == 'H' || l[0] == 'P' || l[0] == 'O') heads.push_back(l);
  EXPECT_EQ(heads, (Lines{"H|\\^&|||CYBOW-R50^10SG^(U1)|||||||||20240312103105", "P|1||4711", "O|1||12", "P|2||",
                          "O|1||Sample #^auto", "P|3||4711", "O|1||7"}));
  // Index 4 is the first R record of the sample and index 5 the second; just the first carries the
  // sample time.
  EXPECT_EQ(GetField(state.PacketLines[4], 12), "20240312102540");
  EXPECT_EQ(GetField(state.PacketLines[5], 12), "");
}

struct RatioCase {
  const char* codes;  // ALB digit, CRE digit
  const char* fields;
};

class CybowRatio : public CybowTest, public ::testing::WithParamInterface<RatioCase> {};

TEST_P(CybowRatio, AlbuminCreatinineRecordsAndTheRatio) {
  // On the "2MAC" strip the first digit is ALB and the second CRE. The eight zeros fill the line
  // up to its ten digits and give no records of their own, which the count of three results
  // confirms.
  const std::string codes = std::string(GetParam().codes) + "00000000";
  ASSERT_TRUE(Convert("CYBOW-R50", Spezial("CYBOW\xB0" + R50Sample(codes, "12", "4711", "2MAC"))));
  Lines r = ResultsFrom(state.PacketLines);
  ASSERT_EQ(r.size(), 3u);
  EXPECT_EQ(GetField("R|1|" + r[0], 3), "^^^ALB");
  EXPECT_EQ(GetField("R|1|" + r[1], 3), "^^^CRE");
  EXPECT_EQ(r[2], std::string("^^^A:C|") + GetParam().fields);
  EXPECT_EQ(state.PacketLines[1], "H|\\^&|||CYBOW-R50^2MAC^(U1)|||||||||20240312103105");

  ASSERT_TRUE(Convert("CYBOW-R50S", Spezial("CYBOW\xB0" + R50SSample(codes, "00", "12", "2MAC"))));
  r = ResultsFrom(state.PacketLines);
  // The R50S writes each value twice, conventional and SI, so ALB, ALB-S, CRE and CRE-S come
  // before the ratio. That makes it the fifth result, at index 8 behind the device text, H, P and
  // O.
  ASSERT_EQ(r.size(), 5u);
  EXPECT_EQ(r[4], std::string("^^^A:C|") + GetParam().fields);
  EXPECT_EQ(state.PacketLines[8].substr(0, 4), "R|5|");
}

// ALB is in mg/L and CRE in mg/dL, so their quotient times 100 is the ratio in mg/g: 80 / 100
// gives 80 and 150 / 300 gives 50, both in the range from 30 to 300. Codes 00, the lowest step of
// both, get a German text asking for a repeat with a new sample instead of a range.
INSTANTIATE_TEST_SUITE_P(
    Table, CybowRatio,
    ::testing::Values(RatioCase{"10", "High Abnormal(>300mg/g)|||++||"},  // 30 / 10
                      RatioCase{"12", "Normal(<30mg/g)|||||"},           // 30 / 100
                      RatioCase{"22", "Abnormal(30-300 mg/g)|||+||"},     // 80 / 100
                      RatioCase{"34", "Abnormal(30-300 mg/g)|||+||"},     // 150 / 300
                      RatioCase{"00", "Messung bitte mit neuer Probe wiederholen!|||||"}));

TEST_F(CybowTest, RatioWithoutItsValuesFailsThePacket) {
  // ALB has no value for digit 5. An unknown code on the ordinary strip just leaves fields empty,
  // but here the ratio cannot be formed, so the whole packet is rejected.
  EXPECT_FALSE(Convert("CYBOW-R50", Spezial("CYBOW\xB0" + R50Sample("5000000000", "12", "4711", "2MAC"))));
  EXPECT_TRUE(FileExists(state.ErrorDir + "X0100001.rd1"));
}

// Conventional then SI values (fields 4 and 5), the same flag and status.
struct SiExpect {
  // Both value strings hold fields 4 and 5 with the bar between them, so "neg|" means a value with
  // an empty unit. Joined by a bar with the four fields of flagStatus, they give the same six
  // fields that Fields4To9 returns.
  const char* test;
  int code;
  const char* conventional;
  const char* si;
  const char* flagStatus;  // fields 6 to 9
};
// This table cannot be derived from the R50 one: URO has a status from code 2 on, a positive NIT
// has none, and the negative texts are shorter. For LEU the conventional record holds a word and
// the SI record a cell count.
const std::vector<SiExpect> kR50STable = {
    {"URO", 0, "norm|", "norm|", "|||"},          {"URO", 1, "1|mg/dL", "16|\xB5mol/L", "|||"},
    {"URO", 2, "2|mg/dL", "33|\xB5mol/L", "|+||"}, {"URO", 3, "4|mg/dL", "66|\xB5mol/L", "|++||"},
    {"URO", 4, "8|mg/dL", "131|\xB5mol/L", "|+++||"}, {"GLU", 0, "neg|", "neg|", "|||"},
    {"GLU", 1, "100|mg/dL", "5,5|mmol/L", "|+/-||G"}, {"GLU", 2, "250|mg/dL", "14|mmol/L", "|+||"},
    {"GLU", 3, "500|mg/dL", "28|mmol/L", "|++||"}, {"GLU", 4, "1000|mg/dL", "55|mmol/L", "|+++||"},
    {"BIL", 0, "neg|", "neg|", "|||"},            {"BIL", 1, "Small|", "Small|", "|+||"},
    {"BIL", 2, "Moderate|", "Moderate|", "|++||"}, {"BIL", 3, "Large|", "Large|", "|+++||"},
    {"KET", 0, "neg|", "neg|", "|||"},            {"KET", 1, "5|mg/dL", "0,5|mmol/L", "|+/-||G"},
    {"KET", 2, "15|mg/dL", "1,5|mmol/L", "|+||"}, {"KET", 3, "40|mg/dL", "4|mmol/L", "|++||"},
    {"KET", 4, "100|mg/dL", "10|mmol/L", "|+++||"}, {"SG", 0, "1000|", "1000|", "|||"},
    {"SG", 1, "1005|", "1005|", "|||"},           {"SG", 2, "1010|", "1010|", "|||"},
    {"SG", 3, "1015|", "1015|", "|||"},           {"SG", 4, "1020|", "1020|", "|||"},
    {"SG", 5, "1025|", "1025|", "|||"},           {"SG", 6, "1030|", "1030|", "|||"},
    {"BLD", 0, "neg|", "neg|", "|||"},            {"BLD", 1, "Trace|", "Trace|", "|+/-||G"},
    {"BLD", 2, "10|RBC/\xB5L", "10|RBC/\xB5L", "|+||"}, {"BLD", 3, "50|RBC/\xB5L", "50|RBC/\xB5L", "|++||"},
    {"BLD", 4, "250|RBC/\xB5L", "250|RBC/\xB5L", "|+++||"}, {"pH", 0, "5|", "5|", "|||"},
    {"pH", 1, "6|", "6|", "|||"},                 {"pH", 2, "6,5|", "6,5|", "|||"},
    {"pH", 3, "7|", "7|", "|||"},                 {"pH", 4, "8|", "8|", "|||"},
    {"pH", 5, "9|", "9|", "|||"},                 {"PRO", 0, "neg|", "neg|", "|||"},
    {"PRO", 1, "trace|", "trace|", "|+/-||G"},    {"PRO", 2, "30|mg/dL", "0,3|g/L", "|+||"},
    {"PRO", 3, "100|mg/dL", "1|g/L", "|++||"},    {"PRO", 4, "300|mg/dL", "3|g/L", "|+++||"},
    {"PRO", 5, "1000|mg/dL", "10|g/L", "|++++||"}, {"NIT", 0, "neg|", "neg|", "|||"},
    {"NIT", 1, "pos|", "pos|", "|||"},            {"LEU", 0, "neg|", "neg|", "|||"},
    {"LEU", 1, "Small|", "25|WBC/\xB5L", "|+||"}, {"LEU", 2, "Moderate|", "75|WBC/\xB5L", "|++||"},
    {"LEU", 3, "Large|", "500|WBC/\xB5L", "|+++||"},
    // the "2MAC" strip: ALB as code digit 1, CRE as code digit 2
    {"ALB", 0, "10|mg/L", "10|mg/L", "|||"},      {"ALB", 1, "30|mg/L", "30|mg/L", "|||"},
    {"ALB", 2, "80|mg/L", "80|mg/L", "|||"},      {"ALB", 3, "150|mg/L", "150|mg/L", "|||"},
    {"CRE", 0, "10|mg/dL", "0,9|mmol/L", "|||"},  {"CRE", 1, "50|mg/dL", "4,4|mmol/L", "|||"},
    {"CRE", 2, "100|mg/dL", "8,8|mmol/L", "|||"}, {"CRE", 3, "200|mg/dL", "17,7|mmol/L", "|||"},
    {"CRE", 4, "300|mg/dL", "26,5|mmol/L", "|||"},
};

// The pointer leads into the constant table and stays valid for the whole run. Null means that the
// test has no such code; callers take it as empty fields on the ordinary strip and as a failed
// conversion on the "2MAC" strip.
const SiExpect* FindSi(const std::string& test, int code) {
  for (const SiExpect& e : kR50STable)
    if (e.test == test && e.code == code) return &e;
  return nullptr;
}

TEST_F(CybowTest, EveryCodeOfR50SConventionalThenSi) {
  for (int code = 0; code <= 9; ++code) {
    SCOPED_TRACE(code);
    const std::string digits(10, static_cast<char>('0' + code));
    for (bool mac : {false, true}) {
      // The text before the sample says "UCrom" here instead of "CYBOW"; the reader must accept
      // this name as well.
      const bool converted =
          Convert("CYBOW-R50S", Spezial("UCrom\xB0" + R50SSample(digits, "00", "12", mac ? "2MAC" : "10SG")));
      // ALB ends at code 3 and CRE at code 4. As both get the same digit, the "2MAC" strip
      // converts for codes 0 to 3 and must fail from 4 on.
      if (mac && (!FindSi("ALB", code) || !FindSi("CRE", code))) {
        EXPECT_FALSE(converted);  // no ratio without its values
        continue;
      }
      ASSERT_TRUE(converted);
      const Lines r = ResultsFrom(state.PacketLines);
      const std::vector<std::string> tests = mac ? std::vector<std::string>{"ALB", "CRE"}
                                                 : std::vector<std::string>(std::begin(kTests), std::end(kTests));
      // The ordinary strip gives 10 * 2 = 20 records, the "2MAC" strip 2 * 2 + 1 = 5, the last one
      // being the ratio.
      ASSERT_EQ(r.size(), tests.size() * 2 + (mac ? 1 : 0));
      for (std::size_t k = 0; k < tests.size(); ++k) {
        const SiExpect* e = FindSi(tests[k], code);
        const std::string conv = e ? std::string(e->conventional) + "|" + e->flagStatus : "|||||";
        const std::string si = e ? std::string(e->si) + "|" + e->flagStatus : "|||||";
        // Conventional and SI records alternate, so test k sits at 2k and 2k + 1: GLU, with k = 1,
        // is found at 2 and 3. The SI record has the suffix "-S" and shares flag and status with
        // its partner.
        EXPECT_EQ(GetField("R|1|" + r[2 * k], 3), "^^^" + tests[k]);
        EXPECT_EQ(Fields4To9("R|1|" + r[2 * k]), conv) << tests[k];
        EXPECT_EQ(GetField("R|1|" + r[2 * k + 1], 3), "^^^" + tests[k] + "-S");
        EXPECT_EQ(Fields4To9("R|1|" + r[2 * k + 1]), si) << tests[k] << "-S";
      }
    }
  }
}

// The first digit of codes is the colour, the second the clarity.
struct ColourCase {
  const char* codes;
  Lines extra;  // records after the twenty test records
};

class R50SColour : public CybowTest, public ::testing::WithParamInterface<ColourCase> {};

TEST_P(R50SColour, ColourAndClarityRecords) {
  ASSERT_TRUE(Convert("CYBOW-R50S", Spezial("CYBOW\xB0" + R50SSample("0000000000", GetParam().codes))));
  // Whole records are collected here instead of using ResultsFrom, because the record numbers
  // after the twentieth are part of what is checked.
  Lines records;
  for (const std::string& l : state.PacketLines)
    if (l[0] == 'R') records.push_back(l);
  ASSERT_EQ(records.size(), 20u + GetParam().extra.size());
  EXPECT_EQ(records[19].substr(0, 5), "R|20|");
  EXPECT_EQ(records[19], "R|20|^^^LEU-S|neg|||||");
  EXPECT_EQ(Lines(records.begin() + 20, records.end()), GetParam().extra);
  // The R50S writes the sample number as a second part behind "Sample #", where the R50 puts the
  // bare number in the field.
  EXPECT_EQ(state.PacketLines[3], "O|1||Sample #^12");
}

// A digit of 0 gives no record at all, and the numbering has no gap for it: with "03" the clarity
// is record 21, with "85" it is 22 because the colour comes first.
INSTANTIATE_TEST_SUITE_P(
    Table, R50SColour,
    ::testing::Values(ColourCase{"10", {"R|21|^^^Color|YELLOW|||||"}},
                      ColourCase{"03", {"R|21|^^^Turbid|CLOUDY|||||"}},
                      ColourCase{"00", {}},
                      ColourCase{"85", {"R|21|^^^Color|OTHER|||||", "R|22|^^^Turbid|OTHER|||||"}},
                      ColourCase{"24", {"R|21|^^^Color|DK YELLOW|||||", "R|22|^^^Turbid|TURBID|||||"}},
                      ColourCase{"31", {"R|21|^^^Color|STRAW|||||", "R|22|^^^Turbid|CLEAR|||||"}},
                      ColourCase{"42", {"R|21|^^^Color|AMBER|||||", "R|22|^^^Turbid|SL CLOUDY|||||"}},
                      ColourCase{"50", {"R|21|^^^Color|RED|||||"}},
                      ColourCase{"60", {"R|21|^^^Color|ORANGE|||||"}},
                      ColourCase{"70", {"R|21|^^^Color|GREEN|||||"}},
                      // codes without a text still give their record
                      ColourCase{"96", {"R|21|^^^Color||||||", "R|22|^^^Turbid||||||"}}));

TEST_F(CybowTest, R50SEmptySampleNumberAndABadColourCode) {
  ASSERT_TRUE(Convert("CYBOW-R50S", Spezial("CYBOW\xB0" + R50SSample("0000000000", "00", ""))));
  EXPECT_EQ(state.PacketLines[3], "O|1||Sample #^auto");
  // A letter in the colour place rejects the packet, in contrast to an unknown digit such as 9,
  // which gives a record with an empty value.
  EXPECT_FALSE(Convert("CYBOW-R50S", Spezial("CYBOW\xB0" + R50SSample("0000000000", "x0"))));
  EXPECT_TRUE(FileExists(state.ErrorDir + "X0100001.rd1"));
}

}  // namespace
}  // namespace korvalis
