/*
 * Builds LDT files from a packet's state and result lines, and checks them as fields, as bytes and
 * against golden files. The fixture provides a complete glucose packet, an ini file and an export
 * folder under a fixed clock, and each test changes what it is about. BuildLdtFile gives the lines
 * in memory, WriteLdtFile puts the file in place, and ExportLdt adds the log and event lines.
 * Building writes adjusted names, ids, counts and the range flag back into the state, so tests
 * that build repeatedly set such fields again.
 */
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "evaluation/kbv.h"
#include "evaluation/ldt_writer.h"
#include "evaluation/master_state.h"
#include "model/monthly_log.h"
#include "platform/files.h"
#include "tests/support/test_support.h"
#include "toolkit/ini.h"

namespace korvalis {
namespace {

// A result line from its non-empty fields (field number -> text).
std::string Line(const std::map<int, std::string>& fields) {
  std::string line;
  // The highest key sets the length, so the map must not be empty. Gaps become empty fields: 1 ->
  // R and 4 -> 95 give "R|||95".
  const int last = fields.rbegin()->first;
  for (int n = 1; n <= last; ++n) {
    if (n > 1) line += "|";
    auto it = fields.find(n);
    if (it != fields.end()) line += it->second;
  }
  return line;
}

// Fills the fields the writer tests vary. Field 9 is in the map even when the status is empty, so
// these lines have nine fields throughout.
std::string R(const std::string& seq, const std::string& ident, const std::string& value, const std::string& unit,
              const std::string& range = "", const std::string& flag = "", const std::string& status = "") {
  return Line({{1, "R"}, {2, seq}, {3, ident}, {4, value}, {5, unit}, {6, range}, {7, flag}, {9, status}});
}

// The lines of a file as the practice software reads them: split at CR LF.
std::vector<std::string> SplitCrLf(const std::string& bytes) {
  std::vector<std::string> lines;
  std::size_t pos = 0;
  while (pos < bytes.size()) {
    std::size_t end = bytes.find("\r\n", pos);
    // A last line without CR LF still counts; the position then moves past the end and the loop
    // stops.
    if (end == std::string::npos) end = bytes.size();
    lines.push_back(bytes.substr(pos, end - pos));
    pos = end + 2;
  }
  return lines;
}

// "field content" of every line of the result record (8000 of the type up to
// the trailer), without the length prefix.
std::vector<std::string> ResultFields(const LdtFileBuilder& b) {
  std::vector<std::string> out;
  int record = 0;
  for (const std::string& line : b.Lines()) {
    // The 8000 lines open the records: the first is the file header, the second the result record,
    // the third the trailer. Characters 3 to 6 hold the field number, after the three length
    // digits.
    if (line.substr(3, 4) == "8000") ++record;
    // The content starts at 7 and ends before CR LF, hence the 9 taken off: "0128312000" with its
    // line end has 12 bytes and gives the content 000.
    if (record == 2) out.push_back(line.substr(3, 4) + " " + line.substr(7, line.size() - 9));
  }
  return out;
}

bool Has(const std::vector<std::string>& lines, const std::string& line) {
  return std::find(lines.begin(), lines.end(), line) != lines.end();
}

int CountField(const std::vector<std::string>& lines, const std::string& field) {
  int n = 0;
  // The blank after the number ends the field name, so a match cannot come from the content. Each
  // match adds 1.
  for (const std::string& l : lines) n += l.rfind(field + " ", 0) == 0;
  return n;
}

class LdtWriterTest : public test::PlatformFixture {
 protected:
  LdtWriterTest() {
    DateTime now;
    now.year = 2024;
    now.month = 3;
    now.day = 7;
    now.hour = 10;
    now.minute = 15;
    // Fixes the minute shown in the event line, and the id the writer makes from the time.
    clock.Set(now);

    IniFileName = temp.File("korvalis.ini");
    WriteIni("1234567", "");
    GetMonthlyLog().SetLogFileName(temp.File("korvalis.log"));

    state.LdtExportDir = temp.Sub("export") + "/";
    // The base name X0100A2F is what the written file is called, whichever folder it goes to.
    state.PacketPath = temp.File("X0100A2F.rd1");
    state.PacketDeviceClass = "SUPERGL";
    state.switches.LDT1 = true;

    TPacketState& p = state.packet;
    p.DeviceName1 = "SUPERGL";
    p.DeviceName2 = "V2";
    p.DeviceName3 = "S-1";
    p.HeaderDisplayTime = "05.03.2024 09:30:00";
    p.PatientId = "4711";
    // The id from the device is kept apart from PatientId, so a test can empty the latter and
    // still compare a request with the former.
    p.DevicePatientId = "4711";
    p.PatientName = "Mustermann";
    p.PatientFirstName = "Erika";
    p.BirthDate = "24.12.1950";
    p.SexCode = "2";
    p.Operator = "MTA";
    p.ReportDate = "05032024";
    p.ReportTime = "0930";
    p.TestCount = 1;
    // Holds the same patient and result as the packet fields above. A test that replaces these
    // lines does not change the packet's names or dates.
    state.ergebnisse = {
        "H|\\^&|||SUPERGL^V2^S-1|||||||||20240305093000",
        Line({{1, "P"}, {2, "1"}, {4, "4711"}, {6, "Mustermann^Erika"}, {8, "19501224"}, {9, "F"}}),
        Line({{1, "O"}, {2, "1"}, {4, "12^auto"}, {16, "Blut"}}),
        Line({{1, "R"}, {2, "1"}, {3, "GLU"}, {4, "95"}, {5, "mg/dl"}, {9, "F"}, {11, "MTA"},
              {12, "20240305093000"}}),
        "L|1|N",
    };
  }

  // Replaces the whole ini file, so a second call within a test leaves nothing of the first. The
  // mode is key 9106, the character set named in the header.
  void WriteIni(const std::string& practice, const std::string& lab, const std::string& mode = "2") {
    test::WriteFile(IniFileName, "[8220]\r\n9212=LDT1001.01\r\n0201=" + practice +
                                     "\r\n0203=Dr. M\xFCller\r\n0205=Hauptstr. 1\r\n0215=12345\r\n"
                                     "0216=Berlin\r\n8300=Praxislabor\r\n9106=" + mode + "\r\n8312=" + lab + "\r\n");
  }

  std::string Golden(const std::string& name) { return test::ReadFile(test::FixtureDir() + "/ldt/" + name + ".ldt"); }
  std::string Written() { return test::ReadFile(state.LdtExportDir + "X0100A2F.LDT"); }

  MasterState state;
};

TEST_F(LdtWriterTest, GlucosePacketWithDefaultSwitches) {
  ASSERT_TRUE(WriteLdtFile(state));
  EXPECT_EQ(Written(), Golden("glu_default"));
  // The state keeps the full path of the provided file; after a failure it is empty.
  EXPECT_EQ(state.LdtFilePath, state.LdtExportDir + "X0100A2F.LDT");
  // no patient lines beside a request number, the names stay as they were
  EXPECT_EQ(state.packet.PatientName, "Mustermann");
}

TEST_F(LdtWriterTest, PatientPacketWithRangesFlagsAndTextValues) {
  WriteIni("123456789", "LAB1");
  // Both switches and the state's flag are set, so the writer prints ranges, prints flags and
  // compares values with their range.
  state.settings.norm1 = true;
  state.settings.treshold = true;
  state.RangeCheckFlag = true;
  // A reference, so the checks after the call see what the writer stored in the packet.
  TPacketState& p = state.packet;
  p.DeviceName2 = "";
  p.DeviceName3 = "";
  p.Operator = "";
  p.ReportTime = "";
  p.PatientId = "";
  p.PatientName = "M\xFCller";
  p.PatientFirstName = "[Probe]";
  p.BirthDate = "24.12.2010";
  p.SexCode = "1";
  p.TestCount = 9;
  // The results mix forms on purpose: limits such as <5, texts, leading zeros, a negative number,
  // a one-sided range and a line with comments in fields 20 and 21. The golden file fixes how each
  // of them comes out.
  state.ergebnisse = {
      "H|\\^&|||SUPERGL|||||||||20240305000000",
      Line({{1, "P"}, {2, "1"}, {6, "M\xFCller^[Probe]"}}),
      Line({{1, "O"}, {2, "1"}, {4, "Sample #^auto"}, {16, "Blut^Serum"}, {30, "Kommentar eins"}, {32, "drei"}}),
      R("1", "NA", "<5", "mmol/l", "3,5 5,0", "", "F"),
      R("2", "K", "6.1", "mmol/l", "3,5 5,0", "", "F"),
      R("3", "CL", "100", "mmol/l", "98 106", "L", "F"),
      R("4", "GLU", "neg", "mg/dl", "", "", "X"),
      R("5", "ERY", "POS", "Ery/uL", "", "", "F"),
      R("6", "HB", "007", "g/dl", "", "LL", "F"),
      R("7", "CRP", "-05", "mg/l", "bis 5,0", "", "S"),
      Line({{1, "R"}, {2, "8"}, {3, "LEU"}, {4, "12"}, {5, "/nl"}, {7, "A"}, {19, "Leukozyten"},
            {20, "Probe h\xE4molytisch"}, {21, "r2"}}),
      R("9", "TSH", "0.5", "mU/l", "", "+", "F"),
      "L|1|N",
  };
  ASSERT_TRUE(WriteLdtFile(state));
  EXPECT_EQ(Written(), Golden("patient_results"));
  EXPECT_EQ(p.PatientFirstName, "X[Probe]");  // stored back as adjusted
  EXPECT_EQ(p.Comment1, "Kommentar eins");
  EXPECT_EQ(p.Comment3, "drei");
  EXPECT_TRUE(state.RangeCheckFlag);
}

TEST_F(LdtWriterTest, QualityControlPacketInTheSevenBitSet) {
  WriteIni("1234567", "", "1");
  // The ini file and the setting must name the same character set here: the first stands for the
  // stored key, the second is what the writer goes by.
  state.settings.k9106 = 1;
  state.PacketDeviceClass = "NYCOCARD";
  TPacketState& p = state.packet;
  p = TPacketState{};
  p.DeviceName1 = "NYCOCARD";
  p.HeaderDisplayTime = "05.03.2024 09:30:00";
  p.ReportDate = "05032024";
  p.ReportTime = "0930";
  p.Operator = "J\xFCrgen";
  // An id left from an earlier packet. A QC packet must get its own, so this text may not survive.
  p.PatientId = "previous";
  p.QcFlag = true;
  p.QcBatch = "L123";
  p.QcLevels = "13";
  p.QcPatientText = "Kontrollblut";
  p.TestCount = 1;
  state.ergebnisse = {
      "H|\\^&|||NYCOCARD^|||||||||20240305093000",
      Line({{1, "O"}, {2, "1"}, {4, "QC"}, {30, "Pr\x81" "fung"}}),
      R("1", "CRP", "12", "mg/l", "", "", "F"),
  };
  ASSERT_TRUE(ExportLdt(state));
  EXPECT_EQ(Written(), Golden("quality_control"));
  // The id is made from the clock, which stands still, so it is the same value as in the autonr
  // test below. The name fields take the device name and the levels: 13 gives Quali-Report-L13.
  EXPECT_EQ(p.PatientId, "3F096D55");
  EXPECT_EQ(p.PatientName, "NYCOCARD");
  EXPECT_EQ(p.PatientFirstName, "Quali-Report-L13");
  ASSERT_FALSE(state.Memo1.empty());
  EXPECT_EQ(state.Memo1.back(), "10:15 - Quali-Report-L13 - 1 Tests > LDT bereitgestellt");
}

// The log line starts with the clock's time and then gives the measurement's own time, half past
// nine two days earlier. The event line needs hour and minute only.
TEST_F(LdtWriterTest, ExportWritesTheLogLineAndTheEventLine) {
  ASSERT_TRUE(ExportLdt(state));
  EXPECT_EQ(test::ReadFile(temp.File("ZQ202403.log")),
            "07.03.2024 10:15:00  SUPERGL V2|05.03.2024 09:30:00|4711|Mustermann, Erika|X0100A2F.LDT - 1 Tests > "
            "LDT bereitgestellt\r\n");
  ASSERT_EQ(state.Memo1.size(), 1u);
  EXPECT_EQ(state.Memo1[0], "10:15 - Mustermann, Erika - 1 Tests > LDT bereitgestellt");
}

// Three steps down: without a name the id is shown, without either the placeholder names, and with
// a blank id question marks.
TEST_F(LdtWriterTest, EventLineNamesThePatientIdOrQuestionMarks) {
  state.packet.PatientFirstName = "";
  state.packet.PatientName = "";
  ASSERT_TRUE(ExportLdt(state));
  EXPECT_EQ(state.Memo1.back(), "10:15 - 4711 - 1 Tests > LDT bereitgestellt");
  // "#Name" only goes into the file when no request number is written
  state.packet.PatientId = "";
  state.packet.PatientName = "";
  state.packet.PatientFirstName = "";
  // With autonr on, the empty id would be filled from the time and the placeholder names would not
  // be reached.
  state.settings.autonr = false;
  ASSERT_TRUE(ExportLdt(state));
  EXPECT_EQ(state.Memo1.back(), "10:15 - #Name, #Vorname - 1 Tests > LDT bereitgestellt");
  // A single blank is not an empty id, so no placeholder names are filled in, yet it is nothing to
  // show either. The names are emptied again because the export before stored its placeholders.
  state.packet.PatientId = " ";
  state.packet.PatientName = "";
  state.packet.PatientFirstName = "";
  ASSERT_TRUE(ExportLdt(state));
  EXPECT_EQ(state.Memo1.back(), "10:15 - ??? - 1 Tests > LDT bereitgestellt");
}

TEST_F(LdtWriterTest, FailedWriteReturnsFalseAndLeavesNothing) {
  // the export folder is missing
  state.LdtExportDir = temp.File("missing") + "/";
  EXPECT_FALSE(ExportLdt(state));
  EXPECT_FALSE(FolderExists(temp.File("missing")));
  // the target name is taken by a folder, so the rename fails
  state.LdtExportDir = temp.File("export") + "/";
  // A folder cannot be overwritten by a file, so this failure comes at the last step, after the
  // contents have been written under a temporary name.
  temp.Sub("export/X0100A2F.LDT");
  EXPECT_FALSE(ExportLdt(state));
  EXPECT_EQ(ListFiles(state.LdtExportDir, "*").size(), 0u);  // no temporary file either
  // Each failure is reported as such, never as a file provided.
  ASSERT_EQ(state.Memo1.size(), 2u);
  // Checks the start of the line; the reason after it may differ between the two failures.
  for (const std::string& line : state.Memo1) EXPECT_EQ(line.rfind("->ERROR X0100A2F.LDT nicht geschrieben", 0), 0u);
  EXPECT_EQ(ui.shown.size(), 2u);
  EXPECT_FALSE(FileExists(temp.File("ZQ202403.log")));
  EXPECT_TRUE(state.LdtFilePath.empty());
}

TEST_F(LdtWriterTest, OlderFileOfTheSameNameIsReplaced) {
  // The old content is shorter and quite different, so a file merely appended to or left alone
  // would not equal the golden one.
  test::WriteFile(state.LdtExportDir + "X0100A2F.LDT", "old");
  ASSERT_TRUE(WriteLdtFile(state));
  EXPECT_EQ(Written(), Golden("glu_default"));
}

TEST_F(LdtWriterTest, NothingIsWrittenWithTheLdtSwitchOff) {
  state.switches.LDT1 = false;
  EXPECT_FALSE(WriteLdtFile(state));
  EXPECT_EQ(ListFiles(state.LdtExportDir, "*").size(), 0u);
}

// The number is written with 7 or 9 digits. Eight digits get one zero in front, shorter ones are
// filled up to seven, and blanks around the 7 are dropped. From 0012345678 the leading zeros and
// the last digit are gone, which leaves 1234567.
TEST_F(LdtWriterTest, PracticeNumberAndLaboratoryNumber) {
  struct Case {
    const char* stored;
    const char* written;
  } cases[] = {{"1234567", "1234567"}, {"123456789", "123456789"}, {"12345678", "012345678"},
               {"", "0000000"},        {" 7 ", "0000007"},         {"0012345678", "1234567"}};
  for (const Case& c : cases) {
    WriteIni(c.stored, "");
    LdtFileBuilder b(2);
    b.BeginRecord("8220");
    b.AddSettingsField("0201");
    b.EndRecord();
    // BeginRecord puts the 8000 and 8100 lines first, so the first field added is at index 2.
    EXPECT_EQ(b.Lines()[2], KbvLine("0201", c.written)) << c.stored;
  }
  WriteIni("1", "  ");
  LdtFileBuilder b(2);
  b.BeginRecord("8220");
  b.AddSettingsField("8312");
  b.AddSettingsField("0101");  // missing key: "0"
  b.EndRecord();
  // A laboratory number of blanks is written as 000: 3 length digits, 4 of the field, 3 of content
  // and CR LF make 12. The missing key below has one character and so 10 bytes.
  EXPECT_EQ(b.Lines()[2], "0128312000\r\n");
  EXPECT_EQ(b.Lines()[3], "01001010\r\n");
}

TEST_F(LdtWriterTest, QualitativeValuesAndTheEmptySwitches) {
  state.ergebnisse = {R("1", "U1", "neg", "", "", "", "F"), R("2", "U2", "POS", "", "", "", "F"),
                      R("3", "U3", "Spur", "", "", "", "F"), R("4", "U4", "<5", "", "", "", "F"),
                      R("5", "U5", ">1000", "", "", "", "F")};
  std::vector<std::string> f = ResultFields(BuildLdtFile(state));
  // A qualitative word gets a signed zero as its number, and the word itself goes into 8480.
  // Limits such as <5 are written in both places.
  EXPECT_TRUE(Has(f, "8420 -0.0"));
  EXPECT_TRUE(Has(f, "8480 neg"));
  EXPECT_TRUE(Has(f, "8420 +0.0"));
  EXPECT_TRUE(Has(f, "8480 POS"));
  EXPECT_TRUE(Has(f, "8480 Spur"));
  EXPECT_TRUE(Has(f, "8420 <5"));
  EXPECT_TRUE(Has(f, "8480 <5"));
  EXPECT_TRUE(Has(f, "8420 >1000"));
  // A result without a unit still gets its 8421 line, with kA as content.
  EXPECT_EQ(CountField(f, "8421"), 5);
  EXPECT_TRUE(Has(f, "8421 kA"));

  state.settings.k8420leer = true;
  f = ResultFields(BuildLdtFile(state));
  EXPECT_EQ(CountField(f, "8420"), 5);
  // The line ends after the blank that ResultFields puts in, so this counts the 8420 lines with no
  // content.
  EXPECT_EQ(std::count(f.begin(), f.end(), "8420 "), 3);  // neg, POS, Spur
  EXPECT_TRUE(Has(f, "8420 <5"));

  state.settings.ohne842021 = true;
  f = ResultFields(BuildLdtFile(state));
  // The value and unit lines vanish for the three words; <5 and >1000 keep theirs, which leaves
  // two of each.
  EXPECT_EQ(CountField(f, "8420"), 2);
  EXPECT_EQ(CountField(f, "8421"), 2);
  EXPECT_TRUE(Has(f, "8480 neg"));  // the value text still goes
}

TEST_F(LdtWriterTest, QualitativeValuesAreNotComparedWithTheRange) {
  state.settings.norm1 = true;
  state.settings.treshold = true;
  state.RangeCheckFlag = true;
  state.ergebnisse = {R("1", "PRO", "neg", "", "1 5", "", "F"), R("2", "LT", "<5", "", "10 20", "", "F"),
                      R("3", "X1", "3", "", "1 5", "", "F"), R("4", "X2", "0,5", "", "1 5", "", "F")};
  const std::vector<std::string> f = ResultFields(BuildLdtFile(state));
  // Of the four, 3 lies within 1 to 5 and 0,5 lies below it, which gives the one "-". The word and
  // the <5 are not compared, though <5 would be below 10, but their ranges are still printed.
  EXPECT_EQ(CountField(f, "8422"), 1);  // only the number below its range
  EXPECT_TRUE(Has(f, "8422 -"));
  EXPECT_EQ(CountField(f, "8460"), 4);
}

// Without the threshold switch a flag can only show as text: O becomes "abnormal (O)" and "-"
// stays, while LL leaves no such line. With the switch the flags move to 8422 as --, ++, ! and -.
TEST_F(LdtWriterTest, FlagLinesWithAndWithoutThreshold) {
  state.ergebnisse = {R("1", "A1", "5", "", "", "LL", "F"), R("2", "A2", "5", "", "", "HH", "F"),
                      R("3", "A3", "5", "", "", "O", "F"), R("4", "A4", "5", "", "", "-", "F")};
  std::vector<std::string> f = ResultFields(BuildLdtFile(state));
  EXPECT_FALSE(Has(f, "8480 LL"));
  EXPECT_FALSE(Has(f, "8480 --"));
  EXPECT_TRUE(Has(f, "8480 abnormal (O)"));
  EXPECT_TRUE(Has(f, "8480 -"));
  EXPECT_EQ(CountField(f, "8422"), 0);

  state.settings.treshold = true;
  f = ResultFields(BuildLdtFile(state));
  EXPECT_TRUE(Has(f, "8422 --"));
  EXPECT_TRUE(Has(f, "8422 ++"));
  EXPECT_TRUE(Has(f, "8422 !"));
  EXPECT_TRUE(Has(f, "8422 -"));
}

TEST_F(LdtWriterTest, RangeCheckStopsAtAnUncomparableValue) {
  state.settings.norm1 = true;
  state.settings.treshold = true;
  state.RangeCheckFlag = true;
  // B1 and B3 are equal, so the missing flag on B3 can only come from the "++" between them, which
  // turns the check off.
  state.ergebnisse = {R("1", "B1", "9", "", "1 5", "", "F"), R("2", "B2", "++", "", "1 5", "", "F"),
                      R("3", "B3", "9", "", "1 5", "", "F")};
  const std::vector<std::string> f = ResultFields(BuildLdtFile(state));
  EXPECT_EQ(CountField(f, "8422"), 1);  // B1 only; B3 is not compared any more
  // The flag stays off in the state after building, so a caller who wants the check again has to
  // set it.
  EXPECT_FALSE(state.RangeCheckFlag);
}

TEST_F(LdtWriterTest, RangesByAgeAndSexAndOneWordRanges) {
  state.settings.norm1 = true;
  state.settings.normdiff1 = true;
  state.packet.BirthDate = "24.12.1950";
  state.packet.SexCode = "1";
  // H1 offers three ranges, and a man born in 1950 gets the third, 5-6. In H2 the lower limit is a
  // word, so just the upper 2,5 is printed as a number, with a point for the comma.
  state.ergebnisse = {R("1", "H1", "5", "", "1 2; 3 4; 5 6"), R("2", "H2", "5", "", "ab 2,5"),
                      R("3", "H3", "5", "", "7")};
  const std::vector<std::string> f = ResultFields(BuildLdtFile(state));
  EXPECT_TRUE(Has(f, "8460 5-6"));
  EXPECT_TRUE(Has(f, "8460 ab 2.5"));
  EXPECT_TRUE(Has(f, "8461 2.5"));
  EXPECT_EQ(CountField(f, "8460"), 2);  // the one-word range gives no limits
  EXPECT_EQ(CountField(f, "8462"), 1);
}

TEST_F(LdtWriterTest, NameRules) {
  state.packet.PatientId = "";
  struct Case {
    const char* name;
    const char* first;
    const char* name3101;
    const char* first3102;
  } cases[] = {
      {"M\xFCller", "Eva", "M\x81ller", "Eva"},
      {"\xDC" "bel", "\xE4nne", "\x9A" "bel", "\x84nne"},
      {"1Meier", "-", "X1Meier", "X-"},
      {"", "   ", "#Name", "#Vorname"},
      {"Abcdefghijklmnopqrstuvwxyz0123456789", "\xE9mile",
       "Abcdefghijklmnopqrstuvwxyz012345", "X\xE9mile"},
      {"1bcdefghijklmnopqrstuvwxyz0123456789", "x", "X1bcdefghijklmnopqrstuvwxyz01234", "x"},
  };
  for (const Case& c : cases) {
    // Both names are set for each case, since building stores the adjusted ones in the packet.
    state.packet.PatientName = c.name;
    state.packet.PatientFirstName = c.first;
    const std::vector<std::string> f = ResultFields(BuildLdtFile(state));
    EXPECT_TRUE(Has(f, std::string("3101 ") + c.name3101)) << c.name;
    EXPECT_TRUE(Has(f, std::string("3102 ") + c.first3102)) << c.first;
  }
}

TEST_F(LdtWriterTest, RequestNumberPatientLinesAndBirthDate) {
  // request number and beides: both, and no 3103 for an empty birth date
  state.settings.beides = true;
  state.packet.BirthDate = "";
  std::vector<std::string> f = ResultFields(BuildLdtFile(state));
  EXPECT_TRUE(Has(f, "8310 4711"));
  EXPECT_TRUE(Has(f, "3101 Mustermann"));
  EXPECT_EQ(CountField(f, "3103"), 0);

  // without beides and without request number: "00000000"
  state.settings.beides = false;
  // With no id and an empty birth date the patient lines are needed, and 3103 then carries eight
  // zeros. With both kinds of lines, as above, the field is left out instead.
  state.packet.PatientId = "";
  f = ResultFields(BuildLdtFile(state));
  EXPECT_EQ(CountField(f, "8310"), 0);
  EXPECT_TRUE(Has(f, "3103 00000000"));

  // autonr gives the packet an id made from the time
  state.settings.autonr = true;
  f = ResultFields(BuildLdtFile(state));
  // Now that the packet has an id, the patient lines are dropped again, as for a number that came
  // from the device.
  EXPECT_TRUE(Has(f, "8310 3F096D55"));
  EXPECT_EQ(state.packet.PatientId, "3F096D55");
  EXPECT_EQ(CountField(f, "3101"), 0);
}

TEST_F(LdtWriterTest, RequestPatientIdMismatchWithPidCheck) {
  state.packet.PatientId = "";
  state.BdtRequestMode = true;
  // The device sent 4711, so the request for 999 is a mismatch. The result must not reach the
  // wrong person: name and birth date are replaced in the file and in the packet.
  state.BdtRequestPatientId = "999";
  state.settings.PIDKontrolle = true;
  std::vector<std::string> f = ResultFields(BuildLdtFile(state));
  EXPECT_TRUE(Has(f, "3101 Pat-Nr"));
  EXPECT_TRUE(Has(f, "3102 falsch"));
  EXPECT_TRUE(Has(f, "3103 00000000"));
  EXPECT_EQ(state.packet.BirthDate, "");
  EXPECT_EQ(state.packet.PatientName, "Pat-Nr");

  // The mismatch has overwritten these two fields, so they are restored before the matching case
  // is built.
  state.packet.PatientName = "Mustermann";
  state.packet.BirthDate = "24.12.1950";
  state.BdtRequestPatientId = "4711";  // equal to the device's id
  f = ResultFields(BuildLdtFile(state));
  EXPECT_TRUE(Has(f, "3101 Mustermann"));
  EXPECT_TRUE(Has(f, "3103 24121950"));
}

TEST_F(LdtWriterTest, TemplateLinesAreSkippedAndUncounted) {
  state.TemplateModeFlag = true;
  state.packet.TestCount = 3;
  // An ident of four characters starting with Z is a template line. Z001 is left out and lowers
  // the count from 3 to 2, while ZZ stays a result.
  state.ergebnisse = {R("1", "Z001", "abc", ""), R("2", "GLU", "95", ""), R("3", "ZZ", "x", "")};
  const std::vector<std::string> f = ResultFields(BuildLdtFile(state));
  EXPECT_FALSE(Has(f, "8410 Z001"));
  EXPECT_TRUE(Has(f, "8410 ZZ"));  // not four characters: no template line
  EXPECT_EQ(state.packet.TestCount, 2);
  EXPECT_EQ(CountField(f, "8490"), 3 + 2);  // the comment lines, heading and "ZZ"; no "Z001"
}

TEST_F(LdtWriterTest, CharacterModes) {
  state.packet.PatientId = "";
  state.packet.PatientName = "M\xFCller";
  state.packet.PatientFirstName = "[Probe]";
  struct Case {
    int mode;
    const char* name;
    const char* first;
  } cases[] = {{0, "M\xFCller", "X[Probe]"},
               {1, "M}ller", "X[Probe]"},
               {2, "M\x81ller", "X\x8EProbe\x9A"},
               {7, "M\x81ller", "X\x8EProbe\x9A"}};
  for (const Case& c : cases) {
    // The build before has stored the name with its X. Without this line the next case would start
    // from "X[Probe]" and miss the rule for the first character.
    state.packet.PatientFirstName = "[Probe]";
    state.settings.k9106 = c.mode;
    const std::vector<std::string> f = ResultFields(BuildLdtFile(state));
    EXPECT_TRUE(Has(f, std::string("3101 ") + c.name)) << c.mode;
    EXPECT_TRUE(Has(f, std::string("3102 ") + c.first)) << c.mode;
  }
  // The same umlaut in both 8-bit sets ends as one character: mode 1 gives "{" for both, and mode
  // 2 turns "{" and the Windows form into the DOS byte.
  EXPECT_EQ(MapLdtChars("\x84\xE4", 1), "{{");
  EXPECT_EQ(MapLdtChars("{\xE4", 2), "\x84\x84");
}

// What the header's 9106 says must be what the contents are: also without the
// key, and also for the micro sign of a unit.
TEST_F(LdtWriterTest, TheHeaderNamesTheCharacterSetTheContentsHave) {
  test::WriteFile(IniFileName, "[8220]\r\n9212=LDT1001.01\r\n0201=1234567\r\n");
  // Put in before the last element, so the L record stays at the end.
  state.ergebnisse.insert(state.ergebnisse.end() - 1, R("2", "LEU", "25", "Leu/uL"));
  struct Case {
    int mode;
    const char* unit;
  } cases[] = {{0, "Leu/\xB5L"}, {1, "Leu/uL"}, {2, "Leu/\xE6L"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mode);
    state.settings.k9106 = c.mode;
    const LdtFileBuilder b = BuildLdtFile(state);
    const std::string bytes = b.Bytes();
    // The header states the mode that was used, though the ini file has no such key. The micro
    // sign follows it: 0xB5 in mode 0, a plain u in mode 1 and 0xE6 in mode 2.
    EXPECT_NE(bytes.find("9106" + std::to_string(c.mode) + "\r\n"), std::string::npos);
    EXPECT_TRUE(Has(ResultFields(b), std::string("8421 ") + c.unit));
  }
}

// A record beyond 99999 bytes: its 8100 line grows a digit, and the file's
// total counts that byte.
TEST_F(LdtWriterTest, ALongRecordStillAddsUpToTheFileSize) {
  // Each comment is cut to a line of 999 bytes, so 110 of them give 109890 bytes, enough to pass
  // 99999.
  for (int i = 0; i < 110; ++i)
    state.ergebnisse.push_back(
        Line({{1, "R"}, {2, std::to_string(i + 2)}, {3, "T"}, {4, "1"}, {20, std::string(1000, 'r')}}));
  const LdtFileBuilder b = BuildLdtFile(state);
  EXPECT_EQ(b.TotalBytes(), b.Bytes().size());
  // The total is added up from the lines here, and must agree with the bytes really produced,
  // including the extra digit.
  EXPECT_EQ(CheckLdtCounts(b.Lines()).total9202, b.Bytes().size());
}

TEST_F(LdtWriterTest, ContentCannotAddALineOrBreakTheLength) {
  state.packet.PatientId = "";
  // The text after each CR LF has the shape of a valid line with length and field number. If the
  // breaks got through, the file would hold a false record type and a false request number.
  state.packet.PatientName = "Evil\r\n0133000Other\r\n0138310X";
  state.ergebnisse.push_back(
      Line({{1, "R"}, {2, "2"}, {3, "T\n2"}, {4, "1"}, {20, std::string(2000, 'a')}, {21, "a\rb"}}));
  const LdtFileBuilder b = BuildLdtFile(state);
  const std::string bytes = b.Bytes();
  const std::vector<std::string> lines = SplitCrLf(bytes);
  // Splitting the bytes must give as many lines as were built; one more would mean that a line
  // break came in with the content.
  ASSERT_EQ(lines.size(), b.Lines().size());
  for (const std::string& line : lines) {
    ASSERT_GE(line.size(), 7u);
    // The split removed CR LF, but the length prefix counts them, hence the 2.
    EXPECT_EQ(std::stoul(line.substr(0, 3)), line.size() + 2) << line.substr(0, 20);
    EXPECT_LE(line.size() + 2, 999u);
    for (char c : line) EXPECT_GE(static_cast<unsigned char>(c), 0x20u);
  }
  EXPECT_EQ(CountField(ResultFields(b), "8310"), 0);
  EXPECT_EQ(CountField(ResultFields(b), "3000"), 0);
  // CR and LF become one blank each, so each pair leaves two. The text is kept, but within its
  // field.
  EXPECT_TRUE(Has(ResultFields(b), "3101 Evil  0133000Other  0138310X"));
  EXPECT_TRUE(Has(ResultFields(b), "8410 T 2"));
  // A line has at most 999 bytes, of which 9 are length, field number and line end, so 990 of the
  // 2000 characters remain.
  EXPECT_TRUE(Has(ResultFields(b), "8480 " + std::string(990, 'a')));
  EXPECT_TRUE(Has(ResultFields(b), "8480 a b"));
}

// Recounts the written file from its bytes, without help from the builder, and compares this with
// the sizes the file states about itself.
TEST_F(LdtWriterTest, CountsMatchTheFile) {
  state.ergebnisse.push_back(R("2", "K", "4.1", "mmol/l"));
  ASSERT_TRUE(WriteLdtFile(state));
  const std::string bytes = Written();
  const std::vector<std::string> lines = SplitCrLf(bytes);
  std::size_t recordStart = 0;
  std::size_t pos = 0;
  std::vector<std::pair<std::size_t, std::string>> records;  // record bytes, 8100 value
  std::string hundred;
  for (const std::string& line : lines) {
    // The first 8000 line opens the file and closes nothing, so it is passed over by the test on
    // pos.
    if (line.substr(3, 4) == "8000" && pos > 0) {
      records.push_back({pos - recordStart, hundred});
      recordStart = pos;
    }
    if (line.substr(3, 4) == "8100") hundred = line.substr(7);
    pos += line.size() + 2;
  }
  // No 8000 line follows the trailer, so its size is added after the loop.
  records.push_back({pos - recordStart, hundred});
  ASSERT_EQ(records.size(), 3u);
  for (const auto& [size, value] : records) EXPECT_EQ(std::stoul(value), size);
  // The total is filled with zeros to eight digits: 3 + 4 + 8 + 2 bytes give the fixed length 017.
  // The line can thus count itself, whatever the size of the file.
  EXPECT_EQ(lines.back(), "0179202" + std::string(8 - std::to_string(bytes.size()).size(), '0') +
                              std::to_string(bytes.size()));
  // Silence means that the writer's own count agreed with the file.
  EXPECT_EQ(ui.beeps, 0);
}

TEST_F(LdtWriterTest, RecordBeyondFiveDigitsIsReportedAndWrittenAllTheSame) {
  // The same 110 long lines as above, this time written to disk, where the mismatch is to be
  // reported.
  for (int i = 0; i < 110; ++i) {
    state.ergebnisse.push_back(
        Line({{1, "R"}, {2, std::to_string(i + 2)}, {3, "T"}, {4, "1"}, {20, std::string(1000, 'r')}}));
  }
  ASSERT_TRUE(WriteLdtFile(state));
  test::LeaveUnchecked(state.LdtFilePath);  // a record too long for its 8100 line, written all the same
  // One beep and one message, but the file stays in place and the call returns true, so the
  // results still arrive.
  EXPECT_EQ(ui.beeps, 1);
  ASSERT_EQ(ui.Texts().size(), 1u);
  // The numbers in the bracket are not fixed, so the comparison ends before them.
  EXPECT_EQ(ui.Texts()[0].rfind("Summe 8100 <> Eintrag Gesamtanzahl Byte\r\n[ ", 0), 0u);
  EXPECT_TRUE(FileExists(state.LdtFilePath));
}

TEST_F(LdtWriterTest, OtherRecordTypeIsCountedAsItsLine) {
  state.settings.satzartldt = "82040";
  const LdtFileBuilder b = BuildLdtFile(state);
  // The record type has five digits instead of four, so the line counts 3 + 4 + 5 + 2 = 14 bytes.
  // A fixed 13 would put the totals checked below out by one.
  EXPECT_EQ(b.Lines()[13], "014800082040\r\n");
  EXPECT_TRUE(CheckLdtCounts(b.Lines()).Matches());
  EXPECT_EQ(CheckLdtCounts(b.Lines()).total9202, b.Bytes().size());
}

TEST(LdtKbvLine, LengthFieldAndCleaning) {
  // The length covers itself, the field number, the content and CR LF: 3 + 4 + 4 + 2 = 13. An
  // empty content therefore gives 9, the smallest line.
  EXPECT_EQ(KbvLine("8000", "8220"), "01380008220\r\n");
  EXPECT_EQ(KbvLine("8303", ""), "0098303\r\n");
  // Each control character turns into one blank, so the length of the content stays at 7 and the
  // line has 16 bytes.
  EXPECT_EQ(KbvLine("3101", "a\r\nb\tc\x01"), "0163101a  b c \r\n");
  const std::string longLine = KbvLine("8480", std::string(2000, 'x'));
  EXPECT_EQ(longLine.size(), 999u);
  EXPECT_EQ(longLine.substr(0, 7), "9998480");
  // The edge of the cut: 990 characters just fit, and of 991 one is dropped, so both lines have
  // 999 bytes.
  EXPECT_EQ(KbvLine("8480", std::string(990, 'x')).size(), 999u);
  EXPECT_EQ(KbvLine("8480", std::string(991, 'x')).size(), 999u);
  // bytes above 0x7F are content like any other
  EXPECT_EQ(KbvLine("3101", "\x81\xE6"), "0113101\x81\xE6\r\n");
}

}  // namespace
}  // namespace korvalis
