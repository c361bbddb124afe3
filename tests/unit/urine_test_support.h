#pragma once
// What the tests of the urine analysers' conversions share: a packet pair in
// a data folder of its own, converted through the conversion stage.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/files.h"
#include "tests/support/conversion_fixture.h"
#include "tests/support/test_support.h"

namespace korvalis::test {

// Blanks appended (or the text cut) to exactly width characters.
inline std::string Pad(const std::string& text, std::size_t width) {
  std::string out = text.substr(0, width);
  out.resize(width, ' ');
  return out;
}

// A device line as the conversions read it: "~" and 0x7F blanks, CR bytes "|".
inline std::string AsFields(std::string line) {
  for (char& c : line) {
    if (c == '~' || c == '\x7F') c = ' ';
    if (c == '\xB0') c = '|';
  }
  return line;
}

class UrineConversionTest : public ConversionFixture {
 protected:
  // The packet file of a SPEZIAL transmission: its one line between the marks.
  static std::vector<std::string> Spezial(const std::string& line) {
    return {"12.03.2024 10:31:05", "<SPEZIAL>", line, "<SPEZIAL>"};
  }

  static std::vector<std::string> FixtureLines(const std::string& name) {
    std::vector<std::string> lines;
    EXPECT_TRUE(LoadLines(JoinPath(FixtureDir(), "urine/" + name), lines)) << name;
    return lines;
  }
};

}  // namespace korvalis::test
