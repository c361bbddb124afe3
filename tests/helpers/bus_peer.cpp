// The other program in the window-bus and program-start tests.
//
//   bus_peer post <title> <wParam> <count>
//       registers a window (class "TPeer", title "peer"), finds the window
//       titled <title> (any class), posts it WM_SATELLITE_STATUS <count>
//       times with wParam and lParam 1..count, then WM_CLOSE, and ends.
//       Exit 3 when the window is not found, 4 when a post fails.
//   bus_peer serve <class> <title> <ready file>
//       a Qt event loop with one application window; writes its handle into
//       <ready file> once it is on the bus and ends when WM_CLOSE arrives
//       (or stays until killed).
//   bus_peer args <out file> <arg>...
//       writes its program folder, its file name, whether it leads a session
//       of its own and every argument, one per line.
#include <unistd.h>

#include <QCoreApplication>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/files.h"
#include "platform/process.h"
#include "platform/qt/window_bus_qt.h"
#include "platform/window_bus.h"

using namespace korvalis;

namespace {

int Post(int argc, char** argv) {
  if (argc < 5) return 2;
  const std::string title = argv[2];
  const long wParam = std::atol(argv[3]);
  const int count = std::atoi(argv[4]);
  WindowBus& bus = GetWindowBus();
  if (!bus.RegisterWindow("TPeer", "peer")) return 2;
  const WindowHandle target = FindWindow("", title);
  if (target == 0) return 3;
  for (int i = 1; i <= count; ++i)
    if (!PostMessage(target, WM_SATELLITE_STATUS, wParam, i)) return 4;
  if (!PostMessage(target, WM_CLOSE, 0, 0)) return 4;
  return 0;
}

int Serve(int argc, char** argv) {
  if (argc < 5) return 2;
  QCoreApplication app(argc, argv);
  BusWindow window(nullptr, argv[2], argv[3]);
  if (!window.Handle()) return 2;
  if (!WriteFileAtomic(argv[4], WindowHandleText(window.Handle()))) return 2;
  return app.exec();
}

int Args(int argc, char** argv) {
  if (argc < 3) return 2;
  std::string out = ProgramFolder() + "\n" + ProgramFileName() + "\n" + (getsid(0) == getpid() ? "session" : "none") + "\n";
  for (int i = 3; i < argc; ++i) out += std::string(argv[i]) + "\n";
  return WriteFileAtomic(argv[2], out) ? 0 : 2;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string mode = argc > 1 ? argv[1] : "";
  if (mode == "post") return Post(argc, argv);
  if (mode == "serve") return Serve(argc, argv);
  if (mode == "args") return Args(argc, argv);
  std::fprintf(stderr, "usage: bus_peer post|serve|args ...\n");
  return 2;
}
