// Packets of the analysers without ASTM records through the whole evaluation
// tick: the pair as the satellite leaves it, the real stages, the LDT file.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "evaluation/evaluation_tick.h"
#include "platform/files.h"
#include "tests/support/ldt_read.h"
#include "tests/support/tick_fixture.h"

namespace korvalis {
namespace {

using test::ContentsOf;
using test::Ldt;
using Strings = std::vector<std::string>;

// Runs one packet of a given device class through the ticks. The tests write their packets as
// lines in the code, so the input stands next to the fields expected from it. Every class here
// shares the STXETX mode string, even where the packet carries other markers.
class DeviceConversionsTickTest : public test::TickFixture {
 protected:
  DeviceConversionsTickTest() : TickFixture(DateTime{2024, 3, 12, 10, 32, 0, 0}) {
    state.settings.mode_com1 = "9600,n,8,1,x 10 STXETX 30000 100";
  }

  // The lines as the packet file, the reference file the raw bytes (or the
  // lines), then ticks until no packet is left.
  void Evaluate(const std::string& deviceClass, const Strings& lines, const std::string& raw = "") {
    // The class must be set before the first tick, as it selects the conversion.
    state.settings.geraet_com1 = deviceClass;
    ASSERT_TRUE(SaveLines(data + "X0100001.rd1", lines));
    // Without raw bytes the reference file is a copy of the lines. A test passes raw when the
    // reference must hold the frame as it came over the line, control characters included.
    if (raw.empty()) {
      ASSERT_TRUE(SaveLines(data + "X0100001.tx1", lines));
    } else {
      test::WriteFile(data + "X0100001.tx1", raw);
    }
    EvaluateAll();
  }

  std::vector<Ldt> LdtFiles() { return test::LdtFilesIn(data + "export"); }
};

TEST_F(DeviceConversionsTickTest, NycocardCrp) {
  // The text before the equals sign becomes the test name with its unit still in it, and the unit
  // is also given on its own in 8421.
  Evaluate("NYCOCARD", {"12.03.2024 10:31:05", "<NYCOCARD>", "..Me\xE2ung CRP mg/l = 12.5 ..", "<NYCOCARD>"});
  const auto files = LdtFiles();
  ASSERT_EQ(files.size(), 1u);
  EXPECT_EQ(ContentsOf(files[0], "8410"), Strings{"CRP mg/l"});
  EXPECT_EQ(ContentsOf(files[0], "8420"), Strings{"12.5"});
  EXPECT_EQ(ContentsOf(files[0], "8421"), Strings{"mg/l"});
}

TEST_F(DeviceConversionsTickTest, DateiQzrFile) {
  // A result line holds name, unit and value in this order: GLU mg/dl 98 gives GLU in 8410, 98 in
  // 8420 and mg/dl in 8421.
  Evaluate("DATEI-QZR", {"12.03.2024 10:31:05test.qzr", "<STX>", "Patienten-ID 4711", "Datum 1.2.14", "Zeit 9:05",
                         "-----------", "GLU mg/dl 98", "HB g/dl 14.1", "<ETX>"});
  const auto files = LdtFiles();
  ASSERT_EQ(files.size(), 1u);
  EXPECT_EQ(ContentsOf(files[0], "8410"), (Strings{"GLU", "HB"}));
  EXPECT_EQ(ContentsOf(files[0], "8420"), (Strings{"98", "14.1"}));
  EXPECT_EQ(ContentsOf(files[0], "8421"), (Strings{"mg/dl", "g/dl"}));
}

TEST_F(DeviceConversionsTickTest, K1000Record) {
  // The head takes 22 + 7 = 29 characters. One block 01230 makes it 34, and 17 fillers of five
  // bring the record to exactly 119.
  std::string d = "D1U1203241000000004711" "0 1 1 C";
  d += "01230";
  while (d.size() < 119) d += "00450";
  // The reference is the framed record filled up with NULs: 1 + 119 + 1 + 7 = 128 bytes.
  Evaluate("K-1000", {"12.03.2024 10:31:05", "<STX>", d, "<ETX>"}, "\x02" + d + "\x03" + std::string(7, '\0'));
  const auto files = LdtFiles();
  ASSERT_EQ(files.size(), 1u);
  const Strings tests = ContentsOf(files[0], "8410");
  ASSERT_EQ(tests.size(), 33u);
  // Index 15 is the sixteenth test. Its 12.3 comes from the block 01230, the one block that
  // differs from the fillers, so a shift in the column offsets would show here.
  EXPECT_EQ(tests[15], "Test16");
  EXPECT_EQ(ContentsOf(files[0], "8420")[15], "12.3");
}

TEST_F(DeviceConversionsTickTest, SuperGlTwoSamplesGiveTwoFiles) {
  auto line = [](const std::string& id, const std::string& value) {
    // With an id of eight and a value of three characters the text is 53 long, so 11 zeros fill it
    // to 64. Longer text than 64 would make the unsigned difference wrap round.
    std::string l = "GL,x,y,P,17," + id + ",001,12.03.24,10:30," + value + ",mmol/l,0,";
    return l + std::string(64 - l.size(), '0');
  };
  // Two lines with the same id belong to one sample, so four lines give two files with two glucose
  // values each.
  Evaluate("SUPERGL", {"12.03.2024 10:31:05", "<STX>", line("12345678", "5.4"), line("12345678", "5.5"),
                       line("87654321", "6.1"), line("87654321", "6.2"), "<ETX>"});
  auto files = LdtFiles();
  ASSERT_EQ(files.size(), 2u);
  std::sort(files.begin(), files.end(),
            [](const Ldt& a, const Ldt& b) { return ContentsOf(a, "8420") < ContentsOf(b, "8420"); });
  EXPECT_EQ(ContentsOf(files[0], "8410"), (Strings{"Glukose", "Glukose"}));
  EXPECT_EQ(ContentsOf(files[0], "8420"), (Strings{"5.4", "5.5"}));
  EXPECT_EQ(ContentsOf(files[1], "8420"), (Strings{"6.1", "6.2"}));
}

// Every block is a sample of its own: the split cuts the packet, and the
// parts are left as they are.
TEST_F(DeviceConversionsTickTest, ReflotronTwoBlocksGiveTwoFiles) {
  Strings lines = {"12.03.2024 10:31:05", "<STX>"};
  // Each block has eight lines, blank ones included, and differs from the other in its result line
  // alone. The mmol/l line below the result must not become a second value.
  for (const char* result : {"CHOL  245.0 mg/dl", "UREA  31.00 mg/dl"}) {
    for (const std::string& l : {std::string("REFLOTRON Plus"), std::string("12.03.24 10:25:13"),
                                 std::string("Nr.      0012"), std::string(result), std::string("     6.34 mmol/l"),
                                 std::string(""), std::string("------------------"), std::string("")})
      lines.push_back(l);
  }
  lines.push_back("<ETX>");
  Evaluate("REFLOTRON", lines);
  auto files = LdtFiles();
  ASSERT_EQ(files.size(), 2u);
  std::sort(files.begin(), files.end(),
            [](const Ldt& a, const Ldt& b) { return ContentsOf(a, "8410") < ContentsOf(b, "8410"); });
  EXPECT_EQ(ContentsOf(files[0], "8410"), Strings{"CHOL"});
  EXPECT_EQ(ContentsOf(files[0], "8420"), Strings{"245.0"});
  EXPECT_EQ(ContentsOf(files[1], "8410"), Strings{"UREA"});
}

}  // namespace
}  // namespace korvalis
