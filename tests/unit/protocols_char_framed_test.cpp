// STXETX, ENQEOT, SOHEOT and SPMMOR driven byte by byte through a fake
// receive loop: where a packet starts and ends, what is answered and stored,
// and the lines of its packet file.
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "platform/files.h"
#include "satellite/char_framed_protocols.h"
#include "satellite/packet_files.h"
#include "tests/support/protocol_fakes.h"

namespace korvalis::test {
namespace {

using ::testing::ElementsAre;

constexpr char kAck = '\x06';

class CharFramedTest : public ::testing::Test {
 protected:
  std::vector<std::string> Body() const { return ctx.saved.empty() ? std::vector<std::string>{} : ctx.saved.back(); }
  FakeReceiveContext ctx;
};

// ---- STXETX -------------------------------------------------------------------

TEST_F(CharFramedTest, StxEtxPacketAfterGarbage) {
  StxEtxProtocol h;
  ctx.Feed(h, "garbage\r\x03" "\x02" "A|1\rB|2\r\x03");
  EXPECT_TRUE(ctx.packetDone);
  EXPECT_FALSE(ctx.inPacket);
  EXPECT_FALSE(ctx.timerRunning);
  EXPECT_EQ(ctx.sent, "");
  EXPECT_EQ(ctx.readMores, 1);
  EXPECT_THAT(Body(), ElementsAre("<STX>", "A|1", "B|2", "<ETX>"));
  EXPECT_EQ(ctx.buffer, "\x02" "A|1\rB|2\r\x03");
}

TEST_F(CharFramedTest, StxEtxBlocksInARowMakeOnePacket) {
  StxEtxProtocol h;
  ctx.more = {0x02};  // what the read after the first ETX finds
  ctx.Feed(h, "\x02" "A\r\x03");
  // The loop goes on with the bytes after the replaced one.
  ctx.more.clear();
  ctx.Feed(h, "B\r\x03");
  EXPECT_THAT(Body(), ElementsAre("<STX>", "A", "", "B", "<ETX>"));
}

TEST_F(CharFramedTest, StxEtxByteAfterEtxContinuesThePacketAndTheEtxIsLost) {
  StxEtxProtocol h;
  ctx.more = {'X'};
  ctx.Feed(h, "\x02" "A\x03" "Y\x03");
  EXPECT_THAT(Body(), ElementsAre("<STX>", "AXY", "<ETX>"));
}

TEST_F(CharFramedTest, StxEtxVariants) {
  struct Case {
    const char* device;
    int timeout;
    std::vector<int> delays;
    std::string sent;
  };
  const Case cases[] = {{"nil", 30000, {}, ""},
                        {"SUPERGL", 30000, {2000}, ""},
                        {"SUPERID", 30000, {3000}, ""},
                        {"nil", 14000, {}, std::string(1, kAck)}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.device) + " " + std::to_string(c.timeout));
    ctx = FakeReceiveContext();
    ctx.settings.DeviceClass = c.device;
    ctx.settings.PacketTimeoutMs = c.timeout;
    StxEtxProtocol h;
    ctx.Feed(h, "\x02" "A\r\x03");
    EXPECT_EQ(ctx.delays, c.delays);
    EXPECT_EQ(ctx.sent, c.sent);
    EXPECT_TRUE(ctx.packetDone);
  }
}

TEST_F(CharFramedTest, StxEtxSecondStxInAPacketIsReportedAndKept) {
  StxEtxProtocol h;
  ctx.Feed(h, "\x02" "A\r\x02" "B\r\x03");
  EXPECT_THAT(ctx.codes, ElementsAre(kStatusRestarted));
  EXPECT_THAT(Body(), ElementsAre("<STX>", "A", "<STX>", "B", "<ETX>"));
}

TEST_F(CharFramedTest, ReadFailureAfterTheEndByteEndsTheLoop) {
  StxEtxProtocol stx;
  ctx.more = {-1};
  EXPECT_EQ(ctx.Feed(stx, "\x02" "A\x03" "rest"), "rest");
  EXPECT_TRUE(ctx.loopEnded);
  EXPECT_TRUE(ctx.saved.empty());

  ctx = FakeReceiveContext();
  EnqEotProtocol enq;
  ctx.more = {-1};
  ctx.Feed(enq, "\x02" "A\x04");
  EXPECT_TRUE(ctx.loopEnded);
  EXPECT_TRUE(ctx.saved.empty());

  ctx = FakeReceiveContext();
  SohEotProtocol soh;
  ctx.more = {-1};
  ctx.Feed(soh, "\x01" "A\x04");
  EXPECT_TRUE(ctx.loopEnded);
  EXPECT_TRUE(ctx.saved.empty());
}

TEST_F(CharFramedTest, APacketThatCannotBeStoredIsDroppedAndItsEndReplyRefused) {
  ctx.saveSucceeds = false;
  ctx.settings.PacketTimeoutMs = 14000;
  StxEtxProtocol h;
  ctx.Feed(h, "\x02" "A\r\x03");
  EXPECT_EQ(ctx.fileFailures, 1);
  EXPECT_EQ(ctx.sent, "\x15");
  EXPECT_FALSE(ctx.loopEnded);  // the line is served on
  EXPECT_FALSE(ctx.packetDone);
  EXPECT_FALSE(ctx.inPacket);
  // The next packet starts from nothing and is stored once there is room.
  ctx.saveSucceeds = true;
  ctx.Feed(h, "\x02" "B\r\x03");
  ASSERT_EQ(ctx.saved.size(), 1u);
  EXPECT_THAT(ctx.saved[0], ElementsAre("<STX>", "B", "<ETX>"));
  EXPECT_EQ(ctx.savedRaw[0], "\x02" "B\r\x03");
}

TEST_F(CharFramedTest, EnqEotRefusesNewMessagesWhileNothingCanBeStored) {
  ctx.saveSucceeds = false;
  EnqEotProtocol h;
  ctx.Feed(h, "\x05\x02" "A\x04");
  // ENQ, EOT, and NAK where the packet's last ACK would be.
  EXPECT_EQ(ctx.sent, "\x06\x06\x15");
  ctx.Feed(h, "\x05");
  EXPECT_EQ(ctx.sent, "\x06\x06\x15\x15");
  ctx.saveSucceeds = true;
  ctx.Feed(h, "\x05\x02" "A\x04");
  EXPECT_EQ(ctx.sent, "\x06\x06\x15\x15\x06\x06\x06");
  EXPECT_EQ(ctx.saved.size(), 1u);
}

TEST_F(CharFramedTest, AnLfEndsALineInTheFileAsTheMasterAlwaysReadIt) {
  // Lines the master split at LF before are lines of their own in the file,
  // which then holds no LF but the ones of its CR LF line ends.
  const struct {
    const char* bytes;
    std::vector<std::string> lines;
  } cases[] = {
      {"\x02" "A\r\nB\r", {"<STX>", "A", "", "B", "<ETX>"}},
      {"\x02" "A\nB\r", {"<STX>", "A", "B", "<ETX>"}},
      {"\x02" "A\n", {"<STX>", "A", "", "<ETX>"}},
      {"\x02" "\n", {"<STX>", "", "", "<ETX>"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.bytes);
    EXPECT_EQ(MarkerWriterBody(MarkerForm::Stx, c.bytes), c.lines);
    std::string file;
    for (const auto& line : c.lines) file += line + "\r\n";
    // The master's reader gives back exactly these lines.
    EXPECT_EQ(SplitPacketLines(file), c.lines);
  }
}

// ---- ENQEOT -------------------------------------------------------------------

TEST_F(CharFramedTest, EnqEotRepliesAndPacketFile) {
  EnqEotProtocol h;
  ctx.Feed(h, "\x05\x02" "MiniVidas|1\r\x03\x04");
  // ENQ, ETX, EOT, and once more when nothing follows the EOT.
  EXPECT_EQ(ctx.sent, std::string(4, kAck));
  EXPECT_TRUE(ctx.packetDone);
  EXPECT_THAT(Body(), ElementsAre("<ENQ>", "MiniVidas|1", "\x03", "<EOT>"));
  EXPECT_EQ(ctx.buffer.back(), '\x04');
}

TEST_F(CharFramedTest, EnqEotGarbageBeforeThePacketIsConsumed) {
  EnqEotProtocol h;
  ctx.Feed(h, "xx\x04\x03\x1D" "\x02" "A\x04");
  EXPECT_EQ(ctx.sent, std::string(2, kAck));  // EOT of the packet and the silence after it
  EXPECT_THAT(Body(), ElementsAre("<ENQ>", "A", "<EOT>"));
}

TEST_F(CharFramedTest, EnqEotEotFollowedByEnqContinuesWithALineBreak) {
  EnqEotProtocol h;
  ctx.more = {0x05};
  ctx.Feed(h, "\x05\x02" "A\x04");
  EXPECT_FALSE(ctx.packetDone);
  ctx.more.clear();
  ctx.Feed(h, "\x02" "B\x1D\x04");
  // ENQ; EOT, the ENQ after it; the inner STX is text; GS; EOT and the silence after it.
  EXPECT_EQ(ctx.sent, std::string(6, kAck));
  EXPECT_THAT(Body(), ElementsAre("<ENQ>", "A", "<ENQ>", "B\x1D", "<EOT>"));
}

TEST_F(CharFramedTest, EnqEotOtherByteAfterEotTakesItsPlace) {
  EnqEotProtocol h;
  ctx.more = {'Z'};
  ctx.Feed(h, "\x02" "A\x04" "\r\x04");
  EXPECT_THAT(Body(), ElementsAre("<ENQ>", "AZ", "<EOT>"));
}

// ---- SOHEOT -------------------------------------------------------------------

TEST_F(CharFramedTest, SohEotPacketAfterGarbage) {
  SohEotProtocol h;
  ctx.Feed(h, "\x04junk\x01" "NIDEK\x17" "R: -1.25\r\x04");
  EXPECT_EQ(ctx.sent, "");
  EXPECT_TRUE(ctx.packetDone);
  EXPECT_THAT(Body(), ElementsAre("", "<SOH>", "NIDEK", "R: -1.25", "<EOT>"));
  EXPECT_EQ(ctx.buffer.back(), '\x04');
}

TEST_F(CharFramedTest, SohEotByteAfterEotIsStoredAfterThePacketEnds) {
  SohEotProtocol h;
  ctx.more = {'Q'};
  ctx.Feed(h, "\x01" "A\x01" "B\x04");
  EXPECT_THAT(ctx.codes, ElementsAre(kStatusRestarted));
  EXPECT_TRUE(ctx.packetDone);
  EXPECT_THAT(Body(), ElementsAre("", "<SOH>", "A", "<SOH>", "B", "<EOT>"));
  EXPECT_EQ(ctx.buffer.back(), 'Q');
}

// ---- SPMMOR -------------------------------------------------------------------

TEST_F(CharFramedTest, SpmmorAnswersEveryLineAndEndsAtColonEtx) {
  SpmmorProtocol h;
  ctx.Feed(h, "noise\r<Miditron 1\rSG 1.020\r:\x03");
  EXPECT_EQ(ctx.sent, std::string(kSpmmorLineReply) + std::string(kSpmmorLineReply));
  EXPECT_TRUE(ctx.packetDone);
  EXPECT_FALSE(ctx.inPacket);
  EXPECT_EQ(ctx.timerStarts, 0);
  EXPECT_THAT(Body(), ElementsAre("<STX>", "<Miditron 1", "SG 1.020", "<ETX>"));
}

TEST_F(CharFramedTest, SpmmorWithoutColonEtxNeverEnds) {
  SpmmorProtocol h;
  ctx.Feed(h, "<A\r:\r:x\x03\r::\r");
  EXPECT_FALSE(ctx.packetDone);
  EXPECT_EQ(ctx.saveAttempts, 0);
  EXPECT_EQ(ctx.sent.size(), 4 * kSpmmorLineReply.size());
  EXPECT_EQ(h.ProtocolState(), SpmmorProtocol::State::InMessage);
}

TEST_F(CharFramedTest, SpmmorDeviceBytesThatLookLikeMarksStayData) {
  SpmmorProtocol h;
  ctx.Feed(h, "<T 37\xB0" "C\rBIL \xB0N\xB0" "F\xB0O\r:\x03");
  EXPECT_THAT(Body(), ElementsAre("<STX>", "<T 37\xB0" "C", "BIL \xB0N\xB0" "F\xB0O", "<ETX>"));
}

}  // namespace
}  // namespace korvalis::test
