#pragma once
// The Qt side of the platform services: processEvents as the message pump,
// Qt dialogs and message boxes as the UI.
#include "platform/services.h"

namespace korvalis {

class QtMessagePump : public MessagePump {
 public:
  void ProcessMessages() override;
  // Sleeps in the event loop until an event or a precise timer wakes it.
  void WaitMessages(std::chrono::microseconds most) override;
};

class QtUi : public Ui {
 public:
  int ShowChoiceDialog(const std::string& text, const std::string& leftCaption, const std::string& rightCaption,
                       int preselected, int centerX, int centerY) override;
  MessageResult ShowMessage(MessageKind kind, const std::string& title, const std::string& text,
                            MessageButtons buttons) override;
  void Beep() override;
};

// Installs the system clock, QtMessagePump and QtUi for the whole process.
// Call after the QApplication exists.
void InstallQtServices();

}  // namespace korvalis
