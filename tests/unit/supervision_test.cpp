/*
 * Drives the supervision of the receiving program tick by tick, with a fake platform in place of
 * windows and processes and a clock that the tests move by hand. A tick looks for the satellite's
 * window and then starts the program, asks a running one to end, or halts with a notice when no
 * sign of life came within the wait time. Status messages from the satellite count as such signs
 * and set the lamp, the counters and the memo. Settings, supervision state and platform are shared
 * between the tests and the object under test, so a test changes them directly and reads the
 * outcome there.
 */
#include <gtest/gtest.h>

#include "master/supervision.h"
#include "platform/files.h"
#include "tests/support/test_support.h"
#include "toolkit/latin1.h"

namespace korvalis {
namespace {

// Answers from fields that a test may change at any moment and records what was asked of it.
// satellite 0 means that no window is found. The two fixed window numbers differ so that a swap in
// the program arguments shows up.
class FakePlatform : public SupervisionPlatform {
 public:
  std::uint32_t FindSatelliteWindow() override { return satellite; }
  std::uint32_t ForegroundWindow() override { return 77; }
  std::uint32_t MainWindow() override { return 42; }
  std::string ProgramFolder() override { return folder; }
  bool StartProgram(const std::string& path, const std::vector<std::string>& a) override {
    ++starts;
    program = path;
    args = a;
    return startSucceeds;
  }
  void CloseWindow(std::uint32_t window) override { closed.push_back(window); }

  std::uint32_t satellite = 0;
  std::string folder;
  bool startSucceeds = true;
  int starts = 0;
  std::string program;
  std::vector<std::string> args;
  std::vector<std::uint32_t> closed;
};

class SupervisionTest : public test::PlatformFixture {
 protected:
  SupervisionTest() : sup(master, state, platform) {
    platform.folder = temp.Sub("bin") + "/";
    // An empty file is enough: the supervision checks that the program exists before it asks the
    // platform to start it.
    test::WriteFile(platform.folder + "pendrel1", "");
    master.DataDir = temp.Sub("data") + "/";
    master.settings.port1 = 3;
    master.settings.geraet_com1 = "COBAS";
    master.settings.mode_com1 = "9600,n,8,1,x 10 ASTM 30000 100";
    master.settings.wait = 30000;
    // From here the wait time runs: a test that moves the clock by 30001 ms before its first tick
    // already gets the halt.
    sup.TimerSwitchedOn();
    sup.iscom1Click(true, true);
  }

  void Tick() { sup.TimerControlSatellitTimer(); }

  MasterState master;
  SupervisionState state;
  FakePlatform platform;
  // Members are initialised in the order of declaration, so sup must stay behind the three objects
  // its constructor is given.
  Supervision sup;
};

// Commas and blanks both separate, which gives nine words: baud rate, parity, data bits, stop
// bits, handshake, read time-out, class, total time-out and delay. Each refused line differs from
// a good one in one place, except the empty one. Parity may be written in either case, handshake
// and class may not.
TEST(ValidatePortLine, AcceptsOnlyLinesTheSatelliteCanUse) {
  struct Case {
    const char* line;
    bool ok;
  } cases[] = {
      {"4800,n,8,1,x 10 STXETX 30000 100", true},
      {"4800,N,8,1,x 10 STXETX 30000 100", true},
      {"115200,e,7,2,x 1 ASTM2 10000 0", true},
      {"4800,n,8,1,x 10 STXETX 9000 100", false},    // total time-out below 10000
      {"4800,N,8,1,X 10 STXETX 30000 100", false},   // handshake must be lower-case x
      {"4800,n,8,1,x 10 stxetx 30000 100", false},   // the satellite compares the class exactly
      {"4800,n,8,1,x 10 STXETX 30000", false},       // eight words
      {"4800,n,8,1,x 10 STXETX 30000 100 7", false}, // ten words
      {"4711,n,8,1,x 10 STXETX 30000 100", false},   // no such baud rate
      {"4800,m,8,1,x 10 STXETX 30000 100", false},
      {"4800,n,6,1,x 10 STXETX 30000 100", false},
      {"4800,n,8,3,x 10 STXETX 30000 100", false},
      {"4800,n,8,1,x 0 STXETX 30000 100", false},    // read time-out must be above 0
      {"4800,n,8,1,x 1a STXETX 30000 100", false},
      {"4800,n,8,1,x 10 KERMIT 30000 100", false},
      {"4800,n,8,1,x 10 STXETX 30000 1x0", false},   // the delay must be a whole number
      {"", false},
  };
  for (const Case& c : cases) EXPECT_EQ(ValidatePortLine(c.line), c.ok) << c.line;
}

TEST_F(SupervisionTest, StartsAtTheFirstTickThenEveryThirdWithTheNineParameters) {
  std::vector<int> startedAt;
  // No window ever appears here, so every third tick tries again: 1, 4 and 7. The two ticks
  // between give a started program time to show its window.
  for (int tick = 1; tick <= 8; ++tick) {
    const int before = platform.starts;
    Tick();
    if (platform.starts > before) startedAt.push_back(tick);
  }
  EXPECT_EQ(startedAt, (std::vector<int>{1, 4, 7}));
  EXPECT_EQ(platform.program, platform.folder + "pendrel1");
  // The words of the port line are spread out: handshake part, read time-out, class and total
  // time-out come first, the delay last. Between them stand the foreground window 77, the main
  // window 42, the port 3 and the device with a suffix, -N or, in registry-free mode, -R.
  EXPECT_EQ(platform.args,
            (std::vector<std::string>{"9600,n,8,1,x", "10", "ASTM", "30000", "77", "42", "3", "COBAS-N", "100"}));
  EXPECT_EQ(state.LabelMode, "online: 9600,n,8,1,x");
  EXPECT_TRUE(state.TimerControlSatellitOn);
  EXPECT_FALSE(state.SupervisionBusy);

  master.settings.RegistryFreeMode = true;
  EXPECT_EQ(SatelliteArguments(master.settings, 1, 2)[7], "COBAS-R");
}

TEST_F(SupervisionTest, HaltsWithoutANewStartWhenNoSignOfLifeForLongerThanWait) {
  // One millisecond more than the 30000 of the wait setting. The check comes before the start, so
  // not even the first tick starts the program.
  clock.Advance(30001);
  Tick();
  EXPECT_EQ(platform.starts, 0);
  EXPECT_TRUE(state.SupervisionHalted);
  ASSERT_EQ(ui.shown.size(), 2u);  // beep, notice
  EXPECT_EQ(ui.shown[1].text,
            "Achtung !!!\r\nFehler in Port-Initialisierung:\r\ncom3 nicht aktivierbar innerhalb Soll-Zeit !\r\n\r\n"
            "Benutzereingriff erforderlich !");
  EXPECT_EQ(ui.shown[1].right, "ok");
  EXPECT_EQ(ui.beeps, 1);
  // Halted: later ticks neither start nor stop anything until the setup is saved.
  Tick();
  EXPECT_EQ(platform.starts, 0);
  // Saving the setup lifts the halt and begins a new wait time. Without the latter the next tick
  // would halt again, as the clock still stands 30001 ms after the fixture's start.
  sup.SetupSaved();
  Tick();
  EXPECT_EQ(platform.starts, 1);
}

TEST_F(SupervisionTest, ASatelliteThatStaysAfterItsPacketIsReportedAsStillActive) {
  // The elapsed time is the same as in the test above; the window that is still there selects the
  // other text.
  platform.satellite = 9;
  clock.Advance(30001);
  Tick();
  EXPECT_TRUE(state.SupervisionHalted);
  EXPECT_TRUE(ui.WasShown("Achtung !!!\r\nFehler in Port-Initialisierung:\r\ncom3 nach Empfang noch aktiv !\r\n\r\n"
                          "Benutzereingriff erforderlich !"));
}

TEST_F(SupervisionTest, RefusedPortLineHaltsWithItsText) {
  // A total time-out of 9000 is below the lower limit of 10000. The port line is checked before
  // each start, and the notice quotes it in full so that the user sees which entry to correct.
  master.settings.mode_com1 = "4800,n,8,1,x 10 STXETX 9000 100";
  Tick();
  EXPECT_EQ(platform.starts, 0);
  EXPECT_TRUE(state.SupervisionHalted);
  EXPECT_TRUE(ui.WasShown("Achtung !!!\r\nFehler in Port-Steuerung:\r\n[4800,n,8,1,x 10 STXETX 9000 100]\r\n\r\n"
                          "Benutzereingriff erforderlich !"));
}

TEST_F(SupervisionTest, AFailedStartUnticksPortButTheStoredWishStays) {
  platform.startSucceeds = false;
  Tick();
  // Two values are kept apart: iscom1 is what runs now and iscom1Wanted what the user chose. A
  // failed start must not overwrite the second.
  EXPECT_FALSE(state.iscom1);
  EXPECT_TRUE(state.iscom1Wanted);
  EXPECT_TRUE(ui.WasShown(Latin1("Kann Empfänger nicht aktivieren !\r\nPrüfen Sie die Funktion von COM3 !")));

  // With the file gone the check for it fails first, so the user reads that the program is missing
  // and not that the port does not work.
  DeleteFile(platform.folder + "pendrel1");
  sup.iscom1Click(true, true);
  for (int i = 0; i < 3; ++i) Tick();  // the next attempt comes at the third tick
  EXPECT_FALSE(state.iscom1);
  EXPECT_TRUE(ui.WasShown(platform.folder + "pendrel1 fehlt !\r\n" + Latin1("Prüfen Sie die Installation !")));
}

TEST_F(SupervisionTest, UntickedPortWritesTheKillJobAtEveryTickWhileTheSatelliteRuns) {
  platform.satellite = 9;
  sup.iscom1Click(false, true);
  Tick();
  EXPECT_EQ(test::ReadFile(master.DataDir + "kill1.job"), "12.03.2024 10:31:05\r\n");
  // The file is removed by hand, as if it had been consumed, to see that the next tick writes it
  // again. The 1 in its name is not the port number, which is 3 here.
  DeleteFile(master.DataDir + "kill1.job");
  Tick();
  EXPECT_TRUE(FileExists(master.DataDir + "kill1.job"));
  DeleteFile(master.DataDir + "kill1.job");
  // Once the window is gone no further job may be written, or it would be lying there for the next
  // program started.
  platform.satellite = 0;
  Tick();
  EXPECT_FALSE(FileExists(master.DataDir + "kill1.job"));
  EXPECT_EQ(state.Shape1, UiColor::ButtonFace);
  EXPECT_EQ(platform.starts, 0);
}

TEST_F(SupervisionTest, TickCounterWrapDoesNotRaiseAFalseError) {
  // 0xFFFFFF00 plus 0x200 wraps to 0x100. Subtracted as unsigned 32-bit numbers the two still give
  // 512 ms, far below the wait of 30000; comparing them directly would look like an enormous gap.
  clock.SetTick(0xFFFFFF00u);
  sup.SatelliteStatusMessage(1, 5);
  clock.Advance(0x200);  // wraps
  platform.satellite = 9;
  state.Shape1 = UiColor::ButtonFace;
  Tick();
  EXPECT_FALSE(state.SupervisionHalted);
}

TEST_F(SupervisionTest, StatusMessagesPaintTheLampCountAndReport) {
  struct Case {
    int code;
    UiColor lamp;
  } cases[] = {{1, UiColor::Yellow}, {2, UiColor::Green}, {3, UiColor::Lime},    {4, UiColor::Red},
               {5, UiColor::Maroon}, {6, UiColor::ButtonFace}, {9, UiColor::Fuchsia}, {12, UiColor::Blue}};
  for (const Case& c : cases) {
    sup.SatelliteStatusMessage(1, c.code);
    EXPECT_EQ(state.Shape1, c.lamp) << c.code;
    // The counters are indexed by the message code itself, and each code is sent once in this
    // loop.
    EXPECT_EQ(state.PortStatusCounters[c.code], 1) << c.code;
  }
  state.Shape1 = UiColor::Lime;
  // Lime stands for a state in which the program must not be closed, so MayClose depends on the
  // lamp colour and not on a flag of its own.
  EXPECT_FALSE(sup.MayClose());
  sup.SatelliteStatusMessage(1, 7);  // rstd leaves the lamp
  EXPECT_EQ(state.Shape1, UiColor::Lime);
  sup.SatelliteStatusMessage(1, 8);
  // Code 8 copies the class word out of the port line, here ASTM from the fixture's setting.
  EXPECT_EQ(master.PortProtocolClass, "ASTM");
  sup.SatelliteStatusMessage(1, 0);
  sup.SatelliteStatusMessage(1, 13);
  sup.SatelliteStatusMessage(2, 5);  // not our satellite
  // The counter still has the 1 from the loop, so a message from satellite 2 is dropped before it
  // is counted.
  EXPECT_EQ(state.PortStatusCounters[5], 1);
  // Thirteen messages have been sent by now and three lines result: most codes change lamp or
  // counter without a text for the user.
  EXPECT_EQ(master.Memo1,
            (std::vector<std::string>{"Init-Fehler bei Port1", "Wiederholung in ca. 2 sec ...", "TimeOut von Port1"}));

  master.settings.mode_com1 = "4800,n,8,1,x 10 SPEZIAL 30000 100";
  sup.SatelliteStatusMessage(1, 8);
  // The message is counted as before, but with the class SPEZIAL it adds no line to the memo.
  EXPECT_EQ(state.PortStatusCounters[8], 2);
  EXPECT_EQ(master.Memo1.size(), 3u);

  // Code 10 unticks the port itself, besides reporting, so no new start is tried.
  sup.SatelliteStatusMessage(1, 10);
  EXPECT_FALSE(state.iscom1);
  EXPECT_EQ(master.Memo1.back(), "fatal: Port1 kann nicht senden !(?)");

  platform.satellite = 9;
  sup.SatelliteStatusMessage(1, 11);
  // Code 11 closes the window that the platform finds at that moment, which is why satellite is
  // set just before.
  EXPECT_EQ(platform.closed, std::vector<std::uint32_t>{9});
}

}  // namespace
}  // namespace korvalis
