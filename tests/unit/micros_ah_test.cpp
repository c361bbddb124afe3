// MICROS-AH: the ARGOS frame with its block check, and the tagged message.
#include "evaluation/devices/micros_ah.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/conversion_fixture.h"

namespace korvalis {
namespace {

// Tests two layouts of the MICROS-AH: the ARGOS frame, whose raw bytes carry a block check, and
// the message whose lines start with a tag byte. Frame() builds the raw bytes, and ConvertArgos()
// passes them to the conversion together with the same content as packet lines. Records() then
// gives the result, while a refused packet is looked for in the error or no-test folder. Join()
// puts the separator after the last line too, as the frame ends each of its lines with CR.
std::string Join(const std::vector<std::string>& lines, const std::string& sep) {
  std::string out;
  for (const std::string& l : lines) out += l + sep;
  return out;
}

// Covers the data alone, without STX, check byte and ETX. Equal bytes cancel out in pairs: 402
// times 'x' and one 0x01 leave 0x01.
unsigned char Xor(const std::string& data) {
  unsigned char x = 0;
  for (char c : data) x ^= static_cast<unsigned char>(c);
  return x;
}

// STX, the data padded to 403 bytes, the check byte, ETX.
std::string Frame(std::string data, int check = -1) {
  // Pads short data, but also cuts longer data off at 403 bytes.
  data.resize(403, ' ');
  // Bit 0x40 is set in the computed check, so a xor of 0x01 becomes 0x41, the letter A. A value of
  // 0 or more replaces it, which lets a test send a wrong check.
  const char c = check < 0 ? static_cast<char>(Xor(data) | 0x40) : static_cast<char>(check);
  // Counted from 1, STX is at position 1, the data at 2 to 404, the check at 405 and ETX at 406.
  return "\x02" + data + c + "\x03";
}

class ArgosFrameTest : public test::PlatformFixture {
 protected:
  // The check reads a file, not a string, so the bytes go to disk first.
  ArgosFrame Check(const std::string& bytes, bool crc) {
    test::WriteFile(temp.File("x.tx1"), bytes);
    return CheckArgosFrame(temp.File("x.tx1"), crc);
  }
};

TEST_F(ArgosFrameTest, FramePositionsAndBlockCheck) {
  const std::string xor01 = std::string(402, 'x') + "\x01";
  const std::string frameA = Frame(xor01, 'A');
  std::string inner = Frame(xor01, 'A');
  std::string secondStx = "\x02" + std::string(98, 'y') + inner;  // STX again at frame position 100
  std::string secondStxOldEnd = frameA;
  // Index 99 is position 100. The count starts again there, which makes the old ETX number 307
  // instead of 406, and no frame is found.
  secondStxOldEnd[99] = '\x02';
  struct Case {
    const char* name;
    std::string bytes;
    bool crc;
    ArgosFrame expected;
  };
  const std::vector<Case> cases = {
      {"xor 01 with A", frameA, true, ArgosFrame::Valid},
      {"xor 01 with B", Frame(xor01, 'B'), true, ArgosFrame::BadCheck},
      {"CRC off takes any check", Frame(xor01, 'B'), false, ArgosFrame::Valid},
      {"bytes before the STX", "\x03\x03zz" + frameA + "trailing", true, ArgosFrame::Valid},
      {"second STX restarts the count", secondStx, true, ArgosFrame::Valid},
      {"second STX, ETX at the first count", secondStxOldEnd, true, ArgosFrame::None},
      {"ETX at 405", frameA.substr(0, 404) + "\x03", false, ArgosFrame::None},
      {"ETX at 407", frameA.substr(0, 405) + "A\x03", false, ArgosFrame::None},
      {"no STX", frameA.substr(1), false, ArgosFrame::None},
      {"padded to a block", frameA + std::string(512 - frameA.size(), '\0'), true, ArgosFrame::Valid},
  };
  for (const Case& c : cases) EXPECT_EQ(Check(c.bytes, c.crc), c.expected) << c.name;
}

class MicrosAhTest : public test::ConversionFixture {
 protected:
  MicrosAhTest() : ConversionFixture(DateTime{2024, 3, 15, 11, 0, 30, 0}) {
    // The reception time, used in the records when the message brings no time of its own.
    state.PacketTime = "15.03.2024 11:00:00";
    // Sets the order of the date parts: 24/15/03 is read as 15 March 2024.
    state.settings.rfdatum1 = "y/d/m";
  }

  // The frame's lines 2 to 38: name, sample, patient, date, 33 results.
  std::vector<std::string> ArgosLines(const std::vector<std::string>& results) {
    std::vector<std::string> lines = {"MICROS", "000123", "MUSTERMANN", "24/15/03 10:45  30 *"};
    // Results not given are filled with a plain 1.00, so the frame always has its 4 + 33 = 37
    // lines.
    for (int k = 0; k < 33; ++k)
      lines.push_back(k < static_cast<int>(results.size()) ? results[static_cast<std::size_t>(k)] : "01.00   ");
    return lines;
  }

  bool ConvertArgos(const std::vector<std::string>& frameLines, int check = -1) {
    // With the filled-in results the lines take 343 bytes with their CRs, so they fit into the 403
    // and the rest is blanks.
    const std::string raw = Frame(Join(frameLines, "\r"), check);
    std::vector<std::string> lines = {"15.03.2024 11:00:00", "<STX>"};
    lines.insert(lines.end(), frameLines.begin(), frameLines.end());
    lines.push_back("<ETX>");
    return Convert("MICROS-AH", lines, &raw);
  }
};

TEST_F(MicrosAhTest, ArgosValuesAndMarks) {
  // The first five characters are the value, then come the alert and the mark. Leading blanks and
  // zeros go, but one zero stays before the point: 00.50 gives 0.50. All zeros give an empty
  // value.
  const std::vector<std::string> results = {"00.50 al", " 0012  h", "00000   ", "10.0    ", "5"};
  ASSERT_TRUE(ConvertArgos(ArgosLines(results)));
  const auto r = Records();
  // Header, patient and order, 33 results and the closing record.
  ASSERT_EQ(r.size(), 37u);
  EXPECT_EQ(r[0], "H|\\^&|||MICROS|||||||||20240315104530");
  EXPECT_EQ(r[1], "P|1||||MUSTERMANN");
  EXPECT_EQ(r[2], "O|1||Sample #^123^manuell");
  EXPECT_EQ(r[3], "R|1|^^^Test1|0.50|||L|| |||20240315104530");
  EXPECT_EQ(r[4], "R|2|^^^Test2|12|||H|| ");
  EXPECT_EQ(r[5], "R|3|^^^Test3|||| || ");
  EXPECT_EQ(r[6], "R|4|^^^Test4|10.0 ||| || ");
  EXPECT_EQ(r[7], "R|5|^^^Test5|5    ||| || ");
  EXPECT_EQ(r[35], "R|33|^^^Test33|1.00||| || ");
  EXPECT_EQ(r[36], "L|1|N");

  state.settings.ignorealert = false;
  auto lines = ArgosLines(results);
  // Without the star at the end of the date line the sample counts as automatic, not manual.
  lines[3] = "24/15/03 10:45  30";
  ASSERT_TRUE(ConvertArgos(lines));
  EXPECT_EQ(Records()[2], "O|1||Sample #^123^auto");
  // The same "a" that was suppressed above now reaches field 9 as a capital letter.
  EXPECT_EQ(GetField(Records()[3], 9), "A");
}

TEST_F(MicrosAhTest, ArgosFrameThatFailsItsCheckGoesToErrorWithItsOwnMessage) {
  EXPECT_FALSE(ConvertArgos(ArgosLines({}), 'Z'));
  EXPECT_TRUE(InError());
  EXPECT_FALSE(state.NoTestFlag);
  EXPECT_NE(Log().find(kArgosCheckMessage), std::string::npos);

  // The same wrong check byte passes once the check is switched off, so it was the only reason for
  // the refusal.
  state.settings.CRC = false;
  EXPECT_TRUE(ConvertArgos(ArgosLines({}), 'Z'));
}

TEST_F(MicrosAhTest, ArgosPacketThatEndsEarlyIsInvalid) {
  auto lines = ArgosLines({});
  // Leaves 26 of the 33 results. Frame() still pads the data and computes a matching check, so the
  // refusal comes from the missing lines.
  lines.resize(30);
  EXPECT_FALSE(ConvertArgos(lines));
  EXPECT_TRUE(InError());
}

std::vector<std::string> Tagged(const std::vector<std::string>& body) {
  // The empty line and the 0xFF line after <STX> are what marks a tagged message.
  std::vector<std::string> lines = {"15.03.2024 11:00:00", "<STX>", "", "\xFF"};
  lines.insert(lines.end(), body.begin(), body.end());
  lines.push_back("<ETX>");
  return lines;
}

TEST_F(MicrosAhTest, TaggedMessage) {
  ASSERT_TRUE(Convert("MICROS-AH", Tagged({"\xFB MICROS60", "\xFE V1.2", "p 17", "u 000004711",
                                           "v MUSTERMANN ERIKA", "\x83 ABC", "! 012.3 h", "", "\" 001.0",
                                           "# 001.0 lx", "0 --.--  ", "A 005.5aL", "O 1.2  Hx", "\xFD",
                                           "! 099.9  "})));
  const auto r = Records();
  // Four results only: the lines tagged " and # have 7 and 10 characters instead of 9 and give no
  // record, and nothing after 0xFD is read.
  ASSERT_EQ(r.size(), 8u);
  EXPECT_EQ(r[0], "H|\\^&|||ABX^MICROS60^V1.2|||||||||20240315110000");
  EXPECT_EQ(GetField(r[1], 4), "4711");
  EXPECT_EQ(GetField(r[1], 6), "MUSTERMANN ERIKA");
  EXPECT_EQ(r[2], "O|1||Sample #^17^auto");
  EXPECT_EQ(r[3], "R|1|^^^Wert1|12.3|||H||||ABC|20240315110000");
  // The number is the tag byte less 0x20: '0' is 0x30, which gives 16, and 'A' is 0x41, which
  // gives 33.
  EXPECT_EQ(r[4], "R|2|^^^Wert16|--.--|||||X");
  // A small letter marks a simple deviation and a capital one is doubled: h gives H above, L gives
  // LL here.
  EXPECT_EQ(r[5], "R|3|^^^Wert33|5.5|||LL||a");
  EXPECT_EQ(r[6], "R|4|^^^Wert47|1.2  |||x||H");
  EXPECT_EQ(r[7], "L|1|N");
}

TEST_F(MicrosAhTest, TaggedTimeStampAndEmptyLinesKeepingTheirTag) {
  // The empty line after "p" reads the sample number again, from nothing.
  ASSERT_TRUE(Convert("MICROS-AH", Tagged({"q 24 15 03 10:45  30", "p 17", "", "! 001.0  ", "\xFD"})));
  EXPECT_EQ(GetField(Records()[0], 14), "20240315104530");
  EXPECT_EQ(Records()[2], "O|1||Sample #^^auto");
  EXPECT_EQ(GetField(Records()[3], 12), "20240315104530");
}

TEST_F(MicrosAhTest, TaggedMessageFaults) {
  EXPECT_FALSE(Convert("MICROS-AH", {"15.03.2024 11:00:00", "<STX>", "MICROS", "000123", "<ETX>"}));
  // Without the two opening lines the packet is no result message at all, so it goes to the
  // no-test folder and not to error.
  EXPECT_TRUE(InNoTest());
  EXPECT_TRUE(state.NoTestFlag);

  // no 0xFD line before the packet ends
  EXPECT_FALSE(Convert("MICROS-AH", {"15.03.2024 11:00:00", "<STX>", "", "\xFF", "! 001.0  "}));
  EXPECT_TRUE(InError());
}

TEST_F(MicrosAhTest, MissingReferenceFileIsInvalid) {
  std::vector<std::string> lines = Tagged({"\xFD"});
  ASSERT_TRUE(SaveLines(temp.File("X0100001.rd1"), lines));
  // The state is filled by hand instead of through Convert, so that no file exists at the
  // reference path. The message itself is complete.
  state.PacketPath = temp.File("X0100001.rd1");
  state.ReferencePath = temp.File("X0100001.tx1");
  state.PacketDeviceClass = "MICROS-AH";
  state.PacketLines = lines;
  EXPECT_FALSE(RunConversion(state));
  EXPECT_TRUE(InError());
}

}  // namespace
}  // namespace korvalis
