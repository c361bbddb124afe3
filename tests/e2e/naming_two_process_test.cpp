// Two real processes allocate packet names on one data folder at the same
// time, as the satellite and the master do: no name may be given twice and no
// packet file may be written over.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

#include <map>
#include <set>
#include <string>
#include <vector>

#include "platform/files.h"
#include "tests/support/test_support.h"

// Starts two name_allocator processes on one data folder, releases them together through a go file
// and compares what they report with what is on disk. Each writes its names to its own output
// file, line by line, and one packet file per name. The whole run is repeated for each naming
// mode.
extern char** environ;

namespace korvalis {
namespace {

constexpr int kNamesEach = 2000;

struct Child {
  pid_t pid = -1;
  int status = -1;
  std::string out;
};

Child Start(const std::vector<std::string>& args, const std::string& outFile) {
  Child c;
  c.out = outFile;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // Descriptor 1 is the child's standard output, so the names it prints land in outFile.
  posix_spawn_file_actions_addopen(&actions, 1, outFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  std::vector<char*> argv;
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  // posix_spawn returns an error number instead of setting errno; a failed start is marked with
  // pid -1, which the test checks before going on.
  if (posix_spawn(&c.pid, argv[0], &actions, nullptr, argv.data(), environ) != 0) c.pid = -1;
  posix_spawn_file_actions_destroy(&actions);
  return c;
}

bool Reap(Child& c) {
  // Does not block, and is true only once per child, when status has been filled in.
  return waitpid(c.pid, &c.status, WNOHANG) == c.pid;
}

class TwoProcessNaming : public test::PlatformFixture, public ::testing::WithParamInterface<const char*> {};

TEST_P(TwoProcessNaming, NoNameTwiceAndNoFileOverwritten) {
  const std::string mode = GetParam();
  const std::string data = temp.Sub("data") + "/";
  temp.Sub("data/ablage");
  temp.Sub("data/export/ldt");
  const std::string go = temp.File("go");
  const std::string helper = test::TestBinDir() + "/name_allocator";
  ASSERT_TRUE(FileExists(helper)) << helper;

  // The satellite's owner id and the master's.
  std::vector<Child> children;
  for (const char* owner : {"s1", "1"})
    children.push_back(Start({helper, data, std::to_string(kNamesEach), owner, mode, go},
                             temp.File(std::string("names-") + owner)));
  for (const Child& c : children) ASSERT_GT(c.pid, 0);
  // Created only after both children are known to have started, so that their allocations overlap.
  test::WriteFile(go, "");

  for (Child& c : children) {
    ASSERT_TRUE(test::PollUntil([&] { return Reap(c); }, 240000)) << "allocator did not finish";
    ASSERT_TRUE(WIFEXITED(c.status));
    EXPECT_EQ(WEXITSTATUS(c.status), 0) << "allocator " << c.out << " failed";
  }

  // Every name once, and each packet file still holds what its allocator wrote.
  std::map<std::string, std::string> owners;
  for (const char* owner : {"s1", "1"}) {
    std::vector<std::string> names;
    ASSERT_TRUE(LoadLines(temp.File(std::string("names-") + owner), names));
    EXPECT_EQ(names.size(), static_cast<std::size_t>(kNamesEach));
    for (std::size_t i = 0; i < names.size(); ++i) {
      // emplace keeps the first owner when a name is already there, so the failure text can show
      // both.
      const auto [it, fresh] = owners.emplace(names[i], owner);
      EXPECT_TRUE(fresh) << names[i] << " given to " << it->second << " and " << owner;
      std::vector<std::string> content;
      ASSERT_TRUE(LoadLines(data + names[i] + ".rd1", content)) << names[i];
      // A file holds its owner and the index of the name, for instance s1 and 0. If the other
      // process had written over it, the owner would differ; a second write by the same process
      // would change the index.
      EXPECT_EQ(content, (std::vector<std::string>{owner, std::to_string(i)})) << names[i];
    }
  }
  // Two times 2000 names must leave 4000 files; fewer would mean a shared name, more a file that
  // nobody reported.
  EXPECT_EQ(ListFiles(data, "*.rd1").size(), static_cast<std::size_t>(2 * kNamesEach));
}

INSTANTIATE_TEST_SUITE_P(Modes, TwoProcessNaming, ::testing::Values("registry", "free"));

}  // namespace
}  // namespace korvalis
