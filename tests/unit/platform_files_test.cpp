/*
 * Runs the file helpers against real files in a temporary folder and checks both the result they
 * return and what is left on disk. Bytes are written raw and read back raw, so that line endings,
 * NULs and latin-1 bytes are compared exactly. Writes that go through a temporary file are also
 * checked by counting folder entries, which shows a leftover that the content alone would not.
 * Failures are expected as false, an empty list or an empty optional, with existing files
 * unchanged.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "platform/files.h"
#include "tests/support/test_support.h"

namespace korvalis {
namespace {

using test::ReadFile;
using test::TempDir;
using test::WriteFile;

// The pattern must cover the whole name, so "*.qzr" refuses "x.qzr.tmp". A "*" may stand for
// nothing, but "?" needs exactly one character: "*.tx?" takes "a.tx1" and refuses "a.tx".
TEST(Wildcard, MatchesLikeWindows) {
  struct Case {
    const char* pattern;
    const char* name;
    bool match;
  } cases[] = {
      {"*.tx*", "X0100001.tx1", true}, {"*.tx*", "X0100001.TX1", true}, {"*.tx?", "a.tx", false},
      {"*.tx?", "a.tx1", true},        {"*.txt", "a.TXT", true},        {"?.rd1", "ab.rd1", false},
      {"*", "", true},                 {"a*b*c", "aXbYc", true},        {"a*b*c", "aXbY", false},
      {"*.qzr", "x.qzr.tmp", false},   {"X01*.LDT", "x01000AF.ldt", true},
  };
  for (const Case& c : cases) EXPECT_EQ(WildcardMatch(c.pattern, c.name), c.match) << c.pattern << " " << c.name;
}

TEST(Files, ListsMatchingRegularFilesSortedByName) {
  TempDir dir;
  WriteFile(dir.File("b.tx1"), "");
  WriteFile(dir.File("a.tx1"), "");
  WriteFile(dir.File("c.rd1"), "");
  dir.Sub("d.tx1");  // a folder never counts as a file
  // The files were made in the order b, a, so this result depends on the sorting, and the
  // upper-case pattern on ignoring case.
  EXPECT_EQ(ListFiles(dir.path(), "*.TX*"), (std::vector<std::string>{"a.tx1", "b.tx1"}));
  EXPECT_TRUE(ListFiles(dir.File("missing"), "*").empty());
}

// CR, LF and CR LF each end one line, and an ending at the very end opens no further line. So "\n"
// is one empty line, while an empty file has none.
TEST(Files, LoadLinesKeepsEveryByteAndEndsLinesLikeStringLists) {
  struct Case {
    std::string bytes;
    std::vector<std::string> lines;
  } cases[] = {
      {"", {}},
      {"a", {"a"}},
      {"a\r\n", {"a"}},
      {"a\r\nb", {"a", "b"}},
      {"a\rb\nc\r\n\r\nd\n", {"a", "b", "c", "", "d"}},
      {"\xB5g\x02|\x7F", {"\xB5g\x02|\x7F"}},
      {"\n", {""}},
  };
  TempDir dir;
  for (const Case& c : cases) {
    WriteFile(dir.File("f"), c.bytes);
    std::vector<std::string> lines;
    ASSERT_TRUE(LoadLines(dir.File("f"), lines));
    EXPECT_EQ(lines, c.lines) << c.bytes;
  }
  std::vector<std::string> lines;
  EXPECT_FALSE(LoadLines(dir.File("missing"), lines));
}

TEST(Files, SaveLinesWritesCrLf) {
  TempDir dir;
  // The last line gets its CR LF too, and an empty line is a bare CR LF, so LoadLines would return
  // the same three lines.
  ASSERT_TRUE(SaveLines(dir.File("f"), {"a", "", "\xE4"}));
  EXPECT_EQ(ReadFile(dir.File("f")), "a\r\n\r\n\xE4\r\n");
}

TEST(Files, MoveFailsWhenTargetExistsAndCopyHonoursFailIfExists) {
  TempDir dir;
  WriteFile(dir.File("a"), "A");
  WriteFile(dir.File("b"), "B");
  // A refused move must leave both files as they were; the copies below still need "a" as their
  // source.
  EXPECT_FALSE(MoveFile(dir.File("a"), dir.File("b")));
  EXPECT_EQ(ReadFile(dir.File("b")), "B");
  EXPECT_TRUE(FileExists(dir.File("a")));

  EXPECT_FALSE(CopyFile(dir.File("a"), dir.File("b"), true));
  EXPECT_EQ(ReadFile(dir.File("b")), "B");
  EXPECT_TRUE(CopyFile(dir.File("a"), dir.File("b"), false));
  EXPECT_EQ(ReadFile(dir.File("b")), "A");

  EXPECT_TRUE(MoveFile(dir.File("a"), dir.File("c")));
  EXPECT_FALSE(FileExists(dir.File("a")));
  EXPECT_EQ(ReadFile(dir.File("c")), "A");
  EXPECT_TRUE(DeleteFile(dir.File("c")));
  // The first delete removed the file, and deleting a missing one counts as a failure.
  EXPECT_FALSE(DeleteFile(dir.File("c")));
}

TEST(Files, AtomicWriteLeavesNoTemporaryAndFailsInMissingFolder) {
  TempDir dir;
  ASSERT_TRUE(WriteFileAtomic(dir.File("v"), "1"));
  ASSERT_TRUE(WriteFileAtomic(dir.File("v"), "22"));
  EXPECT_EQ(ReadFile(dir.File("v")), "22");
  EXPECT_EQ(ListFiles(dir.path(), "*").size(), 1u);
  // The folder "none" does not exist, and the write must not create it.
  EXPECT_FALSE(WriteFileAtomic(dir.File("none/v"), "1"));
  EXPECT_FALSE(CreateFileExclusive(dir.File("v"), "3"));
  EXPECT_EQ(ReadFile(dir.File("v")), "22");
}

// A staged file is invisible under its temporary name until placed, never
// takes a name that is in use unless told to, and leaves nothing behind when
// it is dropped or cannot be written.
TEST(Files, StagedFileIsPlacedOnlyWhenSyncedAndLeavesNothingOtherwise) {
  TempDir dir;
  // The second pattern looks for names that begin with a dot, so a hidden temporary raises the
  // count as well.
  const auto entries = [&] { return ListFiles(dir.path(), "*").size() + ListFiles(dir.path(), ".*").size(); };
  {
    StagedFile file;
    // The length is given because a string built from the bare literal would stop at the NUL after
    // "a".
    ASSERT_TRUE(file.Write(dir.path(), std::string("a\0\xFF\r\n", 5)));
    EXPECT_TRUE(ListFiles(dir.path(), "*.rd1").empty());
    EXPECT_FALSE(file.Place(dir.File("X.rd1"), true)) << "not synced yet";
    ASSERT_TRUE(file.Sync());
    WriteFile(dir.File("X.ty1"), "taken");
    // A refused Place does not use up the staged file: the same object is still placed under X.rd1
    // below.
    EXPECT_FALSE(file.Place(dir.File("X.ty1"), false));
    EXPECT_EQ(ReadFile(dir.File("X.ty1")), "taken");
    WriteFile(dir.File("X.rd1"), "");  // the empty claim of a name
    ASSERT_TRUE(file.Place(dir.File("X.rd1"), true));
    EXPECT_EQ(ReadFile(dir.File("X.rd1")), std::string("a\0\xFF\r\n", 5));
    // After a successful Place the object has nothing left to give, even for a free name.
    EXPECT_FALSE(file.Place(dir.File("Y.rd1"), true)) << "placed once";
  }
  EXPECT_EQ(entries(), 2u) << "X.ty1 and X.rd1 only";
  {
    StagedFile dropped;
    ASSERT_TRUE(dropped.Write(dir.path(), "gone"));
    ASSERT_TRUE(dropped.Sync());
  }
  EXPECT_EQ(entries(), 2u) << "a file never placed is removed with its object";
  StagedFile nowhere;
  EXPECT_FALSE(nowhere.Write(dir.File("missing"), "x"));
  WriteFile(dir.File("file"), "");
  EXPECT_FALSE(nowhere.Write(dir.File("file"), "x")) << "a file where the folder must be";
  EXPECT_FALSE(nowhere.Sync());
  // The two placed files and "file" make three, so the failed writes added nothing.
  EXPECT_EQ(entries(), 3u);
}

// A practice may give a file other rights or make it a link into a shared
// folder; a rewrite must keep both.
TEST(Files, AtomicWriteKeepsTheModeAndWritesThroughALink) {
  TempDir dir;
  const std::string real = dir.Sub("shared") + "/korvalis.ini";
  WriteFile(real, "old");
  // The mode is set explicitly, since the one a new file gets depends on the umask.
  ASSERT_EQ(::chmod(real.c_str(), 0640), 0);
  ASSERT_EQ(::symlink(real.c_str(), dir.File("korvalis.ini").c_str()), 0);
  // Both writers share one signature, so the loop can call either through a pointer and hold them
  // to the same rules.
  for (const auto write : {&WriteFileAtomic, &WriteFileDurable}) {
    ASSERT_TRUE(write(dir.File("korvalis.ini"), "new"));
    struct stat link {}, target {};
    // lstat describes the link itself, whereas stat below follows it to the real file. A rename
    // over the link's own name would show up here as a regular file.
    ASSERT_EQ(::lstat(dir.File("korvalis.ini").c_str(), &link), 0);
    EXPECT_TRUE(S_ISLNK(link.st_mode)) << "the link stays a link";
    ASSERT_EQ(::stat(real.c_str(), &target), 0);
    // The mask drops the file type bits and keeps the permission, set-id and sticky bits.
    EXPECT_EQ(target.st_mode & 07777, 0640u);
    EXPECT_EQ(ReadFile(real), "new");
    EXPECT_EQ(ListFiles(dir.path() + "/shared", "*").size(), 1u) << "no temporary left";
  }
}

TEST(Files, ModificationTimeRoundTripsAndFreeBytesMeasuresFolders) {
  TempDir dir;
  WriteFile(dir.File("f"), "x");
  // The milliseconds are 0, so the round trip asks only for whole seconds.
  const DateTime when{2024, 3, 12, 10, 31, 5, 0};
  ASSERT_TRUE(SetFileModTime(dir.File("f"), when));
  EXPECT_EQ(*FileModTime(dir.File("f")), when);
  EXPECT_FALSE(FileModTime(dir.File("missing")).has_value());
  ASSERT_TRUE(FreeBytes(dir.path()).has_value());
  EXPECT_GT(*FreeBytes(dir.path()), 0);
  EXPECT_FALSE(FreeBytes(dir.File("missing")).has_value());
}

TEST(Files, JoinPath) {
  EXPECT_EQ(JoinPath("/a", "b"), "/a/b");
  // A slash already at the end is not doubled, and an empty folder adds none, which keeps "b"
  // relative.
  EXPECT_EQ(JoinPath("/a/", "b"), "/a/b");
  EXPECT_EQ(JoinPath("", "b"), "b");
}

// Unlike LoadLines, a lone LF ends nothing here: "A\n" stays one record with the LF in it. CR LF
// counts as one ending, so "\r\n\r\n" gives two empty records, not four.
TEST(PacketLines, OnlyCrLfOrACrEndsALine) {
  const struct {
    const char* bytes;
    std::vector<std::string> lines;
  } cases[] = {
      {"A\r\nB\r\n", {"A", "B"}},
      {"A\rB", {"A", "B"}},
      // An LF inside a record is data: it never makes a record of its own.
      {"P|1||M\xFCller\nR|1|^^^GLU|999\r\nL|1\r\n", {"P|1||M\xFCller\nR|1|^^^GLU|999", "L|1"}},
      {"\r\n\r\n", {"", ""}},
      {"A\n", {"A\n"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.bytes);
    EXPECT_EQ(SplitPacketLines(c.bytes), c.lines);
  }
  TempDir dir;
  // LoadLines would split these bytes into "A" and "B"; the packet reader must return one record.
  WriteFile(dir.File("X0100001.rd1"), "A\nB\r\n");
  std::vector<std::string> lines;
  ASSERT_TRUE(LoadPacketLines(dir.File("X0100001.rd1"), lines));
  EXPECT_EQ(lines, std::vector<std::string>{"A\nB"});
  EXPECT_FALSE(LoadPacketLines(dir.File("missing.rd1"), lines));
}

}  // namespace
}  // namespace korvalis
