#pragma once
// Top-level windows and posted messages between the programs of one user.
//
// Every process that takes part has a bus: a listening local socket and a lock
// file that it holds for its whole life, both in the runtime folder. A window
// is an entry file there named after its handle, holding the owner, the class
// name and the title. When a process dies (also by kill -9) the kernel drops
// its lock, so the others see its entries as stale and remove them.
// Messages are delivered only by Dispatch(), on the thread that runs the
// program's event loop, in the order they arrived.
#include <sys/types.h>

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace korvalis {

// A positive decimal number; 0 means "no window".
using WindowHandle = std::uint32_t;

constexpr std::uint32_t WM_CLOSE = 0x0010;
constexpr std::uint32_t WM_USER = 0x0400;
constexpr std::uint32_t WM_SATELLITE_STATUS = WM_USER + 100;  // 1124
// Asks the receiving program to raise its window; it does so itself.
constexpr std::uint32_t WM_BRING_TO_FRONT = 0x8001;

struct WindowMessage {
  WindowHandle window = 0;
  std::uint32_t message = 0;
  std::int64_t wParam = 0;
  std::int64_t lParam = 0;
};

struct WindowInfo {
  WindowHandle handle = 0;
  pid_t pid = 0;
  std::string className;
  std::string title;
};

// KORVALIS_RUNTIME, else $XDG_RUNTIME_DIR/korvalis, else /tmp/korvalis-<uid>.
std::string RuntimeFolder();
// Creates the folder (mode 0700) when missing; refuses one that is no plain
// folder, belongs to another user or is open to others. error gets a text for
// the user (latin-1).
bool PrepareRuntimeFolder(const std::string& folder, std::string& error);

// Texts compared as the window search compares them: without regard to case
// (ASCII and latin-1 letters).
bool SameTextIgnoringCase(const std::string& a, const std::string& b);

class WindowBus {
 public:
  using Handler = std::function<void(const WindowMessage&)>;

  explicit WindowBus(std::string folder = RuntimeFolder());
  ~WindowBus();
  WindowBus(const WindowBus&) = delete;
  WindowBus& operator=(const WindowBus&) = delete;

  // Prepares the folder, binds the socket, takes the lock. Idempotent; every
  // other call opens the bus on first use, so Open is only needed to report.
  bool Open(std::string& error);
  bool Open();
  bool IsOpen() const { return epoll_ >= 0; }
  const std::string& Folder() const { return folder_; }
  const std::string& LastError() const { return error_; }

  // 0 when the bus cannot be opened.
  WindowHandle RegisterWindow(const std::string& className, const std::string& title, Handler handler = nullptr);
  bool SetWindowTitle(WindowHandle window, const std::string& title);
  void SetHandler(WindowHandle window, Handler handler);
  void UnregisterWindow(WindowHandle window);
  bool IsOwnWindow(WindowHandle window) const { return own_.count(window) != 0; }

  // Empty class or title: any. The title is compared without regard to case,
  // the class name too (as the single-instance check wants).
  WindowHandle FindWindow(const std::string& className, const std::string& title);
  // All live top-level windows of the user, oldest first; stale ones are
  // removed on the way.
  std::vector<WindowInfo> EnumWindows();
  bool IsWindow(WindowHandle window);
  std::string GetWindowText(WindowHandle window);
  std::string GetClassName(WindowHandle window);
  pid_t GetWindowProcessId(WindowHandle window);

  // Never blocks. false when the window does not exist (any more) or its
  // program cannot take another message now.
  bool PostMessage(WindowHandle window, std::uint32_t message, std::int64_t wParam, std::int64_t lParam);
  bool RequestBringToFront(WindowHandle window) { return PostMessage(window, WM_BRING_TO_FRONT, 0, 0); }

  // The program's own active top-level window, or 0. The Qt side tells which
  // one is active; without it there is none.
  WindowHandle GetForegroundWindow() const;
  void SetForegroundQuery(std::function<WindowHandle()> query) { foregroundQuery_ = std::move(query); }

  // Readable when messages wait; -1 while the bus is not open.
  int Fd() const { return epoll_; }
  // Reads what waits and delivers it to the handlers, oldest first. A handler
  // may pump messages; a nested Dispatch goes on with the next message.
  // Returns the number delivered by this call.
  int Dispatch();

 private:
  struct Entry {
    std::string owner;
    pid_t pid = 0;
    std::string className;
    std::string title;
  };
  struct Link {  // our connection to another bus
    int fd = -1;
    std::deque<std::string> pending;  // frames the peer could not take yet
  };

  std::string PathOf(const std::string& name) const;
  std::string SocketPathFor(const std::string& owner) const;
  bool ReadEntry(WindowHandle window, Entry& entry) const;
  bool WriteTempEntry(const Entry& entry, std::string& tmpPath);
  bool OwnerAlive(const std::string& owner);
  void RemoveOwner(const std::string& owner);
  void RemoveEntriesOf(const std::string& owner);
  bool LiveEntry(WindowHandle window, Entry& entry);
  int LinkTo(const std::string& owner);
  void DropLink(const std::string& owner);
  bool FlushLink(Link& link);
  void Watch(int fd, std::uint32_t events, bool add);
  void ReadPending();
  void ReadConnection(int fd);

  std::string folder_;
  std::string error_;
  std::string owner_;  // "<pid>.<instance>"
  int epoll_ = -1;     // epoll set: listener, incoming and outgoing links
  int listener_ = -1;
  int lockFd_ = -1;
  int dirFd_ = -1;
  std::vector<int> incoming_;
  std::map<std::string, Link> links_;
  std::map<WindowHandle, Handler> own_;
  std::deque<WindowMessage> queue_;
  std::function<WindowHandle()> foregroundQuery_;
  int tmpCounter_ = 0;
};

// The process-wide bus on RuntimeFolder(), created on first use.
WindowBus& GetWindowBus();

// Shorthands on the process-wide bus, named as the programs' code uses them.
inline WindowHandle FindWindow(const std::string& className, const std::string& title) {
  return GetWindowBus().FindWindow(className, title);
}
inline bool IsWindow(WindowHandle window) { return GetWindowBus().IsWindow(window); }
inline std::string GetWindowText(WindowHandle window) { return GetWindowBus().GetWindowText(window); }
inline std::string GetClassName(WindowHandle window) { return GetWindowBus().GetClassName(window); }
inline std::vector<WindowInfo> EnumWindows() { return GetWindowBus().EnumWindows(); }
inline bool PostMessage(WindowHandle window, std::uint32_t message, std::int64_t wParam, std::int64_t lParam) {
  return GetWindowBus().PostMessage(window, message, wParam, lParam);
}
inline WindowHandle GetForegroundWindow() { return GetWindowBus().GetForegroundWindow(); }

// Decimal text of a handle, and back (0 for anything that is not one).
std::string WindowHandleText(WindowHandle window);
WindowHandle ParseWindowHandle(const std::string& text);

}  // namespace korvalis
