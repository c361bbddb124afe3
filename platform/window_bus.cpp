/*
 * Each bus claims a name of the form "<pid>.<instance>" by locking a file in the runtime folder,
 * and its windows become small text files there that other processes read directly. Open has to
 * succeed before the rest works, so the calls that need it run it themselves. A post looks up the
 * window's owner in its entry, sends one packet over a cached socket link and parks it there when
 * the peer is full. On the receiving side, Dispatch drains the epoll set into a queue and then
 * calls the handlers. Lookups probe the owner's lock and clear away what dead owners left.
 */
#include "platform/window_bus.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/epoll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>

namespace korvalis {
namespace {

constexpr std::uint32_t kFrameMagic = 0x3142574B;  // "KWB1"
constexpr const char* kEntryMagic = "KWB1";
// Checked before a frame is parked on a link. At this length PostMessage returns false instead of
// letting the backlog for a stalled peer grow.
constexpr std::size_t kMaxPending = 10000;  // as many as a window's queue holds
// The largest value that is still positive in a signed 32-bit integer. RegisterWindow starts again
// at 1 after it, so 0 is not handed out.
constexpr WindowHandle kMaxHandle = 0x7FFFFFFF;

// The packet as it goes over the socket, copied byte for byte in the machine's own byte order,
// which works because both ends run on the same machine. Four 4-byte fields followed by two 8-byte
// ones give 32 bytes without padding, so no indeterminate bytes are sent.
struct Frame {
  std::uint32_t magic;
  std::uint32_t window;
  std::uint32_t message;
  std::uint32_t reserved;
  std::int64_t wParam;
  std::int64_t lParam;
};
static_assert(sizeof(Frame) == 32);

// Shared by the buses of this process, so that two of them get different owner names, such as
// 4711.0 and 4711.1, and with them separate locks and sockets.
std::atomic<int> g_instances{0};

// Works on single latin-1 bytes, where a capital lies 32 below its small letter: 0xC4 becomes
// 0xE4. 0xD7 is the multiplication sign, not a letter, and would otherwise match the division sign
// 0xF7.
unsigned char FoldCase(unsigned char c) {
  if (c >= 'A' && c <= 'Z') return static_cast<unsigned char>(c + 32);
  if (c >= 0xC0 && c <= 0xDE && c != 0xD7) return static_cast<unsigned char>(c + 32);
  return c;
}

// Returns true only at end of file. The size is tested after each block, so input over 65536 bytes
// fails instead of being cut, and out then holds a partial text that the caller must not use.
bool ReadWholeFd(int fd, std::string& out) {
  out.clear();
  char buf[4096];
  for (;;) {
    const ssize_t n = read(fd, buf, sizeof buf);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    if (n == 0) return true;
    out.append(buf, static_cast<std::size_t>(n));
    if (out.size() > 65536) return false;
  }
}

// write may take fewer bytes than offered, so the loop goes on from what is done. After a failure
// the file may hold part of the text.
bool WriteAllFd(int fd, const std::string& bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    done += static_cast<std::size_t>(n);
  }
  return true;
}

// Nine digits at most keep the number within 999999999, which fits a 32-bit signed integer, so the
// later conversion to a pid cannot overflow.
bool AllDigits(const std::string& s) {
  return !s.empty() && s.size() <= 9 && std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// Takes the part before the first dot: "4711.0" gives 4711. Text without a dot is read whole;
// anything but digits gives 0.
pid_t PidOfOwner(const std::string& owner) {
  const std::size_t dot = owner.find('.');
  const std::string digits = owner.substr(0, dot);
  if (!AllDigits(digits)) return 0;
  return static_cast<pid_t>(std::atol(digits.c_str()));
}

// Owner names read from entry files are put into path names and their pid goes to kill, so only
// digits, one dot and digits pass. "4711.0" is valid; "0.1" fails on the pid and "12.3.4" on the
// second dot.
bool ValidOwner(const std::string& owner) {
  const std::size_t dot = owner.find('.');
  if (dot == std::string::npos || PidOfOwner(owner) <= 0) return false;
  return AllDigits(owner.substr(dot + 1));
}

// Sorts window entries from the folder's other files: "w17" gives 17, while lock, socket and
// temporary names start with another character and give 0.
WindowHandle HandleOfEntryName(const char* name) {
  if (name[0] != 'w') return 0;
  return ParseWindowHandle(name + 1);
}

std::string EntryName(WindowHandle window) { return "w" + std::to_string(window); }

}  // namespace

std::string WindowHandleText(WindowHandle window) { return std::to_string(window); }

WindowHandle ParseWindowHandle(const std::string& text) {
  // Ten digits are enough for the largest 32-bit value and cannot overflow the 64-bit sum.
  // 4294967295 is accepted, 4294967296 gives 0.
  if (text.empty() || text.size() > 10) return 0;
  std::uint64_t v = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return 0;
    v = v * 10 + static_cast<std::uint64_t>(c - '0');
  }
  return v > 0xFFFFFFFFull ? 0 : static_cast<WindowHandle>(v);
}

bool SameTextIgnoringCase(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (FoldCase(static_cast<unsigned char>(a[i])) != FoldCase(static_cast<unsigned char>(b[i]))) return false;
  return true;
}

// A variable that is set but empty counts as not set. Programs see each other's windows only when
// they arrive at the same folder here.
std::string RuntimeFolder() {
  if (const char* own = std::getenv("KORVALIS_RUNTIME"); own && *own) return own;
  if (const char* xdg = std::getenv("XDG_RUNTIME_DIR"); xdg && *xdg) return std::string(xdg) + "/korvalis";
  return "/tmp/korvalis-" + std::to_string(geteuid());
}

bool PrepareRuntimeFolder(const std::string& folder, std::string& error) {
  const std::string prefix = "Der Laufzeitordner " + folder;
  if (folder.empty()) {
    error = "Kein Laufzeitordner angegeben.";
    return false;
  }
  struct stat st {};
  // lstat does not follow a symbolic link, so a link in the folder's place fails the folder test
  // below even when it points to a folder.
  if (lstat(folder.c_str(), &st) != 0) {
    if (errno != ENOENT) {
      error = prefix + " ist nicht lesbar: " + std::strerror(errno);
      return false;
    }
    std::error_code ec;
    const std::filesystem::path parent = std::filesystem::path(folder).parent_path();
    // The error code is ignored on purpose of flow: if the parent is still missing, mkdir fails
    // next and supplies the message.
    if (!parent.empty()) std::filesystem::create_directories(parent, ec);
    if (mkdir(folder.c_str(), 0700) == 0) {
      chmod(folder.c_str(), 0700);  // whatever the umask left
    } else if (errno != EEXIST) {
      error = prefix + " kann nicht angelegt werden: " + std::strerror(errno);
      return false;
    }
    if (lstat(folder.c_str(), &st) != 0) {
      error = prefix + " kann nicht angelegt werden: " + std::strerror(errno);
      return false;
    }
  }
  if (!S_ISDIR(st.st_mode)) {
    error = prefix + " ist kein Ordner.";
    return false;
  }
  if (st.st_uid != geteuid()) {
    error = prefix + " geh\xF6rt einem anderen Benutzer.";
    return false;
  }
  // 077 covers the rights of group and others. Mode 0750 leaves 050 and is refused, 0700 leaves 0.
  if ((st.st_mode & 077) != 0) {
    error = prefix + " ist f\xFCr andere Benutzer offen (erlaubt sind nur die Rechte 0700).";
    return false;
  }
  return true;
}

WindowBus::WindowBus(std::string folder) : folder_(std::move(folder)) {}

// The entries go first, so that others stop finding the windows before the socket closes. The
// directory descriptor is closed last because SocketPathFor may need it for a long path.
WindowBus::~WindowBus() {
  if (!IsOpen()) return;
  for (const auto& [window, handler] : own_) unlink(PathOf(EntryName(window)).c_str());
  for (auto& [owner, link] : links_) close(link.fd);
  for (int fd : incoming_) close(fd);
  close(listener_);
  unlink(SocketPathFor(owner_).c_str());
  unlink(PathOf("o" + owner_ + ".lock").c_str());  // still ours: the lock is held
  close(lockFd_);
  close(epoll_);
  if (dirFd_ >= 0) close(dirFd_);
}

std::string WindowBus::PathOf(const std::string& name) const { return folder_ + "/" + name; }

// The socket's owner and the peers that connect to it both build the path here. With descriptor 5
// a long path turns into /proc/self/fd/5/o4711.0.sock; this needs dirFd_, which Open therefore
// sets before the first use.
std::string WindowBus::SocketPathFor(const std::string& owner) const {
  std::string path = PathOf("o" + owner + ".sock");
  // A socket address holds about 107 bytes; reach a deeper folder through
  // our descriptor of it.
  if (path.size() >= sizeof(sockaddr_un::sun_path) && dirFd_ >= 0)
    path = "/proc/self/fd/" + std::to_string(dirFd_) + "/o" + owner + ".sock";
  return path;
}

bool WindowBus::Open() {
  std::string error;
  return Open(error);
}

// The order matters: directory descriptor, lock, removal of old entries, socket, epoll. epoll_
// comes last because IsOpen tests it, so a failure on the way leaves the bus closed and a later
// call tries again.
bool WindowBus::Open(std::string& error) {
  if (IsOpen()) return true;
  if (!PrepareRuntimeFolder(folder_, error)) {
    error_ = error;
    return false;
  }
  // Builds the text before closing anything, since close may change errno. Resetting the
  // descriptors to -1 lets the next attempt start afresh.
  auto fail = [&](const std::string& what) {
    error = "Fensterverbindung in " + folder_ + ": " + what + ": " + std::strerror(errno);
    error_ = error;
    if (listener_ >= 0) close(listener_);
    if (lockFd_ >= 0) close(lockFd_);
    if (dirFd_ >= 0) close(dirFd_);
    listener_ = lockFd_ = dirFd_ = -1;
    return false;
  };
  dirFd_ = open(folder_.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
  if (dirFd_ < 0) return fail("Ordner");
  owner_ = std::to_string(getpid()) + "." + std::to_string(g_instances++);

  // The lock says "this owner lives". A checker may have unlinked the file
  // between our open and our lock; then take a fresh one.
  const std::string lockPath = PathOf("o" + owner_ + ".lock");
  for (;;) {
    lockFd_ = open(lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (lockFd_ < 0) return fail("Sperrdatei");
    while (flock(lockFd_, LOCK_EX) != 0) {
      if (errno != EINTR) return fail("Sperre");
    }
    struct stat held {}, named {};
    // Equal inode and device show that the path still names the file we locked. A lock on an
    // unlinked file would be invisible to checkers, who open it by name.
    if (fstat(lockFd_, &held) == 0 && stat(lockPath.c_str(), &named) == 0 && held.st_ino == named.st_ino &&
        held.st_dev == named.st_dev)
      break;
    close(lockFd_);
  }
  // A dead process with our pid may have left entries under our name.
  RemoveEntriesOf(owner_);

  listener_ = socket(AF_UNIX, SOCK_SEQPACKET | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (listener_ < 0) return fail("Socket");
  const std::string sockPath = SocketPathFor(owner_);
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  if (sockPath.size() >= sizeof addr.sun_path) {
    // No system call has failed here, so errno is set by hand for the message that fail builds.
    errno = ENAMETOOLONG;
    return fail("Socket");
  }
  std::memcpy(addr.sun_path, sockPath.c_str(), sockPath.size() + 1);
  // bind refuses a path that exists, and a process that was killed leaves its socket file behind.
  // Holding the lock for this name allows its removal.
  unlink(sockPath.c_str());
  if (bind(listener_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) return fail("bind");
  chmod(sockPath.c_str(), 0600);
  if (listen(listener_, 64) != 0) return fail("listen");

  epoll_ = epoll_create1(EPOLL_CLOEXEC);
  if (epoll_ < 0) return fail("epoll");
  Watch(listener_, EPOLLIN, true);
  error_.clear();
  return true;
}

// The descriptor itself is the event's tag; ReadPending uses it to tell listener, incoming
// connections and links apart. Without EPOLLET the set is level-triggered, so unread data keeps
// reporting.
void WindowBus::Watch(int fd, std::uint32_t events, bool add) {
  epoll_event ev{};
  ev.events = events;
  ev.data.fd = fd;
  epoll_ctl(epoll_, add ? EPOLL_CTL_ADD : EPOLL_CTL_MOD, fd, &ev);
}

bool WindowBus::ReadEntry(WindowHandle window, Entry& entry) const {
  if (window == 0) return false;
  const int fd = open(PathOf(EntryName(window)).c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0) return false;
  std::string text;
  const bool ok = ReadWholeFd(fd, text);
  close(fd);
  if (!ok) return false;
  // "KWB1\n<owner>\n<class>\n<title>"
  const std::size_t a = text.find('\n');
  if (a == std::string::npos || text.compare(0, a, kEntryMagic) != 0) return false;
  const std::size_t b = text.find('\n', a + 1);
  if (b == std::string::npos) return false;
  const std::size_t c = text.find('\n', b + 1);
  if (c == std::string::npos) return false;
  // For "KWB1\n4711.0\nTApplication\nPendREL1" the breaks lie at 4, 11 and 24, so the owner is the
  // 6 characters from 5 and the title starts at 25. The title runs to the end of the file and may
  // itself contain line breaks.
  entry.owner = text.substr(a + 1, b - a - 1);
  if (!ValidOwner(entry.owner)) return false;
  entry.pid = PidOfOwner(entry.owner);
  entry.className = text.substr(b + 1, c - b - 1);
  entry.title = text.substr(c + 1);
  return true;
}

// The entry is written under a name that no search takes for a window, so readers do not meet a
// half-written one. It records this bus as owner whatever entry.owner says. On success the caller
// has to link or rename the file and see that the temporary name goes.
bool WindowBus::WriteTempEntry(const Entry& entry, std::string& tmpPath) {
  tmpPath = PathOf(".t" + owner_ + "." + std::to_string(tmpCounter_++));
  const int fd = open(tmpPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) return false;
  const std::string text = std::string(kEntryMagic) + "\n" + owner_ + "\n" + entry.className + "\n" + entry.title;
  const bool ok = WriteAllFd(fd, text);
  close(fd);
  if (!ok) unlink(tmpPath.c_str());
  return ok;
}

WindowHandle WindowBus::RegisterWindow(const std::string& className, const std::string& title, Handler handler) {
  if (!Open()) return 0;
  Entry entry;
  entry.className = className;
  // A line break in the class name would shift the fields when the entry is read back.
  entry.className.erase(std::remove(entry.className.begin(), entry.className.end(), '\n'), entry.className.end());
  entry.title = title;
  std::string tmp;
  if (!WriteTempEntry(entry, tmp)) return 0;

  // Handles count up across both programs (under the counter's lock), so a
  // handle of a window that has gone does not come back soon.
  WindowHandle result = 0;
  const int counter = open(PathOf("handles").c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (counter >= 0) {
    while (flock(counter, LOCK_EX) != 0 && errno == EINTR) {
    }
    std::string text;
    lseek(counter, 0, SEEK_SET);
    ReadWholeFd(counter, text);
    WindowHandle last = ParseWindowHandle(text.substr(0, text.find('\n')));
    for (int tries = 0; tries < 100000 && result == 0; ++tries) {
      const WindowHandle candidate = last >= kMaxHandle ? 1 : last + 1;
      last = candidate;
      // link puts the finished file under its final name in one step and fails with EEXIST where
      // rename would overwrite. If the counter holds 41 and w42 is still there, the next round
      // takes 43 and 43 is stored.
      if (link(tmp.c_str(), PathOf(EntryName(candidate)).c_str()) == 0) {
        result = candidate;
      } else if (errno != EEXIST) {
        break;
      }
    }
    if (result != 0) {
      const std::string out = std::to_string(result) + "\n";
      if (ftruncate(counter, 0) == 0) {
        lseek(counter, 0, SEEK_SET);
        WriteAllFd(counter, out);
      }
    }
    close(counter);  // releases the lock
  }
  unlink(tmp.c_str());
  if (result != 0) own_[result] = std::move(handler);
  return result;
}

bool WindowBus::SetWindowTitle(WindowHandle window, const std::string& title) {
  if (!IsOwnWindow(window)) return false;
  Entry entry;
  if (!ReadEntry(window, entry)) return false;
  entry.title = title;
  std::string tmp;
  if (!WriteTempEntry(entry, tmp)) return false;
  // rename replaces the entry in one step: a reader gets either the old title or the new one, and
  // the handle stays valid throughout.
  if (rename(tmp.c_str(), PathOf(EntryName(window)).c_str()) != 0) {
    unlink(tmp.c_str());
    return false;
  }
  return true;
}

// Handles of other programs are ignored. With an empty handler the window stays registered, but
// Dispatch discards its messages.
void WindowBus::SetHandler(WindowHandle window, Handler handler) {
  auto it = own_.find(window);
  if (it != own_.end()) it->second = std::move(handler);
}

void WindowBus::UnregisterWindow(WindowHandle window) {
  if (own_.erase(window) == 0) return;
  unlink(PathOf(EntryName(window)).c_str());
  // Messages already queued for it are dropped at delivery.
}

bool WindowBus::OwnerAlive(const std::string& owner) {
  if (owner == owner_) return true;
  const int fd = open(PathOf("o" + owner + ".lock").c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0) return false;
  // The owner holds its lock exclusively, so a shared request fails while it lives. Checkers use
  // the shared form and do not take each other for the owner.
  bool held = flock(fd, LOCK_SH | LOCK_NB) != 0 && errno == EWOULDBLOCK;
  close(fd);
  if (!held) return false;
  // Someone else may be holding it just to clean up after the dead owner.
  const pid_t pid = PidOfOwner(owner);
  // Only ESRCH proves that the process is gone; any other failure of kill counts as alive.
  return !(kill(pid, 0) != 0 && errno == ESRCH);
}

// Names are collected first and unlinked after closedir, because changing a folder while it is
// being read leaves open what readdir returns. The dot that ends the prefix keeps ".t12.1." from
// matching files of owner 12.10.
void WindowBus::RemoveEntriesOf(const std::string& owner) {
  DIR* dir = opendir(folder_.c_str());
  if (!dir) return;
  std::vector<WindowHandle> gone;
  std::vector<std::string> temps;
  const std::string tempPrefix = ".t" + owner + ".";
  while (dirent* de = readdir(dir)) {
    if (std::strncmp(de->d_name, tempPrefix.c_str(), tempPrefix.size()) == 0) temps.push_back(de->d_name);
    const WindowHandle window = HandleOfEntryName(de->d_name);
    if (window == 0 || own_.count(window)) continue;
    Entry entry;
    if (ReadEntry(window, entry) && entry.owner == owner) gone.push_back(window);
  }
  closedir(dir);
  for (WindowHandle window : gone) unlink(PathOf(EntryName(window)).c_str());
  for (const std::string& name : temps) unlink(PathOf(name).c_str());  // a write cut short
}

void WindowBus::RemoveOwner(const std::string& owner) {
  if (owner == owner_ || !ValidOwner(owner)) return;
  const std::string lockPath = PathOf("o" + owner + ".lock");
  const int fd = open(lockPath.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  // The exclusive lock must be won before anything is removed. A missing lock file also counts as
  // dead, so entries that outlived it are still cleared.
  if (fd >= 0 && flock(fd, LOCK_EX | LOCK_NB) != 0) {
    close(fd);  // alive, or another checker is at it
    return;
  }
  RemoveEntriesOf(owner);
  unlink(PathOf("o" + owner + ".sock").c_str());
  DropLink(owner);
  if (fd >= 0) {
    unlink(lockPath.c_str());  // while we hold it, see Open()
    close(fd);
  }
}

// The common gate of the single-window queries and PostMessage: the entry must be readable and its
// owner alive. Finding a dead owner removes everything it left, not just this window.
bool WindowBus::LiveEntry(WindowHandle window, Entry& entry) {
  if (!Open() || !ReadEntry(window, entry)) return false;
  if (OwnerAlive(entry.owner)) return true;
  RemoveOwner(entry.owner);
  return false;
}

std::vector<WindowInfo> WindowBus::EnumWindows() {
  std::vector<WindowInfo> result;
  if (!Open()) return result;
  std::vector<WindowHandle> handles;
  if (DIR* dir = opendir(folder_.c_str())) {
    while (dirent* de = readdir(dir))
      if (const WindowHandle window = HandleOfEntryName(de->d_name)) handles.push_back(window);
    closedir(dir);
  }
  std::sort(handles.begin(), handles.end());
  // Remembers the answer per owner, so a program with many windows is probed once. Dead owners are
  // removed after the loop, when the map is complete.
  std::map<std::string, bool> alive;
  for (WindowHandle window : handles) {
    Entry entry;
    if (!ReadEntry(window, entry)) continue;
    auto it = alive.find(entry.owner);
    if (it == alive.end()) it = alive.emplace(entry.owner, OwnerAlive(entry.owner)).first;
    if (!it->second) continue;
    result.push_back(WindowInfo{window, entry.pid, entry.className, entry.title});
  }
  for (const auto& [owner, live] : alive)
    if (!live) RemoveOwner(owner);
  return result;
}

// EnumWindows sorts by handle, so with several matches the lowest handle wins.
WindowHandle WindowBus::FindWindow(const std::string& className, const std::string& title) {
  for (const WindowInfo& info : EnumWindows()) {
    if (!className.empty() && !SameTextIgnoringCase(className, info.className)) continue;
    if (!title.empty() && !SameTextIgnoringCase(title, info.title)) continue;
    return info.handle;
  }
  return 0;
}

bool WindowBus::IsWindow(WindowHandle window) {
  Entry entry;
  return LiveEntry(window, entry);
}

std::string WindowBus::GetWindowText(WindowHandle window) {
  Entry entry;
  return LiveEntry(window, entry) ? entry.title : std::string();
}

std::string WindowBus::GetClassName(WindowHandle window) {
  Entry entry;
  return LiveEntry(window, entry) ? entry.className : std::string();
}

pid_t WindowBus::GetWindowProcessId(WindowHandle window) {
  Entry entry;
  return LiveEntry(window, entry) ? entry.pid : 0;
}

WindowHandle WindowBus::GetForegroundWindow() const {
  if (!foregroundQuery_) return 0;
  const WindowHandle window = foregroundQuery_();
  return IsOwnWindow(window) ? window : 0;
}

// Windows of the same owner share one link, which keeps their messages in order. A full backlog at
// the peer makes the non-blocking connect fail at once, giving -1. The bus may also connect to
// itself: a post to an own window takes the same way and waits for Dispatch.
int WindowBus::LinkTo(const std::string& owner) {
  auto it = links_.find(owner);
  if (it != links_.end()) return it->second.fd;
  const int fd = socket(AF_UNIX, SOCK_SEQPACKET | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  const std::string path = SocketPathFor(owner);
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  if (path.size() >= sizeof addr.sun_path) {
    close(fd);
    return -1;
  }
  std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
  if (connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    close(fd);
    return -1;
  }
  links_[owner].fd = fd;
  // Nothing is read from an outgoing link, so only the peer's hangup is of interest until frames
  // have to wait.
  Watch(fd, EPOLLRDHUP, true);
  return fd;
}

// Frames still pending are discarded with the link, and references to it become invalid.
void WindowBus::DropLink(const std::string& owner) {
  auto it = links_.find(owner);
  if (it == links_.end()) return;
  epoll_ctl(epoll_, EPOLL_CTL_DEL, it->second.fd, nullptr);
  close(it->second.fd);
  links_.erase(it);
}

// Sends what waits on the link; false when the peer has gone.
bool WindowBus::FlushLink(Link& link) {
  while (!link.pending.empty()) {
    const std::string& frame = link.pending.front();
    // A SOCK_SEQPACKET socket sends a frame whole or not at all, so no partial count needs
    // handling. MSG_NOSIGNAL turns a vanished peer into an error instead of SIGPIPE.
    const ssize_t n = send(link.fd, frame.data(), frame.size(), MSG_DONTWAIT | MSG_NOSIGNAL);
    if (n < 0) {
      if (errno == EINTR) continue;
      if (errno == EAGAIN || errno == EWOULDBLOCK || errno == ENOBUFS) {
        Watch(link.fd, EPOLLOUT | EPOLLRDHUP, false);
        return true;
      }
      return false;
    }
    link.pending.pop_front();
  }
  // Write interest has to end with the queue. An idle socket is nearly always writable and would
  // keep Fd() readable, waking the event loop without cause.
  Watch(link.fd, EPOLLRDHUP, false);
  return true;
}

bool WindowBus::PostMessage(WindowHandle window, std::uint32_t message, std::int64_t wParam, std::int64_t lParam) {
  Entry entry;
  if (!LiveEntry(window, entry)) return false;
  Frame frame{kFrameMagic, window, message, 0, wParam, lParam};
  const std::string bytes(reinterpret_cast<const char*>(&frame), sizeof frame);
  for (int attempt = 0; attempt < 2; ++attempt) {
    if (LinkTo(entry.owner) < 0) break;
    Link& link = links_[entry.owner];
    if (link.pending.size() >= kMaxPending) return false;
    // The new frame joins the end of the queue even when the link is free, so it cannot overtake
    // frames that are already waiting.
    link.pending.push_back(bytes);
    if (FlushLink(link)) return true;
    // The peer has closed: drop the link and try once more on a fresh one
    // (the frame goes again from the start).
    DropLink(entry.owner);
  }
  if (!OwnerAlive(entry.owner)) RemoveOwner(entry.owner);
  return false;
}

// Reads until the socket is empty, which keeps the connection, or until end or error, which closes
// it. Frames sent before the peer closed are therefore queued first. The buffer is larger than a
// frame so that an oversized packet shows a wrong length.
void WindowBus::ReadConnection(int fd) {
  for (;;) {
    char buf[256];
    const ssize_t n = recv(fd, buf, sizeof buf, MSG_DONTWAIT);
    if (n < 0) {
      if (errno == EINTR) continue;
      if (errno == EAGAIN || errno == EWOULDBLOCK) return;
      break;
    }
    if (n == 0) break;
    Frame frame;
    if (static_cast<std::size_t>(n) != sizeof frame) continue;  // malformed: dropped
    std::memcpy(&frame, buf, sizeof frame);
    if (frame.magic != kFrameMagic || frame.reserved != 0 || !IsOwnWindow(frame.window)) continue;
    queue_.push_back(WindowMessage{frame.window, frame.message, frame.wParam, frame.lParam});
  }
  epoll_ctl(epoll_, EPOLL_CTL_DEL, fd, nullptr);
  close(fd);
  incoming_.erase(std::remove(incoming_.begin(), incoming_.end(), fd), incoming_.end());
}

void WindowBus::ReadPending() {
  epoll_event events[32];
  for (;;) {
    const int n = epoll_wait(epoll_, events, 32, 0);
    if (n <= 0) return;
    for (int i = 0; i < n; ++i) {
      const int fd = events[i].data.fd;
      if (fd == listener_) {
        for (;;) {
          const int conn = accept4(listener_, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
          if (conn < 0) break;
          ucred cred{};
          socklen_t len = sizeof cred;
          // Only the same user may post; the folder's rights keep others
          // out, this keeps out what slips through.
          if (getsockopt(conn, SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0 || cred.uid != geteuid()) {
            close(conn);
            continue;
          }
          incoming_.push_back(conn);
          Watch(conn, EPOLLIN | EPOLLRDHUP, true);
        }
        continue;
      }
      // Data of a connection just accepted is not read in this pass over the events. It stays
      // reported, so a further round or the next call picks it up.
      if (std::find(incoming_.begin(), incoming_.end(), fd) != incoming_.end()) {
        ReadConnection(fd);
        continue;
      }
      bool known = false;
      for (auto it = links_.begin(); it != links_.end(); ++it) {
        if (it->second.fd != fd) continue;
        known = true;
        const bool hup = (events[i].events & (EPOLLRDHUP | EPOLLHUP | EPOLLERR)) != 0;
        // The peer hung up, or there is room again for waiting frames. Dropping erases the map
        // element, so the loop must end right after it.
        if (hup || !FlushLink(it->second)) DropLink(it->first);
        break;
      }
      if (!known) epoll_ctl(epoll_, EPOLL_CTL_DEL, fd, nullptr);  // never spin on it
    }
    // A full batch of 32 may have left events behind, so another wait follows; a smaller one was
    // complete.
    if (n < 32) return;
  }
}

int WindowBus::Dispatch() {
  if (!IsOpen()) return 0;
  ReadPending();
  int delivered = 0;
  while (!queue_.empty()) {
    const WindowMessage msg = queue_.front();
    // Taken off before the handler runs, so a nested Dispatch does not deliver it again. The own_
    // lookup is repeated for each message because an earlier handler may have removed the window.
    queue_.pop_front();
    auto it = own_.find(msg.window);
    if (it == own_.end() || !it->second) continue;
    const Handler handler = it->second;  // the handler may unregister its window
    ++delivered;
    handler(msg);
  }
  return delivered;
}

WindowBus& GetWindowBus() {
  // Built at the first call and destroyed at normal program exit, where the destructor removes its
  // entries, socket and lock file.
  static WindowBus bus;
  return bus;
}

}  // namespace korvalis
