// The file checker: one-byte breaks of good files are each found at their
// line, good files pass, and the test support fails a test that leaves a
// broken file behind.
#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/test_support.h"
#include "tools/ldtcheck/rules/kbv_rules.h"

namespace korvalis {
namespace {

using kbvcheck::Break;
using kbvcheck::CheckFile;

// The positions in the case table below and in BrokenLdt are tied to the exact bytes of this
// fixture: 32 lines, 510 bytes, with the 9202 line last. If the fixture changes, lines, columns
// and expected texts have to be counted again.
std::string Good() { return test::ReadFile(test::FixtureDir() + "/ldt/glu_default.ldt"); }

// Offset of byte `column` (1-based) of line `line` (1-based).
std::size_t At(const std::string& bytes, int line, std::size_t column) {
  // Steps over line - 1 line feeds, then adds the column. The line must exist: a failed find
  // returns npos, and npos + 1 wraps to 0, so the count would silently start again at the first
  // line.
  std::size_t pos = 0;
  for (int i = 1; i < line; ++i) pos = bytes.find('\n', pos) + 1;
  return pos + column - 1;
}

// Line "NNNFFFFcontent\r\n" with its own length, for the BDT cases.
std::string L(const std::string& field, const std::string& content) {
  char len[8];
  // The 9 is three length digits, four field digits, CR and LF. L("3000", "4711") gives
  // "01330004711" plus CR LF, 13 bytes. Content above 990 bytes would need a fourth digit, which
  // is why the over-long line further down is put together by hand.
  std::snprintf(len, sizeof len, "%03zu", content.size() + 9);
  return len + field + content + "\r\n";
}

// A send-only BDT record: 8000, 8100 with the record's bytes, then lines.
std::string BdtRecord(const std::string& type, const std::vector<std::string>& lines) {
  std::string body;
  for (const std::string& l : lines) body += l;
  char len[8];
  // The 8100 value counts the whole record, itself included: 13 bytes for the 8000 line with a
  // four-digit type, 14 for the 8100 line with its five digits, then the body.
  std::snprintf(len, sizeof len, "%05zu", body.size() + 27);
  return L("8000", type) + L("8100", len) + body;
}

std::string GoodBdt() {
  // The last literal is split because a hex escape takes every hex digit that follows, so the "e"
  // would otherwise become part of \xE1. The four lines have 13, 17, 22 and 17 bytes, so with the
  // 27 of the head the 8100 line says 00096.
  return BdtRecord("6200", {L("3000", "4711"), L("6200", "05032024"), L("8480", "GLU  95 mg/dl"),
                            L("8480", "Gr\x94\xE1" "e 12")});
}

// The fixed name "file" starts each reported line, which lets a test search for text such as
// "file:32: ".
std::string Explain(const std::vector<Break>& breaks) { return kbvcheck::Report("file", breaks); }

TEST(LdtCheck, GoodFilesKeepEveryRule) {
  for (const auto& entry : std::filesystem::directory_iterator(test::FixtureDir() + "/ldt")) {
    const std::string name = entry.path().string();
    if (entry.path().extension() != ".ldt") continue;
    SCOPED_TRACE(name);
    const auto breaks = CheckFile(name, test::ReadFile(name));
    EXPECT_TRUE(breaks.empty()) << Explain(breaks);
  }
  // Two records in one file, each with its own 8100: 53 bytes for the first, 54 for the second.
  // The length therefore has to be counted per record and not over the whole file.
  const std::string answer = BdtRecord("6310", {L("3000", "12"), L("3101", "Muster")}) +
                             BdtRecord("6310", {L("6228", "GLU 95"), L("8410", "GLU")});
  for (const std::string& bdt : {GoodBdt(), answer}) {
    const auto breaks = CheckFile("BDTIN.BDT", bdt);
    EXPECT_TRUE(breaks.empty()) << Explain(breaks);
  }
}

TEST(LdtCheck, EveryOneByteBreakIsFoundAtItsLine) {
  struct Case {
    const char* what;
    std::string name;
    std::string bytes;
    int line;            // 1-based line of the byte changed
    std::size_t column;  // 1-based, within that line
    char to;
    int reportedAt;      // line the first break names
    const char* says;
  };
  const Case cases[] = {
      {"length digit", "X.LDT", Good(), 6, 3, '1', 6, "length says 21, the line has 20 bytes"},
      {"length not a number", "X.LDT", Good(), 6, 2, 'x', 6, "is not three digits"},
      {"field id not a number", "X.LDT", Good(), 10, 5, 'x', 10, "field id"},
      {"CR without LF", "X.LDT", Good(), 8, 15, ' ', 8, "CR without LF"},
      {"LF without CR", "X.LDT", Good(), 12, 11, ' ', 12, "LF without CR"},
      {"wrong 8100", "X.LDT", Good(), 15, 12, '8', 15, "8100 says 00268, the record has 267 bytes"},
      {"8100 not the second line", "X.LDT", Good(), 15, 7, '1', 14, "has no 8100 line"},
      {"wrong 9202", "X.LDT", Good(), 32, 15, '1', 32, "9202 says 00000511, the file has 510 bytes"},
      {"control byte", "X.LDT", Good(), 8, 8, '\x01', 8, "control byte 01"},
      {"Latin-1 umlaut in code page 437", "X.LDT", Good(), 5, 13, '\xFC', 5, "byte FC"},
      {"7-bit umlaut in code page 437", "X.LDT", Good(), 6, 12, '[', 6, "byte 5B"},
      {"byte outside the 7-bit set", "X.LDT", Good(), 11, 8, '1', 5, "byte 81"},
      {"9106 naming no character set", "X.LDT", Good(), 11, 8, '7', 11, "names no character set"},
      {"missing 9106", "X.LDT", Good(), 11, 7, '7', 1, "header record has no 9106"},
      {"missing 9212", "X.LDT", Good(), 3, 7, '3', 1, "header record has no 9212"},
      {"missing 8221", "X.LDT", Good(), 30, 11, '4', 30, "does not end with an 8221 record"},
      {"second 8220", "X.LDT", Good(), 30, 11, '0', 30, "a second 8220 record"},
      {"header not first", "X.LDT", Good(), 1, 11, '4', 1, "begins with record 8220"},
      {"line before the first record", "X.LDT", Good(), 1, 7, '1', 1, "line before the first record head"},
      {"BDT marker left", "BDTIN.BDT", GoodBdt(), 2, 1, '@', 2, "'@' marker"},
      {"wrong BDT record length", "PVS_QZR.001", GoodBdt(), 2, 11, '8', 2, "8100 says"},
      {"BDT control byte", "BDTIN.BDT", GoodBdt(), 5, 9, '\t', 5, "control byte 09"},
      {"BDT CR without LF", "BDTIN.BDT", GoodBdt(), 3, 13, 'x', 3, "CR without LF"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::string bytes = c.bytes;
    // The untouched bytes must pass under the same file name first, or the break could not be put
    // down to the one changed byte.
    ASSERT_TRUE(CheckFile(c.name, bytes).empty());
    bytes[At(bytes, c.line, c.column)] = c.to;
    const auto breaks = CheckFile(c.name, bytes);
    ASSERT_FALSE(breaks.empty());
    EXPECT_EQ(breaks.front().line, c.reportedAt) << Explain(breaks);
    bool said = false;
    // One byte can cause several breaks. The first must name the expected line, but the expected
    // text may stand in any break of that line.
    for (const Break& b : breaks) said = said || (b.line == c.reportedAt && b.text.find(c.says) != std::string::npos);
    EXPECT_TRUE(said) << Explain(breaks);
  }
}

TEST(LdtCheck, RulesFollowTheFirstRecordOrTheName) {
  // A BDT record needs no 8220 or 8221; the same bytes named .ldt do.
  EXPECT_TRUE(CheckFile("PVS_QZR.001", GoodBdt()).empty());
  // The name alone decides here: the .ldt ending brings in the LDT rules, which the same bytes
  // fail.
  EXPECT_FALSE(CheckFile("x.ldt", GoodBdt()).empty());
  // A collective file of any name is an LDT file by its first record.
  std::string ldt = Good();
  EXPECT_TRUE(CheckFile("ldtSD.123", ldt).empty());
  ldt.resize(ldt.size() - 2);
  const auto breaks = CheckFile("ldtSD.123", ldt);
  EXPECT_NE(Explain(breaks).find("file:32: file ends without CR LF"), std::string::npos) << Explain(breaks);
  EXPECT_TRUE(kbvcheck::IsKbvFile("ANTWORT.003", GoodBdt()));
  EXPECT_FALSE(kbvcheck::IsKbvFile("X0100001.rd1", "H|\\^&\r\n"));
  EXPECT_EQ(CheckFile("empty.BDT", "").size(), 1u);
}

TEST(LdtCheck, ContentLongerThanThreeDigitsAllow) {
  // Three digits, four field digits, 991 bytes of content and CR LF make 1000 bytes, one more than
  // the largest length, 999, can state.
  std::string bdt = GoodBdt() + "9998480" + std::string(991, 'x') + "\r\n";
  const auto breaks = CheckFile("BDTIN.BDT", bdt);
  ASSERT_FALSE(breaks.empty());
  // Looks at the last break because the added line, the seventh, also makes the record longer than
  // its 8100 line says, and that line comes earlier in the file.
  EXPECT_EQ(breaks.back().line, 7);
  EXPECT_NE(Explain(breaks).find("more than a three-digit length allows"), std::string::npos) << Explain(breaks);
}

std::string BrokenLdt() {
  std::string bytes = Good();
  // Turns the last digit of the 9202 value from 0 to 1, so it says 511 for a file of 510 bytes.
  bytes[At(bytes, 32, 15)] = '1';
  return bytes;
}

TEST(LdtCheck, ATestLeavingABrokenFileFails) {
  // The directory lives only inside the braces, so a failure raised when it is destroyed still
  // falls within the macro, which expects exactly one non-fatal failure with this text.
  EXPECT_NONFATAL_FAILURE(
      {
        test::TempDir dir;
        test::WriteFile(dir.Sub("export") + "/X0100001.LDT", BrokenLdt());
      },
      "X0100001.LDT:32: 9202 says 00000511");
  // The same broken content again, this time excused by path, so this test itself must not fail.
  test::TempDir dir;
  test::WriteFile(dir.File("X0100002.LDT"), BrokenLdt());
  test::LeaveUnchecked(dir.File("X0100002.LDT"));
  // A folder is excused as a whole by its path with a closing slash. The file in it claims 13
  // bytes but has only 7.
  const std::string folder = dir.Sub("broken");
  test::WriteFile(folder + "/answer.gdt", "0138000");
  test::LeaveUnchecked(folder + "/");
}

// Appends the program's standard output to `out` without clearing it, so the caller starts with an
// empty string. Returns the exit code, or -1 if the program could not be started or did not exit
// normally. Paths are put in single quotes and must not contain one.
int RunLdtcheck(const std::vector<std::string>& files, std::string& out) {
  std::string cmd = test::TestBinDir() + "/ldtcheck";
  for (const std::string& f : files) cmd += " '" + f + "'";
  FILE* p = ::popen(cmd.c_str(), "r");
  if (p == nullptr) return -1;
  char buf[512];
  while (std::size_t n = std::fread(buf, 1, sizeof buf, p)) out.append(buf, n);
  const int status = ::pclose(p);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST(LdtCheck, TheProgramListsTheBreaksAndExitsWithOne) {
  test::TempDir dir;
  const std::string good = test::FixtureDir() + "/ldt/glu_default.ldt";
  const std::string broken = dir.File("X0100001.LDT");
  test::WriteFile(broken, BrokenLdt());
  test::LeaveUnchecked(broken);
  std::string out;
  EXPECT_EQ(RunLdtcheck({good}, out), 0);
  EXPECT_EQ(out, "");
  EXPECT_EQ(RunLdtcheck({good, broken, dir.File("missing.bdt")}, out), 1);
  // The whole output is compared: the good file adds no line, the others follow in the order of
  // the arguments, and an unreadable file does not stop the run.
  EXPECT_EQ(out, broken + ":32: 9202 says 00000511, the file has 510 bytes\n" + dir.File("missing.bdt") +
                     ": cannot be read\n");
  out.clear();
  // Without any file the exit code is 2, distinct from the 1 for breaks found.
  EXPECT_EQ(RunLdtcheck({}, out), 2);
}

}  // namespace
}  // namespace korvalis
