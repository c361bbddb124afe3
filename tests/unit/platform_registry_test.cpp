/*
 * Checks a registry kept as plain folders and files under one root: a key path becomes nested
 * lower-case folders, and a value is a file in its key's folder. Stores opened on the same root
 * see each other's values, even from different processes. The last test builds on that: two forked
 * writers and the reading parent share nothing but the folder.
 */
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>

#include "platform/files.h"
#include "platform/registry_store.h"
#include "tests/support/test_support.h"

namespace korvalis {
namespace {

using test::TempDir;

constexpr const char* kKey = "HKEY_LOCAL_MACHINE\\software\\brenvik\\korvalis";

TEST(RegistryStore, KeysAreLowerCaseFoldersAndNamesIgnoreCase) {
  TempDir dir;
  RegistryStore store(dir.path());
  EXPECT_FALSE(store.KeyExists(kKey));
  EXPECT_FALSE(store.ReadString(kKey, "flag").has_value());
  ASSERT_TRUE(store.WriteString(kKey, "Flag", "nil"));
  EXPECT_TRUE(std::filesystem::is_regular_file(dir.File("hkey_local_machine/software/brenvik/korvalis/Flag")));
  EXPECT_EQ(store.ReadString("hkey_local_machine/SOFTWARE/Brenvik/korvalis", "FLAG"), "nil");
  // The first spelling stays the file's name. A second file "flag" beside "Flag" would leave two
  // values that differ only in case.
  ASSERT_TRUE(store.WriteString(kKey, "flag", "1"));  // same value, other spelling
  EXPECT_EQ(store.ValueNames(kKey), std::vector<std::string>{"Flag"});
  EXPECT_EQ(store.ReadString(kKey, "flag"), "1");
  EXPECT_EQ(store.SubkeyNames("HKEY_LOCAL_MACHINE\\software"), std::vector<std::string>{"brenvik"});
}

TEST(RegistryStore, ValueNamesWithSeparatorsAreEncoded) {
  TempDir dir;
  RegistryStore store(dir.path());
  const std::string key = "HKEY_LOCAL_MACHINE\\hardware\\devicemap\\serialcomm";
  ASSERT_TRUE(store.WriteString(key, "/dev/ttyUSB0", "COM3"));
  ASSERT_TRUE(store.WriteString(key, ".hidden%", "COM4"));
  ASSERT_TRUE(store.WriteString(key, "\\Device\\Serial0", "COM1"));
  // Names come back decoded and in byte order: "." is 0x2E, "/" is 0x2F and "\" is 0x5C.
  EXPECT_EQ(store.ValueNames(key), (std::vector<std::string>{".hidden%", "/dev/ttyUSB0", "\\Device\\Serial0"}));
  EXPECT_EQ(store.ReadString(key, "/DEV/TTYUSB0"), "COM3");
  // A "/" cannot be part of a file name, so it is stored as %2F; unencoded it would lead into
  // subfolders.
  EXPECT_TRUE(std::filesystem::is_regular_file(store.KeyFolder(key) / "%2Fdev%2FttyUSB0"));
  EXPECT_TRUE(store.DeleteValue(key, "/dev/ttyusb0"));
  EXPECT_FALSE(store.ReadString(key, "/dev/ttyUSB0").has_value());
}

TEST(RegistryStore, DefaultRootFollowsTheEnvironment) {
  TempDir dir;
  test::ScopedEnv env("KORVALIS_REGISTRY", dir.path().c_str());
  EXPECT_EQ(RegistryStore().Root(), std::filesystem::path(dir.path()));
  // KORVALIS_REGISTRY names the root outright, so it must be cleared before the path built from
  // XDG_STATE_HOME can show.
  test::ScopedEnv none("KORVALIS_REGISTRY", nullptr);
  test::ScopedEnv xdg("XDG_STATE_HOME", "/x/state");
  EXPECT_EQ(RegistryStore::DefaultRoot(), std::filesystem::path("/x/state/korvalis/registry"));
}

// Two processes write different values of one key many times while a third
// reads: nothing is lost, and a value is never seen half written.
TEST(RegistryStore, ConcurrentWritersLoseNothingAndReadersSeeWholeValues) {
  TempDir dir;
  const std::string a(4000, 'a');
  const std::string b(4000, 'b');
  pid_t pids[2];
  for (int w = 0; w < 2; ++w) {
    // The child leaves through _exit, which runs no destructors or exit handlers and keeps it out
    // of the parent's half of the test.
    pids[w] = ::fork();
    if (pids[w] == 0) {
      RegistryStore store(dir.path());
      for (int i = 0; i < 300; ++i) {
        // Ten names per writer are each rewritten 30 times, so updates keep hitting existing files
        // as well as new ones.
        const std::string name = (w == 0 ? "wa" : "wb") + std::to_string(i % 10);
        if (!store.WriteString(kKey, name, (i % 2 ? a : b) + std::to_string(i))) ::_exit(1);
        if (!store.WriteString(kKey, "shared", w == 0 ? a : b)) ::_exit(1);
      }
      ::_exit(0);
    }
  }
  RegistryStore reader(dir.path());
  bool torn = false;
  int running = 2;
  while (running > 0) {
    // A missing value is normal until the first write. A present one must be all "a" or all "b",
    // since any mixture or shorter text means a half-done write was seen.
    if (const auto v = reader.ReadString(kKey, "shared"); v && *v != a && *v != b) torn = true;
    int status = 0;
    for (pid_t& p : pids) {
      // WNOHANG keeps the reads going while the writers run. A reaped pid becomes 0 and is
      // skipped, because waitpid(0) would wait for any child in the process group.
      if (p > 0 && ::waitpid(p, &status, WNOHANG) == p) {
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
        p = 0;
        --running;
      }
    }
  }
  EXPECT_FALSE(torn);
  RegistryStore store(dir.path());
  // Ten "wa" names, ten "wb" names and "shared" make 21.
  EXPECT_EQ(store.ValueNames(kKey).size(), 21u);
  // The last ten rounds hold the final values: i = 291 leaves 4000 times "a" and then "291" in wa1
  // and wb1.
  for (int i = 290; i < 300; ++i) {
    EXPECT_EQ(store.ReadString(kKey, "wa" + std::to_string(i % 10)), (i % 2 ? a : b) + std::to_string(i));
    EXPECT_EQ(store.ReadString(kKey, "wb" + std::to_string(i % 10)), (i % 2 ? a : b) + std::to_string(i));
  }
}

}  // namespace
}  // namespace korvalis
