// The test-list filter: the value conversion, the filter over the ABX-ASTM
// fixture packet through the real stages of the tick down to the LDT file,
// and the repeat numbers in a real param.num.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "evaluation/evaluation_tick.h"
#include "evaluation/master_state.h"
#include "evaluation/result_record.h"
#include "evaluation/test_list_filter.h"
#include "platform/files.h"
#include "tests/support/test_support.h"
#include "tests/support/tick_fixture.h"
#include "toolkit/ini.h"
#include "toolkit/latin1.h"

namespace korvalis {
namespace {

// ApplyConversion takes the unit text as input and output: the bracketed rule goes in and the bare
// unit comes out. The value is changed inside the record line itself.
TEST(ApplyConversion, ConvertsRoundsAndFormatsTheValue) {
  struct Case {
    const char* value;
    const char* unitText;
    const char* field4;
    const char* unit;
  };
  // The first digit in the brackets is the number of decimals, followed by an operator and an
  // operand. For "[2*0.0555]mmol/l" the value 5.6 gives 0.3108, rounded to 0.31. A rule that
  // cannot be used leaves the number alone but is still cut from the unit. In "[9+0.2]x" the nine
  // decimals hide the binary error of 0.1 + 0.2. Numbers are written with at most 15 significant
  // digits, and very large or very small ones switch to an exponent.
  const std::vector<Case> cases = {
      {"5.6", "[2*0.0555]mmol/l", "0.31", "mmol/l"},
      {"5", "mg/dl", "5.0", "mg/dl"},
      {"123", "mg/dl", "123", "mg/dl"},
      {"neg", "mg/dl", "neg", "mg/dl"},
      {"1.234", "[x*2]%", "2.47", "%"},           // no digit: two decimals
      {"5.55", "[1/0]g", "5.55", "g"},            // factor 0: only reformatted
      {"5.6", "[2*0]mg", "5.6", "mg"},
      {"5.6", "[2x3]mg", "5.6", "mg"},            // no operator
      {"5.6", "[2*abc]mg", "5.6", "mg"},          // no number as factor
      {"neg", "[2*0.0555]mmol/l", "neg", "mmol/l"},  // the unit still goes
      {"0.125", "[2*1]x", "0.12", "x"},           // an exact half to the even digit
      {"0.375", "[2*1]x", "0.38", "x"},
      {"2.5", "[0*1]x", "2.0", "x"},              // "2" gets its ".0"
      {"100", "[3/1.613]mmol/l", "61.996", "mmol/l"},
      {"4", "[1+1.5]x", "5.5", "x"},
      {"4", "[1-6]x", "-2.0", "x"},
      {"5,6", "mg", "5.6", "mg"},                 // a decimal comma is a number too
      {"5.60", "  mg/dl ", "5.6", "mg/dl"},
      {"-5", "x", "-5.0", "x"},
      {"0", "x", "0.0", "x"},
      {"123456789012345678", "x", "1.23456789012346E17", "x"},
      {"999999999999999", "x", "999999999999999", "x"},
      {"0.0000012", "x", "1.2E-6", "x"},
      {"0.00005", "x", "0.00005", "x"},
      {"0.1", "[9+0.2]x", "0.3", "x"},
      {"7", "[2*3]", "21.0", ""},
  };
  for (const Case& c : cases) {
    // Fields count from 1 with the record type as the first, so the value is field 4 and the unit
    // field 5.
    std::string line = std::string("R|1|T|") + c.value + "|old";
    std::string unit = c.unitText;
    ApplyConversion(line, 4, unit);
    EXPECT_EQ(GetField(line, 4), c.field4) << c.value << " " << c.unitText;
    EXPECT_EQ(unit, c.unit) << c.value << " " << c.unitText;
    EXPECT_EQ(GetField(line, 5), "old") << "the unit field is the caller's";
  }
}

// A result line as the filter sees it: (field 3, field 4, field 5).
struct Out {
  std::string name, value, unit;
  bool operator==(const Out&) const = default;
};
// GoogleTest prints a failed comparison through this operator. The unit is held in Latin-1 and is
// converted so that the micro sign is readable in the output.
std::ostream& operator<<(std::ostream& os, const Out& o) {
  return os << "(" << o.name << ", " << o.value << ", " << Utf8FromLatin1(o.unit) << ")";
}

TTestListEntry Row(const char* mark, const char* ident, const char* alias, const char* unit = "",
                   const char* norm = "") {
  return TTestListEntry{mark, ident, alias, unit, norm};
}

// The line exactly as it stands in the fixture. Its time is in field 13, not in field 12, so it
// does not serve as a result time for +T.
const std::string kWbcLine = "4R|1|^^^WBC|6.8|10^3/\xB5L|4.0 10.0|N||F||||20240312102955";

// Runs whole evaluation ticks at a fixed clock of 10:32:00, with the LDT export replaced by a
// recorder. What the recorder sees is the packet after the filter, so the tests can compare lines
// without parsing an LDT file.
class TestListFilterTick : public test::TickFixture {
 protected:
  TestListFilterTick() : TickFixture(DateTime{2024, 3, 12, 10, 32, 0, 0}) {
    state.settings.geraet_com1 = "ABX-ASTM";
    state.settings.mode_com1 = "9600,n,8,1,x 10 ASTM2 30000 100";
    state.settings.F1 = true;
    // An empty repeat file lets +N rows start counting at 1. When the file cannot be read, the
    // tick stops instead.
    test::WriteFile(data + "param.num", "");
    stages = EvaluationStages::Default();
    // The lambda keeps the fixture's this pointer and appends to its vectors, so a caller has to
    // clear them between ticks. Returning true reports a successful export.
    stages.exportLdt = [this](MasterState& s) {
      for (const std::string& line : s.ergebnisse) {
        if (!line.empty() && line[0] == 'R') {
          passed.push_back({GetField(line, 3), GetField(line, 4), GetField(line, 5)});
          ranges.push_back(GetField(line, 6));
        }
      }
      // The flag is copied while the packet is being exported, because that is the moment at which
      // its value matters.
      rangeCheck = s.RangeCheckFlag;
      return true;
    };
  }

  // The fixture packet pair with the packet time 12.03.2024 10:31:05; edit may
  // change its text first.
  void PutPacket(const std::function<void(std::string&)>& edit = {}, char number = '1') {
    std::string bytes = test::ReadFile(test::FixtureDir() + "/astm/abx_astm.rd1");
    // Guards against a changed fixture file. The assertion leaves only this function, not the
    // calling test.
    ASSERT_NE(bytes.find(kWbcLine), std::string::npos);
    if (edit) edit(bytes);
    const std::string base = data + "X0100001.";
    test::WriteFile(base + "rd" + number, bytes);
    test::WriteFile(base + "tx" + number, bytes);
    // The packet time comes from the modification time of the tx file. It is 55 seconds before the
    // fixture clock, so names built from it end in 1031 and not in 1032.
    ASSERT_TRUE(SetFileModTime(base + "tx" + number, DateTime{2024, 3, 12, 10, 31, 5, 0}));
  }

  // Runs one tick with the given rows and returns the exported results in their order. The
  // settings and param.num carry over from one call to the next within a test.
  std::vector<Out> Filter(const std::vector<TTestListEntry>& rows, const std::function<void(std::string&)>& edit = {}) {
    passed.clear();
    ranges.clear();
    state.TestList.rows = rows;
    PutPacket(edit);
    TimerAuswertungTimer(state, stages);
    return passed;
  }

  static std::function<void(std::string&)> Replace(const std::string& from, const std::string& to) {
    // If the text is not found, replace throws std::out_of_range, so a wrong pattern cannot go
    // unnoticed. Only the first occurrence is changed.
    return [from, to](std::string& bytes) { bytes.replace(bytes.find(from), from.size(), to); };
  }

  EvaluationStages stages;
  std::vector<Out> passed;
  std::vector<std::string> ranges;
  bool rangeCheck = false;
};

const Out kWbc{"WBC", "6.8", "10^3/\xB5L"};
const Out kHgb{"HGB", "13.6", "g/dL"};

TEST_F(TestListFilterTick, PassesTheSelectedTestsInListOrder) {
  struct Case {
    const char* name;
    std::vector<TTestListEntry> rows;
    std::function<void(std::string&)> edit;
    std::vector<Out> expected;
  };
  // A time in R.12 of the HGB result, and of the first result only.
  const auto stampHgb = Replace("13.6|g/dL|11.5 16.0|N||F||||", "13.6|g/dL|11.5 16.0|N||F|||20240312093000|");
  // One of the empty separators is replaced by the time and a new separator, which puts the time
  // in field 12 and leaves the later fields where they were.
  const auto stampWbc = Replace("10.0|N||F||||", "10.0|N||F|||20240312094500|");
  // For the first list, 13.6 * 0.6206 is 8.44016, which one decimal turns into 8.4. The row wbc
  // with the alias wbc still gives WBC: an alias equal to the ident, or an empty one, keeps the
  // packet's spelling. Once the two differ, even only in case, the alias is used as written. The
  // +T cases show the order of the sources: the result's own time, then that of the first result,
  // then the packet time.
  const std::vector<Case> cases = {
      {"the issue's list",
       {Row("X", "HGB", "Hb", "[1*0.6206]mmol/l"), Row("X", "wbc", "wbc"), Row("X", "HGB", "HGB+N")},
       {},
       {{"Hb", "8.4", "mmol/l"}, kWbc, {"HGB-1", "13.6", "g/dL"}}},
      {"list order, not packet order", {Row("X", "HGB", "HGB"), Row("X", "WBC", "WBC")}, {}, {kHgb, kWbc}},
      {"a result named twice", {Row("X", "WBC", ""), Row("X", "WBC", "Leuko")}, {}, {kWbc, {"Leuko", "6.8", kWbc.unit}}},
      {"the first of two results of one name",
       {Row("X", "HGB", "")},
       Replace("\r\n6C|", "\r\n6R|3|^^^HGB|99|g/dL\r\n6C|"),
       {kHgb}},
      {"the ident without regard to case, the alias exactly",
       {Row("X", "hgb", "HGB"), Row("X", "Wbc", "wbc")},
       {},
       {kHgb, {"wbc", "6.8", kWbc.unit}}},
      {"only a trimmed X selects", {Row("-", "WBC", ""), Row("x", "WBC", ""), Row(" X ", "HGB", "")}, {}, {kHgb}},
      {"a test the packet did not send", {Row("X", "GLU", "Glucose"), Row("X", "WBC", "")}, {}, {kWbc}},
      {"+T from the result's own time", {Row("X", "HGB", "HGB+T")}, stampHgb, {{"HGB0930", "13.6", "g/dL"}}},
      {"+T from the first result's time", {Row("X", "HGB", "HGB+T")}, stampWbc, {{"HGB0945", "13.6", "g/dL"}}},
      {"+T from the packet time", {Row("X", "HGB", "HGB+T")}, {}, {{"HGB1031", "13.6", "g/dL"}}},
      {"nothing matches", {Row("X", "GLU", "")}, {}, {}},
  };
  // The cases share one state and one param.num, and each puts a new packet pair in place before
  // its tick.
  for (const Case& c : cases) {
    EXPECT_EQ(Filter(c.rows, c.edit), c.expected) << c.name;
  }
  // Only the first list has a +N row, so a single repeat entry is left after all the cases. The +T
  // rows add none.
  EXPECT_EQ(SplitLines(test::ReadFile(data + "param.num")).size(), 1u);
}

// The program's stages down to the LDT file, with the list from a pendrel1.ini.
TEST_F(TestListFilterTick, LdtFileHoldsTheSelectedTestsInListOrder) {
  // The name is needed only for the load. It is cleared right after it so that it does not reach
  // other tests.
  TestListIniFileName = data + "pendrel1.ini";
  // C1, C3 and A2 are missing on purpose: the marks default to X and the alias of row 2 to its
  // ident. The defaults of the loader are thus tested together with the filter.
  test::WriteFile(TestListIniFileName,
                  "[items]\r\ncount=3\r\nI1=HGB\r\nA1=Hb\r\nU1=[1*0.6206]mmol/l\r\nI2=wbc\r\nC2=X\r\nI3=HGB\r\n"
                  "A3=HGB+N\r\n");
  state.TestList = LoadTestList();
  TestListIniFileName.clear();
  PutPacket();

  // Without a stages argument the real export runs, not the recorder of the fixture.
  TimerAuswertungTimer(state);

  ASSERT_TRUE(state.machweiter);
  const std::vector<std::string> files = ListFiles(data + "export", "*.LDT");
  // Has to hold before files[0] is used below.
  ASSERT_EQ(files.size(), 1u);
  const std::string ldt = test::ReadFile(data + "export/" + files[0]);
  EXPECT_EQ(test::LdtFields(ldt, "8410"), (std::vector<std::string>{"Hb", "WBC", "HGB-1"}));
  EXPECT_EQ(test::LdtFields(ldt, "8420"), (std::vector<std::string>{"8.4", "6.8", "13.6"}));
  // The micro sign is 0xB5 in the Latin-1 packet but 0xE6 in the LDT file, which uses the DOS
  // character set.
  EXPECT_EQ(test::LdtFields(ldt, "8421"), (std::vector<std::string>{"mmol/l", "10^3/\xE6L", "g/dL"}));
  // The name in the entry carries the packet time 10:31, while the last field is the clock at the
  // moment of the tick, 10:32.
  EXPECT_EQ(test::ReadFile(data + "param.num"), "4711|HGB1031|1|12.03.2024 10:32:00\r\n");
  EXPECT_FALSE(FileExists(data + "X0100001.tx1"));
  // The packet archive holds the filtered lines too.
  EXPECT_NE(test::ReadFile(state.ArchiveDir + "X0100001.dat").find("HGB-1"), std::string::npos);
}

TEST_F(TestListFilterTick, NothingPassesAPacketOfAnotherNumber) {
  // The row would select WBC in a packet numbered 1, so the empty result below comes from the
  // number alone.
  state.TestList.rows = {Row("X", "WBC", "")};
  PutPacket({}, '2');
  TimerAuswertungTimer(state, stages);
  EXPECT_TRUE(passed.empty());
  // The literal is UTF-8 in this source, while the program's messages are Latin-1.
  EXPECT_TRUE(ui.WasShown(Latin1("Beim Filtern wurden keine Übereinstimmungen von gesendeten Tests mit aktuellen "
                                 "Filtereinstellungen gefunden !")));
  // Both files of the pair, rd2 and tx2, end up in the error folder.
  EXPECT_EQ(ListFiles(data + "error", "X0100001.*").size(), 2u);
}

TEST_F(TestListFilterTick, NormalValuesOnlyWithNorm1) {
  // Only the WBC row has a norm. HGB therefore shows that a row without one keeps the range sent
  // by the device, even with norm1 set.
  const std::vector<TTestListEntry> rows = {Row("X", "WBC", "", "", "4;10"), Row("X", "HGB", "")};
  Filter(rows);
  EXPECT_EQ(ranges, (std::vector<std::string>{"4.0 10.0", "11.5 16.0"}));
  EXPECT_FALSE(rangeCheck);

  state.settings.norm1 = true;
  Filter(rows);
  EXPECT_EQ(ranges, (std::vector<std::string>{"4;10", "11.5 16.0"}));
  EXPECT_TRUE(rangeCheck);

  // The previous tick left the flag set. This list has no norm, so the flag must be false again
  // although norm1 is still on.
  Filter({Row("X", "HGB", "")});
  EXPECT_FALSE(rangeCheck) << "cleared for the next packet";
}

TEST_F(TestListFilterTick, AnUnreadableRepeatFileStopsWithThePairInPlace) {
  // A folder of the same name makes the file unreadable. Merely deleting it would test a missing
  // file instead.
  DeleteFile(data + "param.num");
  temp.Sub("daten/param.num");  // a folder where the file must be
  // The WBC row comes first and needs no repeat number. It is still not exported, because the
  // failure of the second row stops the whole packet.
  const std::vector<Out> out = Filter({Row("X", "WBC", ""), Row("X", "HGB", "HGB+N")});
  EXPECT_TRUE(out.empty());
  // The packet is neither exported nor moved to the error folder, so the pair is still there after
  // the cause is removed.
  EXPECT_FALSE(state.machweiter);
  EXPECT_TRUE(FileExists(data + "X0100001.rd1"));
  EXPECT_TRUE(FileExists(data + "X0100001.tx1"));
  EXPECT_TRUE(ListFiles(data + "error", "*").empty());
  EXPECT_TRUE(ui.WasShown("Fehler beim Lesen von\r\n" + data + "param.num"));
}

TEST_F(TestListFilterTick, FiltersOnlyInsideTheResultWindow) {
  // The filter is called directly here, so the test fills in what the earlier stages would have
  // set.
  state.PacketNumber = 1;
  state.packet.PatientId = "4711";
  state.ergebnisse = {"H|\\^&", "P|1||4711", "O|1", "R|1|GLU|5|mg/dl", "R|2|HGB|13|g/dl", "L|1|N"};
  // Line indexes count from 0, so the window starts at HGB. GLU at index 3 has a matching row but
  // lies before the window, so it is not selected and its line is dropped. The H, P, O and L lines
  // stay, and the row named O does not match the order record.
  state.FirstResultLine = 4;
  state.LastResultLine = 40;  // past the end: the lines that are there count
  state.TestList.rows = {Row("X", "GLU", ""), Row("X", "HGB", ""), Row("X", "O", "")};
  // Starts at a value the filter cannot return, so the check proves that it was written.
  int count = -1;
  ASSERT_EQ(ApplyTestListFilter(state, count), StageResult::Continue);
  EXPECT_EQ(count, 1);
  EXPECT_EQ(state.ergebnisse,
            (std::vector<std::string>{"H|\\^&", "P|1||4711", "O|1", "R|2|HGB|13|g/dl", "L|1|N"}));
}

TEST_F(TestListFilterTick, K1000RdwFollowsTheRecordsMark) {
  state.PacketNumber = 1;
  state.PacketDeviceClass = "k-1000";
  const std::vector<std::string> lines = {"H|\\^&", "P|1||4711", "O|1", "R|1|Test30|4.1|", "L|1|N"};
  state.TestList.rows = {Row("X", "TEST30", "RDW")};
  // The mark c gives the CV name with %, while S and an empty mark both give the SD name with fL.
  // The unit is filled in although the device sent none.
  for (const auto& [mark, name, unit] : std::vector<std::tuple<const char*, const char*, const char*>>{
           {"c", "RDW-CV", "%"}, {"S", "RDW-SD", "fL"}, {"", "RDW-SD", "fL"}}) {
    // The filter rewrites ergebnisse in place, so each pass needs the lines afresh. The window
    // from 3 to 3 includes both ends and holds one line.
    state.ergebnisse = lines;
    state.FirstResultLine = 3;
    state.LastResultLine = 3;
    state.packet.K1000RdwMark = mark;
    int count = 0;
    ApplyTestListFilter(state, count);
    ASSERT_EQ(count, 1);
    EXPECT_EQ(GetField(state.ergebnisse[3], 3), name) << mark;
    EXPECT_EQ(GetField(state.ergebnisse[3], 5), unit) << mark;
  }
}

// Calls TakeRepeatNumber directly on a real file. The clock of 11:20:00 is the time stamped on new
// entries, and the last four digits of an alias are the time of the measurement.
class RepeatNumbers : public test::TickFixture {
 protected:
  RepeatNumbers() : TickFixture(DateTime{2024, 3, 12, 11, 20, 0, 0}) {
    path = data + "param.num";
    state.packet.PatientId = "12345";
  }
  // A failed call is reported but does not end the test; the returned text then simply fails the
  // comparison.
  std::string Take(const std::string& alias) {
    std::string number;
    EXPECT_TRUE(TakeRepeatNumber(state, alias, number));
    return number;
  }
  std::vector<std::string> Entries() {
    std::vector<std::string> lines;
    LoadLines(path, lines);
    return lines;
  }
  std::string path;
};

TEST_F(RepeatNumbers, CountsOtherTimesAndKeepsTheNumberOfATime) {
  test::WriteFile(path, "");
  // GLU at 10:30 is the first time for this patient and gets 1, and 11:15 is a second time and
  // gets 2. Asking for 10:30 again finds its entry and returns the stored 1 without adding a line,
  // so five calls leave four entries.
  EXPECT_EQ(Take("GLU1030"), "1");
  EXPECT_EQ(Take("GLU1115"), "2");
  EXPECT_EQ(Take("GLU1030"), "1") << "the same packet again";
  EXPECT_EQ(Take("HB1030"), "1") << "another test";
  state.packet.PatientId = "999";
  EXPECT_EQ(Take("GLU1030"), "1") << "another patient";
  EXPECT_EQ(Entries(), (std::vector<std::string>{"12345|GLU1030|1|12.03.2024 11:20:00",
                                                 "12345|GLU1115|2|12.03.2024 11:20:00",
                                                 "12345|HB1030|1|12.03.2024 11:20:00",
                                                 "999|GLU1030|1|12.03.2024 11:20:00"}));
}

TEST_F(RepeatNumbers, RequestModeCountsOnlyTodaysEntries) {
  // One entry is from yesterday and two are from today. The number is the count of entries plus
  // one, not the highest number plus one, which would give 3 in both modes.
  const std::string entries =
      "4711|GLU0900|1|11.03.2024 09:00:00\r\n4711|GLU0930|1|12.03.2024 09:30:00\r\n"
      "4711|GLU0945|2|12.03.2024 09:45:00\r\n";
  test::WriteFile(path, entries);
  state.packet.PatientId = "4711";
  EXPECT_EQ(Take("GLU1030"), "4") << "outside request mode every entry counts";

  // The call above added an entry of today, so the file is put back before the second mode is
  // tried.
  test::WriteFile(path, entries);
  state.BdtRequestMode = true;
  state.switches.BDT1 = true;
  // The packet id is emptied below, so the entries of 4711 can be found only through this number.
  state.BdtPatientNumber = 4711;
  state.packet.PatientId.clear();
  EXPECT_EQ(Take("GLU1030"), "3");
  EXPECT_EQ(state.packet.PatientId, "") << "the request's number is the key, not the packet's id";
  EXPECT_EQ(Entries().back(), "4711|GLU1030|3|12.03.2024 11:20:00");
}

TEST_F(RepeatNumbers, FileIsSavedAlsoWhenNothingIsAdded) {
  // Written back in the program's own form (CR LF), also for a known time.
  test::WriteFile(path, "12345|GLU1030|7|12.03.2024 10:31:05\n");
  // The stored 7 is returned although it is the only entry, so a known time is not counted again.
  // Its old time stamp stays as well.
  EXPECT_EQ(Take("GLU1030"), "7");
  EXPECT_EQ(test::ReadFile(path), "12345|GLU1030|7|12.03.2024 10:31:05\r\n");
}

}  // namespace
}  // namespace korvalis
