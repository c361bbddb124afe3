/*
 * Feeds the window bus from Qt's event loop and ties bus handles to widgets. AttachWindowBus
 * watches the bus's descriptor and dispatches when it is readable; the bus then calls Receive of
 * the BusWindow concerned. The map from handles to BusWindows, kept by constructor and destructor,
 * serves the foreground query and BringWindowToFront. The maps have no lock, so all of this
 * belongs on the GUI thread.
 */
#include "platform/qt/window_bus_qt.h"

#include <QApplication>
#include <QSocketNotifier>
#include <map>

#include "platform/qt/qt_text.h"

namespace korvalis {
namespace {

std::map<WindowHandle, BusWindow*>& Windows() {
  static std::map<WindowHandle, BusWindow*> windows;
  return windows;
}

std::map<WindowBus*, QSocketNotifier*>& Notifiers() {
  static std::map<WindowBus*, QSocketNotifier*> notifiers;
  return notifiers;
}

}  // namespace

bool AttachWindowBus(WindowBus& bus) {
  if (Notifiers().count(&bus)) return true;
  if (!bus.Open() || !QCoreApplication::instance()) return false;
  auto* notifier = new QSocketNotifier(bus.Fd(), QSocketNotifier::Read, QCoreApplication::instance());
  QObject::connect(notifier, &QSocketNotifier::activated, notifier, [&bus] { bus.Dispatch(); });
  // The notifier is a child of the application and dies with it. Dropping the entry then lets the
  // bus be attached again to a later application object.
  QObject::connect(notifier, &QObject::destroyed, [&bus] { Notifiers().erase(&bus); });
  Notifiers()[&bus] = notifier;
  bus.SetForegroundQuery([&bus]() -> WindowHandle {
    QWidget* active = QApplication::activeWindow();
    if (!active) return 0;
    // The map holds the windows of all buses, hence the test that this bus owns the handle.
    for (const auto& [handle, window] : Windows())
      if (window->Widget() == active && bus.IsOwnWindow(handle)) return handle;
    return 0;
  });
  return true;
}

BusWindow::BusWindow(QWidget* widget, const std::string& className, const std::string& title, WindowBus& bus)
    : bus_(bus), widget_(widget) {
  AttachWindowBus(bus_);
  // The callback holds this, so the object must stay where it is until the destructor unregisters
  // it. A handle of 0 means not registered, and the other methods then leave the bus alone.
  handle_ = bus_.RegisterWindow(className, title, [this](const WindowMessage& msg) { Receive(msg); });
  if (handle_) Windows()[handle_] = this;
}

BusWindow::~BusWindow() {
  if (!handle_) return;
  Windows().erase(handle_);
  bus_.UnregisterWindow(handle_);
}

void BusWindow::SetTitle(const std::string& title) {
  if (handle_) bus_.SetWindowTitle(handle_, title);
}

bool BusWindow::BringToFront() {
  if (!widget_) return false;
  if (widget_->isMinimized()) widget_->showNormal();
  if (!widget_->isVisible()) widget_->show();
  widget_->raise();
  widget_->activateWindow();
  return QApplication::activeWindow() == widget_.data();
}

void BusWindow::Receive(const WindowMessage& msg) {
  if (msg.message == WM_BRING_TO_FRONT) {
    BringToFront();
    return;
  }
  if (handler_) {
    handler_(msg);
    return;
  }
  if (msg.message == WM_CLOSE) {
    if (widget_) widget_->close();
    else QCoreApplication::quit();
  }
}

bool BringWindowToFront(WindowHandle window, WindowBus& bus) {
  auto it = Windows().find(window);
  if (it != Windows().end() && bus.IsOwnWindow(window)) return it->second->BringToFront();
  bus.RequestBringToFront(window);
  return false;
}

}  // namespace korvalis
