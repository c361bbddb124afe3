/*
 * Starts detached programs and finds the running one's own path through /proc. A successful start
 * records the child's pid in a list guarded by one mutex. Each later start, or an explicit reap,
 * polls that list without blocking and drops the children that have ended, so an ended child stays
 * a zombie until one of these calls comes.
 */
#include "platform/process.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <mutex>

extern char** environ;

namespace korvalis {
namespace {

std::mutex g_mutex;
std::vector<pid_t> g_started;

// The caller must hold g_mutex. Waiting for the listed pids one by one, not for any child, leaves
// the exit status of children started elsewhere to their own waiters.
void ReapLocked() {
  g_started.erase(std::remove_if(g_started.begin(), g_started.end(),
                                 [](pid_t pid) {
                                   int status = 0;
                                   const pid_t r = waitpid(pid, &status, WNOHANG);
                                   // A result of 0 means still running, so the entry stays. ECHILD
                                   // means there is no such child left to wait for, and keeping
                                   // the pid would have it polled forever.
                                   return r == pid || (r < 0 && errno == ECHILD);
                                 }),
                  g_started.end());
}

}  // namespace

void ReapStartedPrograms() {
  std::lock_guard<std::mutex> lock(g_mutex);
  ReapLocked();
}

bool StartProgram(const std::string& path, const std::vector<std::string>& args, std::string* error, int* pid) {
  auto fail = [&](const std::string& why) {
    if (error) *error = path + ": " + why;
    return false;
  };
  std::lock_guard<std::mutex> lock(g_mutex);
  ReapLocked();
  struct stat st {};
  if (path.empty() || stat(path.c_str(), &st) != 0) return fail(std::strerror(errno ? errno : ENOENT));
  if (!S_ISREG(st.st_mode) || access(path.c_str(), X_OK) != 0) return fail(std::strerror(EACCES));

  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(path.c_str()));
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawnattr_t attr;
  posix_spawn_file_actions_init(&actions);
  posix_spawnattr_init(&attr);
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  // A session of its own: the started program outlives us and no terminal
  // signal of ours reaches it. Signals start from their defaults.
  sigset_t none, all;
  // A blocked signal mask survives exec, so without this the child would inherit the signals
  // blocked in the calling thread.
  sigemptyset(&none);
  sigfillset(&all);
  posix_spawnattr_setsigmask(&attr, &none);
  posix_spawnattr_setsigdefault(&attr, &all);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSID | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

  pid_t child = 0;
  const int rc = posix_spawn(&child, path.c_str(), &actions, &attr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attr);
  // posix_spawn returns its error number, so rc is used here and not errno.
  if (rc != 0) return fail(std::strerror(rc));
  g_started.push_back(child);
  if (pid) *pid = child;
  return true;
}

std::string ProgramPath() {
  char buf[PATH_MAX];
  // readlink adds no terminating zero; the string is built from the returned length.
  const ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
  if (n <= 0) return std::string();
  return std::string(buf, static_cast<std::size_t>(n));
}

std::string ProgramFolder() {
  const std::string path = ProgramPath();
  const std::size_t slash = path.rfind('/');
  // "/opt/x/run" gives "/opt/x/"; an unreadable link gives "./", so a file name can be appended
  // either way.
  return slash == std::string::npos ? std::string("./") : path.substr(0, slash + 1);
}

std::string ProgramFileName() {
  const std::string path = ProgramPath();
  const std::size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

}  // namespace korvalis
