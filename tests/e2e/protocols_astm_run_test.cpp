// ASTM and ASTM2 end to end: the real pendrel1 on a pseudo-terminal, the
// analyser simulator sending frames and checking every reply, and the packet
// pairs left in the data folder.
#include <filesystem>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "evaluation/evaluation_tick.h"
#include "evaluation/master_state.h"
#include "model/monthly_log.h"
#include "platform/clock.h"
#include "platform/files.h"
#include "platform/pump.h"
#include "platform/services.h"
#include "platform/ui.h"
#include "satellite/astm_protocol.h"
#include "tests/support/protocol_run.h"
#include "toolkit/ini.h"

namespace korvalis::test {
namespace {

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;

using AstmRunTest = ProtocolRunHarness;

std::string Records(const std::vector<std::string>& records) {
  std::string script;
  for (const auto& r : records) script += "record " + r + "\n";
  return script;
}

TEST_F(AstmRunTest, AnAbxMessageArrivesAsThePacketFileTheMasterConverts) {
  const std::string fixture = FixtureDir() + "/astm/abx_astm.rd1";
  StartScript("pace 9600\nrecord-file " + fixture + "\nmessage per-record\n");
  const pid_t pid = StartSatellite(Params("ASTM2", "ABX-ASTM-N"));
  ASSERT_EQ(ScriptOutcome(), "done");
  ASSERT_TRUE(AwaitPackets(1));
  auto expected = Lines(fixture);
  expected.erase(expected.begin());
  EXPECT_THAT(OnlyPacketBody(), ElementsAreArray(expected));
  // The raw bytes: the frames' numbers and texts as they came, in whole blocks.
  const std::string raw = OnlyReferenceBytes();
  EXPECT_EQ(raw.substr(0, 4), "1H|\\");
  EXPECT_EQ(raw.size() % 128, 0u);
  Stop(pid);
  EXPECT_EQ(CodesWithout({}), (std::vector<int>{1, 2, 3, 5, 1, 6}));
}

TEST_F(AstmRunTest, BytesBeforeTheFirstEnqAreNeitherAnsweredNorStored) {
  StartScript(
      "send junk<STX>1H|\\^&<CR><ETX>00<CR><LF><EOT>\nexpect-nothing 600\n" +
      Records({"H|\\^&|||DCA", "R|1|^^^HBA1C|5.9|%", "L|1|N"}) + "message max 12\n");
  const pid_t pid = StartSatellite(Params("ASTM", "DCA2000-N"));
  ASSERT_EQ(ScriptOutcome(), "done");
  ASSERT_TRUE(AwaitPackets(1));
  // ETB frames until the ETX one; the records joined again.
  EXPECT_THAT(OnlyPacketBody(), ElementsAre("<STX>", "1H|\\^&|||DCA", "2R|1|^^^HBA1C|5.9|%", "L|1|N", "", "<ETX>"));
  EXPECT_EQ(OnlyReferenceBytes().find("junk"), std::string::npos);
  Stop(pid);
}

TEST_F(AstmRunTest, AFrameWithAWrongChecksumIsRefusedAndItsRetransmissionKeptOnce) {
  StartScript(Records({"H|\\^&", "P|1||4711", "R|1|^^^GLU|98|mg/dL", "L|1|N"}) + "message per-record bad 2 bad 3\n");
  const pid_t pid = StartSatellite(Params("ASTM2", "Osmetech-N"));
  ASSERT_EQ(ScriptOutcome(), "done");
  ASSERT_TRUE(AwaitPackets(1));
  EXPECT_THAT(OnlyPacketBody(),
              ElementsAre("<STX>", "1H|\\^&", "2P|1||4711", "3R|1|^^^GLU|98|mg/dL", "4L|1|N", "", "<ETX>"));
  Stop(pid);
}

TEST_F(AstmRunTest, AChecksumInLowerCaseIsAccepted) {
  // "1H|x<CR><ETX>" sums to 0x17D: the checksum has letters.
  StartScript("send <ENQ>\nexpect <ACK>\nframe lower 1 H|x<CR>\nexpect <ACK>\nframe 2 L|1|N<CR>\nexpect <ACK>\n");
  const pid_t pid = StartSatellite(Params("ASTM2", "ACL7000-N"));
  ASSERT_EQ(ScriptOutcome(), "done");
  ASSERT_TRUE(AwaitPackets(1));
  EXPECT_THAT(OnlyPacketBody(), ElementsAre("<STX>", "1H|x", "2L|1|N", "", "<ETX>"));
  Stop(pid);
}

TEST_F(AstmRunTest, AFrameSentAgainBecauseItsAckWasLostIsFiledOnce) {
  // The analyser did not see the ACK of frame 2 and sends it again: one result, not two.
  StartScript("send <ENQ>\nexpect <ACK>\nframe 1 H|\\^&<CR>\nexpect <ACK>\nframe 2 R|1|^^^K|4.1<CR>\nexpect <ACK>\n"
              "frame 2 R|1|^^^K|4.1<CR>\nexpect <ACK>\nframe 3 L|1|N<CR>\nexpect <ACK>\n");
  const pid_t pid = StartSatellite(Params("ASTM2", "ABX-Pentra-400-N"));
  ASSERT_EQ(ScriptOutcome(), "done");
  ASSERT_TRUE(AwaitPackets(1));
  EXPECT_THAT(OnlyPacketBody(), ElementsAre("<STX>", "1H|\\^&", "2R|1|^^^K|4.1", "3L|1|N", "", "<ETX>"));
  Stop(pid);
}

TEST_F(AstmRunTest, AnEnqInMidMessageStartsTheMessageAgain) {
  StartScript("send <ENQ>\nexpect <ACK>\nframe 1 H|\\^&|||first<CR>\nexpect <ACK>\nframe 2 R|1|^^^K|4.0<CR>\n"
              "expect <ACK>\n" + Records({"H|\\^&|||second", "L|1|N"}) + "message per-record\n");
  const pid_t pid = StartSatellite(Params("ASTM2", "ABX-ESAT-N"));
  ASSERT_EQ(ScriptOutcome(), "done");
  ASSERT_TRUE(AwaitPackets(1));
  EXPECT_THAT(OnlyPacketBody(), ElementsAre("<STX>", "1H|\\^&|||second", "2L|1|N", "", "<ETX>"));
  Stop(pid);
  EXPECT_EQ(CodesWithout({}), (std::vector<int>{1, 2, 3, 7, 5, 1, 6}));
}

struct TerminatorCase {
  const char* name;
  const char* device;
  const char* timeout;
  const char* message;  // records and the message command
  bool endsAtFrame;     // else only at the EOT
};
void PrintTo(const TerminatorCase& c, std::ostream* os) { *os << c.name; }

class AstmTerminatorTest : public ProtocolRunHarness, public ::testing::WithParamInterface<TerminatorCase> {};

TEST_P(AstmTerminatorTest, TheMessageEndsAtItsLastFrameOrAtTheEot) {
  const TerminatorCase& c = GetParam();
  // The EOT comes only once the satellite has had time to end the message by itself.
  StartScript(std::string(c.message) + " no-eot\nnote " + NotePath("frames") + " sent\npause 3000\nsend <EOT>\n");
  const pid_t pid = StartSatellite(Params("ASTM2", std::string(c.device) + "-N", c.timeout));
  ASSERT_TRUE(Await([&] { return FileExists(NotePath("frames")); }));
  const bool before = AwaitPackets(1, 1500);
  EXPECT_EQ(before, c.endsAtFrame);
  ASSERT_EQ(ScriptOutcome(), "done");
  // Whichever way: the message is written, and the EOT never loses it.
  ASSERT_TRUE(AwaitPackets(1));
  EXPECT_EQ(OnlyPacketBody().front(), "<STX>");
  Stop(pid);
}

INSTANTIATE_TEST_SUITE_P(
    Rules, AstmTerminatorTest,
    ::testing::Values(
        TerminatorCase{"NormalEnd", "OPTI-R", "30000", "record H|\\^&\nrecord L|1|N\nmessage per-record", true},
        TerminatorCase{"FinalCodeWaitsForEot", "OPTI-R", "30000", "record H|\\^&\nrecord L|1|F\nmessage per-record",
                       false},
        TerminatorCase{"AccessTakesAnyCode", "ACCESS", "30000", "record H|\\^&\nrecord L|1|F\nmessage per-record",
                       true},
        TerminatorCase{"Timeout17000TakesAnyCode", "OPTI-R", "17000",
                       "record H|\\^&\nrecord L|1|F\nmessage per-record", true},
        TerminatorCase{"TestBBareTerminator", "DocUReader", "13000", "record H|\\^&\nrecord R|1|^^^U|1\nrecord L|1\nmessage",
                       true},
        TerminatorCase{"TestBTerminatorAloneInItsFrame", "DocUReader", "13000",
                       "record H|\\^&\nrecord L|1\nmessage per-record", false}),
    [](const ::testing::TestParamInfo<TerminatorCase>& info) { return std::string(info.param.name); });

TEST_F(AstmRunTest, AnEnqRightAfterTheEotIsAnswered) {
  // The second message's ENQ follows the first's EOT at once, within the delay after the packet.
  StartScript(Records({"H|\\^&", "R|1|^^^GLU|95", "L|1|N"}) + "message within 2000\n" +
              Records({"H|\\^&", "R|1|^^^GLU|96", "L|1|N"}) + "message within 2000\n");
  const pid_t pid = StartSatellite(Params("ASTM", "DCA2000-N", "30000", "300"));
  ASSERT_EQ(ScriptOutcome(), "done");
  ASSERT_TRUE(AwaitPackets(2));
  Stop(pid);
}

// The satellite sleeps until a byte that asks for an answer; the bytes in
// between wait in the terminal. A frame paused in its middle, a frame's end
// that lost its LF and an EOT that nothing follows are all handled all the same.
TEST_F(AstmRunTest, BytesBetweenTheAnsweredOnesAreHandledAlsoWhenTheLineStops) {
  const std::string second = "2R|1|^^^K|4.1\r\x03";
  const std::string third = "3L|1|N\r\x03";
  StartScript("send <ENQ>\nexpect <ACK>\nframe 1 H|\\^&<CR>\nexpect <ACK>\n"
              // paused in the middle of its text
              "send <STX>2R|1|^^^K|4\npause 300\nsend .1<CR><ETX>" + AstmChecksum(second) +
              "<CR><LF>\nexpect <ACK> within 2000\n"
              // CR and a byte that is not the LF
              "send <STX>3L|1|N<CR><ETX>" + AstmChecksum(third) + "<CR>X\nexpect <ACK> within 2000\n"
              "send <EOT>\n");
  const pid_t pid = StartSatellite(Params("ASTM2", "Osmetech-N"));
  ASSERT_EQ(ScriptOutcome(), "done");
  ASSERT_TRUE(AwaitPackets(1));
  EXPECT_THAT(OnlyPacketBody(), ElementsAre("<STX>", "1H|\\^&", "2R|1|^^^K|4.1", "3L|1|N", "", "<ETX>"));
  Stop(pid);
}

TEST_F(AstmRunTest, AMessageCutOffByEotBeforeItsTerminatorAndSentAgainWholeGivesOnePacket) {
  StartScript("send <ENQ>\nexpect <ACK>\nframe 1 H|\\^&<CR>\nexpect <ACK>\nframe 2 R|1|^^^GLU|95<CR>\n"
              "expect <ACK>\nsend <EOT>\npause 300\n" +
              Records({"H|\\^&", "R|1|^^^GLU|95", "L|1|N"}) + "message per-record\n");
  const pid_t pid = StartSatellite(Params("ASTM2", "ABX-ASTM-N"));
  ASSERT_EQ(ScriptOutcome(), "done");
  ASSERT_TRUE(AwaitPackets(1));
  EXPECT_THAT(OnlyPacketBody(), ElementsAre("<STX>", "1H|\\^&", "2R|1|^^^GLU|95", "3L|1|N", "", "<ETX>"));
  // The cut one: reported, its bytes in the raw archive.
  EXPECT_NE(std::find(codes.begin(), codes.end(), 7), codes.end());
  const auto raw = ListFiles(dataDir + "data", "RB*.buf");
  ASSERT_EQ(raw.size(), 1u);
  EXPECT_NE(ReadFile(dataDir + "data/" + raw[0]).find("2R|1|^^^GLU|95"), std::string::npos);
  Stop(pid);
}

TEST_F(AstmRunTest, Gem3000AnswersABadFrameWithNakAndAckAndLosesTheFrameNumbers) {
  StartScript(Records({"H|\\^&|||GEM", "R|1|^^^pH|7.41", "R|2|^^^T|37.0|\xB0" "C", "L|1"}) +
              "message max 20 bad 2 frame-reply <ACK><ACK> nak-reply <NAK><ACK>\n");
  const pid_t pid = StartSatellite(Params("ASTM2", "GEM3000-N"));
  ASSERT_EQ(ScriptOutcome(), "done");
  ASSERT_TRUE(AwaitPackets(1));
  EXPECT_THAT(OnlyPacketBody(),
              ElementsAre("<STX>", "H|\\^&|||GEM", "R|1|^^^pH|7.41", "R|2|^^^T|37.0|\xB0" "C", "L|1", "", "<ETX>"));
  Stop(pid);
}

TEST_F(AstmRunTest, CobasGetsAnAckBeforeEveryReply) {
  // The EOT comes while the packet is finished and is purged unanswered.
  StartScript(Records({"H|\\^&|||COBAS", "L|1|N"}) +
              "message per-record enq-reply <ACK><ACK> frame-reply <ACK><ACK>\nexpect-nothing 500\n");
  const pid_t pid = StartSatellite(Params("ASTM2", "COBAS-N"));
  ASSERT_EQ(ScriptOutcome(), "done");
  ASSERT_TRUE(AwaitPackets(1));
  Stop(pid);
}

TEST_F(AstmRunTest, FortyFramesWithSplitRecordsAndLatin1ArriveAsTheRecordsSent) {
  std::vector<std::string> records = {"H|\\^&|||OPTI^CCA||||||||E1394-97", "P|1||4711||M\xFC" "ller^J\xF6rg"};
  for (int i = 1; records.size() < 45; ++i)
    records.push_back("R|" + std::to_string(i) + "|^^^T" + std::to_string(i) + "|" + std::to_string(i) + ".5|" +
                      (i % 3 == 0 ? "\xB5mol/L" : i % 3 == 1 ? "\xB0" "C" : "g/dl") + "|N||F|\xE4\xF6\xFC\xDF");
  records.push_back("L|1|N");
  StartScript("pace 115200\n" + Records(records) + "message max 30 per-record\n");
  const pid_t pid = StartSatellite(Params("ASTM2", "OPTI-CCATS-N", "30000", "0"));
  ASSERT_EQ(ScriptOutcome(30000), "done");
  ASSERT_TRUE(AwaitPackets(1));
  std::vector<std::string> body = OnlyPacketBody();
  ASSERT_EQ(body.size(), records.size() + 3);
  std::vector<std::string> lines(body.begin() + 1, body.end() - 2);
  // Each record begins a frame: the frame number before it is the master's to skip.
  for (auto& line : lines) {
    ASSERT_TRUE(line[0] >= '0' && line[0] <= '7') << line;
    line.erase(0, 1);
  }
  EXPECT_THAT(lines, ElementsAreArray(records));
  // More than 40 frames went over the line.
  EXPECT_GT(Replies().size(), 40u);
  Stop(pid);
}

// The road of one packet: analyser, satellite, packet pair, evaluation tick, LDT file.
TEST_F(AstmRunTest, AnAbxMessageBecomesItsLdtFile) {
  StartScript("pace 9600\nrecord-file " + FixtureDir() + "/astm/abx_astm.rd1\nmessage per-record\n");
  const pid_t pid = StartSatellite(Params("ASTM2", "ABX-ASTM-N"));
  ASSERT_EQ(ScriptOutcome(), "done");
  ASSERT_TRUE(AwaitPackets(1));
  Stop(pid);

  const auto ldt = EvaluateToLdt("ABX-ASTM", "9600,n,8,1,x 10 ASTM2 30000 100", DateTime{2024, 3, 12, 10, 32, 0, 0});
  ASSERT_EQ(ldt.size(), 1u);
  EXPECT_EQ(LdtFields(ldt[0], "8410"), (std::vector<std::string>{"WBC", "HGB"}));
  EXPECT_EQ(LdtFields(ldt[0], "8420"), (std::vector<std::string>{"6.8", "13.6"}));
}

TEST_F(AstmRunTest, AMessageCutOffBeforeItsTerminatorAndSentAgainWholeGivesOneLdtFile) {
  // The analyser gives up after the first result, then sends the whole message.
  StartScript(
      "send <ENQ>\nexpect <ACK>\nframe 1 H|\\^&|||ABX^MICROS60^0160xx||||||||E1394-97|20240312103000<CR>\n"
      "expect <ACK>\nframe 2 P|1||4711||Mustermann^Erika||19700423|F<CR>\nexpect <ACK>\n"
      "frame 3 R|1|^^^WBC|6.8|10^3/M-5L|4.0 10.0|N||F||||20240312102955<CR>\nexpect <ACK>\nsend <EOT>\npause 300\n"
      "pace 9600\nrecord-file " + FixtureDir() + "/astm/abx_astm.rd1\nmessage per-record\n");
  const pid_t pid = StartSatellite(Params("ASTM2", "ABX-ASTM-N"));
  ASSERT_EQ(ScriptOutcome(), "done");
  ASSERT_TRUE(AwaitPackets(1));
  Stop(pid);
  ASSERT_EQ(ListFiles(dataDir, "*.tx1").size(), 1u);
  bool asked = true;
  const auto ldt = EvaluateToLdt("ABX-ASTM", "9600,n,8,1,x 10 ASTM2 30000 100", DateTime{2024, 3, 12, 10, 32, 0, 0},
                                 {}, &asked);
  EXPECT_FALSE(asked) << "no end dialog";
  ASSERT_EQ(ldt.size(), 1u);
  EXPECT_EQ(LdtFields(ldt[0], "8420"), (std::vector<std::string>{"6.8", "13.6"}));
}

// ---- faults --------------------------------------------------------------------

TEST_F(AstmRunTest, AHangUpInMidFrameEndsTheSatelliteWithNothingWritten) {
  StartScript("send <ENQ>\nexpect <ACK>\nframe 1 H|\\^&<CR>\nexpect <ACK>\nsend <STX>2R|1|^^^Na|1\nhangup\n");
  const pid_t pid = StartSatellite(Params("ASTM2", "ABX-ASTM-N"));
  ASSERT_TRUE(AwaitExit(pid));
  EXPECT_EQ(codes.back(), 4);
  EXPECT_TRUE(ListFiles(dataDir, "X01*").empty());
}

TEST_F(AstmRunTest, AKillJobDuringAMessageIsObeyedOnceTheMessageIsWritten) {
  StartScript("send <ENQ>\nexpect <ACK>\nframe 1 H|\\^&<CR>\nexpect <ACK>\nnote " + NotePath("half") +
              " half\npause 1500\nframe 2 L|1|N<CR>\nexpect <ACK>\n");
  const pid_t pid = StartSatellite(Params("ASTM2", "ABX-ASTM-N"));
  ASSERT_TRUE(Await([&] { return FileExists(NotePath("half")); }));
  WriteFile(dataDir + "kill1.job", "wm_quit\r\n");
  ASSERT_TRUE(AwaitExit(pid));
  EXPECT_EQ(ScriptOutcome(), "done");
  EXPECT_EQ(ListFiles(dataDir, "*.tx1").size(), 1u);
  EXPECT_EQ(CodesWithout({}), (std::vector<int>{1, 2, 3, 5, 1, 6}));
}

TEST_F(AstmRunTest, AMessageCutOffIsGivenUpAfterThePacketTimeOutAndTheKillJobWorksAgain) {
  StartScript("send <ENQ>\nexpect <ACK>\nframe 1 H|\\^&<CR>\nexpect <ACK>\nsend <STX>2R|1\n");
  const pid_t pid = StartSatellite(Params("ASTM2", "ABX-ASTM-N", "2000"));
  ASSERT_EQ(ScriptOutcome(), "done");
  WriteFile(dataDir + "kill1.job", "wm_quit\r\n");
  ASSERT_TRUE(AwaitCode(8));
  ASSERT_TRUE(AwaitExit(pid));
  EXPECT_EQ(CodesWithout({}), (std::vector<int>{1, 2, 3, 8, 1, 6}));
  EXPECT_TRUE(ListFiles(dataDir, "X01*").empty());
}

TEST_F(AstmRunTest, ALastFrameWhoseFileCannotBeWrittenIsRefusedAndReported) {
  StartScript("send <ENQ>\nexpect <ACK>\nframe 1 H|\\^&|||" + std::string(300, 'x') +
              "<CR>\nexpect <ACK>\nframe 2 L|1|N<CR>\nexpect <NAK>\nsend <EOT>\n");
  const pid_t pid = StartWithFileSizeLimit(Params("ASTM2", "ABX-ASTM-N"), 200);
  EXPECT_EQ(ScriptOutcome(), "done");
  ASSERT_TRUE(AwaitCode(4));
  // Nothing of the pair is left, and no box holds the satellite: it still obeys the kill job.
  EXPECT_TRUE(ListFiles(dataDir, "X01*").empty());
  Stop(pid);
}

TEST_F(AstmRunTest, The13000VariantKeepsItsAckForAFileThatCannotBeWrittenButReportsIt) {
  StartScript("send <ENQ>\nexpect <ACK>\nframe 1 H|\\^&|||" + std::string(300, 'x') + "<CR>L|1<CR>\nexpect <ACK>\n");
  const pid_t pid = StartWithFileSizeLimit(Params("ASTM2", "DocUReader-N", "13000"), 200);
  EXPECT_EQ(ScriptOutcome(), "done");
  ASSERT_TRUE(AwaitCode(4));
  EXPECT_TRUE(ListFiles(dataDir, "X01*").empty());
  Stop(pid);
}

}  // namespace
}  // namespace korvalis::test
