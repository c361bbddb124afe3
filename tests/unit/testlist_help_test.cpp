// The plain text of "filter.rtf" for the test-list editor's help text.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "master/rtf_text.h"

namespace korvalis {
namespace {

TEST(RtfToPlainText, KeepsTheTextAndDropsTheRest) {
  struct Case {
    const char* rtf;
    std::optional<std::string> text;
  };
  // Font and colour tables and \* groups vanish with their content, while plain groups such as {\b
  // fett} keep their text. Raw line breaks count for nothing; only \par and \line break, and a
  // trailing \par is trimmed. The result is Latin-1, so character 8364 comes out as "?". A missing
  // header, unbalanced braces or bad hex digits give no text.
  const std::vector<Case> cases = {
      {"{\\rtf1 Hallo}", "Hallo"},
      {"{\\rtf1\\ansi\\deff0{\\fonttbl{\\f0\\fswiss Arial;}}{\\colortbl ;\\red255\\green0\\blue0;}"
       "\\pard\\f0\\fs20 Erste\\par\r\nZweite\\par\r\n}\r\n",
       "Erste\nZweite"},
      {"{\\rtf1{\\*\\generator Riched20;}Gr\\'fc\\'dfe}", "Gr\xFC\xDF" "e"},
      {"{\\rtf1 a\\tab b\\line c \\{x\\} \\\\}", "a\tb\nc {x} \\"},
      {"{\\rtf1 \\u252\\'fcber \\u8364? Euro}", "\xFC" "ber ? Euro"},  // the fallback goes
      {"{\\rtf1\\uc0 \\u228 x}", "\xE4x"},
      {"{\\rtf1 {\\b fett} normal}", "fett normal"},
      {"kein RTF", std::nullopt},
      {"{\\rtf1 offen", std::nullopt},
      {"{\\rtf1 zu viel}}", std::nullopt},
      {"{\\rtf1 kaputt \\'g1}", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(RtfToPlainText(c.rtf), c.text) << c.rtf;
}

}  // namespace
}  // namespace korvalis
