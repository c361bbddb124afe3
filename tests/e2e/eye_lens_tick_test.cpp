// The eye, lens and haematology devices with fixed layouts through the whole
// evaluation tick: packet pair in, LDT file out (composite lines stay out).
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "evaluation/evaluation_tick.h"
#include "evaluation/master_state.h"
#include "platform/files.h"
#include "tests/support/test_support.h"
#include "tests/support/tick_fixture.h"

namespace korvalis {
namespace {

// Picks the contents of one field from raw LDT text. A line is three length digits, four id
// digits, then the content: 0128410WBC with id 8410 gives WBC. Shorter lines than seven characters
// are skipped, since substr would throw; exactly seven give an empty content.
std::vector<std::string> FieldsOf(const std::string& ldt, const std::string& id) {
  std::vector<std::string> out;
  for (const std::string& line : SplitLines(ldt))
    if (line.size() >= 7 && line.substr(3, 4) == id) out.push_back(line.substr(7));
  return out;
}

class EyeLensTickTest : public test::TickFixture {
 protected:
  EyeLensTickTest() : TickFixture(DateTime{2024, 3, 15, 10, 48, 5, 0}) { state.settings.beides = true; }

  // For devices whose reference file is not simply the packet's lines.
  void PutPacket(const std::vector<std::string>& lines, const std::string& reference) {
    ASSERT_TRUE(SaveLines(data + "X0100001.rd1", lines));
    test::WriteFile(data + "X0100001.tx1", reference);
  }
  // Builds the reference from the same lines, each closed with CR LF.
  void PutPacket(const std::vector<std::string>& lines) {
    std::string joined;
    for (const auto& l : lines) joined += l + "\r\n";
    PutPacket(lines, joined);
  }


  // Returns whole files as text and not as parsed fields, so a test can also search for something
  // that must not occur. Each export is checked against the KBV rules on the way.
  std::vector<std::string> LdtFiles() {
    std::vector<std::string> out;
    for (const std::string& name : ListFiles(data + "export", "*.LDT")) {
      test::ExpectKbvRules(data + "export/" + name);
      out.push_back(test::ReadFile(data + "export/" + name));
    }
    return out;
  }
};

TEST_F(EyeLensTickTest, Nt510PacketBecomesAnLdtFileWithoutItsComposites) {
  state.settings.geraet_com1 = "NT-510";
  state.settings.mode_com1 = "9600,n,8,1,x 10 SOHEOT 30000 100";
  // Defines two composite lines for this class. It must be in the data folder before the ticks, or
  // their absence from the LDT file would prove nothing.
  test::WriteFile(data + "NT-510.vo",
                  "ZRA1 \"Rechts:_\" #RmmHg_M \"_mmHg\"\r\nZDAT \"Messung_vom_\" *R12a *R12b\r\n");
  // One reading carries two units: R01 15/2.0 becomes RmmHg_1 with 15 and RkPa_1 with 2.0, and L01
  // likewise.
  PutPacket({"15.03.2024 10:47:12", "", "<SOH>", "DNT\x02IDNT-510", "NO0012", "IP4711", "DA2024.03.15.10:45",
             " R01 15/2.0", " L01 14/1.9", "<EOT>"});
  EvaluateAll();
  const auto files = LdtFiles();
  ASSERT_EQ(files.size(), 1u);
  EXPECT_EQ(FieldsOf(files[0], "8410"), (std::vector<std::string>{"RmmHg_1", "RkPa_1", "LmmHg_1", "LkPa_1"}));
  EXPECT_EQ(FieldsOf(files[0], "8420"), (std::vector<std::string>{"15", "2.0", "14", "1.9"}));
  EXPECT_EQ(files[0].find("ZRA1"), std::string::npos);
  EXPECT_EQ(files[0].find("Messung_vom"), std::string::npos);
  EXPECT_TRUE(ui.shown.empty());
}

TEST_F(EyeLensTickTest, MicrosAhArgosFrameWithItsReferenceFile) {
  state.settings.geraet_com1 = "MICROS-AH";
  state.settings.mode_com1 = "9600,n,8,1,x 10 STXETX 30000 100";
  // Tells how the device writes its date: with y/d/m, 24/15/03 is 15 March 2024.
  state.settings.rfdatum1 = "y/d/m";
  std::vector<std::string> frame = {"MICROS", "000123", "MUSTERMANN", "24/15/03 10:45  30"};
  for (int k = 1; k <= 33; ++k) frame.push_back(k == 1 ? "07.80  h" : "01.00   ");
  std::string data403;
  for (const auto& l : frame) data403 += l + "\r";
  // The four head lines take 44 bytes and the 33 values 9 each, together 341; spaces fill the rest
  // up to 403.
  data403.resize(403, ' ');
  unsigned char x = 0;
  for (char c : data403) x ^= static_cast<unsigned char>(c);
  // The check byte is the XOR of the 403 data bytes with bit 6 set, so it is at least 0x40 and
  // cannot be mistaken for the STX or ETX around it.
  const std::string raw = "\x02" + data403 + static_cast<char>(x | 0x40) + "\x03";
  std::vector<std::string> lines = {"15.03.2024 10:47:12", "<STX>"};
  lines.insert(lines.end(), frame.begin(), frame.end());
  lines.push_back("<ETX>");
  // The frame is 1 + 403 + 1 + 1 = 406 bytes long; 106 NULs bring the reference to 512.
  PutPacket(lines, raw + std::string(512 - raw.size(), '\0'));
  EvaluateAll();
  const auto files = LdtFiles();
  ASSERT_EQ(files.size(), 1u);
  const auto tests = FieldsOf(files[0], "8410");
  ASSERT_EQ(tests.size(), 33u);
  EXPECT_EQ(tests[0], "Test1");
  // 07.80 with its flag h comes out as 7.80: the leading zero and the flag are not part of the
  // value.
  EXPECT_EQ(FieldsOf(files[0], "8420")[0], "7.80");
  EXPECT_EQ(FieldsOf(files[0], "3101"), (std::vector<std::string>{"MUSTERMANN"}));
}

TEST_F(EyeLensTickTest, PiccoloWithTwoReportsBecomesTwoLdtFiles) {
  state.settings.geraet_com1 = "PICCOLO";
  state.settings.mode_com1 = "9600,n,8,1,x 10 SPEZIAL 30000 100";
  // B0 ends a line, and a doubled one leaves a blank line between the reports. The literals are
  // broken after B0 because a hex escape takes every hex digit that follows, and the C of CRE
  // would be one.
  const std::string line =
      "PICCOLO\xB0" "PATIENT-NR: 4711\xB0" "..........\xB0" "GLU 95 70-110 mg/dl\xB0\xB0"
      "PICCOLO\xB0" "PATIENT-NR: 4712\xB0" "..........\xB0" "NA 140 135-145 mmol/l\xB0" "CRE 0.9 0.6-1.2 mg/dl";
  PutPacket({"15.03.2024 10:47:12", "<SPEZIAL>", line, "<SPEZIAL>"});
  EvaluateAll();
  const auto files = LdtFiles();
  ASSERT_EQ(files.size(), 2u);
  std::vector<std::vector<std::string>> tests;
  for (const auto& f : files) tests.push_back(FieldsOf(f, "8410"));
  // Sorts the files, not the tests within them, so NA before CRE still checks the report's own
  // order.
  std::sort(tests.begin(), tests.end());
  EXPECT_EQ(tests, (std::vector<std::vector<std::string>>{{"GLU"}, {"NA", "CRE"}}));
}

}  // namespace
}  // namespace korvalis
