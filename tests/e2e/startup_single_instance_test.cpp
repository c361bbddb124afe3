// Two real masters: the second start finds the first, asks it to come to the
// front and ends without touching a file.
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <map>
#include <string>

#include "platform/window_bus.h"
#include "tests/support/test_support.h"
#include "toolkit/ini.h"

extern char** environ;

namespace korvalis {
namespace {

namespace fs = std::filesystem;

pid_t Spawn(const std::string& program) {
  pid_t pid = 0;
  char* argv[] = {const_cast<char*>(program.c_str()), nullptr};
  if (posix_spawn(&pid, program.c_str(), nullptr, nullptr, argv, environ) != 0) return -1;
  return pid;
}

// Exit status once the process has ended within the time, else -1.
int WaitForExit(pid_t pid, int timeoutMs) {
  int status = 0;
  bool ended = test::PollUntil([&] { return waitpid(pid, &status, WNOHANG) == pid; }, timeoutMs);
  if (!ended) return -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

std::map<std::string, std::string> FolderContents(const std::string& folder) {
  std::map<std::string, std::string> contents;
  for (const auto& entry : fs::directory_iterator(folder)) {
    if (entry.path().filename() == "korvalis") continue;
    contents[entry.path().filename().string()] =
        entry.is_directory() ? std::string("<folder>") : test::ReadFile(entry.path().string());
  }
  return contents;
}

int CountMasters(WindowBus& bus) {
  int n = 0;
  for (const WindowInfo& w : bus.EnumWindows()) {
    if (SameTextIgnoringCase(w.className, "TApplication") &&
        (SameTextIgnoringCase(w.title, "Korvalis") || SameTextIgnoringCase(w.title, "Quendrifal")))
      ++n;
  }
  return n;
}

TEST(StartupSingleInstance, SecondMasterEndsAndChangesNothing) {
  test::TempDir temp;
  const std::string prog = temp.Sub("prog") + "/";
  const std::string runtime = temp.File("runtime");
  ASSERT_EQ(::mkdir(runtime.c_str(), 0700), 0);
  test::ScopedEnv runtimeEnv("KORVALIS_RUNTIME", runtime.c_str());
  test::ScopedEnv registryEnv("KORVALIS_REGISTRY", temp.Sub("registry").c_str());
  test::ScopedEnv platform("QT_QPA_PLATFORM", "offscreen");
  // The program folder is the data folder: each test gets its own copy.
  fs::copy_file(test::TestBinDir() + "/korvalis", prog + "korvalis");

  const pid_t first = Spawn(prog + "korvalis");
  ASSERT_GT(first, 0);
  WindowBus bus(runtime);
  const bool up = test::PollUntil(
      [&] { return CountMasters(bus) == 1 && IniRead(prog + "korvalis.ini", "geraet", "count", "") == "50"; }, 20000);
  if (!up) kill(first, SIGKILL);
  ASSERT_TRUE(up);

  // Most likely still inside the first one's start picture.
  const pid_t second = Spawn(prog + "korvalis");
  ASSERT_GT(second, 0);
  const int secondExit = WaitForExit(second, 20000);
  if (secondExit < 0) kill(second, SIGKILL);
  EXPECT_EQ(secondExit, 0);
  int status = 0;
  EXPECT_EQ(waitpid(first, &status, WNOHANG), 0) << "the first master still runs";
  EXPECT_EQ(CountMasters(bus), 1);

  // The first one's own start work changes the folder; once its export folder
  // exists that work is done (it then waits at the notice on the missing
  // practice data), so from here on any change would be the later start's.
  const bool settled = test::PollUntil([&] { return fs::is_directory(prog + "export/ldt"); }, 20000);
  if (!settled) kill(first, SIGKILL);
  ASSERT_TRUE(settled);
  const auto before = FolderContents(prog);
  const pid_t third = Spawn(prog + "korvalis");
  ASSERT_GT(third, 0);
  const int thirdExit = WaitForExit(third, 20000);
  if (thirdExit < 0) kill(third, SIGKILL);
  EXPECT_EQ(thirdExit, 0);
  EXPECT_EQ(waitpid(first, &status, WNOHANG), 0) << "the first master still runs";
  EXPECT_EQ(CountMasters(bus), 1);
  EXPECT_EQ(FolderContents(prog), before);

  kill(first, SIGTERM);
  if (WaitForExit(first, 10000) < 0) {
    kill(first, SIGKILL);
    WaitForExit(first, 10000);
  }
}

}  // namespace
}  // namespace korvalis
