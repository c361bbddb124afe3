#pragma once
// The analyser simulator's script commands. A script is one command per
// line; each command acts on the analyser's end of the line. Further
// commands (frames of a protocol class, say) are added from a file of their
// own in this folder with a static SimCommandRegistrar.
#include <functional>
#include <string>
#include <vector>

namespace korvalis::sim {

// The analyser's end of the serial line.
class Line {
 public:
  virtual ~Line() = default;
  // Sends the bytes, one at a time at the pacing set (none: all at once).
  virtual bool Send(const std::string& bytes, std::string& error) = 0;
  // The next bytes from the satellite must be exactly these, within ms.
  virtual bool Expect(const std::string& bytes, int ms, std::string& error) = 0;
  // No byte may arrive for ms.
  virtual bool ExpectNothing(int ms, std::string& error) = 0;
  // Reads up to `count` bytes within ms (fewer on time-out).
  virtual std::string Receive(std::size_t count, int ms) = 0;
  // Waits, taking what arrives meanwhile into the received bytes.
  virtual void Pause(int ms) = 0;
  // Bytes per second for the pacing of Send; 0 sends at once.
  virtual void SetBaud(int baud) = 0;
  // Closes the analyser's end: the satellite sees its port fail.
  virtual void Hangup() = 0;
  // Waits until the satellite has opened the port.
  virtual bool WaitOpen(int ms, std::string& error) = 0;
};

// One command: `rest` is the line after the command word (not trimmed
// inside), `words` its blank-separated words. false with `error` set stops
// the script.
using SimCommand =
    std::function<bool(Line& line, const std::string& rest, const std::vector<std::string>& words, std::string& error)>;

struct SimCommandSpec {
  std::string name;
  std::string usage;
  SimCommand run;
};

void RegisterSimCommand(const std::string& name, const std::string& usage, SimCommand run);
const std::vector<SimCommandSpec>& SimCommands();

struct SimCommandRegistrar {
  SimCommandRegistrar(const std::string& name, const std::string& usage, SimCommand run) {
    RegisterSimCommand(name, usage, std::move(run));
  }
};

// Script text to bytes: control characters by name in angle brackets
// (<STX> <ETX> <EOT> <ENQ> <ACK> <NAK> <ETB> <SOH> <CR> <LF> <GS> <DC1> <DC3>
// <NUL> <SP>), any byte as <xHH>; everything else stands for itself. A "<"
// that starts none of these is itself. false with error on a bad <x..>.
bool DecodeBytes(const std::string& text, std::string& bytes, std::string& error);
// Bytes back to the same notation, for messages.
std::string ShowBytes(const std::string& bytes);

// Whole milliseconds, or false.
bool ParseMs(const std::string& text, int& ms);

}  // namespace korvalis::sim
