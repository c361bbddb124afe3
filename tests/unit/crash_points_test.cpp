// The master killed at every point of its file work, then started again: each
// patient of an acknowledged packet reaches the export folder exactly once,
// nothing waits for a user, and nothing is left behind.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "evaluation/delivery.h"
#include "evaluation/evaluation_tick.h"
#include "platform/fault_points.h"
#include "platform/files.h"
#include "tests/support/test_support.h"
#include "tests/support/tick_fixture.h"

namespace korvalis {
namespace {

constexpr int kKilled = 1000;

class CrashPointsTest : public test::TickFixture {
 protected:
  CrashPointsTest() : TickFixture(DateTime{2024, 3, 12, 10, 32, 0, 0}) {
    state.settings.beides = true;
    state.settings.mode_com1 = "9600,n,8,1,x 10 ASTM2 30000 100";
    state.settings.geraet_com1 = "Osmetech";
  }

  void PutPacket() {
    const std::string bytes = test::ReadFile(test::FixtureDir() + "/astm/osmetech_two_patients.rd1");
    test::WriteFile(data + "X0100001.rd1", bytes);
    test::WriteFile(data + "X0100001.tx1", bytes);
  }

  void TickUntilEmpty() {
    for (int i = 0; i < 8 && !ListFiles(data, "*.tx1").empty(); ++i) TimerAuswertungTimer(state);
  }

  // The evaluation in a child that the fault point ends; its exit code.
  int RunUntilFault(const std::string& point) {
    std::fflush(nullptr);
    const pid_t pid = ::fork();
    if (pid == 0) {
      ::setenv(kFaultEnvironment, ("kill:" + point).c_str(), 1);
      TickUntilEmpty();
      ::_exit(0);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    if (WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) return kKilled;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

  // Patient names (field 3101) over the LDT files of the export folder.
  std::map<std::string, int> Delivered() {
    std::map<std::string, int> count;
    for (const std::string& name : ListFiles(data + "export", "*.LDT")) {
      test::ExpectKbvRules(data + "export/" + name);
      const std::string bytes = test::ReadFile(data + "export/" + name);
      for (const char* name : {"Mustermann", "Musterfrau"})
        if (bytes.find("3101" + std::string(name) + "\r\n") != std::string::npos) ++count[name];
    }
    return count;
  }
};

TEST_F(CrashPointsTest, EveryPatientOnceWhereverTheMasterDies) {
  std::vector<std::string> points = {"split-journal-written",   "split-part-packet-written#1",
                                     "split-part-packet-written#2", "split-part-written#1",
                                     "split-part-written#2",    "split-reference-deleted",
                                     "split-packet-deleted",    "output-written#1",
                                     "output-written#2",        "delivered-marked#1",
                                     "delivered-marked#2",      "pair-reference-deleted#1",
                                     "pair-reference-deleted#2"};
  // Every file written under a temporary name, up to the last output.
  for (int pass = 1; pass <= 12; ++pass) points.push_back("write-before-rename#" + std::to_string(pass));
  for (const std::string& point : points) {
    SCOPED_TRACE(point);
    for (const char* folder : {"", "export/", "ablage/", "error/", "notest/"})
      for (const std::string& name : ListFiles(data + folder, "*")) DeleteFile(data + folder + name);
    for (const std::string& name : ListFiles(data + "export", ".*")) DeleteFile(data + "export/" + name);
    for (const std::string& name : ListFiles(data, ".*")) DeleteFile(data + name);
    ui.shown.clear();
    PutPacket();

    if (RunUntilFault(point) != kKilled) {
      EXPECT_EQ(point.rfind("write-before-rename#", 0), 0u) << "the point was not passed";
      continue;  // fewer writes than the table tries
    }

    // The next start: recovery at the window's creation, then the ticks.
    RecoverDataFolder(state);
    state.machweiter = true;
    TickUntilEmpty();
    EXPECT_EQ(Delivered(), (std::map<std::string, int>{{"Mustermann", 1}, {"Musterfrau", 1}}));
    EXPECT_TRUE(ui.shown.empty()) << ui.shown.front().text;
    EXPECT_TRUE(state.machweiter);
    std::vector<std::string> left = ListFiles(data, "*");
    for (const char* folder : {"export/", "error/", "notest/"})
      for (const std::string& name : ListFiles(data + folder, ".kvtmp*")) left.push_back(folder + name);
    for (const std::string& name : ListFiles(data, ".kvtmp*")) left.push_back(name);
    std::erase_if(left, [](const std::string& n) { return n == "korvalis.log" || n.rfind("ZQ", 0) == 0; });
    EXPECT_TRUE(left.empty()) << left.front();
    EXPECT_TRUE(ListFiles(data + "error", "*").empty());
  }
}

}  // namespace
}  // namespace korvalis
