#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include "platform/files.h"
#include "platform/process.h"
#include "tests/support/test_support.h"

namespace korvalis {
namespace {

using test::PollUntil;

class ProcessTest : public test::PlatformFixture {};

TEST_F(ProcessTest, ArgumentsArriveAsGivenWithoutAShell) {
  const std::string out = temp.File("args.txt");
  // Blanks, quotes, shell syntax, an empty word and a latin-1 byte: each
  // must arrive as one argument, untouched.
  const std::vector<std::string> args = {"4800,n,8,1,x", "10", "STXETX", "30000", "123", "456", "1",
                                         "CELL-DYN 3200-N", "", "$(touch " + temp.File("owned") + ")",
                                         "a;b|c", "'q\"", "M\xFCller"};
  std::vector<std::string> full = {"args", out};
  full.insert(full.end(), args.begin(), args.end());
  std::string error;
  int pid = 0;
  ASSERT_TRUE(StartProgram(test::TestBinDir() + "/bus_peer", full, &error, &pid)) << error;
  EXPECT_GT(pid, 0);
  ASSERT_TRUE(PollUntil([&] { return FileExists(out); }));

  std::vector<std::string> lines;
  ASSERT_TRUE(LoadLines(out, lines));
  ASSERT_EQ(lines.size(), 3 + args.size());
  // The started program knows its own folder and name, and runs detached
  // in a session of its own.
  EXPECT_EQ(lines[0].back(), '/');
  EXPECT_TRUE(std::filesystem::equivalent(lines[0], test::TestBinDir()));
  EXPECT_EQ(lines[1], "bus_peer");
  EXPECT_EQ(lines[2], "session");
  EXPECT_EQ(std::vector<std::string>(lines.begin() + 3, lines.end()), args);
  EXPECT_FALSE(FileExists(temp.File("owned")));
  ReapStartedPrograms();
}

TEST_F(ProcessTest, ProgramThatCannotRunIsReported) {
  std::string error;
  EXPECT_FALSE(StartProgram(temp.File("pendrel1"), {}, &error));
  EXPECT_NE(error.find("pendrel1"), std::string::npos);

  const std::string notExecutable = temp.File("plain");
  test::WriteFile(notExecutable, "#!/bin/sh\n");
  chmod(notExecutable.c_str(), 0644);
  EXPECT_FALSE(StartProgram(notExecutable, {}, &error));
  EXPECT_FALSE(StartProgram(temp.path(), {}, &error));  // a folder
  // No PATH search either: a bare name is not looked up.
  EXPECT_FALSE(StartProgram("sh", {"-c", "true"}, &error));
}

TEST_F(ProcessTest, OwnProgramFolderAndName) {
  EXPECT_EQ(ProgramFileName(), "test_platform_process");
  EXPECT_EQ(ProgramFolder() + ProgramFileName(), ProgramPath());
  EXPECT_EQ(ProgramFolder().back(), '/');
}

}  // namespace
}  // namespace korvalis
