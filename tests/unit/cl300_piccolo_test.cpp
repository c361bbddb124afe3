// CL-300 lens records and PICCOLO printed reports, both as one SPEZIAL line.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "tests/support/conversion_fixture.h"

namespace korvalis {
namespace {

using Named = std::vector<std::pair<std::string, std::string>>;

// Fields separated by the stored CR (0xB0), padded with "~" to the length.
std::string SpecialLine(const std::vector<std::string>& fields, std::size_t length = 0) {
  // A line already at or over the length is left as it is and never cut. The last field has no CR
  // behind it and runs straight into the padding, as in "32.5~~~", so the conversion has to drop
  // the "~" to read it.
  std::string line;
  for (std::size_t i = 0; i < fields.size(); ++i) line += (i ? "\xB0" : "") + fields[i];
  if (line.size() < length) line.append(length - line.size(), '~');
  return line;
}

// The device line stands between two identical markers, behind a time line that repeats the
// PacketTime set by the fixture.
std::vector<std::string> SpecialPacket(const std::string& line) {
  return {"15.03.2024 10:47:12", "<SPEZIAL>", line, "<SPEZIAL>"};
}

class SpecialTest : public test::ConversionFixture {
 protected:
  // The clock stands at 10:48:00 and the packet at 10:47:12, so a record stamped 20240315104712
  // shows that its time came from the packet.
  SpecialTest() : ConversionFixture(DateTime{2024, 3, 15, 10, 48, 0, 0}) { state.PacketTime = "15.03.2024 10:47:12"; }
};

// ---- CL-300 ------------------------------------------------------------------------

std::vector<std::string> LensFields(const std::string& first, const std::string& patient, bool pair) {
  std::vector<std::string> f = {first, "", "", patient, "", "", "-1.25", "-0.50", "180", "+2.00", "+2.50",
                                "O 1.5", "D 0.5"};
  // Index 0 to 12 is common to both layouts. A single record goes on with the PD values at 13 to
  // 15; in a pair 13 is empty, the L values take 14 to 20 and the PD values move to 21 to 23.
  if (!pair) {
    f.insert(f.end(), {"64.0", "32.0", "32.5"});
  } else {
    f.insert(f.end(), {"", "-1.00", "-0.25", "090", "+2.25", "+2.75", "I 1.0", "U 0.25", "63.0", "31.0", "31.5"});
  }
  return f;
}

// The received byte count selects the layout: 131 gives 11 results and 179 gives 19. Two leading
// bytes count towards it, as 2 + 129 = 131 and 2 + 177 = 179 show.
TEST_F(SpecialTest, Cl300SingleAndPairByTheReceivedLength) {
  PutFile("CL-300.vo", "");
  // The order matters because the lists are compared as vectors. "O 1.5" is turned round into "1.5
  // OUT", and RUV is expected with an empty value instead of being left out.
  const Named single = {{"RSp", "-1.25"}, {"RCy", "-0.50"}, {"RAx", "180"},     {"RA1", "+2.00"},
                        {"RA2", "+2.50"}, {"RPx", "1.5 OUT"}, {"RPy", "0.5 DWN"}, {"RUV", ""},
                        {"PDb", "64.0"},  {"PDr", "32.0"},    {"PDl", "32.5"}};
  const Named pair = {{"RSp", "-1.25"}, {"RCy", "-0.50"},  {"RAx", "180"},      {"RA1", "+2.00"},
                      {"RA2", "+2.50"}, {"RPx", "1.5 OUT"}, {"RPy", "0.5 DWN"},  {"RUV", ""},
                      {"LSp", "-1.00"}, {"LCy", "-0.25"},  {"LAx", "090"},      {"LA1", "+2.25"},
                      {"LA2", "+2.75"}, {"LPx", "1.0 IN"}, {"LPy", "0.25 U"},   {"PDb", "63.0"},
                      {"PDr", "31.0"},  {"PDl", "31.5"},   {"LUV", ""}};
  struct Case {
    const char* name;
    std::string line;
    const Named* results;
  };
  const std::vector<Case> cases = {
      {"131, two bytes before the class", "~~" + SpecialLine(LensFields("CL-300 LM 1.02", "4711", false), 129),
       &single},
      {"131, the class first", SpecialLine(LensFields("CL-300 LM 1.02", "4711", false), 131), &single},
      {"179", "~~" + SpecialLine(LensFields("CL-300 LM 1.02", "4711", true), 177), &pair},
  };
  for (const Case& c : cases) {
    // The expected size is read from the name: "13" at its start means 131, anything else 179, so
    // a new case has to be named to match.
    ASSERT_EQ(c.line.size(), c.name[0] == '1' && c.name[1] == '3' ? 131u : 179u) << c.name;
    ASSERT_TRUE(Convert("CL-300", SpecialPacket(c.line))) << c.name;
    EXPECT_EQ(Results(), *c.results) << c.name;
    const auto r = Records();
    EXPECT_EQ(r[0], "H|\\^&|||CL-300^LM^1.02|||||||||20240315104712") << c.name;
    EXPECT_EQ(r[1], "P|1||4711") << c.name;
    EXPECT_EQ(r[3], "R|1|^^^RSp|-1.25|||||F|||20240315104712") << c.name;
    EXPECT_EQ(r[4], "R|2|^^^RCy|-0.50") << c.name;
    // The bar at the end must stay, since it shows a value field that is present but empty.
    EXPECT_EQ(r[10], "R|8|^^^RUV|") << c.name;
    EXPECT_EQ(state.PacketLines.front(), c.line) << c.name;
    // The raw record starts at the class, without the two leading bytes, and has "|" where the
    // line had the stored CR. PacketLines, in contrast, keeps the line byte for byte.
    EXPECT_EQ(state.RawDeviceRecord.substr(0, 15), "CL-300 LM 1.02|") << c.name;
    EXPECT_TRUE(state.TemplateModeFlag) << c.name;
  }
}

TEST_F(SpecialTest, Cl300RecordOfAnotherLengthOrWithoutTheClassGoesToNoTest) {
  PutFile("CL-300.vo", "");
  // Each line breaks one condition only: the first is a byte short of 131, the second has the
  // right length but the class CL-30.
  for (const std::string& line : {SpecialLine(LensFields("CL-300 LM 1.02", "4711", false), 130),
                                  SpecialLine(LensFields("CL-30 LM 1.02", "4711", false), 131)}) {
    EXPECT_FALSE(Convert("CL-300", SpecialPacket(line)));
    EXPECT_TRUE(InNoTest());
  }
}

TEST_F(SpecialTest, Cl300OrderSampleFromThePatientId) {
  PutFile("CL-300.vo", "");
  // 4711 is taken as it is, A12 needs the "Sample #^" prefix, and an id without any digit, or an
  // empty one, is replaced by "auto".
  const std::vector<std::pair<const char*, const char*>> cases = {
      {"4711", "4711"}, {"A12", "Sample #^A12"}, {"ABC", "Sample #^auto"}, {"", "Sample #^auto"}};
  for (const auto& [id, order] : cases) {
    ASSERT_TRUE(Convert("CL-300", SpecialPacket(SpecialLine(LensFields("CL-300 LM 1.02", id, false), 131))));
    EXPECT_EQ(GetField(Records()[2], 4), order) << id;
    EXPECT_TRUE(IsSampleId(GetField(Records()[2], 4))) << id;
  }
}

TEST_F(SpecialTest, Cl300PrismWithoutAKnownDirection) {
  PutFile("CL-300.vo", "");
  auto fields = LensFields("CL-300 LM 1.02", "4711", false);
  // Index 11 and 12 become RPx and RPy. The unknown letter X is kept but moves behind the number
  // without a blank, and a number without a letter passes unchanged.
  fields[11] = "X 2.0";
  fields[12] = "0.5";
  ASSERT_TRUE(Convert("CL-300", SpecialPacket(SpecialLine(fields, 131))));
  EXPECT_EQ(Results()[5].second, "2.0X");
  EXPECT_EQ(Results()[6].second, "0.5");
}

TEST_F(SpecialTest, Cl300CompositesAreNumberedFromOne) {
  // In a template line "#" fetches a result by its name and "*" a field of a record: *P4 is field
  // 4 of the P record, here 4711. The file name is in lower case and must still be found for
  // CL-300.
  PutFile("cl-300.vo", "ZRSP \"R:_\" #RSp *R12a *R12b \"_\" *P4\r\nZPDB #PDb #PDb\r\nZNON \"x\"\r\nZAX1 #RAx\r\n");
  auto fields = LensFields("CL-300 LM 1.02", "4711", false);
  // Leading zeros vanish inside a composite: "064" comes out as _64 and "005" as _5, with the
  // underscore where -1.25 has its minus sign.
  fields[13] = "064";
  fields[8] = "005";
  ASSERT_TRUE(Convert("CL-300", SpecialPacket(SpecialLine(fields, 131))));
  const auto r = Records();
  // 18 is H, P and O, then 11 plain results, three composites and L.
  ASSERT_EQ(r.size(), 18u);
  EXPECT_EQ(r[14], "R|1|^^^ZRSP|R:_-1.2515.03.2024_10:47:12_4711|||||F|||20240315104712");
  EXPECT_EQ(r[15], "R|2|^^^ZPDB|_64_64|||||F");
  // ZNON holds only fixed text and gives no record, yet it uses up number 3, so ZAX1 gets 4.
  EXPECT_EQ(r[16], "R|4|^^^ZAX1|_5|||||F");
  EXPECT_EQ(r[17], "L|1|N");
}

// Lines that already begin with an H record must not be read as a device line again.
TEST_F(SpecialTest, ConvertedPartsPassUnchanged) {
  const std::vector<std::pair<const char*, std::vector<std::string>>> cases = {
      {"CL-300", {"H|\\^&|||CL-300^LM^1.02|||||||||20240315104712", "P|1||4711", "L|1|N"}},
      {"PICCOLO", {"H|\\^&|||PICCOLO^SNR-NO|||||||||20240315104712", "P|2||", "L|1|N"}}};
  for (const auto& [cls, lines] : cases) {
    ASSERT_TRUE(Convert(cls, lines)) << cls;
    EXPECT_EQ(state.PacketLines, lines) << cls;
  }
}

// ---- PICCOLO -----------------------------------------------------------------------

std::vector<std::string> FirstReport() {
  // The dotted line parts the header fields from the results, and the empty field after CRE ends
  // the results. INST and LIP then go into the order record.
  return {"PICCOLO",          "CHEMISTRY PANEL 13", "15/03/08 10:45",        "PATIENT-NR: 4711",
          "ART PAT: WEIBL",   "REAGENZIEN: LOT: 1234", "BEDIEN: ID: OP1",    "",
          "SERIEN-NR 000123", "........................", "GLU 95 70-110 mg/dl", "CRE 0.9 0.6-1.2 mg/dl",
          "",                 "INST QC OK",         "LIP 1+"};
}

std::vector<std::string> SecondReport() {
  // Patient, sex, lot and serial number are absent, the year has four digits, and the report ends
  // right behind its result without an empty field.
  return {"PICCOLO", "METABOLIC", "15/03/2008 11:05", "BEDIEN: ID: OP2", "..........", "NA 140 135-145 mmol/l"};
}

std::string Transmission(std::vector<std::string> a, const std::vector<std::string>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return SpecialLine(a);
}

TEST_F(SpecialTest, PiccoloTwoReports) {
  ASSERT_TRUE(Convert("PICCOLO", SpecialPacket(Transmission(FirstReport(), SecondReport()))));
  const auto r = Records();
  // One H and one L enclose both reports, and each report brings its own P and O: 1 + 4 + 3 + 1 =
  // 9.
  ASSERT_EQ(r.size(), 9u);
  EXPECT_EQ(r[0], "H|\\^&|||PICCOLO^SNR-000123|||||||||20240315104712");
  EXPECT_EQ(r[1], "P|1||4711|||||W");
  EXPECT_EQ(GetField(r[2], 16), "CHEMISTRY-PANEL-13^RNR-1234");
  EXPECT_EQ(GetField(r[2], 30), "INST QC OK");
  EXPECT_EQ(GetField(r[2], 31), "LIP 1+");
  EXPECT_EQ(r[3], "R|1|^^^GLU|95|mg/dl|70 110|||F||OP1|20080315104500");
  EXPECT_EQ(r[4], "R|2|^^^CRE|0.9|mg/dl|0.6 1.2|||F");
  EXPECT_EQ(r[5], "P|2||");
  EXPECT_EQ(GetField(r[6], 16), "METABOLIC^");
  EXPECT_EQ(GetField(r[6], 30), "");
  // Result numbers start again at 1 under each P record, and the time is that of the report
  // itself, not of the packet.
  EXPECT_EQ(r[7], "R|1|^^^NA|140|mmol/l|135 145|||F||OP2|20080315110500");
  EXPECT_EQ(r[8], "L|1|N");
  EXPECT_EQ(state.PacketLines.front(), Transmission(FirstReport(), SecondReport()));
}

TEST_F(SpecialTest, PiccoloTransmissionNotBeginningWithItsReportIsReadOnce) {
  std::vector<std::string> report = FirstReport();
  report.insert(report.begin(), "~");
  ASSERT_TRUE(Convert("PICCOLO", SpecialPacket(SpecialLine(report))));
  const auto r = Records();
  // H, P, O, two results and L make six; a report taken a second time would add another P, O and
  // results.
  ASSERT_EQ(r.size(), 6u);
  EXPECT_EQ(r[0], "H|\\^&|||PICCOLO^SNR-000123|||||||||20240315104712");
  EXPECT_EQ(r[1], "P|1||4711|||||W");
  EXPECT_EQ(state.RawDeviceRecord.substr(0, 9), " |PICCOLO");
}

TEST_F(SpecialTest, PiccoloReportReadToItsEnd) {
  std::vector<std::string> report = {"PICCOLO"};
  // 26 fillers push the dotted line to field 28 and the results to 29 to 31, so a reader that
  // stops at a fixed field would lose results or the INST text.
  for (int i = 2; i <= 27; ++i) report.push_back("ZEILE " + std::to_string(i));
  report.push_back("..........");  // field 28
  report.insert(report.end(), {"GLU 95 70-110 mg/dl", "CRE 0.9 0.6-1.2 mg/dl", "NA 140 135-145 mmol/l", "",
                               "INST SPAET"});
  ASSERT_TRUE(Convert("PICCOLO", SpecialPacket(SpecialLine(report))));
  const auto r = Records();
  ASSERT_EQ(r.size(), 7u);
  EXPECT_EQ(r[0], "H|\\^&|||PICCOLO^SNR-NO|||||||||20240315104712");
  EXPECT_EQ(r[1], "P|1||");
  EXPECT_EQ(GetField(r[2], 30), "INST SPAET");
  EXPECT_EQ(GetField(r[5], 3), "^^^NA");
}

TEST_F(SpecialTest, PiccoloHeaderFields) {
  struct Case {
    const char* field;
    const char* stamp;
    const char* patient;
  };
  // A date counts only when it fills the whole field. With seconds or a word in front the time of
  // the result stays empty and is not taken from the packet.
  const std::vector<Case> cases = {
      {"15/03/08 10:45", "20080315104500", "P|1||"},
      {"15/03/2008 10:45", "20080315104500", "P|1||"},
      {"15/03/08 10:45:30", "", "P|1||"},
      {"DATUM 15/03/08 10:45", "", "P|1||"},
      {"PATIENT-NR:4711", "", "P|1||4711"},
      {"ART PAT: MAENNL", "", "P|1|||||||M"},
  };
  for (const Case& c : cases) {
    ASSERT_TRUE(Convert("PICCOLO", SpecialPacket(SpecialLine({"PICCOLO", c.field, ".........", "GLU 95"}))));
    const auto r = Records();
    EXPECT_EQ(r[1], c.patient) << c.field;
    EXPECT_EQ(GetField(r[3], 12), c.stamp) << c.field;
  }
}

TEST_F(SpecialTest, PiccoloWithoutItsClassGoesToNoTest) {
  EXPECT_FALSE(Convert("PICCOLO", SpecialPacket(SpecialLine({"REPORT", "GLU 95"}))));
  EXPECT_TRUE(InNoTest());
}

}  // namespace
}  // namespace korvalis
