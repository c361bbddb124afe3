// The supervision with real processes on the window bus: a stand-in
// satellite that does what its script says, and the real pendrel1 on the
// analyser simulator's pseudo-terminal.
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "master/supervision.h"
#include "platform/files.h"
#include "platform/window_bus.h"
#include "tests/support/test_support.h"
#include "toolkit/text.h"

// Drives a Supervision object tick by tick in the test process while the satellite it starts is a
// real process. Status messages travel from the satellite over the window bus to the main window
// registered by the fixture, whose callback hands them to the supervision, and the tests read the
// outcome from the shared state. Messages arrive only when the bus is dispatched, so waiting goes
// through Await. Processes run in real time, but the supervision's time limit is tested by
// advancing the test clock.
extern char** environ;

namespace korvalis::test {
namespace {

// Points the supervision at the temporary program folder and counts the starts. The count rises
// before the base class is called, so it covers attempts, including one that fails.
class FolderPlatform : public BusSupervisionPlatform {
 public:
  FolderPlatform(WindowHandle main, std::string folder) : BusSupervisionPlatform(main), folder_(std::move(folder)) {}
  std::string ProgramFolder() override { return folder_; }
  bool StartProgram(const std::string& path, const std::vector<std::string>& args) override {
    ++starts;
    return BusSupervisionPlatform::StartProgram(path, args);
  }
  int starts = 0;

 private:
  std::string folder_;
};

class SupervisionRun : public PlatformFixture {
 protected:
  // The order matters: the platform needs the handle of the main window, and the supervision needs
  // the platform. The window's callback uses the supervision pointer, which is still empty at
  // registration; this works because the callback has nothing to deliver until the bus is
  // dispatched later.
  SupervisionRun() {
    prog = temp.Sub("prog") + "/";
    SetDataFolders(master, prog);
    master.settings.mode_com1 = "9600,n,8,1,x 10 ASTM 30000 100";
    master.settings.geraet_com1 = "COBAS";
    master.settings.port1 = 1;
    master.settings.wait = 30000;
    mainWindow = GetWindowBus().RegisterWindow("TFKorvalisMain", "Korvalis", [this](const WindowMessage& m) {
      if (m.message == WM_SATELLITE_STATUS) supervision->SatelliteStatusMessage(m.wParam, m.lParam);
    });
    platform = std::make_unique<FolderPlatform>(mainWindow, prog);
    supervision = std::make_unique<Supervision>(master, state, *platform);
    supervision->TimerSwitchedOn();
    supervision->iscom1Click(true, true);
    // The supervision's own message pumping delivers the status messages too.
    pump.onPump = [](int) { GetWindowBus().Dispatch(); };
  }

  ~SupervisionRun() override {
    // Cleared first, so that no later pumping can dispatch a status message to a supervision that
    // is being destroyed.
    pump.onPump = nullptr;
    std::vector<pid_t> pids = spawned_;
    for (const WindowInfo& w : GetWindowBus().EnumWindows())
      if (w.className == "TApplication") pids.push_back(w.pid);
    for (const std::string& line : Lines(prog + "fake_starts.txt")) pids.push_back(std::stoi(GetWord(line, 1)));
    for (pid_t pid : pids)
      if (pid > 0 && pid != ::getpid()) ::kill(pid, SIGKILL);
    for (pid_t pid : spawned_) ::waitpid(pid, nullptr, 0);
  }

  void Install(const std::string& program) {
    std::filesystem::copy_file(TestBinDir() + "/" + program, prog + "pendrel1");
  }
  void Script(int start, const std::string& text) {
    WriteFile(prog + "fake_script" + std::to_string(start) + ".txt", text);
  }

  // One tick; true when it started the satellite.
  bool Tick() {
    // The tick itself reports nothing, so a start is recognised by the platform's counter having
    // risen.
    const int before = platform->starts;
    supervision->TimerControlSatellitTimer();
    return platform->starts > before;
  }
  // Starts recorded by the stand-in (the real pendrel1 records none).
  std::size_t Starts() { return Lines(prog + "fake_starts.txt").size(); }
  std::size_t Ends() { return Lines(prog + "fake_ends.txt").size(); }
  WindowHandle Satellite() { return GetWindowBus().FindWindow("TApplication", "pendrel1"); }

  bool Await(const std::function<bool()>& pred, int timeoutMs = 20000) {
    return PollUntil(
        [&] {
          // Dispatched before each look at the condition; without it the status messages would
          // stay queued and the state would never change.
          GetWindowBus().Dispatch();
          return pred();
        },
        timeoutMs);
  }

  std::vector<std::string> Lines(const std::string& path) {
    std::vector<std::string> lines;
    LoadLines(path, lines);
    return lines;
  }

  pid_t Spawn(const std::string& path, const std::vector<std::string>& args) {
    const pid_t pid = SpawnProcess(path, args);
    if (pid != 0) spawned_.push_back(pid);
    return pid;
  }

  std::string prog;
  MasterState master;
  SupervisionState state;
  WindowHandle mainWindow = 0;
  std::unique_ptr<FolderPlatform> platform;
  // Declared after the objects it is built from, so it is destroyed before them.
  std::unique_ptr<Supervision> supervision;

 private:
  std::vector<pid_t> spawned_;
};


using SupervisionWithStandIn = SupervisionRun;
using SupervisionWithPendrel1 = SupervisionRun;

TEST_F(SupervisionWithStandIn, StartsItWithTheNineParametersAndStopsItWithTheKillJob) {
  Install("fake_satellite");
  Script(1, "post 1\nwait-kill\n");
  EXPECT_TRUE(Tick());
  ASSERT_TRUE(Await([&] { return Satellite() != 0 && state.Shape1 == UiColor::Yellow; }));
  const auto starts = Lines(prog + "fake_starts.txt");
  ASSERT_EQ(starts.size(), 1u);
  // Without the pid, nine words remain. The first four come from mode_com1 and its last word, 100,
  // closes the line; between them stand 0, the main window's handle, the port number 1 and the
  // device name with -N added.
  EXPECT_EQ(starts[0].substr(starts[0].find(' ') + 1),
            "9600,n,8,1,x 10 ASTM 30000 0 " + WindowHandleText(mainWindow) + " 1 COBAS-N 100");
  EXPECT_EQ(state.LabelMode, "online: 9600,n,8,1,x");

  EXPECT_FALSE(Tick());
  EXPECT_EQ(state.LabelAction, " aktiviert ");
  EXPECT_EQ(state.PortStatusCounters[1], 1);
  EXPECT_EQ(state.gitterRow1[0], "1");

  supervision->iscom1Click(false, true);
  EXPECT_TRUE(state.LabelMode.empty());
  // Switching off only changes the state; it takes this tick to tell the satellite to stop, and it
  // must not count as a start.
  EXPECT_FALSE(Tick());
  ASSERT_TRUE(Await([&] { return Satellite() == 0 && Ends() == 1; }));
  EXPECT_EQ(state.PortStatusCounters[6], 1);
  EXPECT_EQ(state.Shape1, UiColor::ButtonFace);
  EXPECT_FALSE(Tick());
  EXPECT_EQ(state.LabelAction, " passiv ");
  EXPECT_FALSE(FileExists(prog + "kill1.job"));
  EXPECT_EQ(platform->starts, 1);
}

TEST_F(SupervisionWithStandIn, RestartsASatelliteThatEndedAndClosesItAfterCodeEleven) {
  Install("fake_satellite");
  Script(1, "post 1\npost 3\npost 5\nexit\n");  // ends after its packet, as NYCOCARD does
  Script(2, "post 1\npost 11\nstay\n");
  EXPECT_TRUE(Tick());
  // Three separate facts: the process has recorded its end, its window is gone, and the message
  // with code 5 has been dispatched.
  ASSERT_TRUE(Await([&] { return Ends() == 1 && Satellite() == 0 && state.PortStatusCounters[5] == 1; }));
  EXPECT_EQ(state.Shape1, UiColor::Maroon);
  std::vector<int> startedAt{1};
  for (int tick = 2; tick <= 4; ++tick)
    if (Tick()) startedAt.push_back(tick);
  // Ticks 2 and 3 find no satellite and still do not start one; the restart comes with the fourth.
  EXPECT_EQ(startedAt, (std::vector<int>{1, 4}));
  // Code 11: nothing to write, the master closes the satellite.
  ASSERT_TRUE(Await([&] { return Ends() == 2; }));
  EXPECT_EQ(state.PortStatusCounters[11], 1);
  ASSERT_TRUE(Await([&] { return Satellite() == 0; }));
  EXPECT_FALSE(state.SupervisionHalted);
}

TEST_F(SupervisionWithStandIn, HaltsWhenTheSatelliteShowsNoSignOfLifeWithinWait) {
  Install("fake_satellite");
  Script(1, "exit\n");
  EXPECT_TRUE(Tick());
  ASSERT_TRUE(Await([&] { return Ends() == 1 && Satellite() == 0; }));
  EXPECT_FALSE(Tick());
  EXPECT_FALSE(Tick());
  // One millisecond more than the 30000 set as wait in the constructor.
  clock.Advance(30001);
  EXPECT_FALSE(Tick());  // the fourth tick would start it again
  EXPECT_TRUE(state.SupervisionHalted);
  EXPECT_TRUE(ui.WasShown("Achtung !!!\r\nFehler in Port-Initialisierung:\r\ncom1 nicht aktivierbar innerhalb "
                          "Soll-Zeit !\r\n\r\nBenutzereingriff erforderlich !"));
  // A restart takes three ticks, from 1 to 4, so four quiet ones show that the halt lasts.
  for (int i = 0; i < 4; ++i) EXPECT_FALSE(Tick());
  EXPECT_EQ(platform->starts, 1);
}

TEST_F(SupervisionWithPendrel1, RestartsTheRealSatelliteAfterANycocardPacketAndStopsIt) {
  Install("pendrel1");
  master.settings.mode_com1 = "9600,n,8,1,x 10 NYCOCARD 30000 100";
  master.settings.geraet_com1 = "NYCOCARD";
  const std::string sim = temp.Sub("sim") + "/";
  WriteFile(sim + "script.txt", "wait-open\npause 300\npace 9600\nsend CRP<CR><LF>=12 mg/l<CR><LF>\npause 60000\n");
  ASSERT_NE(Spawn(TestBinDir() + "/analyser_sim", {"--com", "1", "--pty-file", sim + "pty.txt", "--result",
                                                    sim + "result.txt", sim + "script.txt"}),
            0);
  ASSERT_TRUE(PollUntil([&] { return FileExists(sim + "pty.txt"); }));

  EXPECT_TRUE(Tick());
  ASSERT_TRUE(Await([&] { return state.PortStatusCounters[5] == 1; }));
  ASSERT_TRUE(Await([&] { return Satellite() == 0; }));  // NYCOCARD ends after every packet
  // No evaluation runs in this test, so the stored pair stays in the folder and can be counted.
  EXPECT_EQ(ListFiles(prog, "*.tx1").size(), 1u);
  EXPECT_EQ(ListFiles(prog, "*.rd1").size(), 1u);
  std::vector<int> startedAt{1};
  for (int tick = 2; tick <= 4; ++tick)
    if (Tick()) startedAt.push_back(tick);
  EXPECT_EQ(startedAt, (std::vector<int>{1, 4}));
  // Code 1 has now come twice, once from each start.
  ASSERT_TRUE(Await([&] { return Satellite() != 0 && state.PortStatusCounters[1] == 2; }));
  EXPECT_EQ(state.Shape1, UiColor::Yellow);

  supervision->iscom1Click(false, true);
  Tick();
  ASSERT_TRUE(Await([&] { return Satellite() == 0; }));
  // The window may vanish before the last status message has been dispatched, so the counter gets
  // a wait of its own.
  ASSERT_TRUE(Await([&] { return state.PortStatusCounters[6] >= 1; }, 5000));
  EXPECT_FALSE(FileExists(prog + "kill1.job"));
  EXPECT_FALSE(state.SupervisionHalted);
}

}  // namespace
}  // namespace korvalis::test
