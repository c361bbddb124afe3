/*
 * Pins down the string helpers of the toolkit, mostly through tables of input and expected result
 * that a loop runs through, printing the input when a case fails. The helpers are called directly,
 * without a fixture or shared state, so the tests can run in any order. Most rows are edge cases
 * such as empty text, surplus blanks, indexes out of range and characters beyond ASCII.
 */
#include "toolkit/text.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace korvalis {
namespace {

TEST(ToolkitText, WordsAndTrimming) {
  struct Case {
    std::string text;
    int n;
    std::string word;
  };
  // Words count from 1 and a run of blanks separates once, so word 2 of "  a  b " is "b". An index
  // below 1 or past the last word gives an empty string.
  const std::vector<Case> cases = {
      {"  a  b ", 2, "b"}, {"a b", 3, ""},     {"", 1, ""},        {"   ", 1, ""},
      {"a b", 0, ""},      {"a b", -1, ""},    {"one", 1, "one"},  {"x\ty z", 1, "x\ty"},
      {"4800,n,8,1,x 10 STXETX 30000 100", 3, "STXETX"},
  };
  for (const auto& c : cases) EXPECT_EQ(GetWord(c.text, c.n), c.word) << "'" << c.text << "' #" << c.n;

  EXPECT_EQ(WordCount(""), 0);
  EXPECT_EQ(WordCount("   "), 0);
  EXPECT_EQ(WordCount("  a  b "), 2);
  EXPECT_EQ(WordCount("a\tb"), 1);  // only the blank separates

  EXPECT_EQ(TrimSpaces(" "), "");
  EXPECT_EQ(TrimSpaces(" a\t"), "a\t");
  EXPECT_EQ(TrimSpaces("\r\n x \r\n"), "\r\n x \r\n");
  EXPECT_EQ(TrimSpaces("  a b  "), "a b");
}

TEST(ToolkitText, Padding) {
  EXPECT_EQ(PadRight("abc", 2), "abc");
  EXPECT_EQ(PadRight(" a", 4), " a  ");
  EXPECT_EQ(PadRight("a", -3), "a");
  EXPECT_EQ(PadZeros(" 7 ", 3), "007");
  EXPECT_EQ(PadZeros("1234", 3), "1234");
  EXPECT_EQ(PadSpaces("12", 5), "   12");
  // The text is trimmed before it is filled on the left: "  12  " shrinks to "12" and then gets
  // one blank to reach width 3.
  EXPECT_EQ(PadSpaces("  12  ", 3), " 12");
  EXPECT_EQ(PadZeros("", 2), "00");
}

TEST(ToolkitText, ReplaceAllRestartsAndNeverHangs) {
  struct Case {
    std::string text, oldText, newText, result;
  };
  // With "aa" to "a", "aaaa" shrinks to "aaa", "aa" and at last "a", because the search sees its
  // own output. An empty old text changes nothing.
  const std::vector<Case> cases = {
      {":000", ":00", ":0", ":0"},  // a replacement takes part in the next match
      {"a,b,c", ",", ".", "a.b.c"},
      {"abc", "", "x", "abc"},
      {"abc", "b", "", "abc"},
      {"aaaa", "aa", "a", "a"},
      {"xyz", "q", "r", "xyz"},
      // new text containing the old one: each occurrence once, no endless loop
      {"a-b-c", "-", "--", "a--b--c"},
      {"ab", "b", "bb", "abb"},
      {"mg/dl", "g", "xgx", "mxgx/dl"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(ReplaceAll(c.text, c.oldText, c.newText), c.result)
        << "'" << c.text << "' '" << c.oldText << "' -> '" << c.newText << "'";
}

TEST(ToolkitText, CharacterRoutines) {
  EXPECT_EQ(ReplaceChar("1.5.6", '.', ','), "1,5,6");
  EXPECT_EQ(RemoveChar("a b  c ", ' '), "abc");
  EXPECT_EQ(DigitsOnly("A1-2b3\xE4"), "123");
  EXPECT_EQ(IfThenStr(true, "A", "B"), "A");
  EXPECT_EQ(IfThenStr(false, "A", "B"), "B");
}

TEST(ToolkitText, HexToInt) {
  struct Case {
    std::string text;
    std::int32_t value;
  };
  // Empty text counts as 0, while a character that is no hex digit, even a leading blank, gives
  // -1.
  const std::vector<Case> cases = {
      {"", 0}, {"0a", 10}, {"0A", 10}, {"G1", -1}, {"1G", -1}, {"FFFFF", 0xFFFFF},
      {"7FFFFFFF", 0x7FFFFFFF}, {"ff", 255}, {" 1", -1}, {"00000001", 1},
  };
  for (const auto& c : cases) EXPECT_EQ(HexToInt(c.text), c.value) << "'" << c.text << "'";
}

TEST(ToolkitText, NumericPrefix) {
  struct Case {
    std::string text, prefix;
  };
  // Leading white space is skipped and the comparison signs stay in the prefix.
  const std::vector<Case> cases = {
      {" 5.4 mmol/l", "5.4"}, {"<0.5", "<0.5"}, {"neg", ""},      {"12,5%", "12,5"},
      {"\t-3\r\n", "-3"},     {"", ""},         {">?+", ">?+"},    {"  1 2", "1"},
  };
  for (const auto& c : cases) EXPECT_EQ(NumericPrefix(c.text), c.prefix) << "'" << c.text << "'";
}

TEST(ToolkitText, BaseName) {
  struct Case {
    std::string path, name;
  };
  // The name ends at its first dot, so "a.b.c" gives "a", but a leading dot belongs to the name.
  const std::vector<Case> cases = {
      {"C:\\daten\\X0100A2F.rd1", "X0100A2F"},
      {".profile", ".profile"},
      {"/var/data/X0100A2F.tx1", "X0100A2F"},
      {"a.b.c", "a"},
      {"dir\\.hidden", ".hidden"},
      {"C:name.ext", "name"},
      {"plain", "plain"},
      {"folder/", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(BaseName(c.path), c.name) << "'" << c.path << "'";
}

TEST(ToolkitText, UmlautTablesAndTranslation) {
  ASSERT_EQ(UmlautTableAnsi.size(), 7u);
  ASSERT_EQ(UmlautTableCp437.size(), 7u);
  ASSERT_EQ(UmlautTable7Bit, "{|}~[\\]");
  // The literal is split before "e" because that letter is a hex digit and would otherwise join
  // the \xDF escape.
  EXPECT_EQ(ToCp437Umlauts("Gr\xF6\xDF" "e"), "\x47\x72\x94\xE1\x65");
  EXPECT_EQ(ToCp437Umlauts("\xE4\xF6\xFC\xDF\xC4\xD6\xDC"), "\x84\x94\x81\xE1\x8E\x99\x9A");

  // Every character is looked at once: mapping 7-bit onto cp437 after ANSI
  // onto 7-bit needs two calls, and a translated character is not re-mapped.
  const std::string once = TranslateChars("\xE4{", UmlautTableAnsi, UmlautTable7Bit);
  EXPECT_EQ(once, "{{");
  EXPECT_EQ(TranslateChars(once, UmlautTable7Bit, UmlautTableCp437), "\x84\x84");

  // Long texts are translated completely.
  std::string longText;
  for (int i = 0; i < 300; ++i) longText += "\xFC";
  EXPECT_EQ(ToCp437Umlauts(longText), std::string(300, '\x81'));
}

}  // namespace
}  // namespace korvalis
