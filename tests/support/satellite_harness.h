#pragma once
// End-to-end harness for the satellite: a program folder (= data folder) of
// its own with a copy of pendrel1, an own registry store and runtime folder,
// a stand-in for the master's main window on the window bus that records the
// status messages, and the analyser simulator on a pseudo-terminal.
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <mutex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/files.h"
#include "platform/window_bus.h"
#include "tests/support/test_support.h"

extern char** environ;

namespace korvalis::test {

class SatelliteHarness : public ::testing::Test {
 protected:
  SatelliteHarness()
      : registryEnv_("KORVALIS_REGISTRY", temp.Sub("registry").c_str()),
        runtimeEnv_("KORVALIS_RUNTIME", RuntimeDir(temp).c_str()),
        qpaEnv_("QT_QPA_PLATFORM", "offscreen"),
        bus(RuntimeDir(temp)) {
    programDir = temp.Sub("prog") + "/";
    dataDir = programDir;
    master = bus.RegisterWindow("TFKorvalisMain", "Korvalis", [this](const WindowMessage& m) {
      if (m.message == WM_SATELLITE_STATUS) {
        codes.push_back(static_cast<int>(m.lParam));
        numbers.push_back(static_cast<int>(m.wParam));
      }
    });
  }

  ~SatelliteHarness() override {
    for (pid_t pid : pids_) {
      if (::waitpid(pid, nullptr, WNOHANG) == 0) {
        ::kill(pid, SIGKILL);
        ::waitpid(pid, nullptr, 0);
      }
    }
  }

  static std::string RuntimeDir(const TempDir& t) {
    const std::string dir = t.path() + "/runtime";
    ::mkdir(dir.c_str(), 0700);
    return dir;
  }

  // A copy of pendrel1 under the given name in the program folder.
  std::string InstallSatellite(const std::string& name = "pendrel1") {
    const std::string target = programDir + name;
    std::error_code ec;
    std::filesystem::create_hard_link(TestBinDir() + "/pendrel1", target, ec);
    if (ec) std::filesystem::copy_file(TestBinDir() + "/pendrel1", target, ec);
    return target;
  }

  pid_t Spawn(const std::string& path, const std::vector<std::string>& args) {
    const pid_t pid = SpawnProcess(path, args);
    if (pid != 0) pids_.push_back(pid);
    return pid;
  }

  // Starts the simulator on COM<com> with the script; returns once its line is ready.
  pid_t StartSimulator(const std::string& script, int com = 1) {
    const std::string dir = temp.Sub("sim") + "/";
    WriteFile(dir + "script.txt", script);
    simLog = dir + "received.bin";
    simResult = dir + "result.txt";
    const std::string ptyFile = dir + "pty.txt";
    // A second simulator of the test: the first one's line must not pass for its own.
    DeleteFile(ptyFile);
    ::unlink(simResult.c_str());
    const pid_t pid = Spawn(TestBinDir() + "/analyser_sim", {"--com", std::to_string(com), "--pty-file", ptyFile,
                                                             "--log", simLog, "--result", simResult,
                                                             dir + "script.txt"});
    EXPECT_TRUE(PollUntil([&] { return FileExists(ptyFile); }, 10000)) << "simulator not ready";
    return pid;
  }

  // The simulator's verdict once it has ended: "ok" or "fail: ...".
  std::string SimulatorResult(int timeoutMs = 20000) {
    PollUntil([&] { return FileExists(simResult); }, timeoutMs);
    std::string r = ReadFile(simResult);
    while (!r.empty() && (r.back() == '\n' || r.back() == '\r')) r.pop_back();
    return r;
  }

  std::vector<std::string> Params(const std::string& protocolClass, const std::string& device = "nil-N",
                                  const std::string& timeout = "30000", const std::string& delay = "100") const {
    return {"9600,n,8,1,x", "10", protocolClass, timeout, "0", WindowHandleText(master), "1", device, delay};
  }

  pid_t StartSatellite(const std::vector<std::string>& params, const std::string& name = "pendrel1") {
    const std::string path = FileExists(programDir + name) ? programDir + name : InstallSatellite(name);
    return Spawn(path, params);
  }

  // Polls, delivering the status messages meanwhile.
  bool Await(const std::function<bool()>& pred, int timeoutMs = 20000) {
    return PollUntil(
        [&] {
          bus.Dispatch();
          return pred();
        },
        timeoutMs);
  }
  bool AwaitCode(int code, int timeoutMs = 20000) {
    return Await([&] { return std::find(codes.begin(), codes.end(), code) != codes.end(); }, timeoutMs);
  }
  // Whether the process has ended within the time; its exit status in *status.
  bool AwaitExit(pid_t pid, int timeoutMs = 20000, int* status = nullptr) {
    int st = 0;
    const bool ended = Await([&] { return ::waitpid(pid, &st, WNOHANG) == pid; }, timeoutMs);
    if (ended && status != nullptr) *status = st;
    return ended;
  }

  std::vector<std::string> Lines(const std::string& path) {
    std::vector<std::string> lines;
    LoadLines(path, lines);
    return lines;
  }

  // Only the given codes, in order (the receive codes 2 and 3 left out when asked).
  std::vector<int> CodesWithout(std::initializer_list<int> left) const {
    std::vector<int> out;
    for (int c : codes) {
      if (std::find(left.begin(), left.end(), c) == left.end()) out.push_back(c);
    }
    return out;
  }

  TempDir temp;

 private:
  ScopedEnv registryEnv_;
  ScopedEnv runtimeEnv_;
  ScopedEnv qpaEnv_;
  std::vector<pid_t> pids_;

 protected:
  WindowBus bus;
  WindowHandle master = 0;
  std::string programDir;
  std::string dataDir;
  std::string simLog;
  std::string simResult;
  std::vector<int> codes;
  std::vector<int> numbers;
};

}  // namespace korvalis::test
