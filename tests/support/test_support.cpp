/*
 * Builds temporary folders, swaps environment variables, polls, and runs code in child processes
 * for the tests. A TempDir checks the files left in it before deleting them; one process-wide set
 * of paths, guarded by a mutex, holds the exemptions, so LeaveUnchecked must be called before the
 * folder's destructor runs. The restricted environments (read-only folder, small file system,
 * unprivileged user) differ only in the setup they pass to RunInChild, which forks, applies it and
 * brings the body's result back as the exit code.
 */
#include "tests/support/test_support.h"

#include <fcntl.h>
#include <grp.h>
#include <sched.h>
#include <spawn.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <mutex>
#include <set>
#include <stdexcept>
#include <thread>

extern char** environ;

#include "platform/files.h"
#include "platform/services.h"
#include "tools/ldtcheck/rules/kbv_rules.h"

namespace fs = std::filesystem;

namespace korvalis::test {

TempDir::TempDir() {
  const char* base = std::getenv("TMPDIR");
  std::string templ = std::string(base != nullptr && *base ? base : "/tmp") + "/korvalis-test-XXXXXX";
  // mkdtemp replaces the X characters in place, so it needs the string's own writable buffer; only
  // afterwards does templ hold the real path.
  if (::mkdtemp(templ.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  path_ = templ;
}

namespace {

std::mutex& UncheckedMutex() {
  static std::mutex m;
  return m;
}

std::set<std::string>& Unchecked() {
  static std::set<std::string> paths;
  return paths;
}

bool IsUnchecked(const fs::path& file) {
  std::lock_guard<std::mutex> lock(UncheckedMutex());
  // Walks from the file up through its parents, so an exempt folder covers everything below it:
  // /a/b/c.ldt is looked up as itself, then /a/b, /a and /. The root is its own parent, hence the
  // break.
  for (fs::path p = file; !p.empty(); p = p.parent_path()) {
    if (Unchecked().contains(p.lexically_normal().string())) return true;
    if (p == p.parent_path()) break;
  }
  return false;
}

void CheckKbvFilesIn(const std::string& folder) {
  std::error_code ec;
  for (auto it = fs::recursive_directory_iterator(folder, fs::directory_options::skip_permission_denied, ec);
       !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
    std::error_code ec2;
    if (it->is_regular_file(ec2)) ExpectKbvRules(it->path().string());
  }
}

}  // namespace

void ExpectKbvRules(const std::string& path) {
  if (IsUnchecked(fs::absolute(path))) return;
  std::ifstream in(path, std::ios::binary);
  std::string bytes(7, '\0');
  in.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  // A file shorter than seven bytes must be judged by its real length, not with the padding zeros.
  bytes.resize(static_cast<std::size_t>(in.gcount()));
  if (!kbvcheck::IsKbvFile(path, bytes)) return;  // the head decides; the rest is read only then
  bytes.append(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  const auto breaks = kbvcheck::CheckFile(path, bytes);
  if (!breaks.empty())
    ADD_FAILURE() << "the file breaks the LDT/BDT rules (LeaveUnchecked() when on purpose):\n"
                  << kbvcheck::Report(path, breaks);
}

void LeaveUnchecked(const std::string& path) {
  std::lock_guard<std::mutex> lock(UncheckedMutex());
  fs::path p = fs::absolute(path).lexically_normal();
  // Normalising keeps a trailing slash: "/tmp/x/" has an empty file name and would never equal the
  // "/tmp/x" that IsUnchecked meets on its way up.
  if (!p.has_filename()) p = p.parent_path();  // a folder given with its slash
  Unchecked().insert(p.string());
}

TempDir::~TempDir() {
  CheckKbvFilesIn(path_);
  std::error_code ec;
  // Tests may leave folders read-only; give write back before removing.
  for (auto it = fs::recursive_directory_iterator(path_, ec); !ec && it != fs::recursive_directory_iterator();
       it.increment(ec)) {
    // A separate error code, because the loop ends as soon as ec is set; one folder that cannot be
    // changed must not stop the walk.
    std::error_code ec2;
    if (it->is_directory(ec2)) fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ec2);
  }
  // The walk lists only what is below path_, so the top folder needs its own call before its
  // entries can be removed.
  fs::permissions(path_, fs::perms::owner_all, fs::perm_options::add, ec);
  fs::remove_all(path_, ec);
}

std::string TempDir::File(const std::string& name) const { return path_ + "/" + name; }

std::string TempDir::Sub(const std::string& name) const {
  const std::string p = File(name);
  std::error_code ec;
  fs::create_directories(p, ec);
  return p;
}

ScopedEnv::ScopedEnv(const std::string& name, const char* value) : name_(name) {
  // The old value is copied because setenv may invalidate getenv's pointer. had_ tells a variable
  // that was unset from one that was set but empty.
  if (const char* old = std::getenv(name.c_str())) {
    had_ = true;
    old_ = old;
  }
  if (value != nullptr)
    ::setenv(name.c_str(), value, 1);
  else
    ::unsetenv(name.c_str());
}

ScopedEnv::~ScopedEnv() {
  if (had_)
    ::setenv(name_.c_str(), old_.c_str(), 1);
  else
    ::unsetenv(name_.c_str());
}

bool PollUntil(const std::function<bool()>& pred, int timeoutMs) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  for (;;) {
    // The predicate is tested before the deadline, so it runs at least once even with a timeout of
    // 0, and once more after the last sleep.
    if (pred()) return true;
    if (std::chrono::steady_clock::now() >= end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

pid_t SpawnProcess(const std::string& path, const std::vector<std::string>& args) {
  std::vector<char*> argv{const_cast<char*>(path.c_str())};
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  pid_t pid = 0;
  // The path is used as given, without a PATH search. The child inherits the current environment,
  // so ScopedEnv values set before the call reach it.
  if (::posix_spawn(&pid, path.c_str(), nullptr, nullptr, argv.data(), environ) != 0) return 0;
  return pid;
}

std::string TestBinDir() { return KORVALIS_TEST_BIN_DIR; }
std::string FixtureDir() { return KORVALIS_FIXTURE_DIR; }

FileAccessLog::FileAccessLog() {
  SetFileAccessObserver([this](FileAccess access, const std::string& path) {
    (access == FileAccess::List ? listed : read).push_back(path);
  });
}

FileAccessLog::~FileAccessLog() { SetFileAccessObserver(nullptr); }

int FileAccessLog::Reads(const std::string& fileName) const {
  int n = 0;
  for (const std::string& path : read) {
    // A plain suffix comparison: "a.ini" also counts "/x/ba.ini". Pass "/a.ini" to match the whole
    // file name.
    if (path.size() >= fileName.size() && path.compare(path.size() - fileName.size(), fileName.size(), fileName) == 0)
      ++n;
  }
  return n;
}

void CreateEmptyFiles(const std::string& folder, int count, const std::function<std::string(int n)>& name) {
  for (int n = 0; n < count; ++n) {
    const std::string path = folder + "/" + name(n);
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0) throw std::runtime_error("cannot create " + path);
    ::close(fd);
  }
}

// A file that cannot be read gives an empty string, just like an empty file; check FileExists
// where the difference matters.
std::string ReadFile(const std::string& path) {
  const auto bytes = ReadFileBytes(path);
  return bytes ? *bytes : std::string();
}

void WriteFile(const std::string& path, const std::string& bytes) {
  if (!WriteFileBytes(path, bytes)) throw std::runtime_error("cannot write " + path);
}

std::vector<std::string> LdtFields(const std::string& ldt, const std::string& id) {
  std::vector<std::string> out;
  for (const std::string& line : SplitLines(ldt))
    if (line.size() >= 7 && line.substr(3, 4) == id) out.push_back(line.substr(7));
  return out;
}

PlatformFixture::PlatformFixture()
    : registryRoot(temp.Sub("registry")),
      runtimeDir(temp.File("runtime")),
      registryEnv_("KORVALIS_REGISTRY", registryRoot.c_str()),
      runtimeEnv_("KORVALIS_RUNTIME", runtimeDir.c_str()) {
  ::mkdir(runtimeDir.c_str(), 0700);
  pump.clock = &clock;
  pump.advanceMs = 1;
  InstallClock(&clock);
  InstallPump(&pump);
  InstallUi(&ui);
}

// Runs before the members are destroyed, so the installed pointers to clock, pump and ui are
// withdrawn while their objects still exist.
PlatformFixture::~PlatformFixture() {
  InstallClock(nullptr);
  InstallPump(nullptr);
  InstallUi(nullptr);
}

namespace {

// The body should return 0 to 253: an exit code keeps only eight bits, and 254 is reserved for a
// failed setup. A child ended by a signal also gives -1. Leaving through _exit skips destructors,
// so the child does not delete the parent's temp folders.
int RunInChild(const std::function<bool()>& setup, const std::function<int()>& body) {
  // Output still buffered at the fork would otherwise be written by both processes.
  std::fflush(nullptr);
  const pid_t pid = ::fork();
  if (pid < 0) return -1;
  if (pid == 0) {
    if (!setup()) ::_exit(254);
    const int result = body();
    std::fflush(nullptr);
    ::_exit(result);
  }
  int status = 0;
  if (::waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) return -1;
  const int code = WEXITSTATUS(status);
  return code == 254 ? -1 : code;
}

}  // namespace

int InReadOnlyFolder(const std::string& folder, const std::function<int()>& body) {
  return RunInChild(
      [&] {
        if (::geteuid() != 0) return ::chmod(folder.c_str(), 0500) == 0;
        // The order matters: mounts are made private first so that nothing reaches the parent's
        // namespace, then the folder is bound onto itself to become a mount point, and only then
        // can that mount be remounted read-only.
        return ::unshare(CLONE_NEWNS) == 0 && ::mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0 &&
               ::mount(folder.c_str(), folder.c_str(), nullptr, MS_BIND, nullptr) == 0 &&
               ::mount(nullptr, folder.c_str(), nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY, nullptr) == 0;
      },
      body);
}

int InSmallFileSystem(const std::string& folder, std::size_t bytes, const std::function<int()>& body) {
  return RunInChild(
      [&] {
        const std::string options = "size=" + std::to_string(bytes) + ",mode=0700";
        return ::geteuid() == 0 && ::unshare(CLONE_NEWNS) == 0 &&
               ::mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0 &&
               ::mount("tmpfs", folder.c_str(), "tmpfs", 0, options.c_str()) == 0;
      },
      body);
}

int AsUnprivilegedUser(const std::function<int()>& body) {
  return RunInChild(
      [] {
        if (::geteuid() != 0) return true;
        const uid_t nobody = 65534;
        // Groups go first and the user id last, since after setuid the process may no longer
        // change its groups.
        return ::setgroups(0, nullptr) == 0 && ::setgid(nobody) == 0 && ::setuid(nobody) == 0;
      },
      body);
}

}  // namespace korvalis::test
