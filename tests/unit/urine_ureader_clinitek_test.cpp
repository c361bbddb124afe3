// UReader and CLINITEK_STATUS: printed reports of one or two samples through
// the conversion stage, lines compared exactly.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "evaluation/master_state.h"
#include "evaluation/result_record.h"
#include "platform/files.h"
#include "tests/unit/urine_test_support.h"

namespace korvalis {
namespace {

using Lines = std::vector<std::string>;

class UReaderTest : public test::UrineConversionTest {};

// The first report has all its entries and a KET without a value, which gives no record. The
// second writes its date year first and leaves "No." and "ID" empty, so it gets order number 1000
// and a bare "P|1". Result numbers start again at 1 for each sample, and each sample's first
// result carries that sample's own stamp.
const std::string kUReaderTwo =
    "\x02~URINALYSIS REPORT\xB0~15/03/2012 9:05\xB0~No. 0017\xB0~ID: 4711\xB0~GLU 50 mg/dl +\xB0~NIT neg +\xB0~"
    "BIL neg\xB0~KET\xB0~-----\xB0~\xB0~URINALYSIS REPORT\xB0~2012-03-15 14:30\xB0~No.\xB0~ID\xB0~PRO 30 mg/dl\xB0~";

TEST_F(UReaderTest, TwoSamplesSeparatedByALineOfEqualCharacters) {
  // The device line itself stays in front of the records, so the H record is at index 1 here, not
  // at 0.
  ASSERT_TRUE(Convert("UReader", Spezial(kUReaderTwo)));
  const Lines expected = {kUReaderTwo,
                          "H|\\^&|||URINALYSIS^REPORT|||||||||20240312103105",
                          "P|1||4711",
                          "O|1||0017",
                          "R|1|^^^GLU|50|mg/dl||+|||||20120315090500",
                          "R|2|^^^NIT|neg|||+||",
                          "R|3|^^^BIL|neg|||||",
                          "P|1",
                          "O|1||1000",
                          "R|1|^^^PRO|30|mg/dl|||||||20120315143000",
                          "L|1|N"};
  EXPECT_EQ(state.PacketLines, expected);
  // The raw record leaves out the STX and the "~" behind it, hence the cut of two characters.
  EXPECT_EQ(state.RawDeviceRecord, test::AsFields(kUReaderTwo.substr(2)));
  // its part comes back from the split and stays as it is
  const Lines part(expected.begin() + 1, expected.end());
  // The part starts at the H record, without the device line. The device name is given in small
  // letters, so its case must not matter.
  ASSERT_TRUE(Convert("ureader", part));
  EXPECT_EQ(state.PacketLines, part);
}

TEST_F(UReaderTest, OneSampleLeavesTheRawRecordEmpty) {
  // The literal is split after \xB0 because a hex escape takes in all hex digits that follow, and
  // "2012" would become part of it. The report has the number without "No." and the id without a
  // colon; the blank inside "12 34" must survive.
  const std::string report = "URINALYSIS\xB0" "2012/03/05 14:30\xB0" "17\xB0ID 12 34\xB0GLU 50 mg/dl +++\xB0";
  ASSERT_TRUE(Convert("UReader", Spezial(report)));
  EXPECT_EQ(state.PacketLines[2], "P|1||12 34");
  EXPECT_EQ(state.PacketLines[3], "O|1||17");
  EXPECT_EQ(state.PacketLines[4], "R|1|^^^GLU|50|mg/dl||+++|||||20120305143000");
  // The raw record is filled when the line holds two samples; with one it stays empty.
  EXPECT_EQ(state.RawDeviceRecord, "");
}

TEST_F(UReaderTest, SampleWithTestsButWithoutDateFails) {
  // The empty second line stands where the date belongs. GLU has a value and so needs a stamp,
  // which makes the whole packet fail into the error folder.
  EXPECT_FALSE(Convert("UReader", Spezial("URINALYSIS\xB0\xB0" "17\xB0ID 1\xB0GLU 50 mg/dl\xB0")));
  EXPECT_TRUE(FileExists(state.ErrorDir + "X0100001.rd1"));
  // no test: the date is not needed
  EXPECT_TRUE(Convert("UReader", Spezial("URINALYSIS\xB0\xB0" "17\xB0ID 1\xB0GLU\xB0")));
}

TEST_F(UReaderTest, WithoutReportGoesToNotest) {
  // The report title is matched with its case, so small letters mean that no report is found. That
  // ends in notest without a message to the user.
  EXPECT_FALSE(Convert("UReader", Spezial("urinalysis\xB0GLU 50")));
  EXPECT_TRUE(state.NoTestFlag);
  EXPECT_TRUE(FileExists(state.NoTestDir + "X0100001.rd1"));
  EXPECT_TRUE(ui.shown.empty());
}

class ClinitekTest : public test::UrineConversionTest {};

// One comma-separated sample record ended by CR.
std::string ClinitekRecord(const std::string& sample, const std::string& time, const std::string& tests,
                           const std::string& strip = "Multistix 10 SG", const std::string& date = "12-03-2024") {
  // Twelve fields stand before the tests, and each test takes three: name, value and mark. A tests
  // text such as "GLU,neg," ends with an empty mark; the comma added here closes it, and CR ends
  // the record.
  return sample + "," + date + "," + time + ",A1234,4711,Mustermann,,19700423,MTA," + strip + ",YELLOW,CLEAR," +
         tests + ",\xB0";
}

// The CLINITEK device line as read: "~" blanks, commas bars, CR kept.
std::string ReplaceCommasAndBlanks(std::string line) {
  for (char& c : line) {
    if (c == '~') c = ' ';
    if (c == ',') c = '|';
  }
  return line;
}

// Added to a result that ends at field 9, the eleven bars put the text into field 20. The first
// result already reaches field 12 with its stamp and needs only eight.
const std::string kPositive(std::string(11, '|') + "Messergebnis positiv!");

TEST_F(ClinitekTest, TwoSamplesWithTheirRecords) {
  // ERY gives no record although it has a value and a mark, and LEU behind it still gets the next
  // number, 3. "CA 150" loses its blank, and "2+" also yields the flag "++". The second record
  // writes its date year first, and the "~" before it must not become part of its sample number
  // 13.
  const std::string line =
      ClinitekRecord("0012", "1:30 PM", "GLU,neg mg/dL,,ALB,CA 150 mg/L,*,ERY,10 Ery/uL,*,LEU,2+,*") + "~" +
      ClinitekRecord("13", "9:15 AM", "NIT,pos,*,PRO,30 mg/dL,", "Multistix 10 SG", "2024/03/13");
  ASSERT_TRUE(Convert("CLINITEK_STATUS", Spezial(line)));
  // Twenty-six bars behind the sample number in field 4 put the colour into field 30 and the
  // turbidity into 31.
  const std::string o = "||||||||||||||||||||||||||Farbe: YELLOW|Klarheit: CLEAR";
  const Lines expected = {line,
                          "H|\\^&|||CLINITEK^SNA1234^Multistix^10^SG|||||||||20240312103105",
                          "P|1||4711||Mustermann||19700423",
                          "O|1||0012" + o,
                          "R|1|^^^GLU|neg|mg/dL||||||MTA|20240312133000",
                          "R|2|^^^ALB|CA150|mg/L||||" + kPositive,
                          "R|3|^^^LEU|2+|||++||" + kPositive,
                          "P|1||4711||Mustermann||19700423",
                          "O|1||13" + o,
                          "R|1|^^^NIT|pos|||||||MTA|20240313091500" + std::string(8, '|') + "Messergebnis positiv!",
                          "R|2|^^^PRO|30|mg/dL||||",
                          "L|1|N"};
  EXPECT_EQ(state.PacketLines, expected);
  EXPECT_EQ(GetField(state.PacketLines[3], 30), "Farbe: YELLOW");
  EXPECT_EQ(GetField(state.PacketLines[3], 31), "Klarheit: CLEAR");
  EXPECT_EQ(GetField(state.PacketLines[5], 20), "Messergebnis positiv!");
  EXPECT_EQ(GetField(state.PacketLines[9], 20), "Messergebnis positiv!");
  EXPECT_EQ(state.RawDeviceRecord, ReplaceCommasAndBlanks(line));
}

// A printed time and the stamp expected from it, with the date 12-03-2024 read day first.
struct TimeCase {
  const char* time;
  const char* stamp;
};

class ClinitekTimes : public ClinitekTest, public ::testing::WithParamInterface<TimeCase> {};

TEST_P(ClinitekTimes, MarkOfTheAfternoonOnATwentyFourHourClock) {
  ASSERT_TRUE(Convert("CLINITEK_STATUS", Spezial(ClinitekRecord("1", GetParam().time, "GLU,neg,"))));
  // Index 4 is the first result, behind the device line, H, P and O; field 12 holds its stamp.
  EXPECT_EQ(GetField(state.PacketLines[4], 12), GetParam().stamp) << state.PacketLines[4];
}

// The hour 12 is the special case: 12:10 PM stays 12 and 12:05 AM becomes 00, while other PM hours
// gain 12. A time without a mark is taken as it stands, and the mark may be in small letters.
INSTANTIATE_TEST_SUITE_P(Table, ClinitekTimes,
                         ::testing::Values(TimeCase{"9:15 AM", "20240312091500"}, TimeCase{"1:30 PM", "20240312133000"},
                                           TimeCase{"11:45 PM", "20240312234500"},
                                           TimeCase{"12:10 PM", "20240312121000"},
                                           TimeCase{"12:05 AM", "20240312000500"}, TimeCase{"9:15", "20240312091500"},
                                           TimeCase{"09:15 pm", "20240312211500"}));

TEST_F(ClinitekTest, HourThatIsNoNumberFails) {
  EXPECT_FALSE(Convert("CLINITEK_STATUS", Spezial(ClinitekRecord("1", "x:30 PM", "GLU,neg,"))));
  EXPECT_TRUE(FileExists(state.ErrorDir + "X0100001.rd1"));
}

TEST_F(ClinitekTest, HeaderNamesByStrip) {
  // The word "Clinitek" in front of the strip name is left out of the header, and the remaining
  // words are joined by "^".
  ASSERT_TRUE(Convert("CLINITEK_STATUS", Spezial(ClinitekRecord("1", "9:15 AM", "ALB,30 mg/L,", "Clinitek Microalbumin 2"))));
  EXPECT_EQ(state.PacketLines[1], "H|\\^&|||CLINITEK^SNA1234^Microalbumin^2|||||||||20240312103105");
  // With two samples there is still one header, and it takes the strip of the first record, not
  // "Multistix" from the second.
  ASSERT_TRUE(Convert("CLINITEK_STATUS", Spezial(ClinitekRecord("1", "9:15 AM", "ALB,30 mg/L,", "Clinitek Microalbumin 2") +
                                                 ClinitekRecord("2", "9:15 AM", "ALB,3,", "Multistix"))));
  EXPECT_EQ(state.PacketLines[1], "H|\\^&|||CLINITEK^SNA1234^Microalbumin^2|||||||||20240312103105");
}

TEST_F(ClinitekTest, RecordWithoutItsEndGivesOneSampleAndNoRawRecord) {
  // fifteen tests fill every place; the CR behind them is not looked at
  std::string tests;
  // The comma before each further name closes the empty mark of the test before it, giving
  // "T0,1,,T1,1," and so on.
  for (int i = 0; i < 15; ++i) tests += (i ? ",T" : "T") + std::to_string(i) + ",1,";
  ASSERT_TRUE(Convert("CLINITEK_STATUS", Spezial(ClinitekRecord("1", "9:15 AM", tests) + ClinitekRecord("2", "9:15 AM", "GLU,neg,"))));
  EXPECT_EQ(state.RawDeviceRecord, "");
  // Device line, H, P, O, fifteen results and L make 20; nothing of the second record is
  // converted.
  ASSERT_EQ(state.PacketLines.size(), 20u);
  EXPECT_EQ(state.PacketLines[18], "R|15|^^^T14|1|||||");
}

TEST_F(ClinitekTest, WithoutReportGoesToErrorNotNotest) {
  // The record breaks off after five fields. Unlike a UReader line without a report, this counts
  // as an error, so the flag stays unset.
  EXPECT_FALSE(Convert("CLINITEK_STATUS", Spezial("1,12-03-2024,9:15 AM,A1,4711")));
  EXPECT_FALSE(state.NoTestFlag);
  EXPECT_TRUE(FileExists(state.ErrorDir + "X0100001.rd1"));
}

}  // namespace
}  // namespace korvalis
