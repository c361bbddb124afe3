/*
 * Checks the window bus, which lets separate programs find each other's windows and post messages
 * through entries and sockets in a shared runtime folder. Some tests start the bus_peer program;
 * others open two buses on one folder to play two programs. Handlers run only from Dispatch, so
 * the tests call it inside PollUntil until the expected messages are there. The rest covers what
 * must be refused: bad frames, posts from another user, and folders that are open to others,
 * linked or owned by someone else.
 */
#include <fcntl.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <vector>

#include "platform/files.h"
#include "platform/process.h"
#include "platform/window_bus.h"
#include "tests/support/test_support.h"

namespace korvalis {
namespace {

using test::PollUntil;

// Leaves out the window, which the handler checks itself. The defaulted comparison lets whole
// lists be compared, and so the order of arrival too.
struct Received {
  std::uint32_t message;
  std::int64_t wParam;
  std::int64_t lParam;
  bool operator==(const Received&) const = default;
};

class BusTest : public test::PlatformFixture {
 protected:
  std::string Peer() const { return test::TestBinDir() + "/bus_peer"; }

  // Starts "bus_peer serve" and returns its window once it is on the bus.
  WindowHandle StartServer(WindowBus& bus, const std::string& title, int* pid) {
    // The peer writes its window handle into this file as text. The title is part of the name, so
    // servers with different titles do not see each other's file.
    const std::string ready = temp.File("ready-" + title);
    std::string error;
    // EXPECT is used here because the ASSERT macros return without a value and cannot stand in a
    // function that returns a handle.
    EXPECT_TRUE(StartProgram(Peer(), {"serve", "TApplication", title, ready}, &error, pid)) << error;
    EXPECT_TRUE(PollUntil([&] { return FileExists(ready); }));
    const WindowHandle window = ParseWindowHandle(test::ReadFile(ready));
    EXPECT_TRUE(bus.IsWindow(window));
    return window;
  }

  static std::vector<std::string> EntryFiles(const std::string& folder) {
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(folder)) {
      const std::string n = e.path().filename().string();
      // Counts the files whose names begin with w as window entries and passes over whatever else
      // lies in the folder.
      if (n[0] == 'w') names.push_back(n);
    }
    return names;
  }
};

TEST_F(BusTest, MessagesFromAnotherProgramArriveInOrder) {
  WindowBus bus(runtimeDir);
  std::vector<Received> got;
  const WindowHandle master = bus.RegisterWindow("TFKorvalisMain", "Korvalis Master", [&](const WindowMessage& m) {
    EXPECT_EQ(m.window, bus.FindWindow("", "korvalis master"));
    got.push_back({m.message, m.wParam, m.lParam});
  });
  ASSERT_NE(master, 0u);

  // The peer looks the window up by its title in other case, posts and ends;
  // what it posted still arrives afterwards.
  ASSERT_TRUE(StartProgram(Peer(), {"post", "KORVALIS MASTER", "1", "12"}));
  // The peer posts WM_CLOSE last, so waiting for it means that the statuses sent before it must
  // already be in the list.
  ASSERT_TRUE(PollUntil([&] {
    bus.Dispatch();
    return !got.empty() && got.back().message == WM_CLOSE;
  }));
  // The arguments "1" and "12" come back as wParam 1 and the codes 1 to 12 in lParam, followed by
  // the WM_CLOSE.
  std::vector<Received> expected;
  for (int code = 1; code <= 12; ++code) expected.push_back({WM_SATELLITE_STATUS, 1, code});
  expected.push_back({WM_CLOSE, 0, 0});
  EXPECT_EQ(got, expected);
  EXPECT_EQ(WM_SATELLITE_STATUS, 1124u);
  // The peer's own window went with it.
  EXPECT_TRUE(PollUntil([&] { return bus.FindWindow("TPeer", "") == 0; }));
}

// Covers both ways a program can end. The first server gets WM_CLOSE and can take its window off
// the bus. The second is killed with SIGKILL, which a program cannot catch, so its entry stays
// behind and the bus has to notice that the owner is gone.
TEST_F(BusTest, WindowOfEndedOrKilledProgramIsGone) {
  WindowBus bus(runtimeDir);
  int pid = 0;
  const WindowHandle closed = StartServer(bus, "PendREL1", &pid);
  EXPECT_EQ(bus.GetClassName(closed), "TApplication");
  EXPECT_EQ(bus.FindWindow("TApplication", "pendrel1"), closed);
  ASSERT_TRUE(bus.PostMessage(closed, WM_CLOSE, 0, 0));
  EXPECT_TRUE(PollUntil([&] { return !bus.IsWindow(closed); }));

  const WindowHandle killed = StartServer(bus, "PendREL2", &pid);
  // The second server must not get the handle of the first, or a handle kept from before would
  // reach the wrong window.
  ASSERT_NE(killed, closed);
  ASSERT_EQ(kill(pid, SIGKILL), 0);
  EXPECT_TRUE(PollUntil([&] { return !bus.IsWindow(killed); }));
  EXPECT_EQ(bus.FindWindow("", "PendREL2"), 0u);
  EXPECT_FALSE(bus.PostMessage(killed, WM_CLOSE, 0, 0));
  // The stale entry was removed, not only skipped.
  EXPECT_TRUE(EntryFiles(runtimeDir).empty());
  ReapStartedPrograms();
}

// Two buses on one folder stand for two programs: a owns app and form, b owns other.
TEST_F(BusTest, FindEnumerateAndTitlesAcrossBuses) {
  WindowBus a(runtimeDir), b(runtimeDir);
  const WindowHandle app = a.RegisterWindow("TApplication", "Korvalis Satellit");
  const WindowHandle form = a.RegisterWindow("TFORMMain", "");
  const WindowHandle other = b.RegisterWindow("TApplication", "Quendrifal");
  ASSERT_TRUE(app && form && other);
  EXPECT_LT(app, form);  // handles count up

  // An empty class or title matches anything, but a given one must match whole, so "Korvalis" does
  // not find "Korvalis Satellit". Two windows have the class TApplication, and the search by class
  // alone returns app, the one with the lower handle.
  struct Case {
    std::string cls, title;
    WindowHandle want;
  } cases[] = {
      {"", "korvalis satellit", app}, {"tapplication", "QUENDRIFAL", other}, {"TFORMMain", "", form},
      {"TFORMMain", "Quendrifal", 0},  {"", "Korvalis", 0},                   {"TApplication", "", app},
  };
  for (const Case& c : cases) EXPECT_EQ(b.FindWindow(c.cls, c.title), c.want) << c.cls << "/" << c.title;

  // The satellite's title changes after start; the other program sees it.
  ASSERT_TRUE(a.SetWindowTitle(app, "PendREL1"));
  EXPECT_EQ(b.FindWindow("TApplication", "pendrel1"), app);
  EXPECT_EQ(b.GetWindowText(app), "PendREL1");
  EXPECT_FALSE(b.SetWindowTitle(app, "stolen"));  // not b's window

  // Latin-1 letters compare without regard to case too.
  a.SetWindowTitle(form, "Ger\xE4te");
  EXPECT_EQ(b.FindWindow("", "GER\xC4TE"), form);

  // The list covers the windows of both buses and comes in the order of their handles: app, form,
  // other.
  const std::vector<WindowInfo> all = b.EnumWindows();
  ASSERT_EQ(all.size(), 3u);
  EXPECT_EQ(all[0].handle, app);
  EXPECT_EQ(all[2].title, "Quendrifal");
  EXPECT_EQ(all[0].pid, getpid());

  a.UnregisterWindow(form);
  EXPECT_FALSE(b.IsWindow(form));
  EXPECT_FALSE(b.IsWindow(0));
  // Asking for the title of a window that has gone gives an empty text, not a failure.
  EXPECT_EQ(b.GetWindowText(form), "");
  // A new window never takes the handle of one that has gone.
  EXPECT_GT(b.RegisterWindow("X", "y"), other);
}

// Nothing is dispatched while the loop posts, so messages the socket cannot take must wait on the
// sender's side. The posts still have to return true at once. A post that waited for the receiver
// would hang here, as both buses live in one thread.
TEST_F(BusTest, PostingNeverBlocksAndKeepsOrderWhenTheReceiverLags) {
  WindowBus sender(runtimeDir), receiver(runtimeDir);
  std::vector<std::int64_t> got;
  const WindowHandle target =
      receiver.RegisterWindow("T", "lagging", [&](const WindowMessage& m) { got.push_back(m.lParam); });
  // Far more than the socket buffers hold while the receiver is busy.
  const int count = 3000;
  const auto start = std::chrono::steady_clock::now();
  for (int i = 0; i < count; ++i) ASSERT_TRUE(sender.PostMessage(target, WM_USER, 0, i)) << i;
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
  ASSERT_TRUE(PollUntil([&] {
    receiver.Dispatch();
    sender.Dispatch();  // hands on what the receiver could not take yet
    return got.size() >= static_cast<std::size_t>(count);
  }));
  // The wait ends at 3000 or more, so this catches duplicates, and the loop below catches messages
  // out of order.
  ASSERT_EQ(got.size(), static_cast<std::size_t>(count));
  for (int i = 0; i < count; ++i) ASSERT_EQ(got[i], i);
}

// Message 1 dispatches from inside its handler, so 2 and 3 run from start to end before "end 1" is
// written. Message 1 itself must not be delivered again by the inner call.
TEST_F(BusTest, HandlerThatPumpsGetsTheNextMessagesNestedInOrder) {
  WindowBus bus(runtimeDir);
  std::vector<std::string> trace;
  WindowHandle window = 0;
  window = bus.RegisterWindow("T", "w", [&](const WindowMessage& m) {
    trace.push_back("begin " + std::to_string(m.lParam));
    if (m.lParam == 1) bus.Dispatch();  // as DelayMs pumps inside a handler
    trace.push_back("end " + std::to_string(m.lParam));
  });
  for (int i = 1; i <= 3; ++i) ASSERT_TRUE(bus.PostMessage(window, WM_USER, 0, i));
  ASSERT_TRUE(PollUntil([&] {
    bus.Dispatch();
    return trace.size() == 6;
  }));
  EXPECT_EQ(trace, (std::vector<std::string>{"begin 1", "begin 2", "end 2", "begin 3", "end 3", "end 1"}));
}

TEST_F(BusTest, MalformedAndForeignFramesAreDropped) {
  WindowBus bus(runtimeDir), other(runtimeDir);
  std::vector<std::int64_t> got;
  const WindowHandle window = bus.RegisterWindow("T", "w", [&](const WindowMessage& m) { got.push_back(m.lParam); });
  const WindowHandle notOurs = other.RegisterWindow("T", "o");

  std::string sock;
  // The bus of "bus" is the one a post to its window reaches: find it by
  // sending through each socket until one frame arrives.
  struct Frame {
    // Lays out the frame as it goes over the socket: four 32-bit fields and two 64-bit ones, 32
    // bytes without padding.
    std::uint32_t magic, window, message, reserved;
    std::int64_t wParam, lParam;
  };
  // Opens a connection of its own for each frame. SOCK_SEQPACKET keeps message borders, so a short
  // or long frame arrives as one piece and does not run into the next. MSG_NOSIGNAL turns a closed
  // peer into an error instead of a SIGPIPE that would end the test. A true result means the
  // socket took the frame, not that the bus accepted it.
  auto send = [](const std::string& path, const void* data, std::size_t size) {
    const int fd = socket(AF_UNIX, SOCK_SEQPACKET, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::strncpy(addr.sun_path, path.c_str(), sizeof addr.sun_path - 1);
    bool ok = connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0 &&
              ::send(fd, data, size, MSG_NOSIGNAL) == static_cast<ssize_t>(size);
    close(fd);
    return ok;
  };
  const Frame good{0x3142574B, window, WM_USER, 0, 0, 42};
  for (const auto& e : std::filesystem::directory_iterator(runtimeDir)) {
    const std::string p = e.path().string();
    if (p.size() < 5 || p.compare(p.size() - 5, 5, ".sock") != 0) continue;
    send(p, &good, sizeof good);
    // The frame names a window of "bus", so only that bus delivers it. On the other socket the
    // wait runs out after 500 ms and the search goes on.
    if (PollUntil([&] { return bus.Dispatch() > 0; }, 500)) {
      sock = p;
      break;
    }
  }
  ASSERT_FALSE(sock.empty());
  // Removes the 42 that the search itself delivered.
  got.clear();

  Frame badMagic = good;
  badMagic.magic = 0x12345678;
  badMagic.lParam = 1;
  Frame foreign = good;
  // This window exists, but on the other bus. A frame must name a window of the bus it reaches.
  foreign.window = notOurs;
  foreign.lParam = 2;
  Frame unknown = good;
  unknown.window = 999999;
  unknown.lParam = 3;
  const char shortFrame[5] = "abcd";
  // The first 32 of its 40 bytes are a complete good frame. A bus that read only the front part
  // would deliver 42.
  std::string longFrame(sizeof good + 8, '\0');
  std::memcpy(longFrame.data(), &good, sizeof good);
  ASSERT_TRUE(send(sock, &badMagic, sizeof badMagic));
  ASSERT_TRUE(send(sock, &foreign, sizeof foreign));
  ASSERT_TRUE(send(sock, &unknown, sizeof unknown));
  ASSERT_TRUE(send(sock, shortFrame, sizeof shortFrame));
  ASSERT_TRUE(send(sock, longFrame.data(), longFrame.size()));
  // The good frame goes last to end the wait. A bad frame let through before it would stand in the
  // list beside the 7.
  Frame last = good;
  last.lParam = 7;
  ASSERT_TRUE(send(sock, &last, sizeof last));
  ASSERT_TRUE(PollUntil([&] {
    bus.Dispatch();
    return !got.empty();
  }));
  EXPECT_EQ(got, (std::vector<std::int64_t>{7}));
}

TEST_F(BusTest, PostFromAnotherUserIsDropped) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to act as another user";
  WindowBus bus(runtimeDir);
  std::vector<std::int64_t> got;
  const WindowHandle window = bus.RegisterWindow("T", "w", [&](const WindowMessage& m) { got.push_back(m.lParam); });
  ASSERT_NE(window, 0u);
  // Open the door the folder's rights normally keep shut, to see that the
  // bus itself still turns the other user away.
  chmod(temp.path().c_str(), 0755);
  chmod(runtimeDir.c_str(), 0755);
  for (const auto& e : std::filesystem::directory_iterator(runtimeDir)) chmod(e.path().c_str(), 0666);

  const pid_t child = fork();
  if (child == 0) {
    // The group is changed first, because after setuid the process no longer has the right to
    // change it. The child leaves with _exit throughout, so that it does not run the test
    // program's own clean-up a second time.
    if (setgid(65534) != 0 || setuid(65534) != 0) _exit(10);
    // Another user has no bus here; it writes a well-formed frame itself.
    for (const auto& e : std::filesystem::directory_iterator(runtimeDir)) {
      const std::string p = e.path().string();
      if (p.size() < 5 || p.compare(p.size() - 5, 5, ".sock") != 0) continue;
      struct {
        std::uint32_t magic, window, message, reserved;
        // The frame is well formed and names the right window, so only its sender gives a reason
        // to drop it. If it were delivered, 666 would be in the list.
        std::int64_t wParam, lParam;
      } frame{0x3142574B, window, WM_USER, 0, 0, 666};
      const int fd = socket(AF_UNIX, SOCK_SEQPACKET, 0);
      sockaddr_un addr{};
      addr.sun_family = AF_UNIX;
      std::strncpy(addr.sun_path, p.c_str(), sizeof addr.sun_path - 1);
      // The connection and the send have to succeed. If the folder's rights stopped the child
      // earlier, the test would say nothing about the check in the bus, so each failure has its
      // own exit code.
      if (connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) _exit(11);
      if (send(fd, &frame, sizeof frame, MSG_NOSIGNAL) != sizeof frame) _exit(12);
      close(fd);
    }
    _exit(0);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  ASSERT_EQ(WEXITSTATUS(status), 0);
  // The same window still takes a post from our own user, and the 1 must be the only thing that
  // arrives.
  ASSERT_TRUE(bus.PostMessage(window, WM_USER, 0, 1));
  ASSERT_TRUE(PollUntil([&] {
    bus.Dispatch();
    return !got.empty();
  }));
  EXPECT_EQ(got, (std::vector<std::int64_t>{1}));
}

TEST_F(BusTest, RuntimeFolderIsCheckedBeforeUse) {
  std::string error;
  // Missing: created for us alone.
  const std::string fresh = temp.File("fresh/korvalis");
  ASSERT_TRUE(PrepareRuntimeFolder(fresh, error)) << error;
  struct stat st {};
  ASSERT_EQ(stat(fresh.c_str(), &st), 0);
  // Read, write and search for the owner and nothing for group or others.
  EXPECT_EQ(st.st_mode & 0777, 0700u);

  // Open to others: refused, and so is a bus on it.
  const std::string open = temp.Sub("open");
  chmod(open.c_str(), 0755);
  EXPECT_FALSE(PrepareRuntimeFolder(open, error));
  EXPECT_NE(error.find(open), std::string::npos);
  // A bus on a refused folder does not fall back to another place. Opening fails, registering
  // gives 0, posting gives false, and nothing is written into the folder.
  WindowBus bus(open);
  EXPECT_FALSE(bus.Open(error));
  EXPECT_EQ(bus.RegisterWindow("T", "t"), 0u);
  EXPECT_FALSE(bus.PostMessage(1, WM_CLOSE, 0, 0));
  EXPECT_TRUE(std::filesystem::is_empty(open));

  // A link to a good folder is no folder of ours.
  const std::string link = temp.File("link");
  // The target has just passed the check itself, so the refusal can only come from the link.
  ASSERT_EQ(symlink(fresh.c_str(), link.c_str()), 0);
  EXPECT_FALSE(PrepareRuntimeFolder(link, error));

  // Only root can give a folder to another user. The mode is set to 0700 first, so the owner is
  // the only fault left, and the message has to say so.
  if (geteuid() == 0) {
    const std::string foreign = temp.Sub("foreign");
    chmod(foreign.c_str(), 0700);
    ASSERT_EQ(chown(foreign.c_str(), 65534, 65534), 0);
    EXPECT_FALSE(PrepareRuntimeFolder(foreign, error));
    EXPECT_NE(error.find("anderen Benutzer"), std::string::npos);
  }
}

// KORVALIS_RUNTIME wins and is taken as it stands. XDG_RUNTIME_DIR comes next, with "/korvalis"
// added. With neither set, the folder lies under /tmp and carries the effective user id, so that
// users do not share one.
TEST_F(BusTest, RuntimeFolderFollowsTheEnvironment) {
  {
    test::ScopedEnv own("KORVALIS_RUNTIME", "/x/own");
    test::ScopedEnv xdg("XDG_RUNTIME_DIR", "/run/user/7");
    EXPECT_EQ(RuntimeFolder(), "/x/own");
  }
  {
    test::ScopedEnv own("KORVALIS_RUNTIME", nullptr);
    test::ScopedEnv xdg("XDG_RUNTIME_DIR", "/run/user/7");
    EXPECT_EQ(RuntimeFolder(), "/run/user/7/korvalis");
  }
  {
    test::ScopedEnv own("KORVALIS_RUNTIME", nullptr);
    test::ScopedEnv xdg("XDG_RUNTIME_DIR", nullptr);
    EXPECT_EQ(RuntimeFolder(), "/tmp/korvalis-" + std::to_string(geteuid()));
  }
}

// 4000000000 is beyond a signed 32-bit number but still a valid handle, while 4294967296 is one
// more than 32 bits can hold. A text that is not purely digits, even one with a leading blank,
// gives 0, which is never a window.
TEST_F(BusTest, HandleTextsRoundTrip) {
  EXPECT_EQ(ParseWindowHandle(WindowHandleText(4000000000u)), 4000000000u);
  for (const char* bad : {"", "-1", "12a", "4294967296", " 5"}) EXPECT_EQ(ParseWindowHandle(bad), 0u) << bad;
}

}  // namespace
}  // namespace korvalis
