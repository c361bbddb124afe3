// The haematology and point-of-care analysers through the whole evaluation
// tick: a packet of several samples is converted, split into one part per
// sample, and every part ends as its own LDT file.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <string>
#include <utility>
#include <vector>

#include "evaluation/evaluation_tick.h"
#include "evaluation/master_state.h"
#include "platform/files.h"
#include "tests/support/haematology_lines.h"
#include "tests/support/ldt_read.h"
#include "tests/support/test_support.h"
#include "tests/support/tick_fixture.h"

namespace korvalis {
namespace {

using test::ContentsOf;
using test::Ldt;

using Texts = std::vector<std::string>;

// Joins fields into the single line of a SPEZIAL packet. B0 follows every field, the last one too,
// and an empty field leaves a blank line, which the smart and CUBE packets have between two
// samples.
std::string Lines(const Texts& fields) {
  std::string line;
  for (const std::string& f : fields) line += f + "\xB0";
  return line;
}

// Builds packets from lines and ticks until none is left. A failed conversion would end in the
// error folder, which is checked after the ticks; whether notest may hold something is left to
// each test.
class HaematologyTickTest : public test::TickFixture {
 protected:
  HaematologyTickTest() : TickFixture(DateTime{2024, 3, 15, 10, 48, 0, 0}) { state.settings.beides = true; }

  // The protocol goes into the mode string, so the master's setting matches the markers in the
  // body. Packet and reference get the same text, opened by the time line.
  void Put(const std::string& protocol, const Texts& body) {
    state.settings.mode_com1 = "9600,n,8,1,x 10 " + protocol + " 30000 100";
    std::string text = "15.03.2024 10:47:12\r\n";
    for (const std::string& line : body) text += line + "\r\n";
    test::WriteFile(data + "X0100001.rd1", text);
    test::WriteFile(data + "X0100001.tx1", text);
  }

  // A part may end in notest/, none in error/.
  void EvaluateAll() {
    TickUntilEmpty();
    EXPECT_TRUE(ListFiles(data + "error", "*").empty());
  }

  // The LDT files, ordered by their patient.
  std::vector<Ldt> LdtFiles() { return test::LdtFilesIn(data + "export", "8310"); }
};

// One device class with a packet of two samples. The three lists run in parallel and are indexed
// by file, and the files come ordered by patient, so each list needs two entries with the lower
// request number first.
struct TwoSampleCase {
  const char* deviceClass;
  const char* protocol;
  Texts body;
  Texts patients;      // 8310 of each file
  Texts firstTests;    // the first 8410 of each file
  Texts firstValues;   // the first 8420 of each file
};

// Found by GoogleTest through the argument's namespace; a failure then shows the class name and
// not the bytes of the struct.
void PrintTo(const TwoSampleCase& c, std::ostream* os) { *os << c.deviceClass; }

class HaematologyTwoSamples : public HaematologyTickTest, public ::testing::WithParamInterface<TwoSampleCase> {};

// Two files alone would not prove a right split. Request number, first test and first value are
// therefore compared per file, which shows whether a result has gone to the other patient.
TEST_P(HaematologyTwoSamples, EverySampleEndsAsItsOwnLdtFile) {
  const TwoSampleCase& c = GetParam();
  state.settings.geraet_com1 = c.deviceClass;
  Put(c.protocol, c.body);
  EvaluateAll();
  EXPECT_TRUE(ListFiles(data + "notest", "*").empty());
  const auto files = LdtFiles();
  ASSERT_EQ(files.size(), 2u);
  for (std::size_t i = 0; i < 2; ++i) {
    EXPECT_EQ(ContentsOf(files[i], "8310"), Texts{c.patients[i]}) << i;
    const Texts tests = ContentsOf(files[i], "8410");
    const Texts values = ContentsOf(files[i], "8420");
    // Stops before the first elements are read below, as indexing an empty vector is undefined.
    ASSERT_FALSE(tests.empty()) << i;
    ASSERT_FALSE(values.empty()) << i;
    EXPECT_EQ(tests[0], c.firstTests[i]) << i;
    EXPECT_EQ(values[0], c.firstValues[i]) << i;
  }
}

// Only the first of the seven results differs between samples; it is the one the table expects
// back as WBC-C.
test::Record3200 Cd3200(const std::string& id, const std::string& wbc) {
  test::Record3200 r;
  r.id = id;
  r.results = {wbc, "4.1", "2.2", "1", "1", "1", "1"};
  return r;
}

test::Record1800 Cd1800(const std::string& id, const std::string& wbc) {
  test::Record1800 r;
  // The keys are field positions. The id is quoted and filled with spaces to 16 characters, 12 of
  // them for 4711, and must not be longer, since the difference is unsigned.
  r.values = {{17, wbc}, {9, "\"" + id + std::string(16 - id.size(), ' ') + "\""}};
  return r;
}

// All but the patient number keeps its default, which is why the table expects WBC 7.5 for both
// samples.
test::EmeraldReport Emerald(const std::string& pid) {
  test::EmeraldReport r;
  r.pid = pid;
  return r;
}

// One record closed by B0. The spaces after the id are fixed in number, so an id of another length
// moves the fields behind it. The table joins two records with a tilde, which separates the
// samples.
std::string FujiRecord(const std::string& id, const std::string& block) {
  return "~R,A,2024-03-15,10:45,0012," + id + "         ,MUSTER MAX              ,SER             ,1," + block +
         "\xB0";
}

// Each entry covers another way of holding two samples in one packet: two lines, records joined by
// a tilde, or reports divided by a blank line. In the CELL-DYN1800 entry the last digit is the
// decimal: 0006 is expected as 0,6 and 0123 as 12,3.
INSTANTIATE_TEST_SUITE_P(
    Classes, HaematologyTwoSamples,
    ::testing::Values(
        TwoSampleCase{"CELL-DYN3200",
                      "STXETX",
                      {"<STX>", Cd3200("4711", "7.5").Line(), Cd3200("4712", "8.1").Line(), "<ETX>"},
                      {"4711", "4712"},
                      {"WBC-C", "WBC-C"},
                      {"7.5", "8.1"}},
        TwoSampleCase{"CELL-DYN1800",
                      "SPEZIAL",
                      {"<SPEZIAL>", Cd1800("4711", "0006").Line() + "~" + Cd1800("4712", "0123").Line(), "<SPEZIAL>"},
                      {"4711", "4712"},
                      {"WBC-C", "WBC-C"},
                      {"0,6", "12,3"}},
        TwoSampleCase{"CELL-DYN-Emerald",
                      "SPEZIAL",
                      test::SpecialPacket(test::EmeraldLine({Emerald("4711"), Emerald("4712")})),
                      {"4711", "4712"},
                      {"WBC", "WBC"},
                      {"7.5", "7.5"}},
        TwoSampleCase{"smart",
                      "SPEZIAL",
                      test::SpecialPacket(Lines({"Name: Muster Max", "ID: 4711", "CRP: 12.5 mg/L", "TIME: 10:30",
                                                 "DATE: 24-12-2023", "", "Name: Meier Anna", "ID: 4712",
                                                 "CRP: 3.1 mg/L", "TIME: 10:40", "DATE: 24-12-2023"})),
                      {"4711", "4712"},
                      {"CRP", "CRP"},
                      {"12.5", "3.1"}},
        TwoSampleCase{"CUBE",
                      "SPEZIAL",
                      test::SpecialPacket(Lines({"Name: Muster Max", "ID: 4711", "hsCRP 1.5 mg/L", "eAG 120 mg/dL",
                                                 "TIME: 10:30", "DATE: 24-12-2023", "", "Name: Meier Anna",
                                                 "ID: 4712", "CRP 8 mg/L", "TIME: 11:15", "DATE: 24-12-2023"})),
                      {"4711", "4712"},
                      {"hsCRP", "CRP"},
                      {"1.5", "8"}},
        TwoSampleCase{"FujiFilm-NC500",
                      "SPEZIAL",
                      test::SpecialPacket(
                          FujiRecord("4711", "GLU-P     ,01  ,  95 mg/dL  ,    ,    70,   109,     ,") + "~" +
                          FujiRecord("4712", "TCHO-P    ,02  , 232 mg/dL  ,    ,   130,   219,H    ,")),
                      {"4711", "4712"},
                      {"GLU-P", "TCHO-P"},
                      {"95", "232"}}),
    [](const ::testing::TestParamInfo<TwoSampleCase>& info) {
      std::string name = info.param.deviceClass;
      // Test names may hold only letters, digits and underscores, so CELL-DYN-Emerald becomes
      // CELL_DYN_Emerald. Names must still differ after this. The cast is needed because isalnum
      // is undefined for negative values.
      for (char& ch : name)
        if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
      return name;
    });

// A control and a patient in one Emerald transmission: the control's part
// alone goes into notest when controls are not exported.
TEST_F(HaematologyTickTest, EmeraldControlAndPatientPartsKeepTheirOwnQcState) {
  state.settings.geraet_com1 = "CELL-DYN-Emerald";
  // This setting sends controls to notest. The patient's part must not be caught by it just
  // because it came in the same transmission.
  state.settings.QCnachNotest = true;
  test::EmeraldReport qc;
  // The mode line alone makes this report a control; the patient's report keeps the default.
  qc.mode = "MODE;QC";
  Put("SPEZIAL", test::SpecialPacket(test::EmeraldLine({qc, Emerald("4712")})));
  EvaluateAll();
  const auto files = LdtFiles();
  ASSERT_EQ(files.size(), 1u);
  EXPECT_EQ(ContentsOf(files[0], "8310"), Texts{"4712"});
  // Counts .rd1 files only, so one part is one hit even if its reference file was moved along with
  // it.
  EXPECT_EQ(ListFiles(data + "notest", "*.rd1").size(), 1u);
}

// smart: a sample without a recognised test gives no result; its part ends
// in notest as "kein Test", the other sample as its LDT file.
TEST_F(HaematologyTickTest, SmartSampleWithoutTestEndsWithoutResult) {
  state.settings.geraet_com1 = "smart";
  // HbA1c is the test not recognised here. It stands in the second sample, so the first must come
  // through with its CRP unharmed.
  Put("SPEZIAL", test::SpecialPacket(Lines({"Name: Muster Max", "ID: 4711", "CRP: 12.5 mg/L", "TIME: 10:30",
                                            "DATE: 24-12-2023", "", "Name: Meier Anna", "ID: 4712", "HbA1c 5.6 %",
                                            "TIME: 10:40", "DATE: 24-12-2023"})));
  EvaluateAll();
  const auto files = LdtFiles();
  ASSERT_EQ(files.size(), 1u);
  EXPECT_EQ(ContentsOf(files[0], "8310"), Texts{"4711"});
  // The part without a result is kept in notest and not lost; EvaluateAll has already checked that
  // it is not in error.
  EXPECT_EQ(ListFiles(data + "notest", "*.rd1").size(), 1u);
}

}  // namespace
}  // namespace korvalis
