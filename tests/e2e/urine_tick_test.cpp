// The urine analysers through the whole evaluation tick: a SPEZIAL packet of
// two samples is converted, split into one part per sample, and every part
// ends as its own LDT file.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "evaluation/evaluation_tick.h"
#include "evaluation/master_state.h"
#include "platform/files.h"
#include "tests/support/ldt_read.h"
#include "tests/support/test_support.h"
#include "tests/support/tick_fixture.h"

namespace korvalis {
namespace {

using test::ContentsOf;
using test::Ldt;

using Texts = std::vector<std::string>;

// Starts every test at a fixed time with a SPEZIAL line. A test picks its device class, puts the
// packet, runs EvaluateAll and only then reads LdtFiles.
class UrineTickTest : public test::TickFixture {
 protected:
  UrineTickTest() : TickFixture(DateTime{2024, 3, 12, 10, 32, 0, 0}) {
    state.settings.beides = true;
    state.settings.mode_com1 = "38400,n,8,1,x 10 SPEZIAL 30000 100";
  }

  // Writes the pair under one base name: the .rd1 has the time stamp and the markers around the
  // line, the .tx1 the bare line alone.
  void PutSpezialPacket(const std::string& line) {
    const std::string text = "12.03.2024 10:31:05\r\n<SPEZIAL>\r\n" + line + "\r\n<SPEZIAL>\r\n";
    test::WriteFile(data + "X0100001.rd1", text);
    test::WriteFile(data + "X0100001.tx1", line);
  }

  // The LDT files, ordered by their sample number.
  std::vector<Ldt> LdtFiles() { return test::LdtFilesIn(data + "export", "8310"); }
};

// One row per device class. The first file is judged by its test names, the second by the contents
// of a field the row chooses, since not every class reports its results in 8420.
struct TwoSampleCase {
  const char* deviceClass;
  std::string line;
  Texts patients;      // 8310 of each file
  Texts firstTests;    // 8410 of the first file
  const char* secondField;
  Texts secondValues;  // that field of the second file
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// TwoSampleCase. Without it a failing case would be shown as raw bytes.
void PrintTo(const TwoSampleCase& c, std::ostream* os) { *os << c.deviceClass; }

class UrineTwoSamples : public UrineTickTest, public ::testing::WithParamInterface<TwoSampleCase> {};

TEST_P(UrineTwoSamples, EverySampleEndsAsItsOwnLdtFile) {
  const TwoSampleCase& c = GetParam();
  state.settings.geraet_com1 = c.deviceClass;
  PutSpezialPacket(c.line);
  EvaluateAll();
  const auto files = LdtFiles();
  // Has to be an ASSERT: the lines below index files[0] and files[1].
  ASSERT_EQ(files.size(), 2u);
  // The whole list is compared, so a second 8310 in the same file would fail as well.
  EXPECT_EQ(ContentsOf(files[0], "8310"), Texts{c.patients[0]});
  EXPECT_EQ(ContentsOf(files[1], "8310"), Texts{c.patients[1]});
  EXPECT_EQ(ContentsOf(files[0], "8410"), c.firstTests);
  EXPECT_EQ(ContentsOf(files[1], c.secondField), c.secondValues);
}

// The samples are divided differently in each row: one record after the other for CYBOW100+, a
// dashed line and a new report heading for UReader, one comma-separated line per sample for
// CLINITEK_STATUS. Negative results read "-0.0", as UReader's "NIT neg" shows. The last row checks
// 8480, where "CA 150 mg/L" arrives as the text "CA150 mg/L" with a remark after it.
INSTANTIATE_TEST_SUITE_P(
    Classes, UrineTwoSamples,
    ::testing::Values(
        TwoSampleCase{"CYBOW100+",
                      "-R1111111111:0007MEIER-ROSA  24031200013000~\xB0-R2211111111:0008MUELLER     240312PM013000~\xB0",
                      {"MEIER-ROSA", "MUELLER"},
                      {"URO", "GLU", "BIL", "KET", "SG", "BLD", "pH", "PRO", "NIT", "LEU"},
                      "8420",
                      {"1", "100", "-0.0", "-0.0", "1000", "-0.0", "5", "-0.0", "-0.0", "-0.0"}},
        TwoSampleCase{"UReader",
                      "URINALYSIS REPORT\xB0~15/03/2012 9:05\xB0~No. 17\xB0~ID: 4711\xB0~GLU 50 mg/dl +\xB0~"
                      "-----\xB0~\xB0~URINALYSIS REPORT\xB0~2012-03-15 14:30\xB0~No. 18\xB0~ID: 4712\xB0~"
                      "PRO 30 mg/dl\xB0~NIT neg\xB0~",
                      {"4711", "4712"},
                      {"GLU"},
                      "8420",
                      {"30", "-0.0"}},
        TwoSampleCase{"CLINITEK_STATUS",
                      "21,12-03-2024,1:30 PM,A1,4711,Mustermann,,19700423,MTA,Multistix 10 SG,YELLOW,CLEAR,"
                      "GLU,neg mg/dL,,LEU,2+,*,\xB0~22,12-03-2024,11:45 PM,A1,4712,Musterfrau,,19800101,MTA,"
                      "Multistix 10 SG,STRAW,CLEAR,PRO,CA 150 mg/L,*,\xB0~",
                      {"4711", "4712"},
                      {"GLU", "LEU"},
                      "8480",
                      {"CA150 mg/L", "Anmerkung:", "Messergebnis positiv!"}}),
    [](const ::testing::TestParamInfo<TwoSampleCase>& info) {
      std::string name = info.param.deviceClass;
      // GoogleTest accepts only letters, digits and underscores in a test name, so "CYBOW100+"
      // becomes "CYBOW100_". Names must also stay distinct after this replacement.
      for (char& ch : name)
        if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
      return name;
    });

// SI values below 1 keep the zero before their decimal comma in the LDT file.
TEST_F(UrineTickTest, R50SSiValuesBelowOneKeepTheirZero) {
  state.settings.geraet_com1 = "CYBOW-R50S";
  // The runs of blanks keep the later parts at their columns; changing the length of "4711" means
  // changing the blanks after it too.
  const std::string sample = "*T12  4711" + std::string(14, ' ') + "00" + "20240312102540" + "U1" +
                             std::string(6, ' ') + "10SG" + std::string(12, ' ') + "0001000200";
  PutSpezialPacket("CYBOW R50S\xB0" + sample + "\xB0");
  EvaluateAll();
  const auto files = LdtFiles();
  ASSERT_EQ(files.size(), 1u);
  const Texts tests = ContentsOf(files[0], "8410");
  const Texts values = ContentsOf(files[0], "8420");
  // Names and values are paired by position alone, so a test without a value would shift the pairs
  // and could send valueOf past the end.
  ASSERT_EQ(tests.size(), values.size());
  // Looks up the value at the index of the first test with this name. An absent test gives
  // "missing", which fails the comparison with a readable text.
  auto valueOf = [&](const std::string& test) {
    const auto it = std::find(tests.begin(), tests.end(), test);
    return it == tests.end() ? std::string("missing") : values[static_cast<std::size_t>(it - tests.begin())];
  };
  // The same ketone result appears twice: "0,5" with a decimal comma under KET-S and plain "5"
  // under KET.
  EXPECT_EQ(valueOf("KET-S"), "0,5");
  EXPECT_EQ(valueOf("PRO-S"), "0,3");
  EXPECT_EQ(valueOf("KET"), "5");
}

// Miditron with its standard settings (beides and autonr off, treshold on):
// the last result line of an SPMMOR packet becomes the LDT file.
TEST_F(UrineTickTest, MiditronPacketWithItsStandardSettings) {
  state.settings.geraet_com1 = "Miditron";
  state.settings.mode_com1 = "9600,n,8,1,x 10 SPMMOR 30000 100";
  // These replace what the fixture's constructor set for the SPEZIAL classes; beides in particular
  // is on there.
  state.settings.beides = false;
  state.settings.autonr = false;
  state.settings.treshold = true;
  // Common start of both result lines, up to the column where the results begin. Its padding must
  // keep its length.
  const std::string fixed = ";D 4711       00042 05.03.12 14:07 YELLOW             CLEAR            ";
  // The two lines differ in every value, and only the second has NIT, so the expected 1.015 and
  // 6.5 prove that the last line was taken.
  const std::string text = "12.03.2024 10:31:05\r\n<STX>\r\n<Miditron 12\r\n" + fixed + "SG1.020PH6.0\r\n" + fixed +
                           "SG1.015PH6.5NIT   pos  \r\n<ETX>\r\n";
  test::WriteFile(data + "X0100001.rd1", text);
  test::WriteFile(data + "X0100001.tx1", text);
  EvaluateAll();
  const auto files = LdtFiles();
  ASSERT_EQ(files.size(), 1u);
  EXPECT_EQ(ContentsOf(files[0], "8310"), Texts{"4711"});
  // COLOR and TRUEB come after the strip results although YELLOW and CLEAR stand before them in
  // the line. "pos" turns into "+0.0".
  EXPECT_EQ(ContentsOf(files[0], "8410"), (Texts{"SG", "PH", "NIT", "COLOR", "TRUEB"}));
  EXPECT_EQ(ContentsOf(files[0], "8420"), (Texts{"1.015", "6.5", "+0.0", "-0.0", "-0.0"}));
}

}  // namespace
}  // namespace korvalis
