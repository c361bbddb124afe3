#pragma once
// The satellite harness with what the protocol-class runs add: a script that
// notes when it is through, the packet pair left behind, and a satellite
// whose files may grow only to a limit (a packet file that cannot be written).
#include <signal.h>
#include <sys/resource.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "evaluation/evaluation_tick.h"
#include "evaluation/master_state.h"
#include "model/monthly_log.h"
#include "platform/clock.h"
#include "platform/files.h"
#include "platform/pump.h"
#include "platform/services.h"
#include "platform/ui.h"
#include "tests/support/satellite_harness.h"
#include "toolkit/ini.h"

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

  // The master's side of the road: one evaluation tick in the data folder the
  // satellite wrote to, for the device class and port line; `prepare` may
  // adjust the settings first. The LDT files written, each as its lines.
  std::vector<std::vector<std::string>> EvaluateToLdt(const std::string& deviceClass, const std::string& portLine,
                                                      const DateTime& now,
                                                      const std::function<void(MasterState&)>& prepare = {},
                                                      bool* askedTheUser = nullptr) {
    TestClock clock;
    clock.Set(now);
    ScriptedPump pump;
    ScriptedUi ui;
    InstallClock(&clock);
    InstallPump(&pump);
    InstallUi(&ui);
    IniFileName = dataDir + "korvalis.ini";
    WriteFile(IniFileName,
              "[8220]\r\n9212=LDT1001.01\r\n0201=1234567\r\n0203=Dr. M\xFCller\r\n0205=Hauptstr. 1\r\n"
              "0215=12345\r\n0216=Berlin\r\n8300=Praxislabor\r\n9106=2\r\n8312=\r\n");
    for (const char* sub : {"data", "ablage", "error", "notest", "export"})
      std::filesystem::create_directories(dataDir + sub);
    MasterState state;
    SetDataFolders(state, dataDir);
    state.LdtExportDir = dataDir + "export/";
    GetMonthlyLog().SetLogFileName(dataDir + "korvalis.log");
    state.settings.LDT1 = true;
    state.settings.beides = true;
    state.settings.mode_com1 = portLine;
    state.settings.geraet_com1 = deviceClass;
    state.machweiter = true;
    if (prepare) prepare(state);
    TimerAuswertungTimer(state);
    if (askedTheUser) *askedTheUser = !ui.Texts().empty();
    GetMonthlyLog().SetLogFileName("");
    InstallClock(nullptr);
    InstallPump(nullptr);
    InstallUi(nullptr);

    EXPECT_TRUE(ListFiles(dataDir, "*.tx1").empty());
    EXPECT_TRUE(ListFiles(dataDir + "error", "*").empty());
    std::vector<std::vector<std::string>> files;
    for (const std::string& name : ListFiles(dataDir + "export", "*.LDT")) {
      test::ExpectKbvRules(dataDir + "export/" + name);
      files.push_back(SplitLines(ReadFile(dataDir + "export/" + name)));
    }
    return files;
  }

  // Contents of the lines of one field id in an LDT file's lines.
  static std::vector<std::string> LdtFields(const std::vector<std::string>& ldt, const std::string& id) {
    std::vector<std::string> out;
    for (const std::string& line : ldt)
      if (line.size() >= 7 && line.substr(3, 4) == id) out.push_back(line.substr(7));
    return out;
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
