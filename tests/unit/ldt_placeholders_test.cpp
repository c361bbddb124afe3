/*
 * Expands templates against one packet state and compares the text that comes out. The fixture
 * fills the packet and stops the clock, so date and time placeholders have a single right answer.
 * Expand reads the packet anew at each call, which lets a test alter one field between two
 * expansions. Besides plain values, the tests cover fallbacks, values that look like placeholders
 * themselves, and the message pump.
 */
#include <gtest/gtest.h>

#include "evaluation/placeholders.h"
#include "tests/support/test_support.h"

namespace korvalis {
namespace {

class PlaceholdersTest : public test::PlatformFixture {
 protected:
  PlaceholdersTest() {
    DateTime now;
    now.year = 2024;
    now.month = 3;
    now.day = 7;
    now.hour = 8;
    now.minute = 5;
    now.second = 42;
    clock.Set(now);
    // The report moment differs from the clock's in day, hour and minute, so {BDATUM} and {DATUM}
    // cannot be mixed up unnoticed.
    p.ReportDate = "05032024";
    p.ReportTime = "0930";
    p.DeviceName1 = "SUPERGL";
    p.DeviceName2 = "V2";
    p.DeviceName3 = "S-1";
    p.Operator = "MTA";
    p.SampleId = "4711";
    p.SampleIdPart2 = "auto";
    p.Measurement1 = "Blut";
    p.Measurement2 = "Serum";
    p.Comment1 = "k1";
    p.Comment2 = "k2";
    p.Comment3 = "k3";
    p.PatientName = "M\xFCller";
    p.PatientFirstName = "Eva";
    p.BirthDate = "24121950";
    p.SexCode = "2";
    p.PatientId = "P42";
    p.QcBatch = "B77";
    p.QcLevels = "13";
  }
  std::string Expand(const std::string& t) { return ExpandPlaceholders(t, p); }
  TPacketState p;
};

TEST_F(PlaceholdersTest, EveryPlaceholder) {
  // Names match in any case, as {bdatum} shows. Blanks and line ends around the template are
  // trimmed, unknown or unclosed names stay as text, and {ENTER} is replaced up to three times.
  struct Case {
    const char* tmpl;
    const char* out;
  } cases[] = {
      {"{DATUM}", "07.03.2024"},
      {"{ZEIT}", "08:05"},
      {"{BDATUM}", "05.03.2024"},
      {"{BZEIT}", "09:30"},
      {"{GERAET1}/{GERAET2}/{GERAET3}", "SUPERGL/V2/S-1"},
      {"{BENUTZER}", "MTA"},
      {"{CNR}", "4711"},
      {"{MESSUNG}", "Blut Serum"},
      {"{KOM1}{KOM2}{KOM3}", "k1k2k3"},
      {"{PNAME}, {PVNAME}", "M\xFCller, Eva"},
      {"{PGEBDAT}", "24.12.1950"},
      {"{PGESCHL}", "W"},
      {"{PNUMMER}", "P42"},
      {"a{ENTER}b", "a\rb"},
      {"[{CHARGE}|{QLEVEL}]", "[|]"},  // no quality-control packet: nothing
      {"Befund vom {bdatum} um {BZEIT}", "Befund vom 05.03.2024 um 09:30"},
      {"{Pname} {pname}", "M\xFCller {pname}"},  // only the first occurrence
      {"  \t{PNUMMER} \r\n", "P42"},
      {"   ", ""},
      {"", ""},
      {" ohne Platzhalter {X} ", "ohne Platzhalter {X}"},
      {"{ENTER}{ENTER}{ENTER}{ENTER}", "\r\r\r{ENTER}"},
      {"{PNAME", "{PNAME"},
  };
  for (const Case& c : cases) EXPECT_EQ(Expand(c.tmpl), c.out) << c.tmpl;
}

TEST_F(PlaceholdersTest, ValueRules) {
  // A sample id that is no plain number, such as "Sample #" or "-1", gives way to the second part,
  // here "auto".
  p.SampleId = "Sample #";
  EXPECT_EQ(Expand("{CNR}"), "auto");
  p.SampleId = "-1";
  EXPECT_EQ(Expand("{CNR}"), "auto");
  p.SampleId = "004711123456789";  // a long barcode number is still a number
  EXPECT_EQ(Expand("{CNR}"), "004711123456789");

  // An empty first part still leaves its separating blank, so the text begins with a space.
  p.Measurement1 = "";
  p.Measurement2 = "Serum";
  EXPECT_EQ(Expand("[{MESSUNG}]"), "[ Serum]");
  p.Measurement3 = "c";
  p.Measurement4 = "d";
  EXPECT_EQ(Expand("[{MESSUNG}]"), "[ Serum c d]");

  p.BirthDate = "24.12.1950";
  EXPECT_EQ(Expand("{PGEBDAT}"), "24.12.1950");
  p.BirthDate = "";
  EXPECT_EQ(Expand("[{PGEBDAT}]"), "[]");

  // Codes other than 0, 1 and 2 give an empty text, not the code itself.
  for (auto [code, letter] : {std::pair{"0", "U"}, {"1", "M"}, {"2", "W"}, {"9", ""}, {"", ""}}) {
    p.SexCode = code;
    EXPECT_EQ(Expand("{PGESCHL}"), letter) << code;
  }

  p.QcFlag = true;
  EXPECT_EQ(Expand("{CHARGE}-{QLEVEL}"), "B77-13");
}

TEST_F(PlaceholdersTest, ValueHoldingALaterPlaceholderIsExpandedOnlyWhenTheTemplateHasIt) {
  p.DeviceName1 = "{PNAME}";
  EXPECT_EQ(Expand("{GERAET1}"), "{PNAME}");
  // {PNAME} occurs in the template, so its step replaces the first one in the
  // text, which is now the device name's.
  EXPECT_EQ(Expand("{GERAET1} {PNAME}"), "M\xFCller {PNAME}");
}

TEST_F(PlaceholdersTest, PumpsMessagesOnceWhenSomethingWasExpanded) {
  // The first template has something to replace and pumps once; the second has nothing, so the
  // count stays at 1.
  Expand("{PNAME}");
  EXPECT_EQ(pump.calls, 1);
  Expand("nothing");
  EXPECT_EQ(pump.calls, 1);
}

}  // namespace
}  // namespace korvalis
