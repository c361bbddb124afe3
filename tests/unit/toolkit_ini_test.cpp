/*
 * Checks the INI functions on real files, from single reads and writes up to whole sections and
 * two processes writing at once. Reads match names without regard to case, take the first of
 * repeated keys and treat repeated sections as one. Writes change only the line concerned and save
 * the file with CR LF. The free functions go to disk on each call, while an IniFile object
 * collects changes in memory until Save. The tests with the global file names set and clear them
 * themselves.
 */
#include "toolkit/ini.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "tests/support/test_support.h"

namespace korvalis {
namespace {

using test::ReadFile;
using test::TempDir;
using test::WriteFile;

// As a user leaves it after editing by hand: comments, tabs, blanks around
// names and values, LF and CR LF mixed, keys in other capitals, a repeated key
// and a repeated section.
const std::string kHandEdited =
    "; Korvalis settings\n"
    "loose=before any section\n"
    "[Mode]\r\n"
    "  com1 =  4800,n,8,1,x 10 STXETX 30000 100  \r\n"
    "\tCOM2\t=\tsecond\n"
    "; a comment=with equals\n"
    "empty=\n"
    "quoted=\"  padded  \"\n"
    "noequals\n"
    "com1=shadowed\n"
    "\n"
    "[ geraet ]\n"
    "com1=CELL-DYN3200\n"
    "eq=a=b\n"
    "\n"
    "[mode]\n"
    "late=from the second mode section\n"
    "com2=shadowed too\n";

TEST(ToolkitIni, ReadsAHandEditedFileAsTheProfileFunctionsDo) {
  TempDir dir;
  const std::string path = dir.File("korvalis.ini");
  WriteFile(path, kHandEdited);
  struct Case {
    std::string section, key, expected;
  };
  // The first com1 wins over the later one, and com2 in the second [mode] is hidden by COM2 in the
  // first. A line without an equals sign, a comment line and a line before any section are not
  // keys, so these give the default. One pair of quotes is removed and the blanks inside it stay.
  // Only the first equals sign separates, so eq reads as "a=b".
  const std::vector<Case> cases = {
      {"mode", "com1", "4800,n,8,1,x 10 STXETX 30000 100"},
      {"MODE", "Com1", "4800,n,8,1,x 10 STXETX 30000 100"},
      {"mode", "com2", "second"},
      {"mode", "empty", ""},  // present but empty: not the default
      {"mode", "quoted", "  padded  "},
      {"mode", "late", "from the second mode section"},
      {"mode", "noequals", "<default>"},
      {"mode", "; a comment", "<default>"},
      {"mode", "loose", "<default>"},
      {"geraet", "com1", "CELL-DYN3200"},
      {"geraet", "eq", "a=b"},
      {"geraet", "missing", "<default>"},
      {"nosuch", "com1", "<default>"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(IniRead(path, c.section, c.key, "<default>"), c.expected) << c.section << "/" << c.key;

  // A missing file and an empty path behave like a missing key: the default comes back and there
  // is no error.
  EXPECT_EQ(IniRead(dir.File("absent.ini"), "mode", "com1", "dflt"), "dflt");
  EXPECT_EQ(IniRead("", "mode", "com1", "dflt"), "dflt");
  EXPECT_TRUE(IniKeyExists(path, "MODE", "EMPTY"));
  EXPECT_FALSE(IniKeyExists(path, "mode", "noequals"));
  EXPECT_TRUE(IniSectionExists(path, "Geraet"));
  EXPECT_FALSE(IniSectionExists(path, "last"));

  // The second [mode] adds no name of its own. The first spelling is kept, and the blanks inside
  // "[ geraet ]" are cut.
  const std::vector<std::string> names = {"Mode", "geraet"};
  EXPECT_EQ(IniReadSectionNames(path), names);
  const IniValues mode = IniReadSection(path, "mode");
  // com1, COM2, empty, quoted and late. The shadowed repeats and the line without an equals sign
  // are left out.
  ASSERT_EQ(mode.size(), 5u);
  EXPECT_EQ(mode[0], (std::pair<std::string, std::string>{"com1", "4800,n,8,1,x 10 STXETX 30000 100"}));
  EXPECT_EQ(mode[1], (std::pair<std::string, std::string>{"COM2", "second"}));
  EXPECT_EQ(mode[4], (std::pair<std::string, std::string>{"late", "from the second mode section"}));
}

TEST(ToolkitIni, WritingKeepsEveryOtherLineAndUsesCrLf) {
  TempDir dir;
  const std::string path = dir.File("korvalis.ini");
  WriteFile(path, kHandEdited);

  // The key keeps the spelling of the file, com1, although COM1 is passed, and the indent of the
  // old line is lost.
  ASSERT_TRUE(IniWrite(path, "MODE", "COM1", "9600,e,7,1,x 20 ASTM 30000 100"));  // replaced in place
  // The new line goes before the blank line that ends the section, so the gap between the sections
  // remains.
  ASSERT_TRUE(IniWrite(path, "geraet", "count", "50"));                           // new key: end of its section
  ASSERT_TRUE(IniWrite(path, "Mode", "late", "changed"));                         // lives in the second [mode]
  ASSERT_TRUE(IniWrite(path, "last", "datum", "01.02.2024"));                     // new section at the end

  const std::string expected =
      "; Korvalis settings\r\n"
      "loose=before any section\r\n"
      "[Mode]\r\n"
      "com1=9600,e,7,1,x 20 ASTM 30000 100\r\n"
      "\tCOM2\t=\tsecond\r\n"
      "; a comment=with equals\r\n"
      "empty=\r\n"
      "quoted=\"  padded  \"\r\n"
      "noequals\r\n"
      "com1=shadowed\r\n"
      "\r\n"
      "[ geraet ]\r\n"
      "com1=CELL-DYN3200\r\n"
      "eq=a=b\r\n"
      "count=50\r\n"
      "\r\n"
      "[mode]\r\n"
      "late=changed\r\n"
      "com2=shadowed too\r\n"
      "[last]\r\n"
      "datum=01.02.2024\r\n";
  // Compares the whole file, since a lost comment or a changed neighbour would not show up in
  // single reads. Untouched lines keep their tabs and blanks, and only their line ends become CR
  // LF.
  EXPECT_EQ(ReadFile(path), expected);
  EXPECT_EQ(IniRead(path, "mode", "com1", ""), "9600,e,7,1,x 20 ASTM 30000 100");
  EXPECT_EQ(IniRead(path, "geraet", "COUNT", ""), "50");
  EXPECT_EQ(IniRead(path, "last", "datum", ""), "01.02.2024");
}

TEST(ToolkitIni, CreatesFilesAndFailsQuietly) {
  TempDir dir;
  const std::string path = dir.File("new.ini");
  ASSERT_TRUE(IniWrite(path, "settings", "F1", " 1 "));
  // The blanks are written as given and are removed only on reading.
  EXPECT_EQ(ReadFile(path), "[settings]\r\nF1= 1 \r\n");
  EXPECT_EQ(IniRead(path, "settings", "f1", ""), "1");  // read without surrounding blanks

  // A line break in a value must not become a line (a key) of its own.
  ASSERT_TRUE(IniWrite(path, "settings", "text", "a\r\n[evil]\r\nF1=0"));
  // Had the break been written as it is, the text after it would have opened a section of its own.
  EXPECT_EQ(IniRead(path, "settings", "F1", ""), "1");
  EXPECT_FALSE(IniSectionExists(path, "evil"));

  // The folder does not exist, so the write returns false and the read falls back to its default.
  const std::string nowhere = dir.File("missing/folder/x.ini");
  EXPECT_FALSE(IniWrite(nowhere, "a", "b", "c"));
  EXPECT_EQ(IniRead(nowhere, "a", "b", "d"), "d");
  EXPECT_FALSE(IniWrite("", "a", "b", "c"));
}

TEST(ToolkitIni, GlobalFileNamesAndSections) {
  TempDir dir;
  IniFileName = dir.File("korvalis.ini");
  TestListIniFileName = dir.File("pendrel1.ini");

  EXPECT_EQ(IniReadString("mode", "com1", "4800,n,8,1,x 10 STXETX 30000 100"), "4800,n,8,1,x 10 STXETX 30000 100");
  ASSERT_TRUE(IniWriteString("geraet", "com1", "COBAS"));
  ASSERT_TRUE(TestListIniWrite("items", "count", "2"));
  EXPECT_EQ(IniReadString("GERAET", "COM1", "nil"), "COBAS");
  EXPECT_EQ(TestListIniRead("items", "count", "50"), "2");
  EXPECT_EQ(IniReadString("items", "count", "50"), "50");  // the other file

  // Writing a section merges: count exists and is changed where it stands, and the new keys follow
  // in the given order. That is why count comes first when the section is read.
  ASSERT_TRUE(IniWriteSection(TestListIniFileName, "items", {{"I1", "GLU"}, {"A1", "Glucose"}, {"count", "1"}}));
  EXPECT_EQ(IniReadSection(TestListIniFileName, "items"),
            (IniValues{{"count", "1"}, {"I1", "GLU"}, {"A1", "Glucose"}}));

  ASSERT_TRUE(IniDeleteKey(TestListIniFileName, "ITEMS", "a1"));
  EXPECT_EQ(TestListIniRead("items", "A1", "<none>"), "<none>");
  ASSERT_TRUE(IniEraseSection(TestListIniFileName, "items"));
  EXPECT_FALSE(IniSectionExists(TestListIniFileName, "items"));

  // These names are global to the process and would otherwise point later tests at a deleted
  // folder.
  IniFileName.clear();
  TestListIniFileName.clear();
}

TEST(ToolkitIni, OneLoadForASequenceOfReadsAndWrites) {
  TempDir dir;
  const std::string path = dir.File("k.ini");
  WriteFile(path, "[a]\nx=1\n");
  IniFile file(path);
  EXPECT_TRUE(file.Loaded());
  file.WriteString("a", "y", "2");
  file.WriteString("b", "z", "3");
  EXPECT_EQ(file.ReadString("A", "Y", ""), "2");
  // The free function reads the disk, where y does not exist until Save.
  EXPECT_EQ(IniRead(path, "a", "y", "unsaved"), "unsaved");
  ASSERT_TRUE(file.Save());
  EXPECT_EQ(ReadFile(path), "[a]\r\nx=1\r\ny=2\r\n[b]\r\nz=3\r\n");
  EXPECT_FALSE(IniFile(dir.File("none.ini")).Loaded());
}

// Each write reads the file, changes it and writes it back. Without a lock between processes, one
// of them could save over a key the other had just added. Separate sections and key names make
// such a loss show as a missing key.
TEST(ToolkitIni, TwoProcessesWritingOneFileLoseNothing) {
  TempDir dir;
  const std::string path = dir.File("shared.ini");
  constexpr int kKeys = 60;
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    bool ok = true;
    // IniWrite stands before "&& ok" so that it still runs after an earlier failure. The child
    // leaves through _exit, which skips destructors and the rest of the test program, so the
    // shared folder stays for the parent.
    for (int i = 0; i < kKeys; ++i) ok = IniWrite(path, "verwaltung", "c" + std::to_string(i), "child") && ok;
    ::_exit(ok ? 0 : 1);
  }
  // EXPECT and not ASSERT, because the parent has to reach waitpid and collect the child even
  // after a failed write.
  for (int i = 0; i < kKeys; ++i) EXPECT_TRUE(IniWrite(path, "settings", "p" + std::to_string(i), "parent"));
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  // The exit status has a meaning only if the child ended normally and not by a signal.
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_EQ(IniReadSection(path, "verwaltung").size(), static_cast<std::size_t>(kKeys));
  EXPECT_EQ(IniReadSection(path, "settings").size(), static_cast<std::size_t>(kKeys));
}

}  // namespace
}  // namespace korvalis
