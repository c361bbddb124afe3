// Real pendrel1 processes on pseudo-terminals driven by the analyser
// simulator, in data folders of their own.
#include <algorithm>
#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "platform/files.h"
#include "platform/registry_store.h"
#include "platform/serial_port.h"
#include "tests/support/satellite_harness.h"

namespace korvalis::test {
namespace {

using ::testing::ElementsAre;

using SatelliteStartTest = SatelliteHarness;
using SatelliteReceiveTest = SatelliteHarness;

// A start without parameters fails before the first status code, so codes stays empty and the
// one-line .err file in ablage is the only trace.
TEST_F(SatelliteStartTest, WithoutParametersItEndsAfterTwoSecondsLeavingItsErrFile) {
  const pid_t pid = StartSatellite({});
  ASSERT_TRUE(AwaitExit(pid, 15000));
  const auto err = ListFiles(dataDir + "ablage", "*.err");
  ASSERT_EQ(err.size(), 1u);
  EXPECT_EQ(Lines(dataDir + "ablage/" + err[0]).size(), 1u);
  EXPECT_TRUE(codes.empty());
}

TEST_F(SatelliteStartTest, AParameterSixThatIsNoWindowEndsItSilently) {
  auto params = Params("SPEZIAL");
  // The index counts from zero, so params[5] is the sixth parameter. Here it holds a number that
  // belongs to no window, and the satellite must end with neither a code nor an .err file, unlike
  // the start without parameters.
  params[5] = "987654";
  const pid_t pid = StartSatellite(params);
  ASSERT_TRUE(AwaitExit(pid, 15000));
  EXPECT_TRUE(codes.empty());
  EXPECT_TRUE(ListFiles(dataDir + "ablage", "*.err").empty());
}

TEST_F(SatelliteStartTest, APortThatCannotBeOpenedPostsCodeNine) {
  RegistryStore store;
  // Maps COM5 to a path that does not exist. The "5" put into params[6] below picks this entry, so
  // the open fails whatever ports the machine has.
  ASSERT_TRUE(store.WriteString(kSerialCommKey, "/nonexistent/korvalis-tty", "COM5"));
  auto params = Params("SPEZIAL");
  params[6] = "5";
  const pid_t pid = StartSatellite(params);
  ASSERT_TRUE(AwaitExit(pid, 15000));
  // The condition is never true, so this is a plain wait of 200 ms. It lets a late second code
  // arrive, which the exact match on 9 would then catch.
  Await([] { return false; }, 200);
  EXPECT_THAT(codes, ElementsAre(9));
}

TEST_F(SatelliteStartTest, ACopyNamedWithTwoWorksAsSatelliteTwo) {
  StartSimulator("wait-open\npause 200\nsend U1,<CR>\npause 60000\n");
  // The program name alone makes this satellite number two: the parameters carry no number, yet
  // the window title, the .tx2 and .rd2 endings, kill2.job and the number sent with the codes all
  // follow it.
  const pid_t pid = StartSatellite(Params("SPEZIAL", "UReader-N"), "pendrel2");
  ASSERT_TRUE(Await([&] { return bus.FindWindow("TApplication", "pendrel2") != 0; }));
  EXPECT_EQ(bus.GetWindowText(bus.FindWindow("TApplication", "pendrel2")), "PendREL2");
  ASSERT_TRUE(Await([&] { return !ListFiles(dataDir, "*.tx2").empty(); }));
  EXPECT_EQ(ListFiles(dataDir, "*.rd2").size(), 1u);
  WriteFile(dataDir + "kill2.job", "wm_quit\r\n");
  ASSERT_TRUE(AwaitExit(pid));
  EXPECT_FALSE(FileExists(dataDir + "kill2.job"));
  EXPECT_EQ(codes.back(), 6);
  EXPECT_THAT(numbers, ::testing::Each(2));
}

TEST_F(SatelliteStartTest, AKillJobPresentAtStartIsDeletedAndTheSatelliteRuns) {
  StartSimulator("wait-open\npause 60000\n");
  WriteFile(dataDir + "kill1.job", "01.01.2024 10:00:00\r\n");
  const pid_t pid = StartSatellite(Params("SPEZIAL"));
  // Code 1 is awaited before looking for the file, so the test also fixes the order: the old job
  // is gone by the time the satellite reports ready.
  ASSERT_TRUE(AwaitCode(1));
  EXPECT_FALSE(FileExists(dataDir + "kill1.job"));
  Await([] { return false; }, 300);
  // With WNOHANG, waitpid returns 0 while the child still runs; the pid would mean that it had
  // ended and has now been reaped.
  EXPECT_EQ(::waitpid(pid, nullptr, WNOHANG), 0) << "the satellite ended";
  WriteFile(dataDir + "kill1.job", "wm_quit\r\n");
  ASSERT_TRUE(AwaitExit(pid));
  EXPECT_THAT(codes, ElementsAre(1, 6));
}

TEST_F(SatelliteStartTest, Cd3200RecordGoesToACellDyn3200Only) {
  // The file stays in place for both halves: the first device must leave it untouched, the second
  // must send it framed in STX and ETX and then delete it.
  WriteFile(dataDir + "cd3200.sen", "P|1|||4711\r");
  StartSimulator("wait-open\nexpect-nothing 1000\n");
  pid_t pid = StartSatellite(Params("STXETX", "REFLOTRON-N"));
  EXPECT_EQ(SimulatorResult(), "ok");
  EXPECT_TRUE(FileExists(dataDir + "cd3200.sen"));
  WriteFile(dataDir + "kill1.job", "x\r\n");
  ASSERT_TRUE(AwaitExit(pid));

  ::unlink(simResult.c_str());
  StartSimulator("wait-open\nexpect <STX>P|1|||4711<CR><ETX>\n");
  pid = StartSatellite(Params("STXETX", "CELL-DYN3200-N"));
  EXPECT_EQ(SimulatorResult(), "ok");
  // Awaited rather than checked at once, because the simulator can have seen the last byte before
  // the satellite deletes the file.
  ASSERT_TRUE(Await([&] { return !FileExists(dataDir + "cd3200.sen"); }));
  WriteFile(dataDir + "kill1.job", "x\r\n");
  ASSERT_TRUE(AwaitExit(pid));
}

// No kill job is written here: this class ends by itself after its packet.
TEST_F(SatelliteReceiveTest, NycocardPacketArrivesAsACompletePairAndTheSatelliteEnds) {
  StartSimulator("wait-open\npause 300\npace 9600\nsend CRP<CR><LF>=12 mg/l<CR><LF>\npause 2000\n");
  const pid_t pid = StartSatellite(Params("NYCOCARD", "NYCOCARD-N"));
  ASSERT_TRUE(AwaitExit(pid));
  EXPECT_EQ(SimulatorResult(), "ok");
  ASSERT_EQ(ListFiles(dataDir, "*.tx1"), std::vector<std::string>{"X0100002.tx1"});
  const auto lines = Lines(dataDir + "X0100002.rd1");
  ASSERT_EQ(lines.size(), 4u);
  EXPECT_THAT(lines[0], ::testing::MatchesRegex("[0-9]{2}\\.[0-9]{2}\\.[0-9]{4} [0-9]{2}:[0-9]{2}:[0-9]{2}"));
  EXPECT_EQ(lines[1], "<NYCOCARD>");
  // CR and LF each become a dot in the .rd1 text, while the .tx1 file keeps the bytes as they
  // came.
  EXPECT_EQ(lines[2], "CRP..=12 mg/l..");
  EXPECT_EQ(lines[3], "<NYCOCARD>");
  const std::string raw = ReadFile(dataDir + "X0100002.tx1");
  // The text has 5 + 10 = 15 bytes, so 113 zero bytes fill the block of 128.
  EXPECT_EQ(raw, std::string("CRP\r\n=12 mg/l\r\n") + std::string(128 - 15, '\0'));
  EXPECT_EQ(CodesWithout({}), (std::vector<int>{1, 3, 12, 5, 8}));
}

TEST_F(SatelliteReceiveTest, SpezialPacketsArriveInOrderAndTheKillJobStopsTheSatellite) {
  StartSimulator(
      "wait-open\npause 300\npace 9600\n"
      "send Glucose 98 mg/dl<CR>Urin: pH 6,0<CR>\npause 1500\n"
      "send <xE4>rztlich: Hb 14<CR>\npause 60000\n");
  const pid_t pid = StartSatellite(Params("SPEZIAL", "UReader-N"));
  ASSERT_TRUE(Await([&] { return ListFiles(dataDir, "*.tx1").size() == 2; }));
  // Both lines were sent in one go and share a packet, each CR stored as 0xB0. A CR alone
  // therefore does not end a packet; the text sent after the pause of 1500 ms goes into the next
  // one.
  EXPECT_EQ(Lines(dataDir + "X0100002.rd1")[2], "Glucose 98 mg/dl\xB0Urin: pH 6,0\xB0");
  EXPECT_EQ(Lines(dataDir + "X0100003.rd1")[2], "\xE4rztlich: Hb 14\xB0");
  // The pair is complete before its cycle ends; a kill job seen that soon
  // drops the end of the cycle, so it comes once the next cycle has begun.
  ASSERT_TRUE(Await([&] { return CodesWithout({12}).size() >= 9; }));
  WriteFile(dataDir + "kill1.job", "wm_quit\r\n");
  ASSERT_TRUE(AwaitExit(pid));
  // Each packet's cycle gives 1, 3, 5, 5. Two cycles and the 1 of the third make the nine codes
  // awaited above; the 6 answers the kill job.
  EXPECT_EQ(CodesWithout({12}), (std::vector<int>{1, 3, 5, 5, 1, 3, 5, 5, 1, 6}));
}

TEST_F(SatelliteReceiveTest, TestClassDumpsWhatCameAndAnswersEnq) {
  StartSimulator("wait-open\npause 300\nsend <ENQ>\nexpect <ACK> within 2000\nsend <STX>1H|<CR><ETX>\npause 3000\n");
  const pid_t pid = StartSatellite(Params("TEST", "nil-N", "2500"));
  ASSERT_TRUE(AwaitExit(pid));
  EXPECT_EQ(SimulatorResult(), "ok");
  const auto lines = Lines(dataDir + "X0100002.rd1");
  ASSERT_EQ(lines.size(), 4u);
  // One dump holds the whole exchange: the ENQ (05) that was answered at once and the seven-byte
  // total completed by the frame sent after the ACK. Blanks fill the rest of the hex column.
  EXPECT_EQ(lines[2].substr(0, 32), "0000: 05 02 31 48 7C 0D 03      ");
  EXPECT_TRUE(FileExists(dataDir + "X0100002.ts1"));
  // The raw file ends in .ts1 instead, so a search for *.tx* does not pick up a test dump as a
  // packet.
  EXPECT_TRUE(ListFiles(dataDir, "*.tx*").empty());
  EXPECT_EQ(Lines(dataDir + "time0203.log").size(), 3u);
  EXPECT_EQ(CodesWithout({}), (std::vector<int>{1, 3, 5, 8}));
}

TEST_F(SatelliteReceiveTest, DateiImportsAFileAsAPair) {
  StartSimulator("wait-open\npause 60000\n");
  const pid_t pid = StartSatellite(Params("DATEI", "DATEI-QZR-N"));
  ASSERT_TRUE(AwaitCode(1));
  WriteFile(dataDir + "probe.qzr", "GLU;98;mg/dl\r\nHB;14;g/dl\r\n");
  ASSERT_TRUE(Await([&] { return FileExists(dataDir + "X0100002.tx1"); }));
  // Taken once its pair is complete.
  EXPECT_TRUE(Await([&] { return !FileExists(dataDir + "probe.qzr"); }));
  const auto lines = Lines(dataDir + "X0100002.rd1");
  ASSERT_EQ(lines.size(), 5u);
  // The time stamp takes 19 characters, 10 for the date, a blank and 8 for the time; the file name
  // follows without a separator.
  EXPECT_EQ(lines[0].substr(19), "probe.qzr");
  EXPECT_EQ(lines[2], "GLU;98;mg/dl");
  // An imported file is copied byte for byte, without the zero bytes that fill up a packet from
  // the line.
  EXPECT_EQ(ReadFile(dataDir + "X0100002.tx1"), "GLU;98;mg/dl\r\nHB;14;g/dl\r\n");
  WriteFile(dataDir + "kill1.job", "wm_quit\r\n");
  ASSERT_TRUE(AwaitExit(pid));
  // An import posts no packet codes: only the start and the kill job show.
  EXPECT_EQ(CodesWithout({}), (std::vector<int>{1, 6}));
}

// The three bytes have no CR and are still in hand when the line drops; they are discarded, not
// filed as a short packet.
TEST_F(SatelliteReceiveTest, AHangUpEndsTheSatelliteWithCodeFour) {
  StartSimulator("wait-open\npause 500\nsend abc\npause 300\nhangup\n");
  const pid_t pid = StartSatellite(Params("SPEZIAL"));
  ASSERT_TRUE(AwaitExit(pid));
  EXPECT_EQ(codes.back(), 4);
  EXPECT_TRUE(ListFiles(dataDir, "X01*").empty());
}

TEST_F(SatelliteReceiveTest, NoPacketIsEverHalfVisible) {
  std::string script = "wait-open\npause 300\npace 19200\n";
  // Each packet is U, 300 letters and CR, 302 bytes in all, which fills up to three blocks of 128:
  // the 384 the watcher expects.
  for (int i = 0; i < 4; ++i) script += "send U" + std::string(300, static_cast<char>('a' + i)) + "<CR>\npause 1200\n";
  script += "pause 60000\n";
  StartSimulator(script);
  std::atomic<bool> stop{false};
  // Needs no lock: only the watcher writes to it, and the test reads it after the join.
  std::vector<std::string> faults;
  std::thread watcher([&] {
    // Looks at the folder as the master's search does: a .tx means a complete pair.
    while (!stop) {
      for (const std::string& tx : ListFiles(dataDir, "*.tx*")) {
        const std::string base = tx.substr(0, tx.size() - 4);
        const std::string rd = ReadFile(dataDir + base + ".rd1");
        const std::string raw = ReadFile(dataDir + tx);
        // The closing marker with its CR and LF is 11 bytes long. As the last line of the file, it
        // shows that the text was written to its end.
        if (rd.size() < 11 || rd.substr(rd.size() - 11) != "<SPEZIAL>\r\n") faults.push_back(base + ".rd1 incomplete");
        if (raw.size() != 384) faults.push_back(tx + " incomplete");
      }
    }
  });
  const pid_t pid = StartSatellite(Params("SPEZIAL", "UReader-N", "30000", "50"));
  // The result is kept and asserted only after the join. A failing ASSERT returns at once, and
  // destroying a thread that is still joinable would terminate the whole test program.
  const bool all = Await([&] { return ListFiles(dataDir, "*.tx1").size() == 4; }, 30000);
  stop = true;
  watcher.join();
  ASSERT_TRUE(all);
  // The message is built only when the check fails, so front() is not called on an empty list.
  EXPECT_TRUE(faults.empty()) << faults.front();
  WriteFile(dataDir + "kill1.job", "x\r\n");
  ASSERT_TRUE(AwaitExit(pid));
}

}  // namespace
}  // namespace korvalis::test
