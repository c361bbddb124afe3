// The D1U cell counters: one fixed-column record through the conversion,
// against every record line the later stages get; the record check shared
// with the satellite's reply.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "evaluation/result_record.h"
#include "satellite/packet_files.h"
#include "tests/support/conversion_fixture.h"
#include "toolkit/d1u_record.h"
#include "toolkit/latin1.h"

namespace korvalis {
namespace {

// Value groups of tests 16 to 33 (four value characters and the flag) and
// what each gives after "R|n|^^^Testn|".
struct Group {
  const char* chars;
  // The text from field 4 on: value, then flag in field 7, status in field 9 and a possible remark
  // in field 20.
  const char* fields;
};

const std::vector<Group>& K1000Groups() {
  static const std::vector<Group> groups = [] {
    // The fifth character decides flag and status: 0 gives neither mark nor remark, 1 gives H, 2
    // L, 3 O, 4 status S with a remark, and 5 is unknown and gives X. The same digits 0123 stand
    // in the first two groups to show that the place of the point depends on the test number.
    std::vector<Group> g = {
        {"01230", "12.3|||||F"},   // 16: point before the 4th character
        {"01230", "1.23|||||F"},   // 17: before the 3rd
        {"9A990", ".....|||||F"},  // 18: no digit in second place
        {"04561", "45.6|||H||F"},
        {"00072", "0.7|||L||F"},
        {"00453", "45|||O||F"},    // 21: no point
        {"12344", "123.4|||||S|||||||||||Das Ergebnis ist m\xF6glicherweise nicht zuverl\xE4ssig!"},
        {"01000", "100|||||F"},    // 23: no point
        {"00005", ".....|||||X"},  // an unknown flag
    };
    while (g.size() < 18) g.push_back({"00000", "0.0|||||F"});
    return g;
  }();
  return groups;
}

// Characters 1 to 29: date 12 03 24, sample 4711, flags.
const std::string kK1000Head = "D1U1203241000000004711" "0a1b cC";

std::string K1000Record(int groups) {
  std::string d = kK1000Head;
  // The head has 29 characters and each group five, so 18 groups give 119 and 20 give 129. Groups
  // past the table are 01000, expected as 10.0.
  for (int i = 0; i < groups; ++i) d += i < 18 ? K1000Groups()[static_cast<std::size_t>(i)].chars : "01000";
  return d;
}

std::vector<std::string> Packet(const std::string& record) {
  // The record must be the third of four lines. The expected times read 09:11:00, not the 10:31:05
  // of the first line, so a result time taken from there would fail.
  return {"12.03.2024 10:31:05", "<STX>", record, "<ETX>"};
}

// Zero bytes follow the ETX as in a padded buffer; a reader that stops at the ETX never counts
// them.
std::string Framed(const std::string& record) { return "\x02" + record + "\x03" + std::string(20, '\0'); }

class CellCountersTest : public test::ConversionFixture {
 protected:
  // The date characters 120324 are read as day, month and year, which gives the 20240312 of the
  // expected header.
  CellCountersTest() { state.settings.rfdatum1 = "d/m/y"; }
};

std::vector<std::string> ExpectedK1000(const std::string& header, const std::string& patient, int tests) {
  const std::string t = "20240312091100";
  // Test 1 is written apart from the loop because it alone carries the result time in field 12.
  std::vector<std::string> out = {"H|\\^&|||" + header + "|||||||||" + t, patient, "O|1||Sample #^4711",
                                  "R|1|^^^Test1|D|||||F|||" + t};
  // Tests 2 to 15 are the head cut into pieces, after the D of test 1. Of the flags in characters
  // 23 to 29, the first and third are spelled out, 0 as normal and 1 as abnormal; the others pass
  // through as they are, even the blank.
  const char* first[] = {"1", "U", "12", "03", "24", "1", "000000004711", "normal", "a", "abnormal", "b", " ", "c",
                         "C"};
  for (int n = 2; n <= 15; ++n) {
    out.push_back("R|" + std::to_string(n) + "|^^^Test" + std::to_string(n) + "|" + first[n - 2] + "|||||F");
  }
  for (int n = 16; n <= tests; ++n) {
    const std::string fields =
        n <= 33 ? K1000Groups()[static_cast<std::size_t>(n - 16)].fields : std::string("10.0|||||F");
    out.push_back("R|" + std::to_string(n) + "|^^^Test" + std::to_string(n) + "|" + fields);
  }
  out.push_back("L|1|N");
  return out;
}

TEST_F(CellCountersTest, K1000RecordOf119And129Characters) {
  struct Case {
    const char* deviceClass;
    int groups;
    bool bdt;
    const char* header;
    const char* patient;
  };
  for (const Case& c : {Case{"K-1000", 18, false, "K-1000^", "P|1||4711|||"},
                        Case{"K-1000", 20, true, "K-1000^", "P|1"},
                        Case{"Sysmex-KX-21N", 18, false, "KX-21N^", "P|1||4711|||"},
                        // only the exact name writes K-1000
                        Case{"k-1000", 18, false, "KX-21N^", "P|1||4711|||"}}) {
    SCOPED_TRACE(c.deviceClass + std::to_string(c.groups));
    // Set in each pass, since the state is kept from one case to the next. With it on, the patient
    // line is expected as a bare P|1.
    state.switches.BDT1 = c.bdt;
    const std::string d = K1000Record(c.groups);
    ASSERT_EQ(d.size(), c.groups == 18 ? 119u : 129u);
    ASSERT_TRUE(Convert(c.deviceClass, Packet(d), Framed(d)));
    // Fifteen tests come from the head and one from each group: 15 + 18 = 33 or 15 + 20 = 35.
    EXPECT_EQ(state.PacketLines, ExpectedK1000(c.header, c.patient, c.groups == 18 ? 33 : 35));
    EXPECT_EQ(state.packet.K1000RdwMark, "C") << "the mark the test list's RDW rule reads";
  }
}

TEST_F(CellCountersTest, K1000RejectsIntoNotest) {
  std::string badFlag = K1000Record(18);
  // Index 22 is character 23, the first flag, where the good record has 0.
  badFlag[22] = 'x';
  struct Case {
    const char* what;
    std::vector<std::string> lines;
    std::string reference;
  };
  const std::string good = K1000Record(18);
  // The last two cases pair a bad packet with a good reference, so the packet lines are checked on
  // their own as well.
  for (const Case& c : {
           Case{"125 characters", Packet(good + "00000" + "0"), Framed(good + "000000")},
           // ACKed by the length alone once; now both sides refuse it
           Case{"flag character 23", Packet(badFlag), Framed(badFlag)},
           Case{"three lines", {"12.03.2024 10:31:05", "<STX>", good}, Framed(good)},
           Case{"short line three", Packet(good.substr(0, 118)), Framed(good)},
       }) {
    SCOPED_TRACE(c.what);
    EXPECT_FALSE(Convert("K-1000", c.lines, c.reference));
    EXPECT_TRUE(state.NoTestFlag);
    EXPECT_TRUE(InNoTest());
    EXPECT_NE(Log().find("kein Test (Datei hat ung\xFCltiges Format !)"), std::string::npos);
  }
}

TEST(D1URecord, OneRuleForTheReplyAndTheConversion) {
  const std::string good = K1000Record(18);
  std::string flag29 = good;
  // Index 28 is character 29, where the good record has C; index 24 below is character 25, where
  // it has 1.
  flag29[28] = 'X';
  std::string flag25 = good;
  flag25[24] = '2';
  struct Case {
    const char* what;
    std::string bytes;
    bool valid;
  };
  // The STX bytes do not count towards the length, so a second one inside still leaves 119
  // characters. Without an ETX the nine zero bytes make it 128, neither 119 nor 129.
  for (const Case& c : {
           Case{"framed", Framed(good), true},
           Case{"bytes before the STX", "xx D1U\x02" + good + "\x03", true},
           Case{"an ETX before the STX ends the reading", "xx\x03\x02" + good + "\x03", false},
           Case{"second STX inside", "\x02" + good.substr(0, 50) + "\x02" + good.substr(50) + "\x03", true},
           Case{"129 characters", Framed(K1000Record(20)), true},
           Case{"nothing read", "", true},
           Case{"no STX", good, false},
           Case{"no ETX: the padding counts", "\x02" + good + std::string(9, '\0'), false},
           Case{"flag 25", Framed(flag25), false},
           Case{"flag 29", Framed(flag29), false},
           Case{"D2U", Framed("D2U" + good.substr(3)), false},
       }) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(IsValidD1URecordBytes(c.bytes), c.valid);
  }
  // A file that does not exist counts as nothing read, which is valid like the empty string above.
  EXPECT_TRUE(IsValidD1URecord("/nonexistent/X0100001.tx1"));
  // The satellite answers by the same rule on line 3 of its packet.
  EXPECT_TRUE(CheckK1000Reply(Packet(good)));
  EXPECT_FALSE(CheckK1000Reply(Packet(flag25)));
}

// ---- KX-300 ---------------------------------------------------------------------

// Date 12 03 24 in 4-9, the date text "12.03.24" for the result time, the
// sample number, then tests from the form's value position.
std::string Kx300Record(bool longForm, int tests, int length) {
  std::string d = "D1U120324";
  if (longForm) {
    // The long form puts the date text in characters 44 to 51 and the sample number in 53 to 67,
    // so the values start at 75.
    d += std::string(34, ' ') + "12.03.24" + " " + "000000000004711" + std::string(7, ' ');
  } else {
    // In the short form the sample number lies in characters 13 to 27 and the values start at 35.
    // The "xx" fills characters 10 and 11, so a test can see how far the date text is read.
    d += "xx " + std::string("000000000004711") + std::string(7, ' ');
  }
  const char* groups[] = {"01230", "01233", "00454", "00081", "9A990"};
  for (int n = 1; n <= tests; ++n) d += n <= 5 ? groups[n - 1] : "01002";
  // Filling with blanks reaches the wanted length, but a length below the groups' end would cut
  // tests off: 20 tests in the long form need 74 + 100 = 174.
  d.resize(static_cast<std::size_t>(length), ' ');
  return d;
}

TEST_F(CellCountersTest, Kx300ShortAndLongForms) {
  // Test 1 with a remark still carries the result time in field 12.
  std::string longRecord = Kx300Record(true, 20, 174);
  // The value of test 1 fills characters 75 to 78 and its flag is character 79, index 78.
  longRecord[75 + 4 - 1] = '3';  // flag of test 1
  ASSERT_TRUE(Convert("KX-300", Packet(longRecord)));
  ASSERT_EQ(state.PacketLines.size(), 3u + 20u + 1u);
  EXPECT_EQ(state.PacketLines[0], "H|\\^&|||KX-300^|||||||||20240312091100");
  EXPECT_EQ(state.PacketLines[1], "P|1||4711|||");
  EXPECT_EQ(state.PacketLines[2], "O|1||Sample #^4711");
  // Flag 3 gives O and puts the remark in field 20, eight bars after the time in field 12.
  EXPECT_EQ(state.PacketLines[3], "R|1|^^^Test1|12.3|||O||F|||12.03.24091100||||||||OUT of assured linearity");
  EXPECT_EQ(GetField(state.PacketLines[3], 12), "12.03.24091100");
  EXPECT_EQ(state.PacketLines[4], "R|2|^^^Test2|1.23|||O||F|||||||||||OUT of assured linearity");
  EXPECT_EQ(state.PacketLines[5],
            "R|3|^^^Test3|4.5|||||S|||||||||||Das Ergebnis ist nicht zuverl\xE4ssig!|Low reliability");
  EXPECT_EQ(state.PacketLines[6], "R|4|^^^Test4|0.8|||H||F");
  EXPECT_EQ(state.PacketLines[7], "R|5|^^^Test5|.....|||||F");
  EXPECT_EQ(state.PacketLines[8], "R|6|^^^Test6|10.0|||L||F");
  // Three lines come before the results, so test n is at index n + 2 and this is test 8.
  EXPECT_EQ(state.PacketLines[10], "R|8|^^^Test8|100|||L||F");  // no point
  EXPECT_EQ(state.PacketLines[22], "R|20|^^^Test20|10.0|||L||F");

  // 169 characters: the long positions, 19 tests.
  ASSERT_TRUE(Convert("KX-300", Packet(Kx300Record(true, 19, 169))));
  EXPECT_EQ(state.PacketLines.size(), 3u + 19u + 1u);
  EXPECT_EQ(state.PacketLines[3], "R|1|^^^Test1|12.3|||||F|||12.03.24091100");

  // 150 characters: the short positions; the date text from 4-11.
  ASSERT_TRUE(Convert("KX-300", Packet(Kx300Record(false, 19, 150))));
  EXPECT_EQ(state.PacketLines.size(), 3u + 19u + 1u);
  EXPECT_EQ(state.PacketLines[3], "R|1|^^^Test1|12.3|||||F|||120324xx091100");
  EXPECT_EQ(state.PacketLines[21], "R|19|^^^Test19|10.0|||L||F");
}

TEST_F(CellCountersTest, Kx300ShortRecordReadsNothingBeyondItsEnd) {
  // 119 characters hold 17 tests; 18 and 19 lie beyond the end, 19 only in part at 125.
  for (int length : {119, 125}) {
    SCOPED_TRACE(length);
    // The 17 tests end at 34 + 17 * 5 = 119. With 125 characters the group of test 18 is five
    // blanks and test 19 has one blank of its five; both tests still get a line, with dots and
    // status X.
    std::string d = Kx300Record(false, 17, length);
    ASSERT_TRUE(Convert("KX-300", Packet(d)));
    ASSERT_EQ(state.PacketLines.size(), 3u + 19u + 1u);
    EXPECT_EQ(state.PacketLines[19], "R|17|^^^Test17|10.0|||L||F");
    EXPECT_EQ(state.PacketLines[20], "R|18|^^^Test18|.....|||||X");
    EXPECT_EQ(state.PacketLines[21], "R|19|^^^Test19|.....|||||X");
  }
}

TEST_F(CellCountersTest, Kx300Rejections) {
  struct Case {
    const char* what;
    std::vector<std::string> lines;
    const char* message;
  };
  const std::string good = Kx300Record(false, 19, 150);
  // The wrong start gets its own message, while too few lines and a short record share one. With
  // 119 accepted in the test before, 118 is just below the limit.
  for (const Case& c : {Case{"three lines", {"12.03.2024 10:31:05", "<STX>", good}, "Datei hat ung\xFCltiges Format !"},
                        Case{"no D1U", Packet("D2U" + good.substr(3)), "Datei ist keine Messung!"},
                        Case{"118 characters", Packet(good.substr(0, 118)), "Datei hat ung\xFCltiges Format !"}}) {
    SCOPED_TRACE(c.what);
    EXPECT_FALSE(Convert("KX-300", c.lines));
    EXPECT_TRUE(InNoTest());
    EXPECT_NE(Log().find(std::string("kein Test (") + c.message + ")"), std::string::npos) << Log();
  }
}

}  // namespace
}  // namespace korvalis
