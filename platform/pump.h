#pragma once
// "Handle pending window messages once": the only way either program waits.
#include <functional>

namespace korvalis {

class TestClock;

class MessagePump {
 public:
  virtual ~MessagePump() = default;
  virtual void ProcessMessages() = 0;
  // Called by waits between two rounds when time is left; may block briefly.
  virtual void Idle() {}
  // Called by a wait with `ms` left: sleeps at most that long, handling what
  // arrives meanwhile. The default gives the processor back once (Idle).
  virtual void IdleFor(int ms) {
    (void)ms;
    Idle();
  }
};

class NullPump : public MessagePump {
 public:
  void ProcessMessages() override {}
};

// For tests: counts the calls, runs a callback (a timer handler, say) and can
// move a test clock on by a fixed step per call so waits end without sleeping.
class ScriptedPump : public MessagePump {
 public:
  void ProcessMessages() override;

  int calls = 0;
  std::function<void(int call)> onPump;
  TestClock* clock = nullptr;
  unsigned advanceMs = 0;
};

}  // namespace korvalis
