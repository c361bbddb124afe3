// analyser_sim: plays an analyser on the other end of a pseudo-terminal, so
// the satellite can be tried and tested without a device. It makes the
// pseudo-terminal, maps a COM port number to it in the registry store (or
// just names the device), and runs a script of sends, expected replies and
// pauses. Exit status 0 when every expectation held, 1 when one failed, 2 on
// a usage or set-up error.
#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/files.h"
#include "platform/registry_store.h"
#include "platform/serial_port.h"
#include "tools/analyser_sim/sim_commands.h"

namespace korvalis::sim {
namespace {

using Clock = std::chrono::steady_clock;

// Never negative, because poll takes a negative timeout as "wait for ever". Fractions are cut off,
// so less than one millisecond left already counts as 0.
int MsLeft(Clock::time_point end) {
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now()).count();
  return left < 0 ? 0 : static_cast<int>(left);
}

// The analyser's side of the line, on the master end of the pseudo-terminal. Everything that
// arrives passes through Drain into received_, and Receive takes it from the front, so bytes no
// command has asked for yet wait for a later one. Create must succeed before the line is used.
class PtyLine : public Line {
 public:
  ~PtyLine() override {
    if (master_ >= 0) ::close(master_);
  }

  bool Create(std::string& error) {
    // O_NOCTTY keeps the terminal from becoming this process's controlling terminal. The slave end
    // can be opened only after grantpt and unlockpt, hence the chain of conditions.
    master_ = ::posix_openpt(O_RDWR | O_NOCTTY);
    if (master_ < 0 || ::grantpt(master_) != 0 || ::unlockpt(master_) != 0) {
      error = std::string("cannot make a pseudo-terminal: ") + std::strerror(errno);
      return false;
    }
    const char* name = ::ptsname(master_);
    if (name == nullptr) {
      error = "no name for the pseudo-terminal";
      return false;
    }
    // Copied at once, since ptsname returns a buffer that a later call may overwrite.
    slave_ = name;
    // Raw before the satellite opens it, so nothing sent early is echoed or translated.
    const int fd = ::open(slave_.c_str(), O_RDWR | O_NOCTTY);
    if (fd < 0) {
      error = "cannot open " + slave_;
      return false;
    }
    termios tio{};
    ::tcgetattr(fd, &tio);
    ::cfmakeraw(&tio);
    ::tcsetattr(fd, TCSANOW, &tio);
    ::close(fd);
    ::fcntl(master_, F_SETFL, ::fcntl(master_, F_GETFL) | O_NONBLOCK);
    return true;
  }

  const std::string& SlavePath() const { return slave_; }
  void SetLog(const std::string& path) { logPath_ = path; }

  bool Send(const std::string& bytes, std::string& error) override {
    if (master_ < 0) {
      error = "the line is hung up";
      return false;
    }
    // Ten bits a byte, in microseconds: at 9600 baud 10000000 / 9600 gives 1041. A baud of 0 means
    // no pacing and also avoids the division.
    const auto byteTime = std::chrono::microseconds(baud_ > 0 ? 10000000LL / baud_ : 0);
    auto next = Clock::now();
    for (std::size_t i = 0; i < bytes.size();) {
      // Paced sending writes one byte a round so that each gets its own time slot; otherwise all
      // that is left is offered in one write.
      const std::size_t chunk = baud_ > 0 ? 1 : bytes.size() - i;
      const ssize_t n = ::write(master_, bytes.data() + i, chunk);
      if (n < 0) {
        // Create made the master non-blocking, so a full buffer shows up as EAGAIN. Position i
        // stays put and the same bytes are offered again after up to 5 ms spent taking in what the
        // other side sends.
        if (errno == EAGAIN || errno == EINTR) {
          Drain(5);
          continue;
        }
        error = std::string("write failed: ") + std::strerror(errno);
        return false;
      }
      // write may accept fewer bytes than offered, so i advances by what was really taken.
      i += static_cast<std::size_t>(n);
      if (baud_ > 0) {
        // The schedule advances from the previous due time, not from the present moment. A late
        // wake-up is thus made up by the following bytes instead of slowing the whole transfer.
        next += byteTime;
        std::this_thread::sleep_until(next);
      }
      // Collecting without waiting keeps the satellite's output from piling up in the terminal
      // during a long send.
      Drain(0);
    }
    return true;
  }

  bool Expect(const std::string& bytes, int ms, std::string& error) override {
    // The bytes are used up even when they differ from those expected. After a timeout the text is
    // shorter, so the comparison fails and the message shows what did come; an empty expectation
    // holds at once.
    const std::string got = Receive(bytes.size(), ms);
    if (got == bytes) return true;
    error = "expected " + ShowBytes(bytes) + ", got " + (got.empty() ? std::string("nothing") : ShowBytes(got));
    return false;
  }

  bool ExpectNothing(int ms, std::string& error) override {
    // The full time is waited even if a byte comes early. Bytes left over from before this call
    // count too, because received_ is not emptied first.
    Pause(ms);
    if (received_.empty()) return true;
    error = "expected nothing, got " + ShowBytes(received_);
    received_.clear();
    return false;
  }

  std::string Receive(std::size_t count, int ms) override {
    const auto end = Clock::now() + std::chrono::milliseconds(ms);
    while (received_.size() < count) {
      const int left = MsLeft(end);
      // When the time is up, one last look without waiting picks up bytes that have already
      // arrived; with 0 ms this is the only look.
      if (left == 0) {
        Drain(0);
        break;
      }
      Drain(left);
    }
    const std::string got = received_.substr(0, count);
    // Surplus bytes stay for the next call: if ACK and STX have arrived and one byte is wanted,
    // ACK is returned and STX remains.
    received_.erase(0, got.size());
    return got;
  }

  void Pause(int ms) override {
    const auto end = Clock::now() + std::chrono::milliseconds(ms);
    while (MsLeft(end) > 0) Drain(MsLeft(end));
  }

  void SetBaud(int baud) override { baud_ = baud; }

  void Hangup() override {
    if (master_ >= 0) ::close(master_);
    // Marks the line as gone: Send then reports an error, Drain returns at once and the destructor
    // does not close the descriptor twice. Bytes in received_ can still be claimed.
    master_ = -1;
  }

  bool WaitOpen(int ms, std::string& error) override {
    // While nobody holds the other end, the master side reports a hang-up.
    const auto end = Clock::now() + std::chrono::milliseconds(ms);
    for (;;) {
      pollfd p{master_, POLLIN, 0};
      const int r = ::poll(&p, 1, 0);
      // The timeout of 0 makes poll a mere query. No events at all also counts as open, since only
      // the hang-up flag matters. This test precedes the one for the time, so even 0 ms gives one
      // look.
      if (r >= 0 && (p.revents & POLLHUP) == 0) return true;
      if (MsLeft(end) == 0) {
        error = "the satellite did not open " + slave_;
        return false;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
  }

 private:
  // Takes what has arrived, waiting at most ms for the first byte; whether any came.
  bool Drain(int ms) {
    if (master_ < 0) return false;
    pollfd p{master_, POLLIN, 0};
    if (::poll(&p, 1, ms) <= 0 || (p.revents & POLLIN) == 0) {
      // With the other end closed, poll returns immediately instead of waiting ms. The short sleep
      // keeps callers that loop until a deadline from using up the processor.
      if (p.revents & POLLHUP) std::this_thread::sleep_for(std::chrono::milliseconds(ms > 5 ? 5 : ms));
      return false;
    }
    char buf[4096];
    const ssize_t n = ::read(master_, buf, sizeof buf);
    if (n <= 0) return false;
    const std::string bytes(buf, static_cast<std::size_t>(n));
    received_ += bytes;
    // The log is written as bytes are drained, so it also holds bytes that no script command ever
    // asks for.
    if (!logPath_.empty()) AppendFileBytes(logPath_, bytes);
    return true;
  }

  int master_ = -1;
  std::string slave_;
  std::string received_;
  std::string logPath_;
  int baud_ = 0;
};

// Maps COMn to the pseudo-terminal in the registry store for the run, putting
// aside any other device mapped to COMn, and puts everything back afterwards.
class ComMapping {
 public:
  bool Map(int number, const std::string& device, std::string& error) {
    number_ = number;
    const std::string data = "COM" + std::to_string(number);
    EnsureSerialCommKey(store_);
    for (const std::string& name : store_.ValueNames(kSerialCommKey)) {
      const auto value = store_.ReadString(kSerialCommKey, name);
      if (value && *value == data) {
        // The name is noted before its value is deleted, so the destructor can write it back.
        aside_.push_back(name);
        store_.DeleteValue(kSerialCommKey, name);
      }
    }
    // Set before the write is tried: a non-empty valueName_ tells the destructor to clean up, so
    // the names put aside are restored even when the write fails.
    valueName_ = ValueNameForDevicePath(device);
    if (!store_.WriteString(kSerialCommKey, valueName_, data)) {
      error = "cannot write the registry store at " + store_.Root().string();
      return false;
    }
    return true;
  }
  ~ComMapping() {
    if (valueName_.empty()) return;
    // Our own value goes first. If the same name is also among those put aside, the loop then
    // writes it back; in the other order it would be lost.
    store_.DeleteValue(kSerialCommKey, valueName_);
    for (const std::string& name : aside_) store_.WriteString(kSerialCommKey, name, "COM" + std::to_string(number_));
  }

 private:
  RegistryStore store_;
  int number_ = 0;
  std::string valueName_;
  std::vector<std::string> aside_;
};

// Splits at any white space, and runs of it count as one gap. Commands for which the exact spacing
// matters use the rest of the line instead.
std::vector<std::string> Words(const std::string& text) {
  std::vector<std::string> words;
  std::istringstream in(text);
  for (std::string w; in >> w;) words.push_back(w);
  return words;
}

void Usage() {
  std::fprintf(stderr,
               "usage: analyser_sim [--com N] [--link PATH] [--pty-file PATH] [--log PATH] [--result PATH] SCRIPT\n"
               "  --com N        map COMN to the pseudo-terminal in the registry store for the run\n"
               "  --link PATH    make PATH a symbolic link to the pseudo-terminal\n"
               "  --pty-file P   write the pseudo-terminal's path into P once it is ready\n"
               "  --log PATH     append every byte the satellite sends to PATH\n"
               "  --result PATH  write \"ok\" or \"fail: <reason>\" into PATH at the end\n"
               "script commands (one a line, # starts a comment):\n");
  // Taken from the command table, so a newly registered command appears here without a change to
  // this function.
  for (const SimCommandSpec& c : SimCommands()) std::fprintf(stderr, "  %s\n", c.usage.c_str());
}

int Run(int argc, char** argv) {
  int com = 0;
  std::string link, ptyFile, logPath, resultPath, scriptPath;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    // Takes the following argument and moves i past it. With none left it returns false, the
    // option matches no branch, and the final else prints the usage. That is why several branches
    // below have empty bodies.
    auto value = [&](std::string& out) {
      if (i + 1 >= argc) return false;
      out = argv[++i];
      return true;
    };
    std::string v;
    if (a == "--com" && value(v)) {
      com = ParseComPortName("COM" + v);
      if (com == 0) {
        std::fprintf(stderr, "analyser_sim: --com takes 1 to 9\n");
        return 2;
      }
    } else if (a == "--link" && value(link)) {
    } else if (a == "--pty-file" && value(ptyFile)) {
    } else if (a == "--log" && value(logPath)) {
    } else if (a == "--result" && value(resultPath)) {
    } else if (a == "--help" || a == "-h") {
      Usage();
      return 0;
    } else if (!a.empty() && a[0] != '-' && scriptPath.empty()) {
      scriptPath = a;
    } else {
      Usage();
      return 2;
    }
  }
  if (scriptPath.empty()) {
    Usage();
    return 2;
  }
  std::vector<std::string> script;
  // Read before the terminal, the mapping and the link are made, so an unreadable script changes
  // nothing on the system.
  if (!LoadLines(scriptPath, script)) {
    std::fprintf(stderr, "analyser_sim: cannot read %s\n", scriptPath.c_str());
    return 2;
  }
  // Exits from here on go through this function so that the result file is written for failures as
  // well. The earlier usage errors return directly and leave no result file.
  auto finish = [&](int status, const std::string& reason) {
    if (!resultPath.empty()) WriteFileAtomic(resultPath, status == 0 ? "ok\n" : "fail: " + reason + "\n");
    if (status != 0) std::fprintf(stderr, "analyser_sim: %s\n", reason.c_str());
    return status;
  };

  PtyLine line;
  std::string error;
  if (!line.Create(error)) return finish(2, error);
  line.SetLog(logPath);
  // Declared after line and therefore destroyed before it: the registry store is put back while
  // the pseudo-terminal still exists, on every return path.
  ComMapping mapping;
  if (com != 0 && !mapping.Map(com, line.SlavePath(), error)) return finish(2, error);
  if (!link.empty()) {
    ::unlink(link.c_str());
    if (::symlink(line.SlavePath().c_str(), link.c_str()) != 0) return finish(2, "cannot make the link " + link);
  }
  // Written after the mapping and the link, so whoever waits for this file finds both already in
  // place.
  if (!ptyFile.empty() && !WriteFileAtomic(ptyFile, line.SlavePath() + "\n")) {
    return finish(2, "cannot write " + ptyFile);
  }
  std::printf("analyser_sim: line %s%s\n", line.SlavePath().c_str(),
              com != 0 ? (" as COM" + std::to_string(com)).c_str() : "");
  std::fflush(stdout);

  int lineNo = 0;
  for (const std::string& raw : script) {
    // Blank lines and comments count too, so the number in a message matches the line in the
    // script file.
    ++lineNo;
    std::size_t b = raw.find_first_not_of(" \t");
    if (b == std::string::npos || raw[b] == '#') continue;
    const std::size_t e = raw.find_first_of(" \t", b);
    const std::string name = raw.substr(b, e == std::string::npos ? std::string::npos : e - b);
    // Only one separator is cut off; further blanks reach the command as data. A '#' counts as a
    // comment only at the start of a line, so it may appear within a command's text.
    const std::string rest = e == std::string::npos ? std::string() : raw.substr(e + 1);
    const SimCommandSpec* spec = nullptr;
    // The search does not stop at the first match, so of two commands with the same name the one
    // registered last is run.
    for (const SimCommandSpec& c : SimCommands()) {
      if (c.name == name) spec = &c;
    }
    const std::string where = scriptPath + ":" + std::to_string(lineNo) + ": ";
    // Names are looked up only when their line is reached, so the commands before an unknown one
    // have already run. This ends with status 2, a command that fails with 1.
    if (spec == nullptr) return finish(2, where + "unknown command '" + name + "'");
    if (!spec->run(line, rest, Words(rest), error)) return finish(1, where + error);
  }
  if (!link.empty()) ::unlink(link.c_str());
  return finish(0, "");
}

}  // namespace
}  // namespace korvalis::sim

int main(int argc, char** argv) { return korvalis::sim::Run(argc, argv); }
