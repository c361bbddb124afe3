// The simulator's byte notation, its command table and the commands every
// protocol class uses.
#include "platform/files.h"
#include <thread>
#include <chrono>
#include <cctype>
#include <cstdio>
#include <map>

#include "tools/analyser_sim/sim_commands.h"

namespace korvalis::sim {
namespace {

// Read in both directions: DecodeBytes looks up a byte by name, ShowBytes a name by byte. Names
// match only in upper case, and no value occurs twice, so the way back is unambiguous.
const std::map<std::string, unsigned char>& ControlNames() {
  static const std::map<std::string, unsigned char> names = {
      {"NUL", 0x00}, {"SOH", 0x01}, {"STX", 0x02}, {"ETX", 0x03}, {"EOT", 0x04}, {"ENQ", 0x05},
      {"ACK", 0x06}, {"LF", 0x0A},  {"CR", 0x0D},  {"DC1", 0x11}, {"DC3", 0x13}, {"NAK", 0x15},
      {"ETB", 0x17}, {"GS", 0x1D},  {"SP", 0x20}};
  return names;
}

// Built on first use, so a command registered during the start-up of any source file finds the
// table ready, whatever order the files' static objects are constructed in.
std::vector<SimCommandSpec>& Table() {
  static std::vector<SimCommandSpec> table;
  return table;
}

// Both cases are accepted, so 'b' and 'B' give 11. The -1 lets the caller tell a wrong character
// from the digit 0.
int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// "expect <bytes> [within <ms>]": the time limit is the last two words.
bool SplitWithin(const std::string& rest, std::string& text, int& ms, std::string& error) {
  text = rest;
  // The last " within " counts, so the word may also occur in the expected text: "a within b
  // within 200" gives the text "a within b" and 200 ms. Without it ms is not touched and the
  // caller's default holds. The 8 below is the length of " within ".
  const std::size_t at = rest.rfind(" within ");
  if (at != std::string::npos) {
    if (!ParseMs(rest.substr(at + 8), ms)) {
      error = "bad time after 'within'";
      return false;
    }
    text = rest.substr(0, at);
  }
  return true;
}

const SimCommandRegistrar kSend("send", "send <bytes>: sends the bytes (paced)",
                                [](Line& line, const std::string& rest, const std::vector<std::string>&,
                                   std::string& error) {
                                  std::string bytes;
                                  // Blanks are data here: "A B" sends three bytes. If decoding
                                  // fails, nothing is sent.
                                  return DecodeBytes(rest, bytes, error) && line.Send(bytes, error);
                                });

const SimCommandRegistrar kExpect("expect", "expect <bytes> [within <ms>]: the satellite's next bytes (default 5000 ms)",
                                  [](Line& line, const std::string& rest, const std::vector<std::string>&,
                                     std::string& error) {
                                    std::string text;
                                    int ms = 5000;
                                    std::string bytes;
                                    // The time limit has to be split off first, or its words would
                                    // be decoded as expected bytes. Each step runs only if the one
                                    // before it succeeded.
                                    return SplitWithin(rest, text, ms, error) && DecodeBytes(text, bytes, error) &&
                                           line.Expect(bytes, ms, error);
                                  });

const SimCommandRegistrar kNothing("expect-nothing", "expect-nothing <ms>: no byte comes meanwhile",
                                   [](Line& line, const std::string&, const std::vector<std::string>& words,
                                      std::string& error) {
                                     int ms = 0;
                                     if (words.size() != 1 || !ParseMs(words[0], ms)) {
                                       error = "usage: expect-nothing <ms>";
                                       return false;
                                     }
                                     return line.ExpectNothing(ms, error);
                                   });

const SimCommandRegistrar kPause("pause", "pause <ms>: waits",
                                 [](Line& line, const std::string&, const std::vector<std::string>& words,
                                    std::string& error) {
                                   int ms = 0;
                                   if (words.size() != 1 || !ParseMs(words[0], ms)) {
                                     error = "usage: pause <ms>";
                                     return false;
                                   }
                                   // Waiting through the line rather than by a plain sleep keeps
                                   // collecting what the satellite sends, so a later expect finds
                                   // it.
                                   line.Pause(ms);
                                   return true;
                                 });

const SimCommandRegistrar kPace("pace", "pace <baud>|off: sends byte by byte as fast as the baud rate allows (10 bits a byte)",
                                [](Line& line, const std::string&, const std::vector<std::string>& words,
                                   std::string& error) {
                                  int baud = 0;
                                  if (words.size() == 1 && words[0] == "off") {
                                    // 0 is the value Send takes as "no pacing". As a number in the
                                    // script it is refused below, so "off" is the one way to
                                    // switch pacing off.
                                    line.SetBaud(0);
                                    return true;
                                  }
                                  if (words.size() != 1 || !ParseMs(words[0], baud) || baud <= 0) {
                                    error = "usage: pace <baud>|off";
                                    return false;
                                  }
                                  // The rate stays in force for all later sends, those of "frame"
                                  // and "message" included, until the next pace command.
                                  line.SetBaud(baud);
                                  return true;
                                });

const SimCommandRegistrar kHangup("hangup", "hangup: closes the analyser's end of the line",
                                  [](Line& line, const std::string&, const std::vector<std::string>&, std::string&) {
                                    line.Hangup();
                                    return true;
                                  });

const SimCommandRegistrar kWaitOpen("wait-open", "wait-open [ms]: waits until the satellite has opened the port (default 30000)",
                                    [](Line& line, const std::string&, const std::vector<std::string>& words,
                                       std::string& error) {
                                      int ms = 30000;
                                      // ParseMs writes ms only on success, so the default stands
                                      // when no word is given.
                                      if (words.size() > 1 || (words.size() == 1 && !ParseMs(words[0], ms))) {
                                        error = "usage: wait-open [ms]";
                                        return false;
                                      }
                                      return line.WaitOpen(ms, error);
                                    });

// Lets a test hold the analyser back until the satellite is ready, without
// guessing a time.
const SimCommandRegistrar kWaitFile("wait-file", "wait-file <path> [ms]: waits until the file exists (default 30000)",
                                    [](Line&, const std::string&, const std::vector<std::string>& words,
                                       std::string& error) {
                                      int ms = 30000;
                                      if (words.empty() || words.size() > 2 ||
                                          (words.size() == 2 && !ParseMs(words[1], ms))) {
                                        error = "usage: wait-file <path> [ms]";
                                        return false;
                                      }
                                      const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
                                      // The file is looked for before the clock is checked, so one
                                      // that already exists passes even with 0 ms. The line is not
                                      // read meanwhile; what arrives is collected by the next
                                      // command that drains it.
                                      while (!FileExists(words[0])) {
                                        if (std::chrono::steady_clock::now() >= end) {
                                          error = "no file " + words[0];
                                          return false;
                                        }
                                        std::this_thread::sleep_for(std::chrono::milliseconds(5));
                                      }
                                      return true;
                                    });

const SimCommandRegistrar kEcho("echo", "echo <text>: prints the text",
                                [](Line&, const std::string& rest, const std::vector<std::string>&, std::string&) {
                                  // Prints rest, not the words, so the spacing is kept. The text
                                  // is passed as an argument because a percent sign in it would
                                  // otherwise be read as a format.
                                  std::printf("%s\n", rest.c_str());
                                  // Without the flush, output going to a pipe or file would appear
                                  // only later, out of step with the script.
                                  std::fflush(stdout);
                                  return true;
                                });

}  // namespace

void RegisterSimCommand(const std::string& name, const std::string& usage, SimCommand run) {
  // Appended without a check for an equal name. The order of the table is the order of
  // registration, which is also the order of the usage text.
  Table().push_back(SimCommandSpec{name, usage, std::move(run)});
}

const std::vector<SimCommandSpec>& SimCommands() { return Table(); }

bool ParseMs(const std::string& text, int& ms) {
  // Nine digits at most, so the largest value, 999999999, fits a 32-bit int and the loop needs no
  // overflow check. Signs, blanks and an empty text are refused.
  if (text.empty() || text.size() > 9) return false;
  int v = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
    v = v * 10 + (c - '0');
  }
  // Assigned only once the whole text has proved valid; callers rely on their preset value
  // surviving a failure.
  ms = v;
  return true;
}

bool DecodeBytes(const std::string& text, std::string& bytes, std::string& error) {
  // Emptied first, so earlier content never mixes in. After a failure it holds the bytes decoded
  // up to the bad one. "<STX>A<x0D>" gives the bytes 02 41 0D.
  bytes.clear();
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '<') {
      // A '<' without a closing '>' is no notation and is taken as an ordinary character.
      const std::size_t close = text.find('>', i + 1);
      if (close != std::string::npos) {
        const std::string name = text.substr(i + 1, close - i - 1);
        const auto it = ControlNames().find(name);
        if (it != ControlNames().end()) {
          bytes += static_cast<char>(it->second);
          // Set to the '>' itself; the loop's own increment then moves on to the character behind
          // it.
          i = close;
          continue;
        }
        // Only a three-character name starting with x is read as a hexadecimal byte, and wrong
        // digits there are an error. Any other unknown name is kept literally: "<foo>" yields its
        // five characters.
        if (name.size() == 3 && (name[0] == 'x' || name[0] == 'X')) {
          const int hi = HexValue(name[1]);
          const int lo = HexValue(name[2]);
          if (hi < 0 || lo < 0) {
            error = "bad byte <" + name + ">";
            return false;
          }
          // For "<x41>" this is 4 * 16 + 1 = 65, the letter A.
          bytes += static_cast<char>(hi * 16 + lo);
          i = close;
          continue;
        }
      }
    }
    bytes += text[i];
  }
  return true;
}

std::string ShowBytes(const std::string& bytes) {
  std::string out;
  for (char c : bytes) {
    // Needed where char is signed: a byte such as 0xE4 would be negative, pass the test for
    // control characters below and print with extra leading digits.
    const auto b = static_cast<unsigned char>(c);
    bool named = false;
    for (const auto& [name, value] : ControlNames()) {
      // The blank has a name for writing scripts but is shown as itself, which keeps ordinary text
      // readable.
      if (value == b && b != 0x20) {
        out += "<" + name + ">";
        named = true;
        break;
      }
    }
    if (named) continue;
    // '<' is written as <x3C> so that it cannot be mistaken for the start of a name. The result
    // can thus be pasted into a script, and DecodeBytes gives the same bytes back.
    if (b < 0x20 || b >= 0x7F || b == '<') {
      char buf[8];
      std::snprintf(buf, sizeof buf, "<x%02X>", b);
      out += buf;
    } else {
      out += c;
    }
  }
  return out;
}

}  // namespace korvalis::sim
