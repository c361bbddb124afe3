// The satellite's logic driven directly: command line, port set-up, the
// receive loop of the time-out classes and DATEI, the files and the codes.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "platform/fault_points.h"
#include "platform/files.h"
#include "satellite/astm_protocol.h"
#include "satellite/packet_files.h"
#include "satellite/satellite.h"
#include "tests/support/satellite_fakes.h"
#include "tests/support/test_support.h"

namespace korvalis::test {
namespace {

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;

// Runs one satellite against a scripted port and a recording host on the fixture's simulated
// clock. The program file name and the data folder share the temporary folder, so whatever the
// satellite writes can be listed under dataDir.
class SatelliteLoopTest : public PlatformFixture {
 protected:
  SatelliteLoopTest() : port(clock) {
    // Date and tick are set together: tick 1000 is 10:20:30, so a packet written soon after tick
    // 2000 carries 10:20:31 and one written soon after 5000 carries 10:20:34. The dates expected
    // in the packet files below follow from this pair.
    clock.Set(DateTime{2024, 3, 5, 10, 20, 30, 0});
    clock.SetTick(1000);
    dataDir = temp.path() + "/";
  }

  // The name's eighth character becomes the satellite number, which shows up again in kill1.job
  // and the .rd1 and .tx1 endings. ASSERT_TRUE returns from this helper alone; the calling test
  // runs on with a failure recorded.
  void Create(const std::string& programName = "pendrel1") { ASSERT_TRUE(sat.FormCreate(temp.File(programName))); }

  // Builds the nine start parameters by position. Tests overwrite single ones by index: 3 is the
  // time-out, 6 the port number that turns into "COM1:". The last is the delay after a packet in
  // milliseconds.
  static std::vector<std::string> Params(const std::string& protocolClass, const std::string& device = "nil-N",
                                         const std::string& timeout = "30000", const std::string& delay = "100") {
    return {"9600,n,8,1,x", "10", protocolClass, timeout, "0", "4711", "1", device, delay};
  }

  std::vector<std::string> Lines(const std::string& name) {
    std::vector<std::string> lines;
    LoadLines(dataDir + name, lines);
    return lines;
  }

  std::vector<std::string> Files(const std::string& pattern) { return ListFiles(dataDir, pattern); }

  // Port and host are declared before the satellite because it is built on references to both;
  // members are destroyed in reverse order, so the satellite goes first. Tests that make a second
  // satellite declare theirs in the same order.
  ScriptedPort port;
  RecordingHost host;
  Satellite sat{host, port};
  std::string dataDir;
};

TEST(SatelliteNumber, IsTheEighthCharacterOfTheFileName) {
  // "pendrel" has seven letters, so the digit is the eighth character. Either kind of slash ends
  // the folder part, and an extension does no harm.
  EXPECT_EQ(SatelliteNumberFromProgramName("/opt/k/bin/pendrel1"), 1);
  EXPECT_EQ(SatelliteNumberFromProgramName("pendrel2.exe"), 2);
  EXPECT_EQ(SatelliteNumberFromProgramName("C:\\k\\pendrel7.exe"), 7);
  // A character that is no digit gives -1, and so does a name too short to have an eighth one: in
  // the next line the folder is called pendrel1, but the file is just "sat".
  EXPECT_EQ(SatelliteNumberFromProgramName("/opt/k/bin/pendrelX"), -1);
  EXPECT_EQ(SatelliteNumberFromProgramName("/opt/pendrel1/sat"), -1);
}

TEST_F(SatelliteLoopTest, CreationTakesNumberTitleAndDataFolder) {
  Create("pendrel2");
  EXPECT_EQ(sat.SatelliteNumber(), 2);
  EXPECT_EQ(sat.Title(), "PendREL2");
  EXPECT_EQ(sat.DataDir(), dataDir);
  EXPECT_EQ(sat.KillJobPath(), dataDir + "kill2.job");
  EXPECT_EQ(sat.ArchiveDir(), dataDir + "ablage/");
  EXPECT_EQ(sat.CurrentPacketName(), "nil");
}

// With three of the nine parameters the satellite beeps, shows the box and posts no code. The loop
// doesn't start, and that is what the watchdog timer acts on: it leaves an .err file in the
// archive folder and asks the host to quit.
TEST_F(SatelliteLoopTest, MissingParametersShowTheMessageAndTheWatchdogLeavesItsFile) {
  Create();
  sat.FormActivate({"9600,n,8,1,x", "10", "TEST"});
  EXPECT_EQ(ui.beeps, 1);
  EXPECT_TRUE(ui.WasShown("PendREL1: Es fehlen Parameter !\r\nStart ohne Master nicht m\xF6glich !"));
  EXPECT_TRUE(host.codes.empty());
  EXPECT_FALSE(sat.ReceiveLoopStarted());
  EXPECT_TRUE(sat.Timer1Timer());
  const auto err = ListFiles(dataDir + "ablage", "*.err");
  ASSERT_EQ(err.size(), 1u);
  // No simulated time has passed since the fixture set the clock, so the file holds exactly the
  // starting date.
  EXPECT_EQ(ReadFile(dataDir + "ablage/" + err[0]), "05.03.2024 10:20:30\r\n");
  EXPECT_GE(host.quits, 1);
}

// Unlike the start with too few parameters, this one shows no box and doesn't touch the port; the
// single quit request is the whole effect.
TEST_F(SatelliteLoopTest, AMasterWindowThatDoesNotExistClosesSilently) {
  Create();
  host.masterExists = false;
  sat.FormActivate(Params("TEST"));
  EXPECT_TRUE(ui.shown.empty());
  EXPECT_TRUE(port.openedPath.empty());
  EXPECT_EQ(host.quits, 1);
}

TEST_F(SatelliteLoopTest, APortNumberOtherThanOneDigitIsAPortSetupFailure) {
  // Zero, two digits, a path, nothing and a letter: each must be refused before a device path is
  // built from it, which the empty openedPath shows. A fresh satellite per value keeps the posted
  // codes apart.
  for (const std::string bad : {"0", "10", "1/../x", "", "a"}) {
    ScriptedPort p(clock);
    RecordingHost h;
    Satellite s(h, p);
    ASSERT_TRUE(s.FormCreate(temp.File("pendrel1")));
    auto params = Params("TEST");
    params[6] = bad;
    s.FormActivate(params);
    EXPECT_THAT(h.codes, ElementsAre(kStatusPortSetupFailed)) << bad;
    EXPECT_TRUE(p.openedPath.empty()) << bad;
  }
}

TEST_F(SatelliteLoopTest, ANumberThatDoesNotConvertStopsBeforeTheLoopAndTheWatchdogEndsIt) {
  Create();
  auto params = Params("TEST");
  params[3] = "30s";
  sat.FormActivate(params);
  // A bad number is told to the user in a box and posts no code, unlike a bad port number, which
  // posts a code. \xFC is a single Latin-1 byte, as in the other texts compared here.
  EXPECT_TRUE(ui.WasShown("'30s' ist kein g\xFCltiger Integerwert"));
  EXPECT_FALSE(sat.ReceiveLoopStarted());
  EXPECT_TRUE(host.codes.empty());
  EXPECT_TRUE(sat.Timer1Timer());
  EXPECT_EQ(ListFiles(dataDir + "ablage", "*.err").size(), 1u);
}

TEST_F(SatelliteLoopTest, PortFailuresPostCodeNine) {
  struct Case {
    bool open;
    bool configure;
    std::string protocolClass;
  };
  // In the third case the port opens and takes its settings; the lower-case "stxetx" is what
  // fails, since class names are matched with their case. By then the port is open, so it has to
  // be closed again before the satellite gives up.
  for (const Case& c : {Case{false, true, "TEST"}, Case{true, false, "TEST"}, Case{true, true, "stxetx"}}) {
    ScriptedPort p(clock);
    p.openSucceeds = c.open;
    p.configureSucceeds = c.configure;
    RecordingHost h;
    Satellite s(h, p);
    ASSERT_TRUE(s.FormCreate(temp.File("pendrel1")));
    s.FormActivate(Params(c.protocolClass));
    EXPECT_THAT(h.codes, ElementsAre(kStatusPortSetupFailed));
    EXPECT_FALSE(s.ReceiveLoopStarted());
    EXPECT_FALSE(p.IsOpen());
  }
}

TEST_F(SatelliteLoopTest, AKillJobLeftFromBeforeIsDeletedAtActivation) {
  Create();
  WriteFile(dataDir + "kill1.job", "wm_quit\r\n");
  // The first read is the earliest point inside the loop. The file must be gone by then, or the
  // loop would take the old job for a new one and stop. Making reads fail from here on ends the
  // run with kStatusError.
  port.onRead = [&](std::uint32_t) {
    EXPECT_FALSE(FileExists(dataDir + "kill1.job"));
    port.FailReadsFrom(0);
  };
  sat.FormActivate(Params("SPEZIAL"));
  EXPECT_THAT(host.codes, ElementsAre(kStatusReady, kStatusError));
  EXPECT_EQ(port.openedPath, "COM1:");
  EXPECT_EQ(port.configured, "9600,n,8,1,x");
}

TEST_F(SatelliteLoopTest, NycocardPacketIsWrittenHalfASecondAfterTheLastEqualsSign) {
  Create();
  // The port delivers one byte per tick: G at 2000, L, U and CR follow, and "=" arrives at 2004.
  // The half second is counted from there, although more bytes come after it.
  port.Arrive(2000, "GLU\r=5.4\r\n");
  std::uint32_t writtenAt = 0;
  port.onRead = [&](std::uint32_t tick) {
    if (writtenAt == 0 && !Files("*.rd1").empty()) writtenAt = tick;
  };
  sat.FormActivate(Params("NYCOCARD", "NYCOCARD-N"));
  // 500 ms after "=" (tick 2004), not the configured 30 s.
  EXPECT_EQ(Files("*.rd1"), std::vector<std::string>{"X0100002.rd1"});
  // Control bytes show as dots in the packet's single line: the CR before "=" gives one, the
  // closing CR LF gives two.
  EXPECT_THAT(Lines("X0100002.rd1"), ElementsAre("05.03.2024 10:20:31", "<NYCOCARD>", "GLU.=5.4..", "<NYCOCARD>"));
  // The raw copy is written in whole blocks of 128 bytes: 10 received bytes and 118 zeros.
  EXPECT_EQ(ReadFile(dataDir + "X0100002.tx1"), std::string("GLU\r=5.4\r\n") + std::string(118, '\0'));
  EXPECT_TRUE(Files("*.ty1").empty());
  // This class ends by itself after one packet, with a time-out code and one quit request, so the
  // script needs no failing read to stop the run.
  EXPECT_THAT(host.codes, ElementsAre(kStatusReady, kStatusInPacket, kStatusShortTimeout, kStatusOk, kStatusTimeout));
  EXPECT_EQ(host.quits, 1);
  EXPECT_EQ(port.purges, 1);
  EXPECT_GE(clock.TickCount(), 2004u + 500u);
  EXPECT_LT(clock.TickCount(), 2004u + 600u);
}

TEST_F(SatelliteLoopTest, SpezialWritesOneLineAndPostsOkTwiceThenRunsTheNextCycle) {
  Create();
  // Two bursts three seconds apart must become two packets with consecutive numbers. The read
  // failure at 9000 merely ends the run.
  port.Arrive(2000, "Ab\r\x7F" "U1,x");
  port.Arrive(5000, "=9\r");
  port.FailReadsFrom(9000);
  sat.FormActivate(Params("SPEZIAL", "UReader-N", "30000", "250"));
  EXPECT_EQ(Files("*.rd1"), (std::vector<std::string>{"X0100002.rd1", "X0100003.rd1"}));
  // A CR is written as \xB0 so that the packet stays on one line; 0x7F passes unchanged.
  EXPECT_THAT(Lines("X0100002.rd1"), ElementsAre("05.03.2024 10:20:31", "<SPEZIAL>", "Ab\xB0\x7FU1,x", "<SPEZIAL>"));
  EXPECT_THAT(Lines("X0100003.rd1"), ElementsAre("05.03.2024 10:20:34", "<SPEZIAL>", "=9\xB0", "<SPEZIAL>"));
  // The explicit length of 4 is needed because the expected text ends in a NUL, the first padding
  // byte after the three received ones.
  EXPECT_EQ(ReadFile(dataDir + "X0100003.tx1").substr(0, 4), std::string("=9\r\0", 4));
  EXPECT_EQ(ReadFile(dataDir + "X0100003.tx1").size(), 128u);
  // One cycle runs from kStatusReady to the second kStatusOk. The first burst posts three short
  // time-outs, the second one; the last kStatusReady opens a third cycle, which the failing port
  // cuts off.
  const std::vector<int> one = {kStatusReady,       kStatusInPacket,    kStatusShortTimeout, kStatusShortTimeout,
                                kStatusShortTimeout, kStatusOk,          kStatusOk};
  std::vector<int> expected = one;
  expected.insert(expected.end(), {kStatusReady, kStatusInPacket, kStatusShortTimeout, kStatusOk, kStatusOk,
                                   kStatusReady, kStatusError});
  EXPECT_EQ(host.codes, expected);
  EXPECT_THAT(host.numbers, ::testing::Each(1));
}

// None of these nine bytes starts the short timer, and the configured 30 seconds don't end the
// packet either: at tick 60000 the satellite is still in it. The kill job is obeyed in mid-packet
// and the bytes leave no packet file. A framed class behaves differently and makes the job wait
// for its packet.
TEST_F(SatelliteLoopTest, SpezialWithoutTimerBytesNeverEndsButTheKillJobStopsItAtOnce) {
  Create();
  port.Arrive(2000, "abcdefXYZ");
  port.onRead = [&](std::uint32_t tick) {
    if (tick > 60000 && !FileExists(dataDir + "kill1.job")) WriteFile(dataDir + "kill1.job", "x\r\n");
  };
  sat.FormActivate(Params("SPEZIAL"));
  EXPECT_THAT(host.codes, ElementsAre(kStatusReady, kStatusInPacket, kStatusStop));
  EXPECT_FALSE(FileExists(dataDir + "kill1.job"));
  EXPECT_TRUE(Files("*.rd1").empty());
  EXPECT_TRUE(Files("*.tx1").empty());
  EXPECT_EQ(host.quits, 1);
}

TEST_F(SatelliteLoopTest, TestClassDumpsEverythingOfItsTimeAnswersAndLogsTheTiming) {
  Create();
  port.Arrive(3000, "\x05\x02" "1H|\\^&\r\x03" "\n");
  sat.FormActivate(Params("TEST", "nil-N", "30000"));
  EXPECT_EQ(port.sent, "\x06\x06");  // ENQ and LF
  // The dump is written when the class's 30 seconds are over, counted from the start at tick 1000:
  // 10:20:30 plus 30 seconds is 10:21:00, although the bytes came at 3000.
  EXPECT_THAT(Lines("X0100002.rd1"),
              ElementsAre("05.03.2024 10:21:00", "<TEST>",  // written at the time-out
                          "0000: 05 02 31 48 7C 5C 5E 26 | 0D 03 0A " + std::string(15, ' ') + "| ..1H|\\^&...",
                          "<TEST>"));
  // This class names its raw copy .ts1 instead of .tx1, so code looking for .tx1 pairs doesn't
  // find it.
  EXPECT_TRUE(FileExists(dataDir + "X0100002.ts1"));
  EXPECT_FALSE(FileExists(dataDir + "X0100002.tx1"));
  EXPECT_THAT(host.codes, ElementsAre(kStatusReady, kStatusInPacket, kStatusOk, kStatusTimeout));
  const auto log = Lines("time0203.log");
  ASSERT_EQ(log.size(), 3u);
  // Every log line starts with a tag of four characters, blank included, and the number follows
  // it; stoi below reads from there.
  EXPECT_EQ(log[0].substr(0, 4), "STX ");
  EXPECT_EQ(log[1].substr(0, 4), "ETX ");
  EXPECT_EQ(log[2].substr(0, 4), "end ");
  EXPECT_GT(std::stoi(log[2].substr(4)), 30000);
}

// The time-out still posts kStatusOk, but without bytes there is no kStatusInPacket, no file and
// no number spent.
TEST_F(SatelliteLoopTest, TestClassWithNothingReceivedLeavesNoFileAndUsesNoNumber) {
  Create();
  sat.FormActivate(Params("TEST", "nil-N", "10000"));
  EXPECT_THAT(host.codes, ElementsAre(kStatusReady, kStatusOk, kStatusTimeout));
  EXPECT_TRUE(Files("X01*").empty());
  // The next packet still gets the first number.
  ScriptedPort p(clock);
  RecordingHost h;
  Satellite s(h, p);
  ASSERT_TRUE(s.FormCreate(temp.File("pendrel1")));
  // The first satellite has used up its 10 seconds on the shared clock, so arrivals for the second
  // are set relative to the current tick.
  p.Arrive(clock.TickCount() + 100, "x");
  s.FormActivate(Params("TEST", "nil-N", "10000"));
  EXPECT_EQ(Files("*.rd1"), std::vector<std::string>{"X0100002.rd1"});
}

TEST_F(SatelliteLoopTest, CobasGetsAckForEnqEotAndLf) {
  Create();
  // ENQ, LF and EOT are each answered, the letters are not: three ACKs for five bytes. The literal
  // is cut before "a" and "b" because they are hex digits and would be swallowed by the escape in
  // front of them.
  port.Arrive(2000, "\x05" "a\n\x04" "b");
  port.FailReadsFrom(3000);
  sat.FormActivate(Params("SPEZIAL", "COBAS-N"));
  EXPECT_EQ(port.sent, "\x06\x06\x06");
}

TEST_F(SatelliteLoopTest, CloseRequestDuringThePostPacketDelayStillWritesTheReferenceFile) {
  Create();
  port.Arrive(2000, "U");
  int pumpsAfterPacket = 0;
  // The counter starts when the packet file exists, so it doesn't matter how many passes ran
  // before. Comparing with 3 makes the hook fire once; later pumps count past it. With a delay of
  // 500 ms there are plenty of pumps left after the third.
  pump.onPump = [&](int) {
    // The first pump after the packet file ends its pass; the later ones are the delay's.
    if (!Files("*.rd1").empty() && ++pumpsAfterPacket == 3) {
      // The pair is complete before the delay.
      EXPECT_TRUE(FileExists(dataDir + "X0100002.tx1"));
      sat.CloseForm();  // what a WM_CLOSE from the master does
    }
  };
  sat.FormActivate(Params("SPEZIAL", "UReader-N", "30000", "500"));
  EXPECT_TRUE(FileExists(dataDir + "X0100002.tx1"));
  EXPECT_TRUE(ui.WasShown("Jetzt ist Abbruch"));
  // CloseForm closes the port while the loop is still waiting in its delay; the loop's own
  // clean-up then must not count as another close.
  EXPECT_EQ(port.closes, 1);  // closed once, the second close finds it closed
}

TEST_F(SatelliteLoopTest, APacketThatCannotBeStoredIsReportedWithoutABoxAndTheLoopGoesOn) {
  Create();
  ::setenv(kFaultEnvironment, "fail:satellite-packet", 1);
  port.Arrive(2000, "U\r");
  port.Arrive(6000, "U8\r");
  port.FailReadsFrom(60000);
  // The hook waits for kStatusError so that exactly the first store fails and the packet at tick
  // 6000 finds storing possible again. The variable is process-wide, which is why it is also
  // removed after the run; otherwise a failure here would spread to later tests.
  pump.onPump = [&](int) {
    // Room again once the failure has been said.
    if (std::find(host.codes.begin(), host.codes.end(), kStatusError) != host.codes.end()) ::unsetenv(kFaultEnvironment);
  };
  sat.FormActivate(Params("SPEZIAL"));
  ::unsetenv(kFaultEnvironment);
  EXPECT_TRUE(ui.shown.empty());
  // Just the first four codes are compared, up to the failure; after them come those of the packet
  // at 6000, whose success is read from its files.
  EXPECT_THAT(std::vector<int>(host.codes.begin(), host.codes.begin() + 4),
              ElementsAre(kStatusReady, kStatusInPacket, kStatusShortTimeout, kStatusError));
  // Nothing of the first pair is left; its bytes are in the raw archive, the failure in the log.
  const auto tx = Files("*.tx1");
  // ASSERT, since tx[0] is read next and an empty list must not get that far.
  ASSERT_EQ(tx.size(), 1u);
  EXPECT_EQ(tx[0], "X0100002.tx1") << "a store that could not begin used up no name";
  EXPECT_EQ(Files("*.rd1").size(), 1u);
  const auto lines = Lines(tx[0].substr(0, 8) + ".rd1");
  // The first line holds the date and is skipped; the rest shows that "U8" was stored without the
  // bytes of the failed packet in front.
  EXPECT_THAT(std::vector<std::string>(lines.begin() + 1, lines.end()), ElementsAre("<SPEZIAL>", "U8\xB0", "<SPEZIAL>"));
  EXPECT_NE(ReadFile(dataDir + "data/RB202403.buf").find("U\r"), std::string::npos);
  EXPECT_NE(ReadFile(dataDir + "ZQ202403.log").find("Fehler beim Schreiben der Paketdatei"), std::string::npos);
}

TEST_F(SatelliteLoopTest, Cd3200RecordGoesOnlyToACellDyn3200) {
  Create();
  WriteFile(dataDir + "cd3200.sen", "P|1|\r");
  // The first read already fails, so anything in port.sent went out before the receive loop.
  port.FailReadsFrom(0);
  sat.FormActivate(Params("STXETX", "REFLOTRON-N"));
  EXPECT_EQ(port.sent, "");
  EXPECT_TRUE(FileExists(dataDir + "cd3200.sen"));

  ScriptedPort p(clock);
  RecordingHost h;
  Satellite s(h, p);
  ASSERT_TRUE(s.FormCreate(temp.File("pendrel1")));
  p.FailReadsFrom(0);
  s.FormActivate(Params("STXETX", "CELL-DYN3200-N"));
  // The file's bytes go out between STX and ETX, and the file is deleted once all of them are
  // sent.
  EXPECT_EQ(p.sent, "\x02P|1|\r\x03");
  EXPECT_FALSE(FileExists(dataDir + "cd3200.sen"));
}

TEST_F(SatelliteLoopTest, Cd3200RecordStopsAtTheFirstFailedByteAndIsKept) {
  Create();
  WriteFile(dataDir + "cd3200.sen", "ABCDEF");
  // The fourth byte fails. That is "C", hex 43, the code named in the box below.
  port.sendFailsAfter = 3;  // STX, A, B go out
  port.FailReadsFrom(0);
  sat.FormActivate(Params("STXETX", "CELL-DYN3200-N"));
  EXPECT_EQ(port.sent, "\x02" "AB");
  EXPECT_EQ(ui.Texts(), std::vector<std::string>{"Kann $43 nicht senden ! Abbruch !"});
  // kStatusCannotSend comes before kStatusReady: the record is sent ahead of the first cycle, and
  // its failure doesn't keep the receive loop from starting.
  EXPECT_THAT(host.codes, ElementsAre(kStatusCannotSend, kStatusReady, kStatusError));
  // The file is kept whole, not cut down to the unsent rest, so another start can send it again
  // from the beginning.
  EXPECT_EQ(ReadFile(dataDir + "cd3200.sen"), "ABCDEF");
}

// A minimal framed class: "S" starts a packet, "E" ends it; everything in
// between is stored; "E" is answered with ACK.
class StubFramedHandler : public ProtocolHandler {
 public:
  void StartCycle() override { ++cycles; }
  // The verdict tells the loop what to do with the byte: Store appends it to the receive buffer,
  // Consume drops it. "xxSab\rcdE" therefore drops both x, stores from S on, and finishes the
  // packet at E inside this method.
  ByteVerdict HandleByte(ReceiveContext& context, std::uint8_t& byte) override {
    if (!context.InPacket()) {
      if (byte != 'S') return ByteVerdict::Consume;
      context.SetInPacket(true);
      context.StartPacketTimer();
      // The length goes back to zero before the verdict stores the byte, so S becomes the first
      // byte of the buffer and nothing from before is left in front of it.
      context.ResetReceiveLength();
      return ByteVerdict::Store;
    }
    if (byte != 'E') return ByteVerdict::Store;
    // The body is built before E is stored, because the writer appends <ETX> itself and would keep
    // E as text. Storing E afterwards puts it in the raw copy: "Sab\rcdE" there, but "cd" and
    // <ETX> in the packet file.
    const auto body = MarkerWriterBody(MarkerForm::Stx, context.StoredBytes());
    context.Store(byte);
    const bool stored = context.SavePacketFile(body);
    // The answer comes after the save, so an ACK tells the device that its packet is on disk; a
    // failed save gets NAK.
    context.SendByte(stored ? 0x06 : 0x15);
    context.SetInPacket(false);
    context.StopPacketTimer();
    // A packet that could not be stored leaves the packet state and stops its timer like any
    // other, but is not reported as done.
    if (stored) context.SetPacketDone();
    // E has already been stored above; returning Store would put it in the buffer twice.
    return ByteVerdict::Consume;
  }
  // Has to agree with the start test in HandleByte, or the loop and the handler would differ on
  // where a packet begins.
  bool IsStartByte(std::uint8_t byte) const override { return byte == 'S'; }
  // Counted so that a test can see that the loop, not the handler, gave the packet up.
  void AbandonPacket() override { ++abandoned; }
  int cycles = 0;
  int abandoned = 0;
};

TEST_F(SatelliteLoopTest, AFramedClassFinishesItsPacketBeforeTheKillJobAndPostsOkAfterTheDelay) {
  Create();
  auto handler = std::make_unique<StubFramedHandler>();
  port.Arrive(2000, "xxSab\rcd");
  port.Arrive(4000, "E");
  port.onRead = [&](std::uint32_t tick) {
    // The job appears between the two bursts, while the packet is open. The upper bound of 3100
    // keeps the hook from writing the file again after the satellite has deleted it.
    if (tick > 3000 && tick < 3100 && !FileExists(dataDir + "kill1.job")) WriteFile(dataDir + "kill1.job", "x\r\n");
  };
  sat.UseProtocolHandler(std::move(handler));
  sat.FormActivate(Params("STXETX", "ABL-N", "30000", "300"));
  // E comes at tick 4000, three seconds after 10:20:30, and that is the date in the file. The S
  // stays in the text because the STX form turns a real STX byte into a marker and nothing else.
  EXPECT_THAT(Lines("X0100002.rd1"), ElementsAre("05.03.2024 10:20:33", "Sab", "cd", "<ETX>"));
  EXPECT_EQ(ReadFile(dataDir + "X0100002.tx1").substr(0, 7), "Sab\rcdE");
  EXPECT_EQ(port.sent, "\x06");
  // Codes 2 for the bytes before the start, 3 in the packet, ok after the delay, then the kill job.
  EXPECT_THAT(host.codes, ElementsAre(kStatusReady, kStatusReceiving, kStatusInPacket, kStatusOk, kStatusReady,
                                      kStatusStop));
}

TEST_F(SatelliteLoopTest, AFramedPacketCutOffInTheMiddleIsGivenUpAfterTheSilence) {
  Create();
  auto handler = std::make_unique<StubFramedHandler>();
  // The satellite takes ownership of the handler below; the raw pointer stays usable as long as
  // sat holds it, which covers the check after the run.
  StubFramedHandler* stub = handler.get();
  sat.UseProtocolHandler(std::move(handler));
  port.Arrive(2000, "Sab");  // then the analyser goes silent
  port.Arrive(2500, "c");
  std::uint32_t killAt = 0;
  // killAt lets the hook write the job once, at a moment when the packet is open but silent.
  port.onRead = [&](std::uint32_t tick) {
    if (killAt == 0 && tick > 6000) {
      killAt = tick;
      WriteFile(dataDir + "kill1.job", "x\r\n");
    }
  };
  sat.FormActivate(Params("STXETX", "ABL-N", "14000"));
  EXPECT_EQ(stub->abandoned, 1);
  // The kill job waits for the packet while the line might still go on,
  // and is obeyed once the packet has been given up.
  EXPECT_THAT(host.codes, ElementsAre(kStatusReady, kStatusReceiving, kStatusInPacket, kStatusTimeout, kStatusReady,
                                      kStatusStop));
  // The silence is counted from the last byte, the "c" at 2500, not from the S at 2000: the packet
  // is given up no earlier than tick 16500, though the kill job has been there since shortly after
  // 6000.
  EXPECT_GE(clock.TickCount(), 2500u + 14000u);
  EXPECT_TRUE(Files("X01*").empty());
}

class SatelliteImportTest : public SatelliteLoopTest {
 protected:
  // Runs a DATEI satellite until tick `until`, then its port hangs up.
  void RunUntil(std::uint32_t until) {
    // An import satellite reads files, not the line, but a failing read still ends its loop. The
    // kStatusError closing the expected codes in these tests is this hang-up.
    port.FailReadsFrom(until);
    sat.FormActivate(Params("DATEI", "DATEI-QZR-N"));
  }
};

TEST_F(SatelliteImportTest, TakesASettledFileAsACompletePairWithoutStatusFive) {
  Create();
  WriteFile(dataDir + "probe.qzr", "R|1|GLU|5.4\r\nR|2|HB|13\r\n");
  std::uint32_t takenAt = 0;
  // Records the first read at which the raw copy exists; the tick is compared with the settle time
  // counted from 1000, when the run starts.
  port.onRead = [&](std::uint32_t tick) {
    if (takenAt == 0 && FileExists(dataDir + "X0100002.tx1")) takenAt = tick;
  };
  RunUntil(5000);
  EXPECT_THAT(Lines("X0100002.rd1"),
              ElementsAre("05.03.2024 10:20:31probe.qzr", "<STX>", "R|1|GLU|5.4", "R|2|HB|13", "<ETX>"));
  // The raw copy is the file's own bytes without padding to 128, unlike that of a packet from the
  // line.
  EXPECT_EQ(ReadFile(dataDir + "X0100002.tx1"), "R|1|GLU|5.4\r\nR|2|HB|13\r\n");
  EXPECT_FALSE(FileExists(dataDir + "probe.qzr"));
  EXPECT_GE(takenAt, 1000u + kImportSettleMs);
  EXPECT_THAT(host.codes, ElementsAre(kStatusReady, kStatusError));
}

TEST_F(SatelliteImportTest, AFileBiggerThanAMessageMayBeIsRefusedOnceAndLeft) {
  Create();
  // The limit is written after Create, so it has to be read at activation or later. At 65537 bytes
  // the file is over it by a single byte.
  WriteFile(dataDir + "korvalis.ini", "[settings]\r\nmaxPaketBytes=65536\r\n");
  WriteFile(dataDir + "big.qzr", std::string(65537, 'x'));
  RunUntil(8000);
  EXPECT_TRUE(FileExists(dataDir + "big.qzr"));
  EXPECT_TRUE(Files("X01*").empty());
  EXPECT_THAT(host.codes, ElementsAre(kStatusReady, kStatusError, kStatusError));  // refused once, then the hang-up
  // The literal is split after \xDF because the "e" that follows is a hex digit and would be read
  // as part of the escape.
  EXPECT_NE(ReadFile(dataDir + "ZQ202403.log").find("big.qzr gr\xF6\xDF" "er als 65536 Bytes abgewiesen"),
            std::string::npos);
}

TEST_F(SatelliteImportTest, AFileStillGrowingIsNotTakenUntilItKeepsStill) {
  Create();
  WriteFile(dataDir + "probe.astm", "H|");
  int growths = 0;
  port.onRead = [&](std::uint32_t tick) {
    // The producer appends every 500 ms until tick 4000.
    if (tick < 4000 && tick / 500 > static_cast<std::uint32_t>(growths) + 2) {
      ++growths;
      ASSERT_TRUE(FileExists(dataDir + "probe.astm")) << "taken while still written";
      AppendFileBytes(dataDir + "probe.astm", "x");
    }
  };
  RunUntil(8000);
  EXPECT_GT(growths, 3);
  const auto tx = ReadFile(dataDir + "X0100002.tx1");
  // The text has no line end of its own, so one CR LF is added; the file in the settled-file test
  // already ended in one and stayed as it was.
  EXPECT_EQ(tx, "H|" + std::string(static_cast<std::size_t>(growths), 'x') + "\r\n");
  EXPECT_EQ(Files("*.rd1").size(), 1u);
}

TEST_F(SatelliteImportTest, QzrComesBeforeAstmAndLinksAndHiddenFilesAreLeftAlone) {
  Create();
  // b.astm is written first but must be taken second. The two are imported one second apart, as
  // the dates 10:20:31 and 10:20:32 show.
  WriteFile(dataDir + "b.astm", "second\r\n");
  WriteFile(dataDir + "a.qzr", "first\r\n");
  WriteFile(dataDir + ".hidden.qzr", "hidden\r\n");
  // The link's target lies beside the temporary folder, not in it, so the fixture doesn't remove
  // it and the test has to.
  const std::string outside = temp.path() + "-outside";
  WriteFile(outside, "secret\r\n");
  ASSERT_EQ(::symlink(outside.c_str(), (dataDir + "link.qzr").c_str()), 0);
  RunUntil(10000);
  std::filesystem::remove(outside);
  EXPECT_EQ(Lines("X0100002.rd1")[0], "05.03.2024 10:20:31a.qzr");
  EXPECT_EQ(Lines("X0100003.rd1")[0], "05.03.2024 10:20:32b.astm");
  EXPECT_EQ(Files("*.rd1").size(), 2u);
  EXPECT_TRUE(FileExists(dataDir + ".hidden.qzr"));
  // is_symlink looks at the link itself, so it holds although the target has been removed by now.
  EXPECT_TRUE(std::filesystem::is_symlink(dataDir + "link.qzr"));
}

TEST_F(SatelliteImportTest, TheKillJobIsObeyedBetweenFiles) {
  Create();
  port.onRead = [&](std::uint32_t tick) {
    // One posted code means that kStatusReady is out and the stop is not, so the job isn't written
    // again once it has been obeyed. The limit of 100000 is a backstop for a job that goes
    // unnoticed.
    if (tick > 3000 && !FileExists(dataDir + "kill1.job") && host.codes.size() == 1)
      WriteFile(dataDir + "kill1.job", "x\r\n");
  };
  RunUntil(100000);
  EXPECT_THAT(host.codes, ElementsAre(kStatusReady, kStatusStop));
  EXPECT_FALSE(FileExists(dataDir + "kill1.job"));
}

// ---- the pure forms ---------------------------------------------------------

TEST(SatellitePacketForms, HexDumpOfTwentyBytes) {
  // Seven bytes, ten bars and three letters make 20: a full row of 16 and one of 4. In the short
  // row each absent byte leaves three blanks, and the bar between the halves leaves two more: 12 *
  // 3 + 2 = 38. The offset 0010 is hexadecimal.
  const std::string bytes = std::string("\x02" "1H|\\^&") + std::string(10, '|') + "ABC";
  ASSERT_EQ(bytes.size(), 20u);
  EXPECT_THAT(TestHexDump(bytes),
              ElementsAre("0000: 02 31 48 7C 5C 5E 26 7C | 7C 7C 7C 7C 7C 7C 7C 7C | .1H|\\^&|||||||||",
                          "0010: 7C 41 42 43 " + std::string(38, ' ') + "| |ABC"));
  EXPECT_TRUE(TestHexDump("").empty());
}

TEST(SatellitePacketForms, MarkerWriterForms) {
  // The writer adds the closing marker whatever the text ends with, so an ETX passed in stays as a
  // line of its own. A handler must hand over the bytes without the end byte. A second STX inside
  // the text becomes another marker line.
  EXPECT_THAT(MarkerWriterBody(MarkerForm::Stx, "\x02" "A\r\x02" "B\r\x03"),
              ElementsAre("<STX>", "A", "<STX>", "B", "\x03", "<ETX>"));
  // Two CRs in a row keep their empty line, and a NUL stays inside its line. The explicit lengths
  // 7 and 3 stop the literals from ending at that NUL.
  EXPECT_THAT(MarkerWriterBody(MarkerForm::Stx, std::string("\x02" "A\r\rB\0C", 7)),
              ElementsAre("<STX>", "A", "", std::string("B\0C", 3), "<ETX>"));
  EXPECT_THAT(MarkerWriterBody(MarkerForm::Enq, "\x02text\x03\x04"), ElementsAre("<ENQ>", "text\x03\x04", "<EOT>"));
  // The SOH form opens with an empty line before its marker and breaks lines at 0x17 as well as at
  // CR; other control bytes stay in the text.
  EXPECT_THAT(MarkerWriterBody(MarkerForm::Soh, "\x01" "a\x17" "b\rc\x02\x04"),
              ElementsAre("", "<SOH>", "a", "b", "c\x02\x04", "<EOT>"));
}

TEST(SatellitePacketForms, OneLineForms) {
  // The first form shows every control byte here as a dot. The second separates them: CR becomes
  // \xB0, the others "~". \xE4 passes through both.
  EXPECT_EQ(NycocardLine("A\x01\r=\xE4"), "A..=\xE4");
  EXPECT_EQ(SpezialLine("A\x01\r=\xE4\n"), "A~\xB0=\xE4~");
}

TEST(SatellitePacketForms, K1000ReplyNeedsLineThreeOfTheRightLengthAndStart) {
  // Puts the line under test at index 2, behind the date and the start marker, as in a packet
  // file.
  auto lines = [](std::string third) { return std::vector<std::string>{"date", "<STX>", third, "<ETX>"}; };
  // With its three leading characters the line is 119 long, in the next check 129. At 120 it is
  // refused, so the length must match one of the permitted values and not merely lie between them.
  EXPECT_TRUE(CheckK1000Reply(lines("D1U" + std::string(116, ' '))));
  EXPECT_TRUE(CheckK1000Reply(lines("D1U" + std::string(126, ' '))));
  EXPECT_FALSE(CheckK1000Reply(lines("D1U" + std::string(117, ' '))));
  EXPECT_FALSE(CheckK1000Reply(lines("D2U" + std::string(116, ' '))));
  // A flag the master's conversion would refuse gets NAK, not ACK.
  EXPECT_FALSE(CheckK1000Reply(lines("D1U" + std::string(116, 'x'))));
  // A list without a third line must be refused, not read past its end.
  EXPECT_FALSE(CheckK1000Reply({"date", "<STX>"}));
}

TEST(SatellitePacketForms, ReferenceFileIsWholeBlocksOfTheBuffer) {
  std::vector<std::uint8_t> buffer(kReceiveBufferSize, 0);
  buffer[127] = 'z';
  // The size is (n / 128 + 1) * 128: 127 gives one block, 128 already gives two, and 0 still gives
  // one. The last position before the wrap gives 8192 blocks, or 1048576 bytes.
  EXPECT_EQ(ReferenceFileBytes(buffer, 127).size(), 128u);
  EXPECT_EQ(ReferenceFileBytes(buffer, 128).size(), 256u);
  EXPECT_EQ(ReferenceFileBytes(buffer, 0).size(), 128u);
  EXPECT_EQ(ReferenceFileBytes(buffer, kReceiveBufferWrap - 1).size(), 8192u * 128u);
  EXPECT_EQ(PacketDateTimeText(DateTime{2024, 1, 2, 3, 4, 5, 6}), "02.01.2024 03:04:05");
}


// ---- after a packet, and after a kill --------------------------------------

struct FollowCase {
  // Shown by SCOPED_TRACE when a case fails.
  const char* name;
  const char* protocolClass;
  std::string first;
  std::string between;  // what comes after the first packet, before the second's start
  std::string second;
  // For ASTM four ACKs: ENQ and frame of each message. The EOT between them gets no answer.
  std::string replies;  // all the satellite sends
};

TEST_F(SatelliteLoopTest, APacketThatFollowsWithinTheDelayIsKeptForTheNextCycle) {
  const std::string enq = "\x05";
  const std::string eot = "\x04";
  const std::string ack = "\x06";
  const FollowCase cases[] = {
      {"STXETX 50 ms later", "STXETX", "\x02" "A\r\x03", "\r\n", "\x02" "B\r\x03", ""},
      {"SOHEOT", "SOHEOT", "\x01" "A\r\x04", "xy", "\x01" "B\r\x04", ""},
      {"ENQ right after EOT", "ASTM", enq + AstmFrame(1, "H|\\^&\rL|1|N\r"), eot,
       enq + AstmFrame(1, "H|\\^&\rR|1|^^^K|4\rL|1|N\r") + eot, ack + ack + ack + ack},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case has its own folder, so two .tx1 files mean two packets of this case.
    TempDir dir;
    ScriptedPort p(clock);
    RecordingHost h;
    Satellite s(h, p);
    ASSERT_TRUE(s.FormCreate(dir.File("pendrel1")));
    // The clock runs on from case to case, so the arrival times are counted from the current tick.
    const std::uint32_t start = clock.TickCount() + 1000;
    p.Arrive(start, c.first);
    // Within the delay after the first packet (100 ms).
    p.Arrive(start + static_cast<std::uint32_t>(c.first.size()) + 50, c.between + c.second);
    p.FailReadsFrom(start + 6000);
    s.FormActivate(Params(c.protocolClass));
    EXPECT_EQ(ListFiles(dir.path(), "*.tx1").size(), 2u);
    EXPECT_EQ(p.sent, c.replies);
  }
}

TEST_F(SatelliteLoopTest, AnEnqThatArrivesDuringTheDelayIsAnsweredAsSoonAsTheDelayEnds) {
  Create();
  const std::string first = "\x05" + AstmFrame(1, "H|\\^&\rL|1|N\r");
  port.Arrive(2000, first);
  // The last frame's ACK goes out at about 2000 + size; the next ENQ comes 10 ms later.
  const std::uint32_t enqTick = 2000 + static_cast<std::uint32_t>(first.size()) + 10;
  port.Arrive(enqTick, "\x05");
  port.FailReadsFrom(6000);
  sat.FormActivate(Params("ASTM", "nil-N", "30000", "300"));
  ASSERT_EQ(port.sent, "\x06\x06\x06");
  // sentAt runs parallel to sent: entry 0 answers the first ENQ, 1 the frame, 2 the ENQ that came
  // in the delay.
  const std::uint32_t lastFrameAck = port.sentAt[1];
  // Not before the delay after the packet, and at most a few passes after it.
  EXPECT_GE(port.sentAt[2], lastFrameAck + 300);
  EXPECT_LE(port.sentAt[2], lastFrameAck + 300 + 10);
}

// The pause after a byte sent holds back the next byte sent, not the bytes
// that came meanwhile: the EOT right after an ACK is read in the pause, the
// ACK of the next ENQ goes out only once it is over.
TEST_F(SatelliteLoopTest, BytesThatComeInThePauseAfterAReplyAreReadAtOnceAndTheNextReplyWaitsForIt) {
  Create();
  // ENQ, EOT and ENQ arrive at 2000, 2001 and 2002. EOT gets no answer, so the two ACKs belong to
  // the two ENQs.
  port.Arrive(2000, "\x05\x04\x05");
  port.FailReadsFrom(3000);
  std::vector<std::uint32_t> readAt;
  port.onRead = [&](std::uint32_t tick) { readAt.push_back(tick); };
  sat.FormActivate(Params("ASTM2", "nil-N"));
  ASSERT_EQ(port.sent, "\x06\x06");
  EXPECT_GT(port.sentAt[1] - port.sentAt[0], 2u) << "more than the 2 ms pause between two replies";
  // Counts the reads after the first reply and within the 2 ms that follow it. A satellite that
  // simply slept through the pause would have none.
  const auto inPause = std::count_if(readAt.begin(), readAt.end(), [&](std::uint32_t t) {
    return t > port.sentAt[0] && t - port.sentAt[0] <= 2;
  });
  EXPECT_GT(inPause, 0) << "the line is read during the pause";
}

TEST_F(SatelliteLoopTest, ALockThatCannotBeTakenIsLoggedAndThePacketStoredWithoutABox) {
  Create();
  // A file where the registry store must be: the lock's key cannot be opened.
  WriteFile(temp.File("no-registry"), "");
  // Set after Create, so it affects what the satellite does from activation on; ScopedEnv puts the
  // old value back when the test ends.
  ScopedEnv registry("KORVALIS_REGISTRY", temp.File("no-registry").c_str());
  port.Arrive(2000, "\x02" "A\r\x03");
  port.FailReadsFrom(5000);
  sat.FormActivate(Params("STXETX"));
  EXPECT_TRUE(ui.shown.empty());
  // The lock is not a condition for storing: the packet is written without it, and the log carries
  // the warning.
  EXPECT_EQ(Files("*.tx1").size(), 1u);
  EXPECT_NE(ReadFile(dataDir + "ZQ202403.log").find("Problem beim Sperren !"), std::string::npos);
}

TEST_F(SatelliteLoopTest, OnlyAnAstmMessageSentAgainAfterARestartIsTakenForTheOneStoredBefore) {
  struct Case {
    const char* protocolClass;
    std::string body;   // of the pair the start completes
    std::string bytes;  // the first packet after the start, with the same lines
    std::size_t pairs;
  };
  const Case cases[] = {
      {"ASTM", "<STX>\r\n1H|\\^&\r\nL|1|N\r\n\r\n<ETX>\r\n", "\x05" + AstmFrame(1, "H|\\^&\rL|1|N\r"), 1},
      // Without a handshake the device never sends again: the same lines are a packet of their own.
      {"STXETX", "<STX>\r\nA\r\n<ETX>\r\n", "\x02" "A\r\x03", 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.protocolClass);
    TempDir dir;
    ScriptedPort p(clock);
    RecordingHost h;
    Satellite s(h, p);
    ASSERT_TRUE(s.FormCreate(dir.File("pendrel1")));
    // A .ty1 beside a finished .rd1 is a pair that lacks only its last move. The start renames it
    // to .tx1, so it counts as one of the pairs expected below.
    WriteFile(dir.File("X0100010.ty1"), "raw");
    // The date differs from that of the arriving packet, and "raw" differs from its bytes, so a
    // repeat can be recognised just by the lines after the date.
    WriteFile(dir.File("X0100010.rd1"), "05.03.2024 10:00:00\r\n" + c.body);
    const std::uint32_t start = clock.TickCount() + 1000;
    p.Arrive(start, c.bytes);
    p.FailReadsFrom(start + 3000);
    s.FormActivate(Params(c.protocolClass));
    EXPECT_EQ(ListFiles(dir.path(), "*.tx1").size(), c.pairs);
    // The ASTM device gets its ACKs for ENQ and frame although nothing new is stored; without them
    // it would go on sending the same message.
    EXPECT_EQ(p.sent.size(), std::string(c.protocolClass) == "ASTM" ? 2u : 0u);  // acknowledged all the same
  }
}

TEST_F(SatelliteLoopTest, TheStartPutsStraightWhatAKilledWriterLeft) {
  Create();
  const DateTime old{2024, 3, 5, 10, 0, 0, 0};
  const std::string whole = "05.03.2024 10:00:00\r\n<STX>\r\nGLU 95\r\n<ETX>\r\n";
  // Sets the file's age on the simulated clock. The real modification time would have nothing to
  // do with clock.Now(), and the start judges by age whether a writer may still be at work.
  auto put = [&](const std::string& name, const std::string& bytes, bool young = false) {
    WriteFile(dataDir + name, bytes);
    SetFileModTime(dataDir + name, young ? clock.Now() : old);
  };
  put("X0100010.ty1", "raw A");  // a pair that lacked only its move
  put("X0100010.rd1", whole);
  put("X0100011.ty1", "raw B");  // killed before its packet file: nothing acknowledged
  put("X0100011.rd1", "");
  // A raw copy with no packet file beside it: it is removed, as the list of deleted names below
  // shows.
  put("X0100012.ty1", "raw C");
  put("X0100013.rd1", whole);    // a packet file alone (an older satellite's)
  put("X0100014.rd1", "05.03.2024 10:00:00\r\n<STX>\r\nGLU 9");  // cut
  put("X0100015.rd1", whole, true);  // young: its writer may be at work
  put("X0100016.rd1", "");       // a claim whose writer died
  put("X0100017.rd2", whole);    // another satellite's
  put("X0100018.rd1", "H|\\^&|||A^B|||||||||20240305100000\r\nP|1\r\nL|1|N\r\n");  // a split part: the master's
  put("X0100019.rd1", whole);    // delivered: the master finishes its deletion
  put("X0100019.dn1", "");
  put(".kvtmp-99999999-3", "x");  // a dead writer's temporary file
  // Carries this process's own number, so its writer counts as alive and the file must stay, while
  // the one above is removed.
  const std::string mine = ".kvtmp-" + std::to_string(::getpid()) + "-3";
  put(mine, "x");
  // The loop ends at its first read, so the changes found below were made by the start itself.
  port.FailReadsFrom(0);
  sat.FormActivate(Params("STXETX"));

  // The pair is completed by renaming: the raw bytes turn up unchanged under the final name.
  EXPECT_EQ(ReadFile(dataDir + "X0100010.tx1"), "raw A");
  // There were no raw bytes for this packet, so its .tx1 is made from the text of the packet file.
  EXPECT_EQ(ReadFile(dataDir + "X0100013.tx1"), whole);
  EXPECT_TRUE(FileExists(dataDir + "X0100013.rd1"));
  // A packet file without its closing marker is moved aside and not deleted, so what was received
  // of it can still be read.
  EXPECT_TRUE(FileExists(dataDir + "error/X0100014.rd1"));
  EXPECT_TRUE(FileExists(dataDir + "X0100015.rd1"));
  EXPECT_FALSE(FileExists(dataDir + "X0100015.tx1"));
  EXPECT_TRUE(FileExists(dataDir + "X0100017.rd2"));
  for (const char* left : {"X0100018.rd1", "X0100019.rd1"}) {
    EXPECT_TRUE(FileExists(dataDir + left)) << left;
    // Characters 9 and 10 of the name are the "rd" of the ending: X0100018.rd1 becomes
    // X0100018.tx1. These two must not be given a raw copy.
    EXPECT_FALSE(FileExists(dataDir + std::string(left).replace(9, 2, "tx"))) << left;
  }
  EXPECT_TRUE(FileExists(dataDir + mine));
  // X0100014.rd1 is in this list because it moved to the error folder; the other names are deleted
  // or, for X0100010.ty1, renamed.
  for (const char* gone : {"X0100010.ty1", "X0100011.ty1", "X0100011.rd1", "X0100012.ty1", "X0100014.rd1",
                           "X0100016.rd1", ".kvtmp-99999999-3"}) {
    EXPECT_FALSE(FileExists(dataDir + gone)) << gone;
  }
  const std::string log = ReadFile(dataDir + "ZQ202403.log");
  EXPECT_NE(log.find("X0100010.rd1 nach Abbruch vervollst\xE4ndigt"), std::string::npos);
  EXPECT_NE(log.find("X0100014.rd1 nach " + dataDir + "error/ verschoben"), std::string::npos);
}
}  // namespace
}  // namespace korvalis::test
