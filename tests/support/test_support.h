#pragma once
// Shared test helpers: own temp folders, environment, bounded polling and the
// platform test services.
#include <gtest/gtest.h>

#include <sys/types.h>

#include <functional>
#include <string>
#include <vector>

#include "platform/clock.h"
#include "platform/pump.h"
#include "platform/ui.h"

namespace korvalis::test {

// A fresh folder below $TMPDIR, removed with everything in it at the end.
// Before that, every LDT, BDT and GDT file left in it is checked against the
// format's rules, and each break fails the running test.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::string& path() const { return path_; }
  // path() + "/" + name
  std::string File(const std::string& name) const;
  // Creates (and returns) a subfolder.
  std::string Sub(const std::string& name) const;

 private:
  std::string path_;
};

// A file (or a folder with all below it) that a test breaks on purpose: the
// end-of-test check of its TempDir leaves it alone.
void LeaveUnchecked(const std::string& path);
// Fails the running test with the checker's list when path holds an LDT, BDT
// or GDT file that breaks the format's rules (files left unchecked excepted).
// For files a test reads and removes before its end.
void ExpectKbvRules(const std::string& path);

// Sets (or with nullptr unsets) an environment variable for the scope.
class ScopedEnv {
 public:
  ScopedEnv(const std::string& name, const char* value);
  ~ScopedEnv();

 private:
  std::string name_;
  bool had_ = false;
  std::string old_;
};

// Polls pred every few milliseconds until it holds or timeoutMs passes (real
// time: for processes and files of other processes only).
bool PollUntil(const std::function<bool()>& pred, int timeoutMs = 10000);

// Starts a program with its arguments (no shell); its pid, or 0 when it could
// not be started. The caller waits for it.
pid_t SpawnProcess(const std::string& path, const std::vector<std::string>& args);

// Runs body in a child process in which folder is read-only: as root through a
// read-only bind mount in a private mount namespace (modes do not stop root),
// otherwise through the folder's mode. Returns body's result (the child's exit
// code), or -1 when the child could not be set up. Checks inside body are
// reported through its result: the child's test state does not reach the parent.
int InReadOnlyFolder(const std::string& folder, const std::function<int()>& body);
// Runs body in a child process in which a fresh tmpfs of that many bytes
// stands over folder (a private mount namespace; root only). Returns body's
// result, or -1 when the machine does not allow the mount.
int InSmallFileSystem(const std::string& folder, std::size_t bytes, const std::function<int()>& body);
// Runs body in a child process as an unprivileged user (nobody, when the tests
// run as root; the folders body needs must then be open to others). Returns
// body's result, or -1.
int AsUnprivilegedUser(const std::function<int()>& body);

// Records the folder listings and whole-file reads made through platform/files
// while it lives.
class FileAccessLog {
 public:
  FileAccessLog();
  ~FileAccessLog();
  FileAccessLog(const FileAccessLog&) = delete;
  FileAccessLog& operator=(const FileAccessLog&) = delete;

  std::vector<std::string> listed;  // folders
  std::vector<std::string> read;    // files
  // Entries of read that end with fileName.
  int Reads(const std::string& fileName) const;
  void Clear() {
    listed.clear();
    read.clear();
  }
};

// Creates the empty files folder/name(n) for n = 0 .. count-1 (quickly, for
// folders of many thousand files).
void CreateEmptyFiles(const std::string& folder, int count, const std::function<std::string(int n)>& name);

// Folder of korvalis, pendrel1 and the test helper programs.
std::string TestBinDir();
std::string FixtureDir();
std::string ReadFile(const std::string& path);
void WriteFile(const std::string& path, const std::string& bytes);
// The contents of every line of an LDT file with the field id, in file order.
std::vector<std::string> LdtFields(const std::string& ldt, const std::string& id);

// Installs TestClock, ScriptedPump (advancing the clock 1 ms per call) and
// ScriptedUi, and points KORVALIS_REGISTRY and KORVALIS_RUNTIME into a temp
// folder of its own; restores everything afterwards.
class PlatformFixture : public ::testing::Test {
 protected:
  PlatformFixture();
  ~PlatformFixture() override;

  TempDir temp;
  TestClock clock;
  ScriptedPump pump;
  ScriptedUi ui;
  std::string registryRoot;
  std::string runtimeDir;

 private:
  ScopedEnv registryEnv_;
  ScopedEnv runtimeEnv_;
};

}  // namespace korvalis::test
