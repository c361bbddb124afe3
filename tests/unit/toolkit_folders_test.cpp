#include "toolkit/folders.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "platform/files.h"
#include "tests/support/test_support.h"

namespace korvalis {
namespace {

namespace fs = std::filesystem;

class ToolkitFolders : public test::PlatformFixture {
 protected:
  ~ToolkitFolders() override { SetCurrentFolder(startFolder_); }
  static std::string Canonical(const std::string& path) { return fs::weakly_canonical(path).string(); }

 private:
  std::string startFolder_ = CurrentFolder();
};

TEST_F(ToolkitFolders, EnsureFolderCreatesAndEntersTheFolder) {
  const std::string existing = temp.Sub("exists");
  ASSERT_TRUE(EnsureFolder(existing));
  EXPECT_EQ(CurrentFolder(), Canonical(existing));
  EXPECT_EQ(pump.calls, 0);  // found at once: no walk

  const std::string deep = temp.File("a/b/c");
  ASSERT_TRUE(EnsureFolder(deep));
  EXPECT_TRUE(FolderExists(deep));
  EXPECT_EQ(CurrentFolder(), Canonical(deep));
  EXPECT_GE(pump.calls, 3);  // messages pumped along the walk

  // Backslashes separate too, and a relative path is taken from where the caller stands.
  ASSERT_TRUE(SetCurrentFolder(temp.path()));
  ASSERT_TRUE(EnsureFolder("rel\\one\\two\\"));
  EXPECT_TRUE(FolderExists(temp.File("rel/one/two")));
  EXPECT_EQ(CurrentFolder(), Canonical(temp.File("rel/one/two")));
}

TEST_F(ToolkitFolders, EnsureFolderFailures) {
  ASSERT_TRUE(SetCurrentFolder(temp.path()));
  EXPECT_FALSE(EnsureFolder(""));
  EXPECT_FALSE(EnsureFolder("X:\\a\\b"));  // no drives here
  EXPECT_TRUE(ListFiles(temp.path(), "*").empty());
  EXPECT_FALSE(FolderExists(temp.File("X:")));

  // A file in the way: false, and the walk stops where it could go no further.
  temp.Sub("sub");
  test::WriteFile(temp.File("sub/plain"), "x");
  EXPECT_FALSE(EnsureFolder(temp.File("sub/plain/deeper")));
  EXPECT_EQ(CurrentFolder(), Canonical(temp.File("sub")));
  EXPECT_FALSE(FolderExists(temp.File("sub/plain/deeper")));
}

TEST_F(ToolkitFolders, WriteTextFile) {
  const std::string path = temp.File("kill1.job");
  ASSERT_TRUE(WriteTextFile(path, "first line that is longer"));
  ASSERT_TRUE(WriteTextFile(path, "wm_quit"));
  EXPECT_EQ(test::ReadFile(path), "wm_quit\r\n");
  ASSERT_TRUE(WriteTextFile(path, ""));
  EXPECT_EQ(test::ReadFile(path), "\r\n");

  EXPECT_FALSE(WriteTextFile(temp.File("missing/kill1.job"), "wm_quit"));
  EXPECT_FALSE(FolderExists(temp.File("missing")));
  EXPECT_FALSE(WriteTextFile("", "x"));
}

TEST_F(ToolkitFolders, FileAgeDaysFromTheClock) {
  const std::string path = temp.File("old.dat");
  test::WriteFile(path, "x");
  ASSERT_TRUE(SetFileModTime(path, DateTime{2024, 3, 1, 12, 0, 0, 0}));
  clock.Set(DateTime{2024, 3, 4, 0, 0, 0, 0});
  EXPECT_NEAR(FileAgeDays(path), 2.5, 1e-6);
  clock.Set(DateTime{2024, 3, 1, 18, 0, 0, 0});
  EXPECT_NEAR(FileAgeDays(path), 0.25, 1e-6);
  EXPECT_EQ(FileAgeDays(temp.File("none")), 0.0);
}

TEST_F(ToolkitFolders, DriveFreeBytesByFolder) {
  const std::int64_t free = DriveFreeBytes(temp.path());
  ASSERT_GT(free, 0);
  // The same file system, measured through a folder below: about the same.
  EXPECT_NEAR(static_cast<double>(DriveFreeBytes(temp.Sub("below"))), static_cast<double>(free), 64.0 * 1024 * 1024);
  // Cannot measure: its own value, never "0 bytes free".
  EXPECT_EQ(DriveFreeBytes(temp.File("no/such/folder")), DriveFreeBytesUnknown);
  EXPECT_EQ(DriveFreeBytes(""), DriveFreeBytesUnknown);
  EXPECT_EQ(DriveFreeBytes("C:"), DriveFreeBytesUnknown);
}

}  // namespace
}  // namespace korvalis
