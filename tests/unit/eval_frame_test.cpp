// The conversion frame: routing by device class, delimiter repair, skip rule,
// line and record filters, and the date and sample-id routines.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "evaluation/conversion_frame.h"
#include "evaluation/devices/device_conversion.h"
#include "evaluation/master_state.h"
#include "model/monthly_log.h"
#include "platform/files.h"
#include "tests/support/test_support.h"

namespace korvalis {
namespace {

// Records what it was given; behaves as the test asks.
class RecordingConversion : public DeviceConversion {
 public:
  // Notes the class name in a const method, which is why seenHeaderClass is mutable.
  std::optional<std::string> HeaderName(const std::string& deviceClass) const override {
    seenHeaderClass = deviceClass;
    return header;
  }
  void Convert(ConversionContext& ctx) override {
    // Counted before the action runs, so a call that ends in an exception is counted too.
    ++calls;
    seenClass = ctx.deviceClass;
    // Copied on entry: a true value proves that the QC state was in place before the conversion
    // began.
    seenQc = ctx.packet.QcFlag;
    // Without an action the lines stay untouched, so a test sees only what the frame itself did to
    // them.
    if (action) action(ctx);
  }

  // Three cases matter: no value switches the skip rule off, an empty string skips every packet
  // whose first line is a header, and a name skips only packets with that name in the header.
  std::optional<std::string> header;
  std::function<void(ConversionContext&)> action;
  int calls = 0;
  std::string seenClass;
  mutable std::string seenHeaderClass;
  bool seenQc = false;
};

// Prepares a state with a packet and its reference file on disk, so that a rejected conversion has
// something to move. Conversions are registered globally, not in the state, hence the cleanup in
// the destructor.
class EvalFrame : public test::PlatformFixture {
 protected:
  EvalFrame() {
    clock.Set(DateTime{2024, 3, 12, 10, 31, 5, 0});
    SetDataFolders(state, temp.path());
    for (const std::string* dir : {&state.ErrorDir, &state.NoTestDir, &state.ArchiveDir, &state.RawDir}) {
      // Sub wants a name relative to the temporary folder, so the leading path with its separator
      // and the closing separator are cut off. With /t and /t/error/ this is substr(3, 5), which
      // gives "error".
      temp.Sub(dir->substr(temp.path().size() + 1, dir->size() - temp.path().size() - 2));
    }
    GetMonthlyLog().SetLogFileName(state.DataDir + "korvalis.log");
    state.PacketPath = state.DataDir + "X0100001.rd1";
    state.ReferencePath = state.DataDir + "X0100001.tx1";
    state.PacketTime = "12.03.2024 10:31:05";
    test::WriteFile(state.PacketPath, "x\r\n");
    test::WriteFile(state.ReferencePath, "x");
  }
  ~EvalFrame() override {
    // A name passed to Register must also stand in this list, or its conversion would remain
    // registered for the tests that follow.
    for (const char* name : {"NYCOCARD", "REFLOTRON", "SUPERGL"}) UnregisterDeviceConversion(name);
  }

  // Returns the same object that is registered, so a test can change header and action later and
  // read the counters after a run.
  std::shared_ptr<RecordingConversion> Register(const char* name) {
    auto conversion = std::make_shared<RecordingConversion>();
    RegisterDeviceConversion(name, conversion);
    return conversion;
  }

  MasterState state;
};

TEST_F(EvalFrame, RoutingComparesWithoutCaseExceptForTheRepairClasses) {
  auto nyco = Register("NYCOCARD");
  const std::vector<std::string> packet = {"12.03.2024 10:31:05", "<STX>", "a|b", "<ETX>"};

  for (const char* deviceClass : {"nycocard", "NYCOCARD", "NycoCard"}) {
    state.PacketDeviceClass = deviceClass;
    // Set anew in each round, because a run works on these lines in place.
    state.PacketLines = packet;
    EXPECT_TRUE(RunConversion(state));
    // The conversion sees the class as the packet spells it, unlike HeaderName.
    EXPECT_EQ(nyco->seenClass, deviceClass);
    EXPECT_EQ(nyco->seenHeaderClass, "NYCOCARD");  // the table's spelling
  }
  EXPECT_EQ(nyco->calls, 3);

  // No row, no conversion, and "abl" is not the repair class "ABL".
  for (const char* deviceClass : {"UNKNOWN", "abl", "nycocard2", ""}) {
    state.PacketDeviceClass = deviceClass;
    // The foreign delimiters act as a probe: a repair would turn this line into H|\^&|x\y, so an
    // unchanged line proves that none took place.
    state.PacketLines = {"H|!~$|x!y"};
    EXPECT_TRUE(RunConversion(state)) << deviceClass;
    EXPECT_EQ(state.PacketLines, std::vector<std::string>{"H|!~$|x!y"}) << deviceClass;
  }
  EXPECT_EQ(nyco->calls, 3);
  EXPECT_EQ(ConversionClassOf("cell-dyn3200"), "CELL-DYN3200");
  // The repair classes are kept apart from the conversion table, so the lookup finds nothing for
  // them.
  EXPECT_EQ(ConversionClassOf("ABL"), "");
}

TEST_F(EvalFrame, DelimiterRepair) {
  struct Case {
    const char* why;
    std::vector<std::string> in;
    std::vector<std::string> out;
  };
  const std::vector<Case> cases = {
      {"foreign delimiters replaced throughout",
       {"12.03.2024 10:31:05", "1H|!~$|||ABL~800", "2R|1|~~~pH|7.4!x$y", ""},
       {"12.03.2024 10:31:05", "1H|\\^&|||ABL^800", "2R|1|^^^pH|7.4\\x&y", ""}},
      {"proper delimiters stay", {"H|\\^&|||A^B", "R|1|^^^X"}, {"H|\\^&|||A^B", "R|1|^^^X"}},
      {"no header: the date line is not touched",
       {"12.03.2024 10:31:05", "R|1|^^^X|1.5"},
       {"12.03.2024 10:31:05", "R|1|^^^X|1.5"}},
      {"an empty delimiter field does not turn every | into \\", {"H||x", "R|1"}, {"H||x", "R|1"}},
      {"a header at the end of a line does not merge lines", {"H|", "a.b"}, {"H|", "a.b"}},
      {"short header", {"H|!"}, {"H|\\"}},
  };
  // No conversion is registered for these classes here, so the repair has to work without one.
  for (const char* deviceClass : {"ABL", "ABL-ASTM", "DCA2000", "DCA-Vantage", "COULTER_ACT"}) {
    for (const Case& c : cases) {
      state.PacketDeviceClass = deviceClass;
      state.PacketLines = c.in;
      EXPECT_TRUE(RunConversion(state));
      EXPECT_EQ(state.PacketLines, c.out) << deviceClass << ": " << c.why;
    }
  }
}

TEST_F(EvalFrame, SkipRuleLeavesSplitPartsAlone) {
  auto nyco = Register("NYCOCARD");
  // This name is compared with field 5 of the header, where HeaderRecord puts it.
  nyco->header = "NYCOCARD^";
  // Replaces all lines with a marker, so the lines alone tell whether the conversion ran.
  nyco->action = [](ConversionContext& ctx) { ctx.lines = {"converted"}; };
  state.PacketDeviceClass = "NYCOCARD";

  const std::vector<std::string> part = {HeaderRecord("NYCOCARD^", state.PacketTime), "P|1|||||", "L|1|N"};
  state.PacketLines = part;
  EXPECT_TRUE(RunConversion(state));
  EXPECT_EQ(state.PacketLines, part);
  EXPECT_EQ(nyco->calls, 0);

  // Another class's header is no part of this class.
  state.PacketLines = {HeaderRecord("REFLOTRON^", state.PacketTime), "L|1|N"};
  // The packet begins with a header, but the name in it is not the one NYCOCARD gave, so it is
  // converted like a received packet.
  EXPECT_TRUE(RunConversion(state));
  EXPECT_EQ(state.PacketLines, std::vector<std::string>{"converted"});

  // An empty header name skips every packet that begins with a header.
  auto refl = Register("REFLOTRON");
  refl->header = "";
  state.PacketDeviceClass = "REFLOTRON";
  state.PacketLines = {"H|\\^&|||anything", "L|1|N"};
  EXPECT_TRUE(RunConversion(state));
  EXPECT_EQ(refl->calls, 0);
  // The rule looks at the first line only. With a date line before it, the same header no longer
  // prevents the conversion.
  state.PacketLines = {"12.03.2024 10:31:05", "H|\\^&|||anything"};
  EXPECT_TRUE(RunConversion(state));
  EXPECT_EQ(refl->calls, 1);
}

TEST_F(EvalFrame, QcCarryLineIsRestoredBeforeTheConversion) {
  auto nyco = Register("NYCOCARD");
  state.PacketDeviceClass = "NYCOCARD";
  // QcCarryLine packs the QC state into a single line, which RunConversion has to unpack into
  // state.packet before it calls Convert.
  TPacketState qc;
  qc.QcFlag = true;
  qc.QcLevels = "2";
  // The header must be the first line, or the carry line would not be taken. The recording
  // conversion gives no header name here, so the packet is not skipped for beginning with one.
  state.PacketLines = {"H|\\^&|||X^", "P|1", QcCarryLine(qc), "L|1|N"};
  EXPECT_TRUE(RunConversion(state));
  EXPECT_TRUE(nyco->seenQc);
  EXPECT_EQ(state.packet.QcLevels, "2");
  // The carry line is gone and its neighbours are unchanged, so it never reaches the result as a
  // record.
  EXPECT_EQ(state.PacketLines, (std::vector<std::string>{"H|\\^&|||X^", "P|1", "L|1|N"}));
}

TEST_F(EvalFrame, ConversionFailuresEndThePacket) {
  auto nyco = Register("NYCOCARD");
  state.PacketDeviceClass = "NYCOCARD";

  // A per-line failure (or any exception) rejects as invalid format.
  nyco->action = [](ConversionContext&) { throw PacketLineFailure("field 4"); };
  state.PacketLines = {"x"};
  // The exception must not leave RunConversion. It becomes a rejection and the return value false.
  EXPECT_FALSE(RunConversion(state));
  EXPECT_TRUE(FileExists(state.ErrorDir + "X0100001.rd1"));
  EXPECT_TRUE(FileExists(state.ErrorDir + "X0100001.tx1"));
  // An assertion that ends the test, since the next line reads element 0.
  ASSERT_EQ(state.Memo1.size(), 1u);
  // The umlaut is the single byte FC, as in Latin-1, not a UTF-8 sequence. The escape ends before
  // the l because that is no hex digit.
  EXPECT_EQ(state.Memo1[0], "->ERROR X0100001.rd1 Datei hat ung\xFCltiges Format ! 12.03.2024 10:31:05");
  EXPECT_TRUE(state.AbortFlag);

  // The silent move: no event line, no end dialog.
  test::WriteFile(state.PacketPath, "x\r\n");
  test::WriteFile(state.ReferencePath, "x");
  nyco->action = [](ConversionContext& ctx) { ctx.MoveToErrorDir(); };
  EXPECT_FALSE(RunConversion(state));
  EXPECT_FALSE(state.AbortFlag);
  EXPECT_FALSE(state.StructureErrorFlag);
  // Still the one line of the first rejection.
  EXPECT_EQ(state.Memo1.size(), 1u);
  EXPECT_FALSE(FileExists(state.PacketPath));

  // The line filter with a marker found nowhere sends the packet to notest/.
  test::WriteFile(state.PacketPath, "x\r\n");
  test::WriteFile(state.ReferencePath, "x");
  nyco->action = [](ConversionContext& ctx) { ctx.FilterLinesByMarker("mtrsl"); };
  state.PacketLines = {"a", "b"};
  EXPECT_FALSE(RunConversion(state));
  // The filter sets this flag itself, and the rejection then picks notest/ by it.
  EXPECT_TRUE(state.NoTestFlag);
  EXPECT_TRUE(FileExists(state.NoTestDir + "X0100001.rd1"));
}

TEST_F(EvalFrame, LineAndRecordFilters) {
  // Used without RunConversion, to test the filters by themselves. The context works on the lines
  // of the state, so the results are read there.
  ConversionContext ctx(state);
  // The marker may stand anywhere in a line, but its case counts: "MTRSL" is dropped along with
  // the date.
  state.PacketLines = {"date", "a mtrsl b", "MTRSL", "mtrsl"};
  EXPECT_TRUE(ctx.FilterLinesByMarker("mtrsl"));
  EXPECT_EQ(state.PacketLines, (std::vector<std::string>{"a mtrsl b", "mtrsl"}));

  // Mixes the kinds of line the walk can meet. The lone R and the empty line have no record type,
  // so the edit never sees them, and the date line counts as type 2, from the second character of
  // 12.03.2024.
  state.PacketLines = {"12.03.2024", "<STX>", "1H|\\^&", "2P|1", "3Q|1", "C|1", "R", "4R|1|^^^X", "8R|1", "", "L|1|N"};
  std::string seen;
  EXPECT_TRUE(ctx.FilterRecords("HPRL", [&](std::string& line, char type) {
    seen += type;
    // The edit gets the line by reference, so the change ends up in the packet. Filling field 4 of
    // 2P|1 gives 2P|1||id|.
    if (type == 'P') SetField(line, 4, "id");
    return true;
  }));
  EXPECT_EQ(state.PacketLines, (std::vector<std::string>{"1H|\\^&", "2P|1||id|", "4R|1|^^^X", "L|1|N"}));
  EXPECT_EQ(seen, "2<HPQCR8L");  // every line with a type, kept or not

  // An edit that ends the packet stops the walk at once.
  state.PacketLines = {"H|1", "R|x", "R|y"};
  int edits = 0;
  // H|1 passes and R|x returns false, so the count stops at 2 and R|y is never offered.
  EXPECT_FALSE(ctx.FilterRecords("HR", [&](std::string&, char type) {
    ++edits;
    return type != 'R';
  }));
  EXPECT_EQ(edits, 2);
  // The context remembers that the packet has ended, so code that runs later can ask for it.
  EXPECT_FALSE(ctx.Continues());

  // What the walk had passed is filtered, the rest stays as it was.
  ConversionContext again(state);
  state.PacketLines = {"date", "H|1", "C|1", "R|x", "C|2", "R|y"};
  EXPECT_FALSE(again.FilterRecords("HR", [&](std::string&, char type) { return type != 'R'; }));
  // The date and C|1 came before the stop and are removed. R|x, which caused the stop, is kept,
  // and so is C|2, although its type is not in the list.
  EXPECT_EQ(state.PacketLines, (std::vector<std::string>{"H|1", "R|x", "C|2", "R|y"}));
}

// A type needs at least two characters. A leading digit is passed over as a frame number, but only
// up to 7, the range ASTM frame numbers have, so 8R|1 has the type 8. The result need not be a
// letter: "12" gives 2.
TEST(EvalFrameRoutines, RecordType) {
  EXPECT_EQ(RecordType(""), '\0');
  EXPECT_EQ(RecordType("H"), '\0');
  EXPECT_EQ(RecordType("H|"), 'H');
  EXPECT_EQ(RecordType("1H|"), 'H');
  EXPECT_EQ(RecordType("7R|1"), 'R');
  EXPECT_EQ(RecordType("8R|1"), '8');
  EXPECT_EQ(RecordType("12"), '2');
  EXPECT_EQ(RecordType("<STX>"), '<');
}

TEST(EvalFrameRoutines, PacketTimeStampAndHeader) {
  // The stamp has 14 digits. Single digits are padded, missing seconds become 00, and text without
  // a date gives an empty string.
  EXPECT_EQ(PacketTimeStamp("12.03.2024 10:31:05"), "20240312103105");
  EXPECT_EQ(PacketTimeStamp("12.03.2024 9:05:07"), "20240312090507");  // a one-digit hour
  EXPECT_EQ(PacketTimeStamp("2.3.2024 9:05"), "20240302090500");
  EXPECT_EQ(PacketTimeStamp("kein Datum"), "");
  // Nine bars after the name put the stamp into field 14, where ParseRecords expects its 14
  // characters.
  EXPECT_EQ(HeaderRecord("NYCOCARD^", "12.03.2024 10:31:05"), "H|\\^&|||NYCOCARD^|||||||||20240312103105");
}

// Needs just the clock, because the current time is one of the possible results.
class EvalFrameDates : public test::PlatformFixture {
 protected:
  EvalFrameDates() { clock.Set(DateTime{2024, 3, 12, 10, 31, 5, 0}); }
};

TEST_F(EvalFrameDates, NormalizeDeviceDateTime) {
  // Differs from the clock in every part, so each expected value shows which of the two fallbacks
  // was used.
  const std::string packetTime = "01.02.2023 04:05:06";
  const std::string now = "20240312103105";
  struct Case {
    std::string def, order, p1, p2, p3, time, expected;
  };
  // Years count by their last two digits: 80 to 99 fall into the 1900s, lower ones into the 2000s,
  // so 99 gives 1999, while 79 and even 1979 give 2079. If the date is usable but the time is
  // empty or invalid, as with 7:65 or 25:00, the time becomes 09:11:00 and the date is kept.
  const std::vector<Case> cases = {
      {packetTime, "d/m/y", "31", "12", "99", "23:59", "19991231235900"},
      {packetTime, "d/m/y", "1", "2", "3", "10:00:01", "20030201100001"},
      {packetTime, "", "31", "12", "99", "23:59", "20230201040506"},       // no order: the default
      {packetTime, "d/m/y", "31", "2", "24", "23:59", now},               // no date: now
      {packetTime, "d/m/y", "0", "2", "24", "23:59", "20230201040506"},   // a date part of 0: the default
      {packetTime, "d/m/y", "x", "2", "24", "23:59", "20230201040506"},   // not a number counts as 0
      {packetTime, "m/d/y", "12", "31", "79", "", "20791231091100"},      // empty time, 79 -> 2079
      {packetTime, "y/m/d", "80", "1", "2", "7:65", "19800102091100"},    // invalid time
      {packetTime, "y/d/m", "2024", "5", "6", "08:09", "20240605080900"},
      {packetTime, "d/y/m", "5", "1979", "6", "8:09", "20790605080900"},  // 1979 -> 2079, one-digit hour
      {packetTime, "m/y/d", "6", "2024", "5", "25:00", "20240605091100"},
      {packetTime, " d/m/y ", "1", "2", "1900", " 10:00 ", "20000201100000"},
      {packetTime, "d.m.y", "1", "2", "3", "10:00", now},                 // unknown order: no date
      {"", "", "1", "2", "3", "10:00", now},                              // no default: now
      {"30.12.1899 00:00:00", "", "1", "2", "3", "10:00", now},           // the zero date counts as none
      {"12.03.2024 9:05:07", "", "1", "2", "3", "", "20240312090507"},
  };
  for (const Case& c : cases) {
    // All inputs are printed on failure, with quotes around the default so that an empty one can
    // be recognised.
    EXPECT_EQ(NormalizeDeviceDateTime(c.def, c.order, c.p1, c.p2, c.p3, c.time), c.expected)
        << "'" << c.def << "' " << c.order << " " << c.p1 << "/" << c.p2 << "/" << c.p3 << " " << c.time;
  }
}

TEST(EvalFrameRoutines, IsSampleId) {
  struct Case {
    const char* text;
    bool expected;
  };
  // Accepted are blank text, anything beginning with "sample #" in any case, and a whole number
  // that is not negative, read up to the first ^. The number must fit into 32 bits with sign:
  // 2147483647 still passes, 99999999999 does not.
  for (const Case& c : std::vector<Case>{{"", true},
                                         {"   ", true},
                                         {"0", true},
                                         {"-1", false},
                                         {"+5", true},
                                         {"Sample #^auto", true},
                                         {"sample #17", true},
                                         {"SAMPLE #", true},
                                         {"Sample", false},
                                         {"12^A", true},
                                         {" 42 ", true},
                                         {"Probe 1", false},
                                         {"12a", false},
                                         {"2147483647", true},
                                         {"99999999999", false}}) {
    EXPECT_EQ(IsSampleId(c.text), c.expected) << "'" << c.text << "'";
  }
}

}  // namespace
}  // namespace korvalis
