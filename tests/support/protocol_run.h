#pragma once
// The satellite harness with what the protocol-class runs add: a script that
// notes when it is through, the packet pair left behind, and a satellite
// whose files may grow only to a limit (a packet file that cannot be written).
#include <signal.h>
#include <sys/resource.h>

#include <string>
#include <vector>

#include "platform/files.h"
#include "tests/support/satellite_harness.h"

namespace korvalis::test {

class ProtocolRunHarness : public SatelliteHarness {
 protected:
  std::string NotePath(const std::string& name) const { return temp.path() + "/note-" + name; }

  // The simulator plays `body` once the satellite has opened the port, then
  // notes that it is through and holds the line.
  pid_t StartScript(const std::string& body) {
    return StartSimulator("wait-open\npause 300\n" + body + "\nnote " + NotePath("done") + " done\npause 120000\n");
  }
  // "done" once the script is through; the simulator's failure otherwise.
  std::string ScriptOutcome(int ms = 20000) {
    Await([&] { return FileExists(NotePath("done")) || FileExists(simResult); }, ms);
    if (FileExists(NotePath("done"))) return "done";
    std::string r = ReadFile(simResult);
    while (!r.empty() && (r.back() == '\n' || r.back() == '\r')) r.pop_back();
    return r.empty() ? "no outcome" : r;
  }

  bool AwaitPackets(std::size_t n, int ms = 20000) {
    return Await([&] { return ListFiles(dataDir, "*.tx1").size() >= n; }, ms);
  }
  // The lines of the only packet file after its date line.
  std::vector<std::string> OnlyPacketBody() {
    const auto tx = ListFiles(dataDir, "*.tx1");
    EXPECT_EQ(tx.size(), 1u);
    if (tx.size() != 1) return {};
    auto lines = Lines(dataDir + tx[0].substr(0, tx[0].size() - 4) + ".rd1");
    if (!lines.empty()) lines.erase(lines.begin());
    return lines;
  }
  std::string OnlyReferenceBytes() {
    const auto tx = ListFiles(dataDir, "*.tx1");
    return tx.size() == 1 ? ReadFile(dataDir + tx[0]) : "";
  }
  // Every byte the satellite has sent so far.
  std::string Replies() { return ReadFile(simLog); }

  void Stop(pid_t pid) {
    WriteFile(dataDir + "kill1.job", "wm_quit\r\n");
    ASSERT_TRUE(AwaitExit(pid));
    EXPECT_EQ(codes.back(), 6);
  }

  // Starts the satellite with every file it writes limited to `bytes`: its
  // small files still work, a packet file does not.
  pid_t StartWithFileSizeLimit(const std::vector<std::string>& params, rlim_t bytes) {
    InstallSatellite();
    struct sigaction ignore {};
    struct sigaction before {};
    ignore.sa_handler = SIG_IGN;
    ::sigaction(SIGXFSZ, &ignore, &before);
    rlimit old{};
    ::getrlimit(RLIMIT_FSIZE, &old);
    rlimit limited = old;
    limited.rlim_cur = bytes;
    ::setrlimit(RLIMIT_FSIZE, &limited);
    const pid_t pid = StartSatellite(params);
    ::setrlimit(RLIMIT_FSIZE, &old);
    ::sigaction(SIGXFSZ, &before, nullptr);
    return pid;
  }
};

}  // namespace korvalis::test
