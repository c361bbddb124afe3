#pragma once
// What core code may ask of the user: the choice dialog, standard message
// boxes and a beep. The programs install the Qt side; tests a scripted one.
#include <deque>
#include <string>
#include <vector>

namespace korvalis {

enum class MessageKind { Information, Warning, Error, Question };
enum class MessageButtons { Ok, OkCancel, YesNo, YesNoCancel, Abort, OkNo };
enum class MessageResult { Ok, Cancel, Yes, No, Abort };

class Ui {
 public:
  virtual ~Ui() = default;
  // 0 left, 1 right, 255 Esc. An empty left caption gives a one-button notice.
  virtual int ShowChoiceDialog(const std::string& text, const std::string& leftCaption,
                               const std::string& rightCaption, int preselected, int centerX,
                               int centerY) = 0;
  virtual MessageResult ShowMessage(MessageKind kind, const std::string& title, const std::string& text,
                                    MessageButtons buttons = MessageButtons::Ok) = 0;
  virtual void Beep() = 0;
};

// Without a display and without a test: notices go to stderr, choices take the
// preselected answer.
class HeadlessUi : public Ui {
 public:
  int ShowChoiceDialog(const std::string& text, const std::string& leftCaption, const std::string& rightCaption,
                       int preselected, int centerX, int centerY) override;
  MessageResult ShowMessage(MessageKind kind, const std::string& title, const std::string& text,
                            MessageButtons buttons) override;
  void Beep() override {}
};

// Records every call; answers from the queues, else the preselected choice or
// the first button.
class ScriptedUi : public Ui {
 public:
  struct Shown {
    enum class What { Choice, Message, Beep } what = What::Choice;
    std::string text;
    std::string left;   // choice: left caption; message: title
    std::string right;  // choice: right caption
    int preselected = 0;
    MessageKind kind = MessageKind::Information;
    MessageButtons buttons = MessageButtons::Ok;
  };

  int ShowChoiceDialog(const std::string& text, const std::string& leftCaption, const std::string& rightCaption,
                       int preselected, int centerX, int centerY) override;
  MessageResult ShowMessage(MessageKind kind, const std::string& title, const std::string& text,
                            MessageButtons buttons) override;
  void Beep() override;

  // Texts of every choice dialog and message box shown, in order.
  std::vector<std::string> Texts() const;
  bool WasShown(const std::string& text) const;

  std::vector<Shown> shown;
  std::deque<int> choiceAnswers;
  std::deque<MessageResult> messageAnswers;
  int beeps = 0;
};

}  // namespace korvalis
