// SUPERGL and SUPERID: comma-separated record lines, two at a time, through
// the conversion, lines compared exactly.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "evaluation/result_record.h"
#include "tests/support/conversion_fixture.h"

namespace korvalis {
namespace {

using Lines = std::vector<std::string>;

// The defaults describe a sound patient record with one glucose value, so a test sets just the
// fields its case is about. length is a minimum: longer records are not cut.
struct Rec {
  std::string device = "GL";
  std::string kind = "P";
  std::string sample = "17";
  std::string id = "12345678";
  std::string code = "001";
  std::string date = "12.03.24";
  std::string value = "5.4";
  std::string unit = "mmol/l";
  std::string flag = "0";
  std::size_t length = 64;
};

// A record line padded to its length with a last field.
std::string Line(const Rec& r) {
  // The order of these fields is what the conversion relies on. The fixed 10:30 is the measuring
  // time and returns as 103000 in the result line. The comma after the flag closes that field, so
  // the padding becomes a field of its own instead of lengthening the flag. The default record has
  // 53 characters and gets 11 zeros to reach 64.
  std::string line = r.device + ",x,y," + r.kind + "," + r.sample + "," + r.id + "," + r.code + "," + r.date +
                     ",10:30," + r.value + "," + r.unit + "," + r.flag + ",";
  if (line.size() < r.length) line += std::string(r.length - line.size(), '0');
  return line;
}

// The first line is the time of reception, which the conversion puts into the header; the
// measuring time comes from the records themselves.
Lines Packet(const std::vector<Rec>& recs) {
  Lines lines = {"12.03.2024 10:31:05", "<STX>"};
  for (const Rec& r : recs) lines.push_back(Line(r));
  lines.push_back("<ETX>");
  return lines;
}

// The reception time of Packet, 12.03.2024 10:31:05, in the form of the header. The result line
// ends with the record's own date and time instead, 12.03.24 and 10:30.
const std::string kT = "20240312103105";
const std::string kGlucose = "R|1|^^^Glukose|5.4|mmol/l|||||||20240312103000";

using SuperGlIdTest = test::ConversionFixture;

TEST_F(SuperGlIdTest, OneLineBySampleKind) {
  // An id of three characters is taken as the sample number: 123 moves to the order line and the
  // patient line stays without an id, while the header still names sample 17.
  Rec code3;
  code3.id = "123";
  Rec special;
  special.kind = "S";
  special.id = "";
  special.sample = "";
  // For a control the sample field carries the level, here 2, which turns up in QcLevels. Flag 1
  // becomes H in the result line.
  Rec qc;
  qc.kind = "Q";
  qc.sample = "2";
  qc.id = "";
  qc.flag = "1";
  // Flag 2 becomes L. The date with four year digits is accepted as well as the short form, and
  // gives 2023 in the result.
  Rec other;
  other.kind = "X";
  other.flag = "2";
  other.date = "12.03.2023";
  struct Case {
    const char* what;
    Rec rec;
    Lines expected;
    bool qc = false;
  };
  for (const Case& c : {
           Case{"patient", Rec{}, {"H|\\^&|||GL^17|||||||||" + kT, "P|1||12345678", "O|1||17", kGlucose, "L|1|N"}},
           Case{"sample code", code3, {"H|\\^&|||GL^17|||||||||" + kT, "P|1", "O|1||123", kGlucose, "L|1|N"}},
           Case{"special sample",
                special,
                {"H|\\^&|||GL^Sonderprobe|||||||||" + kT, "P|1||", "O|1||1000", kGlucose, "L|1|N"}},
           Case{"control",
                qc,
                {"H|\\^&|||GL^Q-Kontrolle|||||||||" + kT, "P|1||", "O|1||Quality",
                 "R|1|^^^Glukose|5.4|mmol/l||H|||||20240312103000", "L|1|N"},
                true},
           // without the time stamp the validation finds the header unsound
           Case{"another kind",
                other,
                {"H|\\^&|||GL", "P|1||12345678", "O|1||Quality", "R|1|^^^Glukose|5.4|mmol/l||L|||||20230312103000",
                 "L|1|N"}},
       }) {
    SCOPED_TRACE(c.what);
    ASSERT_TRUE(Convert("SUPERGL", Packet({c.rec})));
    EXPECT_EQ(state.PacketLines, c.expected);
    EXPECT_EQ(state.packet.QcFlag, c.qc);
    // The control values are checked for every case. The last one runs after the control and must
    // show nothing left over from it.
    EXPECT_EQ(state.packet.QcLevels, c.qc ? "2" : "");
    EXPECT_EQ(state.packet.QcBatch, c.qc ? "kA" : "");
    EXPECT_EQ(state.packet.QcPatientText, c.qc ? "SuperGL" : "");
    EXPECT_EQ(state.RawDeviceRecord, Line(c.rec));
  }
}

TEST_F(SuperGlIdTest, TestTablesByDeviceKindAndLine) {
  struct Case {
    const char* device;
    const char* code;
    const char* unit;
    const char* first;   // R field 3 of a first line
    const char* second;  // of a second line
  };
  // A code is accepted in normal and in reversed digit order on the first line of a pair, but in
  // normal order on the second: 001 and 100 are both Glukose first, while a second 100 stays
  // ^^^100. The same code can mean different tests: 002 is CRP for IDCC and Laktat for GL. A code
  // without an entry, such as 042, is passed on unchanged.
  for (const Case& c : {
           Case{"IDCC", "001", "mmol/l", "^^^Glukose", "^^^Glukose"},
           Case{"IDCC", "100", "mmol/l", "^^^Glukose", "^^^100"},
           Case{"IDCC", "002", "mg/l", "^^^CRP", "^^^CRP"},
           Case{"IDCC", "200", "mg/l", "^^^CRP", "^^^200"},
           Case{"GL", "200", "mmol/l", "^^^Laktat", "^^^200"},
           Case{"GL", "002", "mmol/l", "^^^Laktat", "^^^Laktat"},
           Case{"IDCC", "003", "%", "^^^HBA1C", "^^^HBA1C%"},
           Case{"IDCC", "300", "%", "^^^HBA1C", "^^^300"},
           Case{"GL", "003", "g/dl", "^^^Haemoglobin", "^^^Haemoglobin"},
           Case{"IDCC", "006", "g/dl", "^^^Haemoglobin", "^^^Haemoglobin"},
           Case{"IDCC", "600", "g/dl", "^^^Haemoglobin", "^^^600"},
           Case{"GL", "006", "g/dl", "^^^006", "^^^006"},
           Case{"GL", "042", "x", "^^^042", "^^^042"},
       }) {
    SCOPED_TRACE(std::string(c.device) + " " + c.code);
    Rec r;
    r.device = c.device;
    r.code = c.code;
    r.unit = c.unit;
    ASSERT_TRUE(Convert("SUPERID", Packet({r, r})));
    // Header, patient, order, two results and terminator make six lines, so the results of the
    // pair are at index 3 and 4. The size must be asserted before they are indexed.
    ASSERT_EQ(state.PacketLines.size(), 6u);
    EXPECT_EQ(GetField(state.PacketLines[3], 3), c.first);
    EXPECT_EQ(GetField(state.PacketLines[4], 3), c.second);
    EXPECT_EQ(GetField(state.PacketLines[4], 5), c.unit);
  }
  // The device kind of a pair is that of its first line.
  Rec idcc;
  idcc.device = "IDCC";
  idcc.code = "002";
  Rec gl = idcc;
  gl.device = "GL";
  // Taken by its own device the second line would be CRP, since it is IDCC with code 002. Laktat
  // shows that the GL of the first line decides for both.
  ASSERT_TRUE(Convert("SUPERGL", Packet({gl, idcc})));
  EXPECT_EQ(GetField(state.PacketLines[4], 3), "^^^Laktat");
}

TEST_F(SuperGlIdTest, EveryLineGivesItsResultAndEachNewSampleItsPatient) {
  Rec a;
  Rec b;
  // A differing id and sample number make b a new sample; value and times stay equal, so both give
  // the same result line.
  b.id = "87654321";
  b.sample = "18";
  // The beginning shared by all cases. The header keeps naming sample 17 even when another patient
  // follows, and a packet has one header and one terminator however many samples it holds.
  const Lines a3 = {"H|\\^&|||GL^17|||||||||" + kT, "P|1||12345678", "O|1||17"};
  struct Case {
    const char* what;
    std::vector<Rec> recs;
    Lines expected;
  };
  // Lines are taken in pairs, so the sample can change between two pairs (A1 A2 B1 B2) or within
  // one (A1 B1). In both cases the new patient and order lines must stand before the first result
  // of b, or that result would be filed under a. A repeated sample gets no second patient line.
  for (const Case& c : {
           Case{"three pairs of one sample", {a, a, a, a, a, a},
                {a3[0], a3[1], a3[2], kGlucose, kGlucose, kGlucose, kGlucose, kGlucose, kGlucose, "L|1|N"}},
           // a sample that starts on a pair boundary is filed under its own patient
           Case{"A1 A2 B1 B2", {a, a, b, b},
                {a3[0], a3[1], a3[2], kGlucose, kGlucose, "P|1||87654321", "O|1||18", kGlucose, kGlucose,
                 "L|1|N"}},
           Case{"A1 B1", {a, b}, {a3[0], a3[1], a3[2], kGlucose, "P|1||87654321", "O|1||18", kGlucose, "L|1|N"}},
           Case{"A1 B1 B2", {a, b, b},
                {a3[0], a3[1], a3[2], kGlucose, "P|1||87654321", "O|1||18", kGlucose, kGlucose, "L|1|N"}},
       }) {
    SCOPED_TRACE(c.what);
    ASSERT_TRUE(Convert("SUPERGL", Packet(c.recs)));
    EXPECT_EQ(state.PacketLines, c.expected);
  }
  // The last case has three lines, so its final round holds b alone. The second raw record must be
  // emptied then, or it would still show the line of the pair before.
  EXPECT_EQ(state.RawDeviceRecord, Line(b));
  EXPECT_EQ(state.RawDeviceRecord2, "");
}

TEST_F(SuperGlIdTest, LengthChecksAndFailures) {
  Rec r;
  Rec shortLine;
  // The fields take 53 characters, so six zeros are added. The assertion below guards this: a
  // longer default field would silently make the line long enough.
  shortLine.length = 59;
  ASSERT_EQ(Line(shortLine).size(), 59u);
  // A last pair's second line may be short.
  ASSERT_TRUE(Convert("SUPERGL", Packet({r, shortLine})));
  ASSERT_TRUE(Convert("SUPERGL", Packet({r, r, r, shortLine})));

  Rec badLevel;
  badLevel.kind = "Q";
  badLevel.sample = "A";
  struct Case {
    const char* what;
    Lines lines;
    bool intoNoTest;
  };
  // Length is judged by position: 59 characters are refused in a first line, and in a second line
  // when further lines follow, although the same line passes above at the end of a packet. A
  // control level that is no number is sorted differently: it goes to the error side, not to the
  // packets without a test.
  for (const Case& c : {
           Case{"59 characters", Packet({shortLine}), true},
           Case{"short second line with two lines after it", Packet({r, shortLine, r, r}), true},
           Case{"no record line", {"12.03.2024 10:31:05", "<STX>", "<ETX>"}, true},
           Case{"control level no number", Packet({badLevel}), false},
       }) {
    SCOPED_TRACE(c.what);
    EXPECT_FALSE(Convert("SUPERGL", c.lines));
    EXPECT_EQ(InNoTest(), c.intoNoTest);
    EXPECT_EQ(InError(), !c.intoNoTest);
    // Both kinds of failure log the same text, so the log alone does not tell them apart. The
    // umlaut is a single latin-1 byte.
    EXPECT_NE(Log().find("Datei hat ung\xFCltiges Format !"), std::string::npos);
  }

  // A part of a split packet is left as it is.
  const Lines part = {"H|\\^&|||GL^18|||||||||" + kT, "P|1||87654321", "O|1||18", kGlucose, "L|1|N"};
  // These lines already begin with a header and have no STX, so they count as converted.
  // Converting them again would find no record line and refuse the packet.
  ASSERT_TRUE(Convert("SUPERGL", part));
  EXPECT_EQ(state.PacketLines, part);
}

}  // namespace
}  // namespace korvalis
