#pragma once
// The window bus in a Qt program: posted messages arrive through the event
// loop (a socket notifier on the bus), and a top-level window of the program
// takes part on the bus as a BusWindow.
#include <QPointer>
#include <QWidget>
#include <functional>
#include <string>

#include "platform/window_bus.h"

class QSocketNotifier;

namespace korvalis {

// Hooks the bus into the running QCoreApplication's event loop (once per
// bus), so that every posted message reaches its window's handler while
// the loop runs, also in modal dialogs and in processEvents. Tells the bus
// which of its windows is active. false when the bus cannot be opened.
bool AttachWindowBus(WindowBus& bus = GetWindowBus());

class BusWindow {
 public:
  // widget may be null for a program's application window. The window is
  // on the bus at once; WM_BRING_TO_FRONT raises the widget, WM_CLOSE
  // closes it (without a widget: ends the event loop) unless a handler is
  // set, which then gets WM_CLOSE and every other message.
  BusWindow(QWidget* widget, const std::string& className, const std::string& title,
            WindowBus& bus = GetWindowBus());
  ~BusWindow();
  BusWindow(const BusWindow&) = delete;
  BusWindow& operator=(const BusWindow&) = delete;

  WindowHandle Handle() const { return handle_; }
  QWidget* Widget() const { return widget_; }
  void SetTitle(const std::string& title);
  void SetHandler(std::function<void(const WindowMessage&)> handler) { handler_ = std::move(handler); }

  // Restores a minimised widget, raises and activates it; whether it is the
  // active window afterwards.
  bool BringToFront();

 private:
  void Receive(const WindowMessage& msg);

  WindowBus& bus_;
  QPointer<QWidget> widget_;
  WindowHandle handle_ = 0;
  std::function<void(const WindowMessage&)> handler_;
};

// ForceForeground for any window: one of ours is raised here, another
// program's window is asked to raise itself (then the result is false,
// as it is not ours to be active).
bool BringWindowToFront(WindowHandle window, WindowBus& bus = GetWindowBus());

}  // namespace korvalis
