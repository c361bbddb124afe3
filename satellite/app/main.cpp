// pendrel<N>: the satellite program. No visible window; its application
// window is on the window bus ("TApplication", "PendREL" + N) so the master
// finds it, gets WM_CLOSE and sends nothing else. The receive loop runs in the
// form's activation, which comes once the message loop runs, and pumps
// messages itself.
#include <sys/inotify.h>
#include <unistd.h>

#include <QApplication>
#include <QEventLoop>
#include <QSocketNotifier>
#include <QMessageBox>
#include <QTimer>
#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "platform/process.h"
#include "platform/qt/qt_services.h"
#include "platform/qt/qt_text.h"
#include "platform/qt/window_bus_qt.h"
#include "platform/window_bus.h"
#include "satellite/satellite.h"
#include "satellite/serial_satellite_port.h"

namespace korvalis {
namespace {

class AppHost : public SatelliteHost {
 public:
  ~AppHost() override {
    if (inotify_ >= 0) ::close(inotify_);
  }
  bool IsWindow(std::uint32_t window) override { return korvalis::IsWindow(window); }
  void PostStatus(std::uint32_t window, int satelliteNumber, int code) override {
    korvalis::PostMessage(window, WM_SATELLITE_STATUS, satelliteNumber, code);
  }
  void BringToForeground(std::uint32_t window) override { BringWindowToFront(window); }
  // Ends every running event loop, also one of an open message box.
  void QuitApplication() override { QCoreApplication::exit(0); }

  // One event loop until the port has bytes, a file appears in the folder
  // (the kill job), the time is up or the application is told to end; window
  // messages and timers are handled meanwhile. Nothing wakes it otherwise.
  bool WaitForActivity(int descriptor, const std::string& folder, int timeoutMs) override {
    WatchFolder(folder);
    QEventLoop loop;
    QSocketNotifier port(static_cast<qintptr>(descriptor), QSocketNotifier::Read);
    QObject::connect(&port, &QSocketNotifier::activated, &loop, &QEventLoop::quit);
    std::unique_ptr<QSocketNotifier> files;
    if (inotify_ >= 0) {
      files = std::make_unique<QSocketNotifier>(static_cast<qintptr>(inotify_), QSocketNotifier::Read);
      QObject::connect(files.get(), &QSocketNotifier::activated, &loop, &QEventLoop::quit);
    }
    QTimer timer;
    timer.setSingleShot(true);
    timer.setTimerType(Qt::PreciseTimer);
    QObject::connect(&timer, &QTimer::timeout, &loop, &QEventLoop::quit);
    timer.start(std::max(timeoutMs, 0));
    loop.exec();
    port.setEnabled(false);
    DrainFolderEvents();
    return true;
  }

 private:
  void WatchFolder(const std::string& folder) {
    if (folder == watched_) return;
    if (inotify_ < 0) inotify_ = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (inotify_ >= 0 && ::inotify_add_watch(inotify_, folder.c_str(), IN_CREATE | IN_MOVED_TO | IN_CLOSE_WRITE) >= 0)
      watched_ = folder;
  }
  void DrainFolderEvents() {
    if (inotify_ < 0) return;
    alignas(inotify_event) char buffer[4096];
    while (::read(inotify_, buffer, sizeof buffer) > 0) {
    }
  }

  int inotify_ = -1;
  std::string watched_;
};

int SatelliteMain(int argc, char** argv) {
  // Qt takes options of its own out of argv; the nine parameters are read before.
  std::vector<std::string> params;
  for (int i = 1; i < argc; ++i) params.emplace_back(argv[i]);

  // The plain event loop: the loop pumps it after every burst of bytes, and
  // the GLib one costs several times as much per round.
  if (!qEnvironmentVariableIsSet("QT_NO_GLIB")) qputenv("QT_NO_GLIB", "1");
  QApplication app(argc, argv);
  app.setApplicationName(ToQString(kSatelliteApplicationTitle));
  app.setQuitOnLastWindowClosed(false);
  InstallQtServices();

  std::string error;
  if (!GetWindowBus().Open(error) || !AttachWindowBus()) {
    QMessageBox::critical(nullptr, ToQString(kSatelliteApplicationTitle), ToQString(error));
    return 1;
  }
  BusWindow applicationWindow(nullptr, "TApplication", kSatelliteApplicationTitle);

  SerialSatellitePort port;
  AppHost host;
  Satellite satellite(host, port);
  const std::string programPath = ProgramPath();
  if (!satellite.FormCreate(programPath)) {
    QMessageBox::critical(nullptr, ToQString(kSatelliteApplicationTitle),
                          ToQString("Der Programmname " + ProgramFileName() +
                                    " tr\xE4gt an 8. Stelle keine Satellitennummer (0 bis 9) !"));
    return 1;
  }
  applicationWindow.SetTitle(satellite.Title());
  app.setApplicationName(ToQString(satellite.Title()));
  applicationWindow.SetHandler([&satellite](const WindowMessage& msg) {
    if (msg.message == WM_CLOSE) satellite.CloseForm();
  });

  QTimer watchdog;
  watchdog.setSingleShot(true);
  watchdog.setInterval(kWatchdogIntervalMs);
  QObject::connect(&watchdog, &QTimer::timeout, [&satellite] { satellite.Timer1Timer(); });
  watchdog.start();

  QTimer::singleShot(0, [&satellite, &params] { satellite.FormActivate(params); });
  return app.exec();
}

}  // namespace
}  // namespace korvalis

int main(int argc, char** argv) { return korvalis::SatelliteMain(argc, argv); }
