/*
 * Connects the platform services to Qt. InstallQtServices registers one pump and one UI object,
 * and callers reach the code here through those interfaces. The pump runs Qt's event loop in short
 * turns, while the UI calls open modal dialogs that run a loop of their own until they are
 * answered.
 */
#include "platform/qt/qt_services.h"

#include <QApplication>
#include <QAbstractButton>
#include <QMessageBox>
#include <QTimer>

#include <algorithm>

#include "platform/qt/choice_dialog.h"
#include "platform/qt/qt_text.h"

namespace korvalis {

void QtMessagePump::ProcessMessages() { QCoreApplication::processEvents(QEventLoop::AllEvents); }

void QtMessagePump::WaitMessages(std::chrono::microseconds most) {
  // The cast cuts off: 3900 microseconds become 3 ms, so the timer never asks for more than the
  // wait. 2999 give 2 and take the short path.
  const auto wholeMs = std::chrono::duration_cast<std::chrono::milliseconds>(most).count();
  if (wholeMs < 3) {
    // Qt's timers count whole milliseconds and would wake early, leaving the
    // rest to another sleep: a wait this short is slept outright, one
    // wake-up, and a message waits no longer than the wait.
    MessagePump::WaitMessages(most);
    return;
  }
  // Woken at most a millisecond early; the caller waits the rest.
  QTimer wake;
  // The timer needs no slot: its event alone makes processEvents return. It is a local object, so
  // it is gone when some other event ends the wait first.
  wake.setSingleShot(true);
  wake.setTimerType(Qt::PreciseTimer);
  // QTimer takes an int, so longer waits are capped at about 24 days; the caller waits again for
  // the rest.
  wake.start(static_cast<int>(std::min<long long>(wholeMs, 0x7FFFFFFF)));
  QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
}

int QtUi::ShowChoiceDialog(const std::string& text, const std::string& leftCaption, const std::string& rightCaption,
                           int preselected, int centerX, int centerY) {
  return RunChoiceDialog(text, leftCaption, rightCaption, preselected, centerX, centerY);
}

MessageResult QtUi::ShowMessage(MessageKind kind, const std::string& title, const std::string& text,
                                MessageButtons buttons) {
  QMessageBox::StandardButtons qtButtons = QMessageBox::Ok;
  switch (buttons) {
    case MessageButtons::Ok: qtButtons = QMessageBox::Ok; break;
    case MessageButtons::OkCancel: qtButtons = QMessageBox::Ok | QMessageBox::Cancel; break;
    case MessageButtons::YesNo: qtButtons = QMessageBox::Yes | QMessageBox::No; break;
    case MessageButtons::YesNoCancel: qtButtons = QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel; break;
    case MessageButtons::Abort: qtButtons = QMessageBox::Abort; break;
    case MessageButtons::OkNo: qtButtons = QMessageBox::Ok | QMessageBox::No; break;
  }
  QMessageBox::Icon icon = QMessageBox::Information;
  switch (kind) {
    case MessageKind::Information: icon = QMessageBox::Information; break;
    case MessageKind::Warning: icon = QMessageBox::Warning; break;
    case MessageKind::Error: icon = QMessageBox::Critical; break;
    case MessageKind::Question: icon = QMessageBox::Question; break;
  }
  QMessageBox box(icon, ToQString(title), ToQString(text), qtButtons);
  // The buttons speak German as the rest of the program does.
  const std::pair<QMessageBox::StandardButton, const char*> captions[] = {
      {QMessageBox::Yes, "Ja"}, {QMessageBox::No, "Nein"}, {QMessageBox::Cancel, "Abbrechen"},
      {QMessageBox::Abort, "Abbruch"}};
  // button() gives null for a button this box does not have, so one table serves all combinations.
  // Ok is not in it and keeps Qt's caption.
  for (const auto& [button, caption] : captions)
    if (QAbstractButton* b = box.button(button)) b->setText(QString::fromLatin1(caption));
  switch (box.exec()) {
    case QMessageBox::Cancel: return MessageResult::Cancel;
    case QMessageBox::Yes: return MessageResult::Yes;
    case QMessageBox::No: return MessageResult::No;
    case QMessageBox::Abort: return MessageResult::Abort;
    default: return MessageResult::Ok;
  }
}

void QtUi::Beep() { QApplication::beep(); }

// Only the addresses are handed over, so both objects are static and live until the program ends.
// Calling it again installs the same two objects.
void InstallQtServices() {
  static QtMessagePump pump;
  static QtUi ui;
  InstallClock(nullptr);
  InstallPump(&pump);
  InstallUi(&ui);
}

}  // namespace korvalis
