// The data-folder rule with aver.zei in the program folder.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "platform/files.h"
#include "tests/support/test_support.h"
#include "toolkit/data_dir.h"

namespace korvalis {
namespace {

struct RedirectCase {
  const char* name;
  std::optional<std::string> averZei;  // nullopt: no file
  std::string expected;                // "{P}" program folder, "{T}" temp folder
  // True as soon as aver.zei exists, even when it is empty and the program folder stays the data
  // folder.
  bool redirected;
};

// Searches from the start again after each replacement, so a folder path must not itself hold the
// key or the loop would not end. The program path brings its own final separator, the temp path
// has none.
std::string Expand(std::string text, const std::string& program, const std::string& temp) {
  for (auto [key, value] : {std::pair<std::string, std::string>{"{P}", program}, {"{T}", temp}}) {
    for (auto pos = text.find(key); pos != std::string::npos; pos = text.find(key)) text.replace(pos, key.size(), value);
  }
  return text;
}

TEST(StartupDataDir, RuleForAverZei) {
  // The last line with a word decides, and of that line the first word: "  {T}/Program Files/Daten
  // " stops at the blank and gives {T}/Program. Separators are unified and Korvalis/ is appended.
  // If no word is found, the program folder is taken with nothing appended.
  const RedirectCase cases[] = {
      {"no file", std::nullopt, "{P}", false},
      {"empty file", std::string(""), "{P}", true},
      {"blank lines only", std::string("\r\n   \r\n"), "{P}", true},
      {"one line", std::string("{T}/daten\r\n"), "{T}/daten/Korvalis/", true},
      {"trailing separator", std::string("{T}/daten/\r\n"), "{T}/daten/Korvalis/", true},
      {"doubled separators", std::string("{T}//daten//"), "{T}/daten/Korvalis/", true},
      {"no final line end", std::string("{T}/daten"), "{T}/daten/Korvalis/", true},
      {"last word wins", std::string("{T}/a\r\n{T}/b\r\n"), "{T}/b/Korvalis/", true},
      {"trailing blank line", std::string("{T}/a\r\n\r\n"), "{T}/a/Korvalis/", true},
      {"leading blank line", std::string("\r\n   \r\n{T}/a\r\n"), "{T}/a/Korvalis/", true},
      {"first word only", std::string("  {T}/Program Files/Daten  \r\n"), "{T}/Program/Korvalis/", true},
      {"LF only", std::string("{T}/a\n{T}/c\n"), "{T}/c/Korvalis/", true},
      {"backslashes as separators", std::string("{T}/srv\\praxis\\\r\n"), "{T}/srv/praxis/Korvalis/", true},
      {"relative word counts from the program folder", std::string("daten\r\n"), "{P}daten/Korvalis/", true},
  };
  for (const RedirectCase& c : cases) {
    SCOPED_TRACE(c.name);
    // A new folder for each case, so no aver.zei is left over from the one before.
    test::TempDir temp;
    const std::string program = temp.Sub("prog") + "/";
    if (c.averZei) {
      ASSERT_TRUE(WriteFileBytes(program + "aver.zei", Expand(*c.averZei, program, temp.path())));
    }
    const DataDirChoice choice = ChooseDataDir(program);
    EXPECT_EQ(choice.dataDir, Expand(c.expected, program, temp.path()));
    EXPECT_EQ(choice.redirected, c.redirected);
    // The program folder is exempt because it exists before the call.
    EXPECT_FALSE(FolderExists(choice.dataDir) && choice.dataDir != program) << "the rule creates nothing";
  }
}

TEST(StartupDataDir, ReadFromProgramFolderWhateverTheCurrentFolder) {
  test::TempDir temp;
  const std::string program = temp.Sub("prog") + "/";
  const std::string elsewhere = temp.Sub("elsewhere");
  ASSERT_TRUE(WriteFileBytes(program + "aver.zei", temp.path() + "/d\r\n"));
  // A decoy in the current folder: reading aver.zei by its bare name would find this one and give
  // "/wrong".
  ASSERT_TRUE(WriteFileBytes(elsewhere + "/aver.zei", temp.path() + "/wrong\r\n"));
  ASSERT_TRUE(SetCurrentFolder(elsewhere));
  EXPECT_EQ(ChooseDataDir(program).dataDir, temp.path() + "/d/Korvalis/");
  // A program folder given without its separator is the same folder.
  EXPECT_EQ(ChooseDataDir(temp.path() + "/prog").dataDir, temp.path() + "/d/Korvalis/");
}

TEST(StartupDataDir, ProgramFolderAndSubFolders) {
  // The final separator is kept, so the folder names below can be appended directly.
  EXPECT_EQ(ProgramFolderOf("/opt/korvalis/bin/korvalis"), "/opt/korvalis/bin/");
  EXPECT_EQ(RawDirOf("/d/"), "/d/data/");
  EXPECT_EQ(ArchiveDirOf("/d/"), "/d/ablage/");
  EXPECT_EQ(ErrorDirOf("/d/"), "/d/error/");
  EXPECT_EQ(NoTestDirOf("/d/"), "/d/notest/");
  EXPECT_EQ(DefaultLdtExportDirOf("/d/"), "/d/export/ldt/");
}

}  // namespace
}  // namespace korvalis
