/*
 * Answers dialogs without a display: one implementation prints to stderr and returns a default,
 * the other logs each call in shown and takes its answer from a queue. Choices and messages have
 * separate queues, so answers must be queued in call order within each kind. With its queue empty,
 * the scripted one gives the same defaults as the other.
 */
#include "platform/ui.h"

#include <algorithm>
#include <cstdio>

namespace korvalis {
namespace {

// OkCancel and OkNo take the default branch and give Ok.
MessageResult DefaultResult(MessageButtons buttons) {
  switch (buttons) {
    case MessageButtons::YesNo:
    case MessageButtons::YesNoCancel: return MessageResult::Yes;
    case MessageButtons::Abort: return MessageResult::Abort;
    default: return MessageResult::Ok;
  }
}

}  // namespace

int HeadlessUi::ShowChoiceDialog(const std::string& text, const std::string& leftCaption,
                                 const std::string& rightCaption, int preselected, int, int) {
  std::fprintf(stderr, "[%s | %s] %s\n", leftCaption.c_str(), rightCaption.c_str(), text.c_str());
  // An empty left caption leaves only the right button, so even a preselected 0 yields 1.
  return leftCaption.empty() ? 1 : preselected;
}

MessageResult HeadlessUi::ShowMessage(MessageKind, const std::string& title, const std::string& text,
                                      MessageButtons buttons) {
  std::fprintf(stderr, "%s: %s\n", title.c_str(), text.c_str());
  return DefaultResult(buttons);
}

int ScriptedUi::ShowChoiceDialog(const std::string& text, const std::string& leftCaption,
                                 const std::string& rightCaption, int preselected, int, int) {
  Shown s;
  s.what = Shown::What::Choice;
  s.text = text;
  s.left = leftCaption;
  s.right = rightCaption;
  s.preselected = preselected;
  shown.push_back(s);
  // A queued answer goes out unchecked, even 0 for a one-button notice.
  if (!choiceAnswers.empty()) {
    const int answer = choiceAnswers.front();
    choiceAnswers.pop_front();
    return answer;
  }
  return leftCaption.empty() ? 1 : preselected;
}

MessageResult ScriptedUi::ShowMessage(MessageKind kind, const std::string& title, const std::string& text,
                                      MessageButtons buttons) {
  Shown s;
  s.what = Shown::What::Message;
  s.text = text;
  s.left = title;
  s.kind = kind;
  s.buttons = buttons;
  shown.push_back(s);
  if (!messageAnswers.empty()) {
    const MessageResult answer = messageAnswers.front();
    messageAnswers.pop_front();
    return answer;
  }
  return DefaultResult(buttons);
}

void ScriptedUi::Beep() {
  ++beeps;
  Shown s;
  s.what = Shown::What::Beep;
  shown.push_back(s);
}

std::vector<std::string> ScriptedUi::Texts() const {
  std::vector<std::string> out;
  // Beeps have no text and would add empty strings.
  for (const Shown& s : shown)
    if (s.what != Shown::What::Beep) out.push_back(s.text);
  return out;
}

// Matches whole texts only, not parts, titles or captions.
bool ScriptedUi::WasShown(const std::string& text) const {
  return std::any_of(shown.begin(), shown.end(), [&](const Shown& s) { return s.text == text; });
}

}  // namespace korvalis
