// Miditron: result lines at fixed places in both layouts through the
// conversion stage, lines compared exactly.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "evaluation/master_state.h"
#include "evaluation/result_record.h"
#include "platform/files.h"
#include "tests/unit/urine_test_support.h"

namespace korvalis {
namespace {

using test::Pad;
using Lines = std::vector<std::string>;

// A keyword with its value text (and flag) at the widths the device prints.
std::string Kw(const std::string& word, const std::string& value, std::size_t width, const std::string& flag = "",
               std::size_t flagWidth = 0) {
  // The flag is cut to flagWidth as well, so with the default 0 it adds nothing. Kw("LEU", "neg",
  // 11, "", 5) gives 3 + 11 + 5 = 19 characters.
  return word + Pad(value, width) + Pad(flag, flagWidth);
}

// The fixed part of a result line; the long layout has a 13-character id.
std::string Fixed(bool longLayout, char kind, const std::string& id, const std::string& colour = "YELLOW",
                  const std::string& turbidity = "CLEAR") {
  // The date starts at offset 20 and the colon of the time stands at 31; the longer id moves both,
  // and what follows, by 3. Tests appended to this text therefore start at offset 71, or 74 in the
  // long layout.
  return std::string(";") + kind + " " + Pad(id, longLayout ? 13 : 10) + " " + Pad("00042", 5) + " 05.03.12 14:07 " +
         Pad(colour, 17) + "  " + Pad(turbidity, 17);
}

// The tests stand in the order of kAllRecords, which fixes the record numbers. NIT leaves its
// value place blank and has its text in the flag place; ERY has a "ca" that the record drops.
std::string AllTests() {
  return Kw("SG", "1.020", 5) + Kw("PH", "6.0", 3) + Kw("LEU", "neg", 11, "", 5) + Kw("NIT", "", 3, "pos", 5) +
         Kw("PRO", "30 mg/dl", 11, "+", 5) + Kw("GLU", "norm", 11, "", 5) + Kw("KET", "1.0 mg/dl", 11, "+", 5) +
         Kw("UBG", "5-10 mg/dl", 11, "", 5) + Kw("BIL", "neg", 11, "", 5) + Kw("ERY", "ca 10 /\xB5l", 11, "++", 5) +
         Kw("NAG", "Hefe", 17);
}

Lines Packet(const std::vector<std::string>& lines) {
  // This line is the packet's own time and becomes the stamp of the H record, 20240312103105. The
  // results take the time printed in the result line instead.
  Lines out = {"12.03.2024 10:31:05", "<STX>"};
  out.insert(out.end(), lines.begin(), lines.end());
  out.push_back("<ETX>");
  return out;
}

// The stamp goes into the first result only, as field 12: "05.03.12 14:07" becomes 20120305140700.
// NIT, whose value place is blank, shows its flag text as the value too.
const Lines kAllRecords = {"R|1|^^^SG|1.020||||||||20120305140700",
                           "R|2|^^^PH|6.0|||||",
                           "R|3|^^^LEU|neg|||||",
                           "R|4|^^^NIT|pos|||pos||",
                           "R|5|^^^PRO|30|mg/dl||+||",
                           "R|6|^^^GLU|norm|||||",
                           "R|7|^^^KET|1.0|mg/dl||+||",
                           "R|8|^^^UBG|5-10|mg/dl||||",
                           "R|9|^^^BIL|neg|||||",
                           "R|10|^^^ERY|10|/\xB5l||++||",
                           "R|11|^^^NAG|Hefe|||||"};

class MiditronTest : public test::UrineConversionTest {};

TEST_F(MiditronTest, ShortAndLongLayoutsGiveTheSameRecords) {
  for (bool longLayout : {false, true}) {
    SCOPED_TRACE(longLayout ? "long" : "short");
    const std::string record = Fixed(longLayout, 'D', "4711") + AllTests();
    // The first colon is the one in the time, so this pins the helper's two layouts before the
    // conversion is judged.
    ASSERT_EQ(record.find(':'), longLayout ? 34u : 31u);
    // The "x" before the ";" must not reach the raw record, while the CR byte and "~" behind the
    // tests come out there as "|" and a blank.
    ASSERT_TRUE(Convert("Miditron", Packet({"<Miditron 12", "x" + record + "\xB0~"})));
    Lines expected = {"H|\\^&|||Miditron^Junior^II|||||||||20240312103105", "P|1||4711", "O|1||00042"};
    expected.insert(expected.end(), kAllRecords.begin(), kAllRecords.end());
    // Colour and turbidity follow the eleven tests, so they take the numbers 12 and 13.
    expected.push_back("R|12|^^^COLOR|YELLOW|||||");
    expected.push_back("R|13|^^^TRUEB|CLEAR|||||");
    expected.push_back("L|1|N");
    EXPECT_EQ(state.PacketLines, expected);
    EXPECT_EQ(state.RawDeviceRecord, record + "| ");
  }
}

// The last result line is of kind 'N': its YELLOW and CLEAR, filled in by Fixed, give no records,
// whereas a 'D' line does give them. Id and value must come from this line alone, with nothing
// merged from the earlier ones.
TEST_F(MiditronTest, OnlyTheLastResultLineCounts) {
  ASSERT_TRUE(Convert("Miditron", Packet({Fixed(false, 'D', "1") + Kw("SG", "1.010", 5), "no result",
                                           Fixed(false, 'D', "2") + Kw("SG", "1.015", 5),
                                           Fixed(false, 'N', "3") + Kw("SG", "1.030", 5), "<x>"})));
  EXPECT_EQ(state.PacketLines, (Lines{"H|\\^&|||Miditron^Junior^II|||||||||20240312103105", "P|1||3", "O|1||00042",
                                      "R|1|^^^SG|1.030||||||||20120305140700", "L|1|N"}));
}

TEST_F(MiditronTest, WithoutSgThePhRecordCarriesTheStamp) {
  // A blank id leaves the P record at "P|1", without trailing bars.
  ASSERT_TRUE(Convert("Miditron", Packet({Fixed(false, 'N', "", "", "") + Kw("PH", "6.5", 3)})));
  EXPECT_EQ(state.PacketLines, (Lines{"H|\\^&|||Miditron^Junior^II|||||||||20240312103105", "P|1", "O|1||00042",
                                      "R|1|^^^PH|6.5||||||||20120305140700", "L|1|N"}));
}

TEST_F(MiditronTest, ColourAloneIsRecordOneWithTheStamp) {
  ASSERT_TRUE(Convert("Miditron", Packet({Fixed(false, 'D', "4711")})));
  // Index 3 is the first place behind H, P and O. Without any test the colour takes over both
  // number 1 and the stamp.
  EXPECT_EQ(state.PacketLines[3], "R|1|^^^COLOR|YELLOW||||||||20120305140700");
  EXPECT_EQ(state.PacketLines[4], "R|2|^^^TRUEB|CLEAR|||||");
}

// Keywords in the fixed part (a patient id, a colour text) are not tests.
TEST_F(MiditronTest, KeywordsInTheFixedPartAreNotTests) {
  for (bool longLayout : {false, true}) {
    // JOSEPH contains PH, and the colour text holds PH and GLU. A keyword search starting inside
    // the fixed part would add records and take number 1 and the stamp away from NIT.
    ASSERT_TRUE(Convert("Miditron", Packet({Fixed(longLayout, 'N', "JOSEPH", "PHGLU", "SG") + Kw("NIT", "neg", 3, "", 5)})));
    EXPECT_EQ(state.PacketLines, (Lines{"H|\\^&|||Miditron^Junior^II|||||||||20240312103105", "P|1||JOSEPH",
                                        "O|1||00042", "R|1|^^^NIT|neg||||||||20120305140700", "L|1|N"}));
  }
}

// What the single result record must hold; an empty unit means that the unit field stays empty.
struct ValueCase {
  std::string test;
  const char* value;
  const char* unit;
};

TEST_F(MiditronTest, NumbersKeepTheirPointsCommasAndRanges) {
  const std::vector<std::pair<std::string, ValueCase>> cases = {
      {Kw("PRO", "1.0 mg/dl", 11), {"PRO", "1.0", "mg/dl"}},
      {Kw("GLU", "1,5 g/l", 11), {"GLU", "1,5", "g/l"}},
      {Kw("ERY", "ca 5-10 /\xB5l", 11), {"ERY", "5-10", "/\xB5l"}},
      {Kw("LEU", "ca 10 /\xB5l", 11), {"LEU", "10", "/\xB5l"}},
      {Kw("LEU", "25", 11), {"LEU", "25", ""}},
      {Kw("GLU", "neg", 11), {"GLU", "neg", ""}},
      {Kw("KET", "neg", 11), {"KET", "neg", ""}},
      {Kw("NIT", "", 3), {"NIT", "", ""}},
  };
  for (const auto& [tests, want] : cases) {
    SCOPED_TRACE(tests);
    ASSERT_TRUE(Convert("Miditron", Packet({Fixed(false, 'N', "1") + tests})));
    // Kind 'N' keeps colour and turbidity out, so each case gives H, P, O, one result and L. NIT
    // with blank value still gives its record.
    ASSERT_EQ(state.PacketLines.size(), 5u);
    // Fields count from 1: 3 is the test, 4 the value and 5 the unit.
    EXPECT_EQ(GetField(state.PacketLines[3], 3), "^^^" + want.test);
    EXPECT_EQ(GetField(state.PacketLines[3], 4), want.value);
    EXPECT_EQ(GetField(state.PacketLines[3], 5), want.unit);
  }
}

TEST_F(MiditronTest, WithoutResultLineGoesToNotestAndAPartPasses) {
  // A keyword with a value is not enough: without the fixed part in front, "SG 1.020" is no result
  // line.
  EXPECT_FALSE(Convert("Miditron", Packet({"<Miditron 12", "SG 1.020"})));
  EXPECT_TRUE(state.NoTestFlag);
  EXPECT_TRUE(FileExists(state.NoTestDir + "X0100001.rd1"));
  const Lines part = {"H|\\^&|||Miditron^Junior^II|||||||||20240312103105", "P|1||1", "O|1||42",
                      "R|1|^^^SG|1.020||||||||20120305140700", "L|1|N"};
  // An already converted part goes in without date line and marks and must come out unchanged,
  // even its unpadded order number 42. The device name matches in capitals too.
  ASSERT_TRUE(Convert("MIDITRON", part));
  EXPECT_EQ(state.PacketLines, part);
}

}  // namespace
}  // namespace korvalis
