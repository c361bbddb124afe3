// ASTM and ASTM2 driven byte by byte through a fake receive loop: replies,
// what is stored, when the message ends and what its packet file holds.
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "satellite/astm_protocol.h"
#include "tests/support/protocol_fakes.h"

namespace korvalis::test {
namespace {

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;

// The control bytes are std::string objects, not literals, so that a test can join them to frames
// with a plus sign.
const std::string kEnq = "\x05";
const std::string kEot = "\x04";
const std::string kAck = "\x06";
const std::string kNak = "\x15";

// The default ends the frame with ETX; intermediate ends it with ETB. For plain ASTM this decides
// when the message is over.
std::string Frame(int n, const std::string& text, bool intermediate = false) {
  return AstmFrame(n, text, intermediate);
}

// The frame with its two checksum characters replaced.
std::string WithChecksum(std::string frame, const std::string& checksum) {
  // A frame closes with two checksum characters, CR and LF, so the checksum starts four bytes
  // before the end.
  frame.replace(frame.size() - 4, 2, checksum);
  return frame;
}

std::string Lower(std::string s) {
  // The cast to unsigned char is needed because tolower is undefined for negative values, which
  // bytes above 0x7F can be where char is signed.
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

std::string Repeat(const std::string& s, int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += s;
  return out;
}

class AstmTest : public ::testing::Test {
 protected:
  // Assigning a new handler drops any half-read message, but ctx keeps its replies and saved
  // packets. Tests that loop over cases therefore assign a fresh context before calling this.
  void Use(bool astm2, const std::string& device = "nil", int timeout = 30000) {
    handler = AstmProtocol(astm2);
    ctx.settings.DeviceClass = device;
    ctx.settings.PacketTimeoutMs = timeout;
  }
  // Gives the packet saved last. With nothing saved it returns an empty list, so a comparison
  // fails cleanly where back() on an empty vector would be undefined.
  std::vector<std::string> Body() const { return ctx.saved.empty() ? std::vector<std::string>{} : ctx.saved.back(); }

  AstmProtocol handler{false};
  FakeReceiveContext ctx;
};

TEST(AstmChecksum, IsTheLowByteOfTheSumAfterStxAsUpperCaseHex) {
  // 31 48 7C 5C 5E 26 0D 03 sum to 1E5.
  EXPECT_EQ(AstmChecksum("1H|\\^&\r\x03"), "E5");
  EXPECT_EQ(AstmChecksum(""), "00");
  // Two bytes of 0x80 add up to 0x100, whose low byte is 00. The case also covers bytes that are
  // negative as a signed char.
  EXPECT_EQ(AstmChecksum(std::string(2, '\x80')), "00");
  // Frame numbers run from 0 to 7, so 9 is sent as 1.
  EXPECT_EQ(AstmFrame(9, "X\r"), "\x02" "1X\r\x03" + AstmChecksum("1X\r\x03") + "\r\n");
  // The first 15 bytes are STX, the 13 characters from the number to "14", and the end mark, which
  // is ETB (0x17) here.
  EXPECT_EQ(AstmFrame(2, "R|1|^^^Na|14", true).substr(0, 15), "\x02" "2R|1|^^^Na|14\x17");
}

TEST(AstmMessageFrames, CutsTheRecordTextIntoNumberedFrames) {
  const auto frames = AstmMessageFrames({"H|\\^&", "L|1|N"}, 5);
  // "H|\^&\rL|1|N\r" is 12 bytes: 5 + 5 + 2, numbered 1, 2, 3.
  ASSERT_EQ(frames.size(), 3u);
  EXPECT_EQ(frames[0], AstmFrame(1, "H|\\^&", true));
  EXPECT_EQ(frames[1], AstmFrame(2, "\rL|1|", true));
  EXPECT_EQ(frames[2], AstmFrame(3, "N\r"));
  // Nine times "R" with its CR is 18 bytes, hence nine frames of two. The ninth wraps to number 1
  // and, being the last, ends with ETX.
  EXPECT_EQ(AstmMessageFrames(std::vector<std::string>(9, "R"), 2)[8], AstmFrame(1, "R\r"));
  // With the last argument true a frame holds text of one record only. ETB then marks a cut inside
  // a record, and the frame that completes the record ends with ETX, even in mid-message.
  EXPECT_THAT(AstmMessageFrames({"H|\\^&", "R|1|^^^Na|140", "L|1|N"}, 8, true),
              ElementsAre(AstmFrame(1, "H|\\^&\r"), AstmFrame(2, "R|1|^^^N", true), AstmFrame(3, "a|140\r"),
                          AstmFrame(4, "L|1|N\r")));
}

struct LastFrameCase {
  const char* text;
  bool testA;
  bool testAAnyCode;
  bool testB;
};

TEST(AstmLastFrameRules, TableOfTerminatorRecords) {
  // The texts are frame contents with the frame number still in front. That is why a bare "L|1" at
  // the very start of a frame fails test B, which wants a CR or LF before the L.
  const LastFrameCase cases[] = {
      {"7L|1|N\r", true, true, false},
      {"7L|1|F\r", false, true, false},
      {"7L|1|\r", false, true, false},
      {"7L|1\r", false, false, false},             // frame number before the "L"
      {"3R|9|^^^K|4.1\rL|1\r", false, false, true},
      {"3R|9|^^^K|4.1\nL|1\r", false, false, true},
      {"3R|9|^^^K|4.1\rL|1|N\r", true, true, false},
      {"4R|1|^^^GLU|5.5|mmol/L\r", false, false, false},  // an "L" of a unit is no terminator
      {"1H|\\^&|||L|1|N|xxxxxxxx\r", false, false, false},  // too far from the end
      {"", false, false, false},
  };
  // Test A is checked with both settings of its second argument: false asks for the code N, true
  // takes any code and even an empty one, as in "L|1|".
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(AstmLastFrameTestA(c.text, false), c.testA);
    EXPECT_EQ(AstmLastFrameTestA(c.text, true), c.testAAnyCode);
    EXPECT_EQ(AstmLastFrameTestB(c.text), c.testB);
  }
}

TEST_F(AstmTest, AMessageIsAcknowledgedFrameByFrameAndWrittenAtItsLastFrame) {
  Use(false);
  const std::string rest = ctx.Feed(handler, kEnq + Frame(1, "H|\\^&|||ABX\r", true) +
                                                 Frame(2, "P|1||4711\r", true) + Frame(3, "L|1|N\r") + kEot);
  // One ACK for the ENQ and one for each of the three frames; the EOT gets no answer.
  EXPECT_EQ(ctx.sent, kAck + kAck + kAck + kAck);
  EXPECT_TRUE(ctx.packetDone);
  EXPECT_FALSE(ctx.inPacket);
  EXPECT_FALSE(ctx.timerRunning);
  EXPECT_EQ(ctx.timerStarts, 1);
  EXPECT_EQ(rest, kEot);  // the loop ends the cycle before the EOT; its purge drops it
  // The empty line before "<ETX>" comes from the CR that closes the last record.
  EXPECT_THAT(Body(), ElementsAre("<STX>", "1H|\\^&|||ABX", "2P|1||4711", "3L|1|N", "", "<ETX>"));
  // Stored: frame numbers and texts, nothing of the framing.
  EXPECT_EQ(ctx.buffer, "1H|\\^&|||ABX\r2P|1||4711\r3L|1|N\r");
}

TEST_F(AstmTest, BytesBeforeTheFirstEnqAreNeitherAnsweredNorStored) {
  Use(false);
  // The frame is well formed, so it is the missing ENQ alone that keeps the handler silent.
  ctx.Feed(handler, "noise" + Frame(1, "H|\\^&\r") + kEot + "\r\n");
  EXPECT_EQ(ctx.sent, "");
  EXPECT_EQ(ctx.buffer, "");
  EXPECT_FALSE(ctx.inPacket);
  EXPECT_EQ(handler.ProtocolState(), AstmProtocol::State::Idle);
}

TEST_F(AstmTest, AFrameWithAWrongChecksumIsRefusedAndItsRetransmissionKeptOnce) {
  Use(false);
  const std::string frame2 = Frame(2, "R|1|^^^GLU|5.5\r", true);
  // The true checksum of frame 2 is E7, the low byte of the sum 4E7, so "00" is certain to be
  // wrong. When changing the text, make sure that its checksum does not become 00.
  ctx.Feed(handler, kEnq + Frame(1, "H|\\^&\r", true) + WithChecksum(frame2, "00") + frame2 + Frame(3, "L|1|N\r"));
  EXPECT_EQ(ctx.sent, kAck + kAck + kNak + kAck + kAck);
  EXPECT_THAT(Body(), ElementsAre("<STX>", "1H|\\^&", "2R|1|^^^GLU|5.5", "3L|1|N", "", "<ETX>"));
}

TEST_F(AstmTest, AChecksumInLowerCaseIsAccepted) {
  Use(false);
  // A text whose checksum has hex letters in it.
  std::string text = "H|\\^&\r";
  while (Lower(AstmChecksum("1" + text + "\x03")) == AstmChecksum("1" + text + "\x03")) text.insert(0, "x");
  // The loop above puts "x" in front of the text until the checksum contains a letter. With digits
  // only, lower and upper case would be the same and the test would prove nothing.
  const std::string frame = Frame(1, text);
  ctx.Feed(handler, kEnq + WithChecksum(frame, Lower(frame.substr(frame.size() - 4, 2))));
  EXPECT_EQ(ctx.sent, kAck + kAck);
  EXPECT_TRUE(ctx.packetDone);
}

TEST_F(AstmTest, AstmEndsOnlyAtTheEtxFrame) {
  Use(false);
  // The terminator record is complete, but the frame ends with ETB, so for plain ASTM more is to
  // come. The message ends with the next ETX frame, whatever record that holds.
  ctx.Feed(handler, kEnq + Frame(1, "H|\\^&\rL|1|N\r", true));
  EXPECT_FALSE(ctx.packetDone);
  EXPECT_TRUE(ctx.inPacket);
  ctx.Feed(handler, Frame(2, "C|1\r"));
  EXPECT_TRUE(ctx.packetDone);
  EXPECT_THAT(Body(), ElementsAre("<STX>", "1H|\\^&", "L|1|N", "2C|1", "", "<ETX>"));
}

TEST_F(AstmTest, ARecordSplitOverFramesIsJoinedWithoutMarksOrFrameNumber) {
  Use(false);
  // Frame 2 has no CR at its end, so its record is still open. Frame 3 continues it, and the
  // number 3 must not land between "14" and "0".
  ctx.Feed(handler, kEnq + Frame(1, "H|\\^&\r", true) + Frame(2, "R|1|^^^Na|14", true) + Frame(3, "0|mmol/L\r", true) +
                        Frame(4, "L|1|N\r"));
  EXPECT_THAT(Body(), ElementsAre("<STX>", "1H|\\^&", "2R|1|^^^Na|140|mmol/L", "4L|1|N", "", "<ETX>"));
}

TEST_F(AstmTest, DeviceBytesThatLookLikeMarksStayData) {
  // 0xB0 is the degree sign: "°N", "°F" and "°O" are ordinary text of a frame.
  Use(true);
  // Each frame here ends with ETX, which is no end of message for ASTM2. The literals are split
  // after \xB0 because C and F are hex digits and would be taken into the escape.
  ctx.Feed(handler, kEnq + Frame(1, "H|\\^&\r") + Frame(2, "R|1|^^^T|37.0|\xB0" "C\rC|1|I|40\xB0N\r") +
                        Frame(3, "R|2|^^^T|98|\xB0" "F\xB0O\r") + Frame(4, "L|1|N\r"));
  EXPECT_EQ(ctx.sent, Repeat(kAck, 5));
  EXPECT_THAT(Body(), ElementsAre("<STX>", "1H|\\^&", "2R|1|^^^T|37.0|\xB0" "C", "C|1|I|40\xB0N",
                                  "3R|2|^^^T|98|\xB0" "F\xB0O", "4L|1|N", "", "<ETX>"));
}

TEST_F(AstmTest, AnEnqInMidMessageStartsAgainFromNothing) {
  Use(false);
  ctx.Feed(handler, kEnq + Frame(1, "H|\\^&|||old\r", true) + kEnq);
  // The restart is reported through a status code, and the new ENQ is acknowledged like the first.
  // The timer is started a second time as well.
  EXPECT_THAT(ctx.codes, ElementsAre(kStatusRestarted));
  EXPECT_EQ(ctx.sent, kAck + kAck + kAck);
  EXPECT_EQ(ctx.buffer, "");
  EXPECT_EQ(ctx.timerStarts, 2);
  ctx.Feed(handler, Frame(1, "H|\\^&|||new\r") );
  EXPECT_THAT(Body(), ElementsAre("<STX>", "1H|\\^&|||new", "", "<ETX>"));
}

TEST_F(AstmTest, AnEnqWhileTheChecksumIsAwaitedIsTakenAsChecksum) {
  Use(false);
  // After ETX the next two bytes are the checksum, whatever they are. Both ENQs are used up that
  // way, the comparison fails, and the answer is NAK with no restart reported.
  ctx.Feed(handler, kEnq + "\x02" "1H\x03" + kEnq + kEnq + "\r\n");
  EXPECT_EQ(ctx.sent, kAck + kNak);
  EXPECT_TRUE(ctx.codes.empty());
}

TEST_F(AstmTest, AFrameBegunAgainKeepsOnlyItsSecondStart) {
  Use(false);
  // A second STX inside a frame discards what was read since the first one, so the checksum covers
  // the new frame alone.
  ctx.Feed(handler, kEnq + "\x02" "1H|garbage" + Frame(1, "H|\\^&\r"));
  EXPECT_THAT(Body(), ElementsAre("<STX>", "1H|\\^&", "", "<ETX>"));
}

TEST_F(AstmTest, ARefusedFrameEndedByEtxDoesNotMakeItsRetransmissionTheLast) {
  // Frame 2 was sent with ETB; damaged on the line it arrives with ETX and a wrong checksum.
  Use(false);
  std::string damaged = Frame(2, "R|1|^^^GLU|5.5\r", true);
  // The end mark stands five bytes before the end, ahead of checksum, CR and LF. The checksum was
  // computed with ETB, so it no longer fits after the change to ETX.
  damaged[damaged.size() - 5] = '\x03';
  ctx.Feed(handler, kEnq + Frame(1, "H|\\^&\r", true) + damaged + Frame(2, "R|1|^^^GLU|5.5\r", true));
  // The ETX of the refused frame must be forgotten. Were it kept, the repeated frame would count
  // as the last and the packet would be stored without its L record.
  EXPECT_EQ(ctx.sent, kAck + kAck + kNak + kAck);
  EXPECT_FALSE(ctx.packetDone);
  ctx.Feed(handler, Frame(3, "L|1|N\r"));
  EXPECT_THAT(Body(), ElementsAre("<STX>", "1H|\\^&", "2R|1|^^^GLU|5.5", "3L|1|N", "", "<ETX>"));
}

TEST_F(AstmTest, AFrameSentAgainAfterALostAckIsAcknowledgedButKeptOnce) {
  // The analyser missed our ACK of frame 2 and sends it again (once directly, once after a damaged copy).
  for (bool damagedCopy : {false, true}) {
    SCOPED_TRACE(damagedCopy ? "damaged copy first" : "direct");
    ctx = FakeReceiveContext();
    Use(true);
    const std::string frame2 = Frame(2, "R|1|^^^Na|140\r");
    // With the damaged copy a NAK lies between the two good copies, so the handler must still
    // remember the frame accepted before the refusal.
    const std::string again = damagedCopy ? WithChecksum(frame2, "00") + frame2 : frame2;
    ctx.Feed(handler, kEnq + Frame(1, "H|\\^&\r") + frame2 + again + Frame(3, "L|1|N\r"));
    // The repetition gets an ACK although its text is dropped; a NAK would make the analyser send
    // it yet again.
    EXPECT_EQ(ctx.sent, damagedCopy ? Repeat(kAck, 3) + kNak + Repeat(kAck, 2) : Repeat(kAck, 5));
    EXPECT_THAT(Body(), ElementsAre("<STX>", "1H|\\^&", "2R|1|^^^Na|140", "3L|1|N", "", "<ETX>"));
  }
  // The same text under the next frame number is a record of its own.
  ctx = FakeReceiveContext();
  Use(true);
  // The frame number is what tells a repetition from a new record here, since the two texts are
  // equal.
  ctx.Feed(handler, kEnq + Frame(1, "R|1|^^^Na|140\r") + Frame(2, "R|1|^^^Na|140\r") + Frame(3, "L|1|N\r"));
  EXPECT_THAT(Body(), ElementsAre("<STX>", "1R|1|^^^Na|140", "2R|1|^^^Na|140", "3L|1|N", "", "<ETX>"));
}

TEST_F(AstmTest, AnEndFrameWithoutItsCrIsNotJoinedToTheNextRecord) {
  Use(true);
  ctx.Feed(handler, kEnq + Frame(1, "H|\\^&") + Frame(2, "R|1|^^^Na|140") + Frame(3, "L|1|N"));
  // A frame ended by ETX closes its record even without CR. There is also no empty line before
  // "<ETX>" this time, because no CR stands at the end of the text.
  EXPECT_THAT(Body(), ElementsAre("<STX>", "1H|\\^&", "2R|1|^^^Na|140", "3L|1|N", "<ETX>"));
}

struct Astm2Case {
  const char* name;
  const char* device;
  int timeout;
  const char* lastText;
  bool last;
};

TEST_F(AstmTest, Astm2LastFrameByDeviceAndTimeOut) {
  // Device class and packet time-out together select the rule. In these rows ACCESS and 17000
  // accept any code, GEM3000, 13000 and 14000 use test B, and the others need the code N.
  const Astm2Case cases[] = {
      {"N ends", "nil", 30000, "L|1|N\r", true},
      {"F does not", "nil", 30000, "L|1|F\r", false},
      {"ACCESS takes any code", "ACCESS", 30000, "L|1|F\r", true},
      {"17000 takes any code", "nil", 17000, "L|1|F\r", true},
      {"test B: bare L|1 after a record", "nil", 13000, "R|1|^^^K|4\rL|1\r", true},
      {"test B: L|1 first in its frame", "nil", 14000, "L|1\r", false},
      {"test B: L|1|N does not", "GEM3000", 30000, "R|1|^^^K|4\rL|1|N\r", false},
      {"test B for GEM3000", "GEM3000", 30000, "R|1|^^^K|4\rL|1\r", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ctx = FakeReceiveContext();
    Use(true, c.device, c.timeout);
    ctx.Feed(handler, kEnq + Frame(1, "H|\\^&\r") + Frame(2, c.lastText));
    EXPECT_EQ(ctx.packetDone, c.last);
    // The first frame opens the packet and it stays open until the last-frame rule applies, so the
    // two flags are opposites here.
    EXPECT_EQ(ctx.inPacket, !c.last);
  }
}

struct EotCase {
  const char* name;
  std::string frames;  // after the ENQ
  bool filed;          // else reported as cut (when anything was accepted)
  bool cut;
};

TEST_F(AstmTest, EotFilesTheMessageOnlyAfterItsTerminatorRecord) {
  const std::string h = Frame(1, "H|\\^&\r");
  // Device "nil" with the default time-out ends by itself only at code N. "L|1|F" leaves the
  // message open, which lets the EOT make the decision.
  const EotCase cases[] = {
      {"terminator with any code", h + Frame(2, "R|1|^^^Na|140\r") + Frame(3, "L|1|F\r"), true, false},
      {"terminator sharing its frame", Frame(1, "H|\\^&\rR|1|^^^K|4\rL|1|F\r"), true, false},
      {"no terminator", h + Frame(2, "R|1|^^^Na|140\r"), false, true},
      // "R|1|^^^Na|14" of 140 would be filed as 14.
      {"record cut after ETB", h + Frame(2, "R|1|^^^Na|14", true), false, true},
      {"after a refused frame", h + WithChecksum(Frame(2, "L|1|N\r"), "00"), false, true},
      {"in the middle of a frame", h + "\x02" "2L|1|", false, true},
      {"nothing sent", "", false, false},
  };
  for (const EotCase& c : cases) {
    SCOPED_TRACE(c.name);
    ctx = FakeReceiveContext();
    Use(true);
    ctx.Feed(handler, kEnq + c.frames + kEot);
    // An EOT ends in one of three ways: the message is filed, it is reported as cut, or, when no
    // frame was accepted, nothing happens. It is never both filed and cut.
    EXPECT_EQ(ctx.saved.size(), c.filed ? 1u : 0u);
    EXPECT_EQ(ctx.packetDone, c.filed);
    EXPECT_EQ(ctx.cut.size(), c.cut ? 1u : 0u);
    if (c.cut) {
      EXPECT_NE(ctx.cutRaw.front().find("1H|"), std::string::npos);  // the bytes, for the raw archive
    }
    EXPECT_FALSE(ctx.inPacket);
    // After the EOT the handler is idle in each of the cases, so the next message needs a new ENQ.
    EXPECT_EQ(handler.ProtocolState(), AstmProtocol::State::Idle);
  }
}

TEST_F(AstmTest, AMessageCutOffByEotAndSentAgainWholeGivesOnePacket) {
  Use(true);
  const std::vector<std::string> records = {"H|\\^&", "P|1||4711", "R|1|^^^GLU|95|mg/dL", "L|1|N"};
  const auto frames = AstmMessageFrames(records, 240, true);
  // The first three frames are complete and acknowledged, but the L record is missing. Filing them
  // would give a second packet with the same results once the whole message arrives.
  ctx.Feed(handler, kEnq + frames[0] + frames[1] + frames[2] + kEot);
  ASSERT_TRUE(ctx.saved.empty());
  std::string whole = kEnq;
  for (const auto& f : frames) whole += f;
  ctx.Feed(handler, whole + kEot);
  ASSERT_EQ(ctx.saved.size(), 1u);
  EXPECT_THAT(Body(), ElementsAre("<STX>", "1H|\\^&", "2P|1||4711", "3R|1|^^^GLU|95|mg/dL", "4L|1|N", "", "<ETX>"));
}

TEST_F(AstmTest, EtxAndEtbOutsideAFrameAreNoFrameEnd) {
  Use(false);
  // Once taken for an empty frame and acknowledged.
  ctx.Feed(handler, kEnq + "\x03" "03\r\n" + "\x17" "17\r\n");
  // The single ACK belongs to the ENQ. The two end marks with their matching checksums are ignored
  // because no STX opened a frame.
  EXPECT_EQ(ctx.sent, kAck);
  EXPECT_EQ(handler.ProtocolState(), AstmProtocol::State::BetweenFrames);
  // A frame without even its number is refused.
  ctx.Feed(handler, std::string("\x02\x03") + "03\r\n");
  // The checksum 03 is right, as ETX is the only byte summed, so the refusal is due to the missing
  // frame number.
  EXPECT_EQ(ctx.sent, kAck + kNak);
  ctx.Feed(handler, Frame(1, "H|\\^&\rL|1|N\r"));
  // The refusal does no lasting harm: the next proper frame is accepted and ends the message.
  EXPECT_EQ(ctx.sent, kAck + kNak + kAck);
  EXPECT_THAT(Body(), ElementsAre("<STX>", "1H|\\^&", "L|1|N", "", "<ETX>"));
}

TEST_F(AstmTest, AnEnqInsideAFrameIsRefusedAndTheMessageKept) {
  Use(true);
  ctx.Feed(handler, kEnq + Frame(1, "H|\\^&\r") + "\x02" "2R|1|^^^Na" + kEnq);
  // An ACK here would pass for the frame's own.
  EXPECT_EQ(ctx.sent, kAck + kAck + kNak);
  // No restart is reported either, so frame 1 is still held and the analyser just sends frame 2
  // again.
  EXPECT_TRUE(ctx.codes.empty());
  ctx.Feed(handler, Frame(2, "R|1|^^^Na|140\r") + Frame(3, "L|1|N\r"));
  EXPECT_THAT(Body(), ElementsAre("<STX>", "1H|\\^&", "2R|1|^^^Na|140", "3L|1|N", "", "<ETX>"));
}

TEST_F(AstmTest, AnLfInsideARecordNeverMakesARecordOfItsOwn) {
  Use(true);
  // A lone LF inside a record becomes a blank, so the text after "M\xFCller" cannot pass as a
  // result of its own. An LF straight after a CR gives an empty line instead.
  ctx.Feed(handler, kEnq + Frame(1, "H|\\^&\r\nP|1||M\xFCller\nR|1|^^^GLU|999|mg/dL\r\nL|1|N\r"));
  EXPECT_THAT(Body(), ElementsAre("<STX>", "1H|\\^&", "", "P|1||M\xFCller R|1|^^^GLU|999|mg/dL", "", "L|1|N", "",
                                  "<ETX>"));
}

TEST_F(AstmTest, APacketThatCannotBeStoredIsRefusedUntilAWriteWorksAgain) {
  Use(false);
  ctx.saveSucceeds = false;
  const std::string last = Frame(2, "L|1|N\r");
  ctx.Feed(handler, kEnq + Frame(1, "H|\\^&\r", true) + last);
  // The NAK for the last frame tells the analyser that the message was not taken over. An ACK
  // would let it delete results that are stored nowhere.
  EXPECT_EQ(ctx.sent, kAck + kAck + kNak);
  EXPECT_EQ(ctx.fileFailures, 1);
  EXPECT_FALSE(ctx.loopEnded);  // no box, no end: the line is served on
  EXPECT_FALSE(ctx.packetDone);
  // The analyser gives up and asks again: refused while the disk is full.
  ctx.Feed(handler, kEot + kEnq);
  // The EOT is not answered, so the one new reply is the NAK to the ENQ. Refusing there keeps the
  // analyser from sending a message that could not be kept.
  EXPECT_EQ(ctx.sent, kAck + kAck + kNak + kNak);
  EXPECT_EQ(handler.ProtocolState(), AstmProtocol::State::Idle);
  // Room again: the next ENQ is taken and the message stored once.
  ctx.saveSucceeds = true;
  ctx.Feed(handler, kEnq + Frame(1, "H|\\^&\r", true) + last);
  // The three new ACKs are for the ENQ and the two frames, so a successful write ends the refusal
  // without a restart of the handler.
  EXPECT_EQ(ctx.sent, kAck + kAck + kNak + kNak + kAck + kAck + kAck);
  ASSERT_EQ(ctx.saved.size(), 1u);
  EXPECT_THAT(Body(), ElementsAre("<STX>", "1H|\\^&", "2L|1|N", "", "<ETX>"));
}

TEST_F(AstmTest, ALastFrameSentAgainAfterAFailedStoreIsStoredOnce) {
  Use(false);
  ctx.saveSucceeds = false;
  const std::string last = Frame(2, "L|1|N\r");
  ctx.Feed(handler, kEnq + Frame(1, "H|\\^&\r", true) + last);
  ctx.saveSucceeds = true;
  // Only the last frame is repeated, so the text of frame 1 must survive the failed store, and
  // frame 2 must not be added twice.
  ctx.Feed(handler, last);
  EXPECT_EQ(ctx.sent, kAck + kAck + kNak + kAck);
  ASSERT_EQ(ctx.saved.size(), 1u);
  EXPECT_THAT(Body(), ElementsAre("<STX>", "1H|\\^&", "2L|1|N", "", "<ETX>"));
}

TEST_F(AstmTest, The13000VariantKeepsItsAckButReportsTheFailure) {
  Use(true, "nil", 13000);
  ctx.saveSucceeds = false;
  ctx.Feed(handler, kEnq + Frame(1, "H|\\^&\rL|1\r"));
  // In this variant the last frame is acknowledged even though the store fails, so the analyser
  // will not repeat it. The failure count is what remains to show the loss.
  EXPECT_EQ(ctx.sent, kAck + kAck);
  EXPECT_EQ(ctx.fileFailures, 1);
  EXPECT_FALSE(ctx.packetDone);
  // Acknowledged, it is over: the kill job need not wait for it.
  EXPECT_FALSE(ctx.inPacket);
  EXPECT_EQ(handler.ProtocolState(), AstmProtocol::State::Idle);
}

TEST_F(AstmTest, AMessageOverTheSizeCapIsRefusedAndReported) {
  Use(false);
  // With frame numbers counted, frames 1 and 2 take 7 and 91 bytes, 98 together, and still fit.
  // Another 91 would make 189 and go over the cap.
  ctx.maxMessageBytes = 100;
  const std::string over = Frame(3, std::string(90, 'y'), true);
  ctx.Feed(handler, kEnq + Frame(1, "H|\\^&\r", true) + Frame(2, std::string(90, 'x'), true) + over + over);
  EXPECT_EQ(ctx.sent, kAck + kAck + kAck + kNak + kNak);
  // Both copies of the large frame get a NAK, but the refusal is reported once per message, so an
  // analyser that keeps repeating does not flood the log.
  EXPECT_EQ(ctx.refused.size(), 1u);
  EXPECT_THAT(ctx.codes, ElementsAre(kStatusError));
  ctx.Feed(handler, Frame(4, "L|1|N\r") + kEot);
  // Even with its terminator record the message is not filed, because a frame is missing from it.
  // It is reported as cut at the EOT.
  EXPECT_TRUE(ctx.saved.empty());
  EXPECT_EQ(ctx.cut.size(), 1u);
  EXPECT_LE(handler.AcceptedText().size(), 100u);
}

TEST_F(AstmTest, ABigMessageGivesItsMemoryBack) {
  Use(false);
  std::vector<std::string> records = {"H|\\^&"};
  // A thousand results with 100 digits each give more than 100,000 bytes, well over the 64 KiB
  // checked at the end, so the buffer has to grow beyond that limit first.
  for (int i = 0; i < 1000; ++i) records.push_back("R|" + std::to_string(i) + "|^^^GLU|" + std::string(100, '9'));
  records.push_back("L|1|N");
  std::string bytes = kEnq;
  for (const auto& f : AstmMessageFrames(records)) bytes += f;
  ctx.Feed(handler, bytes);
  ASSERT_EQ(ctx.saved.size(), 1u);
  ctx.NextCycle(handler);
  // Clearing a string usually keeps its capacity, so the check looks at the capacity and not at
  // the length.
  EXPECT_LE(handler.AcceptedCapacity(), 64u * 1024);
}

TEST_F(AstmTest, ExtraAcknowledgementsOf14000AndGem3000) {
  for (const auto& [device, timeout] : {std::pair<const char*, int>{"nil", 14000}, {"GEM3000", 30000}}) {
    SCOPED_TRACE(device);
    ctx = FakeReceiveContext();
    Use(true, device, timeout);
    const std::string frame = Frame(1, "H|\\^&\r");
    ctx.Feed(handler, kEnq + WithChecksum(frame, "00") + frame + Frame(2, "R|1|^^^K|4\rL|1\r"));
    // ENQ, bad frame, good frame, last frame.
    EXPECT_EQ(ctx.sent, kAck + kNak + kAck + kAck + kAck + kAck + kAck);
    EXPECT_TRUE(ctx.packetDone);
  }
}

TEST_F(AstmTest, Gem3000FramesLoseTheirNumbersWhileTheyRunInOrder) {
  Use(true, "GEM3000");
  std::string bytes = kEnq;
  for (int n = 1; n <= 8; ++n) bytes += Frame(n, "R|" + std::to_string(n) + "\r");
  // The last frame needs a record before "L|1", because GEM3000 ends by test B. Its number is sent
  // as 1 while the count stands at 9, so that digit stays in the text too.
  bytes += Frame(9, "R|9\rL|1\r");
  ctx.Feed(handler, bytes);
  ASSERT_TRUE(ctx.packetDone);
  // Frame 8 carries the number 0, which no longer matches the count: it stays.
  EXPECT_THAT(Body(), ElementsAre("<STX>", "R|1", "R|2", "R|3", "R|4", "R|5", "R|6", "R|7", "0R|8", "1R|9", "L|1",
                                  "", "<ETX>"));
}

TEST_F(AstmTest, CobasRepliesComeFromTheLoopNotTwiceFromTheHandler) {
  // The loop answers COBAS's ENQ, EOT and LF itself; the handler replies as for any device.
  Use(true, "COBAS");
  ctx.Feed(handler, kEnq + Frame(1, "H|\\^&\rL|1|N\r"));
  // One ACK for the ENQ and one for the frame. An additional reply for COBAS in the handler would
  // reach the analyser on top of the loop's own.
  EXPECT_EQ(ctx.sent, kAck + kAck);
}

TEST_F(AstmTest, AnAbandonedMessageLeavesTheHandlerIdle) {
  Use(true);
  ctx.Feed(handler, kEnq + Frame(1, "H|\\^&\r") + "\x02" "2R|1");
  // The message is dropped in the middle of frame 2, so both the accepted frame 1 and the
  // half-read text have to go.
  handler.AbandonPacket();
  EXPECT_EQ(handler.ProtocolState(), AstmProtocol::State::Idle);
  EXPECT_EQ(handler.AcceptedText(), "");
  ctx.NextCycle(handler);
  ctx.Feed(handler, Frame(1, "H|\\^&\rL|1|N\r"));
  // The frame holds a terminator and would end a message, so a handler still in its old state
  // would try to save it.
  EXPECT_EQ(ctx.saveAttempts, 0);  // no ENQ: nothing is taken
}

TEST_F(AstmTest, AFortyFrameMessageWithSplitRecordsArrivesAsTheRecordsSent) {
  Use(true);
  std::vector<std::string> records = {"H|\\^&|||OPTI^R||||||||E1394-97", "P|1||4711||M\xFCller^J\xF6rg"};
  // The loop adds 58 results to the two records above, and the L record makes 61. Every third one
  // carries a degree sign, so that byte also falls at changing places within the frames.
  for (int i = 1; records.size() < 60; ++i)
    records.push_back("R|" + std::to_string(i) + "|^^^T" + std::to_string(i) + "|" + std::to_string(i) +
                      ".5|\xB5mol/L|" + std::string(i % 3 == 0 ? "37\xB0" "C" : "\xE4") + "|N||F");
  records.push_back("L|1|N");
  // At 47 bytes a frame, cut without regard to records, the joins fall in the middle of fields as
  // well as near record ends. The numbers also wrap past 7 several times.
  const auto frames = AstmMessageFrames(records, 47);
  ASSERT_GE(frames.size(), 40u);
  std::string bytes = kEnq;
  for (const auto& f : frames) bytes += f;
  ctx.Feed(handler, bytes);
  ASSERT_TRUE(ctx.packetDone);
  // One ACK for each frame and one for the ENQ.
  EXPECT_EQ(ctx.sent, Repeat(kAck, static_cast<int>(frames.size()) + 1));
  std::vector<std::string> body = Body();
  // The three additional lines are "<STX>", the empty line after the last CR, and "<ETX>".
  ASSERT_EQ(body.size(), records.size() + 3);
  EXPECT_EQ(body.front(), "<STX>");
  EXPECT_EQ(body[body.size() - 2], "");
  EXPECT_EQ(body.back(), "<ETX>");
  // Leaves out the first line and the last two. The records sent all begin with a letter, so a
  // leading digit from 0 to 7 can only be a frame number and may be removed before comparing.
  std::vector<std::string> lines(body.begin() + 1, body.end() - 2);
  // A record that begins a frame keeps the frame's number in front, as the master expects.
  for (auto& line : lines)
    if (line[0] >= '0' && line[0] <= '7') line.erase(0, 1);
  EXPECT_THAT(lines, ElementsAreArray(records));
}

}  // namespace
}  // namespace korvalis::test
