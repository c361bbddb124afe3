// Patient data stays the user's own: the data folder, its folders and the
// registry store are 0700 and their files 0600, whatever the umask. Only what
// the practice software reads (the export folder, the LDT file) follows the
// umask. A data folder others may write into is named at the start.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <functional>
#include <string>

#include "platform/files.h"
#include "platform/registry_store.h"
#include "tests/support/mainwin_fixture.h"
#include "tests/support/test_support.h"
#include "toolkit/folders.h"
#include "toolkit/latin1.h"

namespace korvalis::test {
namespace {

// Creates files and folders through the platform functions and compares their permission bits with
// stat(). The first two tests call the functions directly under a umask held by UmaskScope; the
// last one starts the main window logic on a folder whose rights were changed by chmod. ModeOf
// gives the bits as a number, or a value that matches no expected mode if the path is missing.
unsigned ModeOf(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return 01000;  // no such file
  // Keeps setuid, setgid and sticky as well, so an unwanted special bit also fails the comparison.
  return st.st_mode & 07777;
}

// The umask belongs to the whole process, so it must be put back even when an ASSERT leaves the
// test early.
class UmaskScope {
 public:
  explicit UmaskScope(mode_t mask) : old_(::umask(mask)) {}
  ~UmaskScope() { ::umask(old_); }

 private:
  mode_t old_;
};

TEST(FileRights, PrivateFilesAndFoldersUnderEveryUmaskSharedOutputFollowsIt) {
  // From no restriction to the strictest mask: 000 shows that private files do not rely on the
  // umask.
  for (const mode_t mask : {mode_t{000}, mode_t{002}, mode_t{022}, mode_t{077}}) {
    SCOPED_TRACE("umask " + std::to_string(mask));
    TempDir temp;
    UmaskScope scope(mask);
    const std::string dir = temp.File("a/b/c");
    ASSERT_TRUE(CreateFolders(dir, false));
    // Each level made on the way must be private, not just the last one.
    for (const std::string& folder : {temp.File("a"), temp.File("a/b"), dir}) EXPECT_EQ(ModeOf(folder), 0700u);
    ASSERT_TRUE(CreateFolders(temp.File("out/ldt"), true));
    // Under 022 this gives 0755, under 077 it gives 0700.
    EXPECT_EQ(ModeOf(temp.File("out/ldt")), 0777u & ~mask);

    const struct {
      const char* name;
      std::function<bool(const std::string&)> write;
    } privateWriters[] = {
        {"atomic", [](const std::string& p) { return WriteFileAtomic(p, "x"); }},
        {"durable", [](const std::string& p) { return WriteFileDurable(p, "x"); }},
        {"bytes", [](const std::string& p) { return WriteFileBytes(p, "x"); }},
        {"append", [](const std::string& p) { return AppendFileBytes(p, "x"); }},
        {"exclusive", [](const std::string& p) { return CreateFileExclusive(p, "x"); }},
        {"lines", [](const std::string& p) { return SaveLines(p, {"x"}); }},
    };
    for (const auto& w : privateWriters) {
      const std::string path = JoinPath(dir, w.name);
      ASSERT_TRUE(w.write(path)) << w.name;
      EXPECT_EQ(ModeOf(path), 0600u) << w.name;
    }
    const std::string ldt = temp.File("out/ldt/shared.txt");
    ASSERT_TRUE(WriteFileShared(ldt, "x"));
    // Under 022 this gives 0644, under 002 it gives 0664.
    EXPECT_EQ(ModeOf(ldt), 0666u & ~mask);
  }
}

TEST(FileRights, DataFolderPrivateExportFolderSharedRegistryPrivate) {
  TempDir temp;
  UmaskScope scope(022);
  ASSERT_TRUE(EnsurePrivateFolder(temp.File("daten/ablage")));
  EXPECT_EQ(ModeOf(temp.File("daten")), 0700u);
  EXPECT_EQ(ModeOf(temp.File("daten/ablage")), 0700u);
  ASSERT_TRUE(EnsureFolder(temp.File("export/ldt")));
  EXPECT_EQ(ModeOf(temp.File("export/ldt")), 0755u);

  RegistryStore store(temp.File("registry"));
  ASSERT_TRUE(store.WriteString("Software\\Korvalis", "Zaehler", "7"));
  EXPECT_EQ(ModeOf(temp.File("registry")), 0700u);
  EXPECT_EQ(ModeOf(temp.File("registry/software/korvalis")), 0700u);
  // Guards the loop below, which would pass without a check if the folder were empty. The key's
  // path is in lower case on disk.
  EXPECT_EQ(ListFiles(temp.File("registry/software/korvalis"), "*").size(), 1u);
  for (const std::string& name : ListFiles(temp.File("registry/software/korvalis"), "*"))
    EXPECT_EQ(ModeOf(temp.File("registry/software/korvalis/" + name)), 0600u);
}

using FileRightsAtStart = MainWindowFixture;

TEST_F(FileRightsAtStart, DataFolderOthersMayWriteIsNamedOnce) {
  const std::string notice =
      Latin1("Achtung !\r\nDer Datenordner\r\n") + prog + Latin1("\r\nist für andere Benutzer beschreibbar !");
  for (const mode_t mode : {mode_t{0700}, mode_t{0755}, mode_t{0770}, mode_t{0777}}) {
    SCOPED_TRACE(mode);
    ui.shown.clear();
    // Drops the logic of the previous round, so each mode goes through a start of its own.
    logic.reset();
    ASSERT_EQ(::chmod(prog.c_str(), mode), 0);
    ASSERT_TRUE(Logic().FormCreate());
    // Write bits for group or others: 0755 has none, 0770 has 020 and 0777 has both, so the last
    // two modes bring the notice.
    const bool open = (mode & 022) != 0;
    EXPECT_EQ(ui.WasShown(notice), open);
    EXPECT_EQ(ui.Texts().size(), open ? 1u : 0u);
    // It is only named: the rights the user gave stay.
    EXPECT_EQ(ModeOf(prog), static_cast<unsigned>(mode));
  }
}

}  // namespace
}  // namespace korvalis::test
