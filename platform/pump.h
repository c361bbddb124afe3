#pragma once
// "Handle pending window messages once": the only way either program waits.
#include <chrono>
#include <functional>

namespace korvalis {

class TestClock;

class MessagePump {
 public:
  virtual ~MessagePump() = default;
  virtual void ProcessMessages() = 0;
  // Handles the pending messages; when there are none, sleeps until one
  // arrives or `most` has passed and handles what came. Waits call it between
  // their rounds, so they sleep instead of spinning. This default handles the
  // messages and then sleeps `most`: a pump that no message can wake.
  virtual void WaitMessages(std::chrono::microseconds most);
};

// No messages at all: a wait is a sleep.
class NullPump : public MessagePump {
 public:
  void ProcessMessages() override {}
};

// For tests: counts the calls, runs a callback (a timer handler, say) and can
// move a test clock on by a fixed step per call so waits end without sleeping.
class ScriptedPump : public MessagePump {
 public:
  void ProcessMessages() override;
  // Counted in waits and, as a round of messages, in calls. Without sleeps as
  // ProcessMessages; with sleeps it first moves the clock on by the whole
  // time asked for (in milliseconds, rounded up), or by messageAfterMs when a
  // message arrives before that.
  void WaitMessages(std::chrono::microseconds most) override;

  int calls = 0;
  int waits = 0;
  std::function<void(int call)> onPump;
  TestClock* clock = nullptr;
  unsigned advanceMs = 0;
  bool sleeps = false;
  unsigned messageAfterMs = 0;  // 0: no message wakes a wait early
};

}  // namespace korvalis
