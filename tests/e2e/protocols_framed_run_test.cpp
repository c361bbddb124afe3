// STXETX, ENQEOT, SOHEOT and SPMMOR end to end: the real pendrel1 on a
// pseudo-terminal with the analyser simulator, a packet after garbage and a
// packet cut off in the middle.
#include <algorithm>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "platform/files.h"
#include "tests/support/protocol_run.h"

namespace korvalis::test {
namespace {

using ::testing::ElementsAre;

using FramedRunTest = ProtocolRunHarness;

TEST_F(FramedRunTest, StxEtxPacketAfterGarbage) {
  StartScript("pace 9600\nsend noise<CR><ETX>\nexpect-nothing 300\nsend <STX>Na 140<CR>K 4.1<CR><ETX>\n"
              "expect-nothing 300\n");
  const pid_t pid = StartSatellite(Params("STXETX", "ABL-N"));
  ASSERT_EQ(ScriptOutcome(), "done");
  ASSERT_TRUE(AwaitPackets(1));
  EXPECT_THAT(OnlyPacketBody(), ElementsAre("<STX>", "Na 140", "K 4.1", "<ETX>"));
  EXPECT_EQ(OnlyReferenceBytes().substr(0, 15), "\x02Na 140\rK 4.1\r\x03");
  Stop(pid);
  EXPECT_EQ(CodesWithout({}), (std::vector<int>{1, 2, 3, 5, 1, 6}));
}

TEST_F(FramedRunTest, AStxEtxPacketFiftyMillisecondsAfterTheFirstIsKept) {
  // It arrives during the delay after the first packet (300 ms here).
  StartScript("send <STX>Na 140<CR><ETX>\npause 50\nsend <CR><LF><STX>K 4.1<CR><ETX>\nexpect-nothing 300\n");
  const pid_t pid = StartSatellite(Params("STXETX", "ABL-N", "30000", "300"));
  ASSERT_EQ(ScriptOutcome(), "done");
  ASSERT_TRUE(AwaitPackets(2));
  std::vector<std::vector<std::string>> bodies;
  for (const auto& tx : ListFiles(dataDir, "*.tx1")) {
    auto lines = Lines(dataDir + tx.substr(0, 8) + ".rd1");
    lines.erase(lines.begin());
    bodies.push_back(lines);
  }
  EXPECT_THAT(bodies, ElementsAre(ElementsAre("<STX>", "Na 140", "<ETX>"), ElementsAre("<STX>", "K 4.1", "<ETX>")));
  Stop(pid);
}

TEST_F(FramedRunTest, StxEtx14000AcknowledgesThePacketAndBlocksInARowMakeOnePacket) {
  StartScript("send <STX>A<CR><ETX><STX>B<CR><ETX>\nexpect <ACK> within 3000\n");
  const pid_t pid = StartSatellite(Params("STXETX", "Sysmex-KX-21N-N", "14000"));
  ASSERT_EQ(ScriptOutcome(), "done");
  ASSERT_TRUE(AwaitPackets(1));
  EXPECT_THAT(OnlyPacketBody(), ElementsAre("<STX>", "A", "", "B", "<ETX>"));
  Stop(pid);
}

TEST_F(FramedRunTest, EnqEotPacketAfterGarbage) {
  StartScript("send xx<EOT><ETX>\nexpect-nothing 300\nsend <ENQ>\nexpect <ACK>\nsend <STX>VIDAS|CRP|12<CR><ETX>\n"
              "expect <ACK>\nsend <EOT>\nexpect <ACK><ACK> within 3000\n");
  const pid_t pid = StartSatellite(Params("ENQEOT", "MiniVidas-N"));
  ASSERT_EQ(ScriptOutcome(), "done");
  ASSERT_TRUE(AwaitPackets(1));
  EXPECT_THAT(OnlyPacketBody(), ElementsAre("<ENQ>", "VIDAS|CRP|12", "\x03", "<EOT>"));
  Stop(pid);
}

TEST_F(FramedRunTest, EnqEotNextMessageRightAfterEotContinuesThePacket) {
  StartScript("send <ENQ><STX>A<CR><EOT><ENQ><STX>B<CR><EOT>\nexpect <ACK><ACK><ACK><ACK><ACK> within 3000\n");
  const pid_t pid = StartSatellite(Params("ENQEOT", "MiniVidas-N"));
  ASSERT_EQ(ScriptOutcome(), "done");
  ASSERT_TRUE(AwaitPackets(1));
  EXPECT_THAT(OnlyPacketBody(), ElementsAre("<ENQ>", "A", "", "<ENQ>", "B", "<EOT>"));
  Stop(pid);
}

TEST_F(FramedRunTest, SohEotPacketAfterGarbage) {
  StartScript("pace 9600\nsend <EOT>junk<CR>\nsend <SOH>NIDEK ARK<ETB>R: -1.25 -0.50 90<CR><EOT>\nexpect-nothing 500\n");
  const pid_t pid = StartSatellite(Params("SOHEOT", "ARK-510A-N"));
  ASSERT_EQ(ScriptOutcome(), "done");
  ASSERT_TRUE(AwaitPackets(1));
  EXPECT_THAT(OnlyPacketBody(), ElementsAre("", "<SOH>", "NIDEK ARK", "R: -1.25 -0.50 90", "<EOT>"));
  Stop(pid);
}

TEST_F(FramedRunTest, SpmmorAnswersEveryLineAndKeepsDeviceBytes) {
  StartScript("send junk<CR>\nexpect-nothing 300\nsend <Miditron 12<CR>\nexpect <STX>><ETX>3E<CR>\n"
              "send BIL neg 37<xB0>C <xB0>N<CR>\nexpect <STX>><ETX>3E<CR>\nsend :<ETX>\nexpect-nothing 300\n");
  const pid_t pid = StartSatellite(Params("SPMMOR", "Miditron-N"));
  ASSERT_EQ(ScriptOutcome(), "done");
  ASSERT_TRUE(AwaitPackets(1));
  EXPECT_THAT(OnlyPacketBody(), ElementsAre("<STX>", "<Miditron 12", "BIL neg 37\xB0" "C \xB0N", "<ETX>"));
  Stop(pid);
}

struct CutOffCase {
  const char* name;
  const char* protocolClass;
  const char* device;
  const char* bytes;
  std::vector<int> codes;
};
void PrintTo(const CutOffCase& c, std::ostream* os) { *os << c.name; }

class FramedCutOffTest : public ProtocolRunHarness, public ::testing::WithParamInterface<CutOffCase> {};

// The kill job comes while the packet is in hand: it waits until the packet
// time-out gives the packet up (code 8), then it is obeyed; nothing is written.
TEST_P(FramedCutOffTest, APacketCutOffIsGivenUpAfterThePacketTimeOut) {
  const CutOffCase& c = GetParam();
  // The analyser starts once the satellite says it is ready, so no byte
  // reaches the line before the port is set up.
  const std::string go = temp.File("go");
  StartScript("wait-file " + go + "\nsend " + c.bytes + "\n");
  const pid_t pid = StartSatellite(Params(c.protocolClass, std::string(c.device) + "-N", "2000"));
  ASSERT_TRUE(AwaitCode(1));
  WriteFile(go, "");
  ASSERT_EQ(ScriptOutcome(), "done");
  // Sent is not yet read: when the satellite is to be in a packet, wait for
  // it to say so before the kill job comes.
  if (std::find(c.codes.begin(), c.codes.end(), 3) != c.codes.end()) {
    ASSERT_TRUE(AwaitCode(3));
  }
  WriteFile(dataDir + "kill1.job", "wm_quit\r\n");
  ASSERT_TRUE(AwaitExit(pid));
  EXPECT_EQ(CodesWithout({}), c.codes);
  EXPECT_TRUE(ListFiles(dataDir, "X01*").empty());
}

INSTANTIATE_TEST_SUITE_P(
    Classes, FramedCutOffTest,
    ::testing::Values(CutOffCase{"StxEtx", "STXETX", "ABL", "<STX>Na 14", {1, 2, 3, 8, 1, 6}},
                      CutOffCase{"EnqEot", "ENQEOT", "MiniVidas", "<ENQ><STX>CRP|1", {1, 2, 3, 8, 1, 6}},
                      CutOffCase{"SohEot", "SOHEOT", "NT-510", "<SOH>NIDEK", {1, 2, 3, 8, 1, 6}},
                      // Never "in packet": the kill job is obeyed at once.
                      CutOffCase{"Spmmor", "SPMMOR", "Miditron", "<Miditron 1<CR>SG", {1, 2, 6}}),
    [](const ::testing::TestParamInfo<CutOffCase>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace korvalis::test
