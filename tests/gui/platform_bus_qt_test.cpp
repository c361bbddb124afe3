/*
 * Drives window messages between programs through a running Qt event loop. The fixture shares one
 * QApplication and one WindowBus; a BusWindow gives a widget a handle on that bus, and the tests
 * post to this handle or let the started bus_peer program do so. No test calls exec(), so Qt
 * events are handled only while Spin or a handler pumps them. The last test turns the roles round:
 * bus_peer owns the window, and this process finds it and closes it.
 */
#include <QApplication>
#include <QWidget>
#include <signal.h>

#include "platform/files.h"
#include "platform/process.h"
#include "platform/qt/window_bus_qt.h"
#include "tests/support/test_support.h"

namespace korvalis {
namespace {

using test::PollUntil;

class BusQtTest : public test::PlatformFixture {
 protected:
  BusQtTest() : app_(argc_, argv_) {}

  bool Spin(const std::function<bool()>& done) {
    return PollUntil([&] {
      QCoreApplication::processEvents();
      return done();
    });
  }

  // QApplication keeps references to argc and argv, so both must be built before app_ and outlive
  // it; the order of declaration sees to that. bus_ comes last and is gone before the application
  // ends.
  int argc_ = 1;
  char name_[16] = "bus_qt_test";
  char* argv_[2] = {name_, nullptr};
  QApplication app_;
  WindowBus bus_{runtimeDir};
};

TEST_F(BusQtTest, PostedMessagesArriveThroughTheEventLoop) {
  QWidget main;
  BusWindow window(&main, "TFKorvalisMain", "Korvalis", bus_);
  ASSERT_NE(window.Handle(), 0u);
  std::vector<std::int64_t> codes;
  bool closed = false;
  window.SetHandler([&](const WindowMessage& m) {
    if (m.message == WM_CLOSE) {
      closed = true;
      return;
    }
    EXPECT_EQ(m.message, WM_SATELLITE_STATUS);
    EXPECT_EQ(m.wParam, 1);
    // Recorded before the nested pumping below: when 3 arrives inside the handler of 2, the list
    // already reads 1, 2.
    codes.push_back(m.lParam);
    // A status handler that waits pumping messages, as DelayMs does: the
    // next messages are handled inside it, still in order.
    if (m.lParam == 2)
      for (int i = 0; i < 50; ++i) QCoreApplication::processEvents();
  });
  ASSERT_TRUE(StartProgram(test::TestBinDir() + "/bus_peer", {"post", "korvalis", "1", "5"}));
  ASSERT_TRUE(Spin([&] { return closed; }));
  EXPECT_EQ(codes, (std::vector<std::int64_t>{1, 2, 3, 4, 5}));
}

TEST_F(BusQtTest, CloseAndBringToFrontWithoutAHandler) {
  QWidget main;
  main.show();
  BusWindow window(&main, "TFKorvalisMain", "Korvalis", bus_);
  main.showMinimized();
  ASSERT_TRUE(bus_.RequestBringToFront(window.Handle()));
  ASSERT_TRUE(Spin([&] { return !main.isMinimized(); }));
  EXPECT_TRUE(main.isVisible());

  ASSERT_TRUE(bus_.PostMessage(window.Handle(), WM_CLOSE, 0, 0));
  EXPECT_TRUE(Spin([&] { return !main.isVisible(); }));
}

TEST_F(BusQtTest, ForegroundIsOurActiveWindowOrNone) {
  QWidget main;
  BusWindow window(&main, "TFKorvalisMain", "Korvalis", bus_);
  main.show();
  main.activateWindow();
  ASSERT_TRUE(Spin([&] { return QApplication::activeWindow() == &main; }));
  EXPECT_EQ(bus_.GetForegroundWindow(), window.Handle());
  main.hide();
  ASSERT_TRUE(Spin([&] { return QApplication::activeWindow() == nullptr; }));
  EXPECT_EQ(bus_.GetForegroundWindow(), 0u);
}

TEST_F(BusQtTest, ApplicationWindowOfAnotherProgramClosesOnWmClose) {
  // The satellite's way: an application window without a widget, closed by
  // WM_CLOSE from the master; its title found in another case.
  const std::string ready = temp.File("ready");
  int pid = 0;
  ASSERT_TRUE(StartProgram(test::TestBinDir() + "/bus_peer", {"serve", "TApplication", "PendREL1", ready}, nullptr,
                           &pid));
  ASSERT_TRUE(PollUntil([&] { return FileExists(ready); }));
  const WindowHandle satellite = bus_.FindWindow("TApplication", "pendrel1");
  ASSERT_NE(satellite, 0u);
  // The peer writes its handle to the ready file, so equal texts show that the search found the
  // peer's window.
  EXPECT_EQ(WindowHandleText(satellite), test::ReadFile(ready));
  ASSERT_TRUE(bus_.PostMessage(satellite, WM_CLOSE, 0, 0));
  EXPECT_TRUE(PollUntil([&] { return !bus_.IsWindow(satellite); }));
  EXPECT_TRUE(PollUntil([&] {
    // An ended child stays in the process table until it is reaped, and kill(pid, 0) still
    // succeeds on it, so every round reaps first.
    ReapStartedPrograms();
    return kill(pid, 0) != 0;  // ended, not just hidden
  }));
}

}  // namespace
}  // namespace korvalis
