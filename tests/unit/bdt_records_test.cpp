// The BDT result records in their three forms, and the send-only BDT file
// through real ticks in a data folder.
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "evaluation/bdt_records.h"
#include "evaluation/evaluation_tick.h"
#include "evaluation/master_state.h"
#include "model/bdt_request.h"
#include "platform/files.h"
#include "tests/support/test_support.h"
#include "tests/support/tick_fixture.h"
#include "toolkit/latin1.h"

namespace korvalis {
namespace {

std::string L(const std::string& field, const std::string& content) {
  char head[8];
  std::snprintf(head, sizeof head, "%03zu", content.size() + 9);
  return head + field + content;
}

// A result line from its non-empty fields (field number -> text).
std::string Rec(const std::map<int, std::string>& fields) {
  std::string line;
  // The map is ordered, so its last key is the highest field number and sets how many bars the
  // line gets. An empty map has no last key and must not be passed.
  const int last = fields.rbegin()->first;
  for (int n = 1; n <= last; ++n) {
    if (n > 1) line += "|";
    auto it = fields.find(n);
    // A number missing from the map leaves its field empty but keeps its bar: fields 1 and 3 alone
    // give R||CRP, and later fields stay in their places.
    if (it != fields.end()) line += it->second;
  }
  return line;
}

// Field 8 stays empty, so GLU with 095, mg/dl and flag H becomes R|1|GLU|095|mg/dl||H||F. The
// sequence number is 1 for each result; the tests tell results apart by field 3.
std::string R(const std::string& ident, const std::string& value, const std::string& unit,
              const std::string& range = "", const std::string& flag = "", const std::string& status = "F") {
  return Rec({{1, "R"}, {2, "1"}, {3, ident}, {4, value}, {5, unit}, {6, range}, {7, flag}, {9, status}});
}

class BdtRecordsTest : public test::TickFixture {
 protected:
  BdtRecordsTest() : TickFixture(DateTime{2024, 3, 12, 10, 32, 0, 0}) {
    // With this setting the writer starts the list with its own record head. The request test
    // turns it off, and the first lines then come from the request.
    state.settings.bdtnursenden = true;
    state.switches.BDT1 = true;
    state.packet.PatientId = "4711";
    state.packet.ReportDate = "12032024";
    state.packet.ReportTime = "1030";
    // The two times end up in different lines: the six-digit one in 6201, the four-digit one in
    // 8439 of the structured fields.
    state.packet.ReportTimeSeconds = "103000";
  }
  // The send-only record head of the packet above.
  static std::vector<std::string> Head() {
    // The marker keeps the second place until the file is finished; the 8100 line with the record
    // length replaces it there.
    return {"01380006200", kBdtMarkerLine, L("3600", "4711"), L("6200", "12032024"), L("6201", "103000")};
  }
  std::vector<std::string> Write() {
    // A function that returns a value cannot use ASSERT_TRUE, so a failed write is recorded here
    // and the caller still compares the list.
    EXPECT_TRUE(WriteBdtRecords(state));
    return state.BdtLineList;
  }
  static std::vector<std::string> Plus(std::vector<std::string> a, const std::vector<std::string>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
  }
};

TEST_F(BdtRecordsTest, FreeTextIsCutAfterTheLastCommaWithinSixtyCharacters) {
  state.BdtPostText = "Ende";
  state.ergebnisse = {R("GLU", "095", "mg/dl", "", "H"), R("HB", "13.5", "g/dl", "", "A"),
                      R("CRP", "neg", "mg/l", "", "", "S"), R("NA", "140", "mmol/l", "", "", "X")};
  // The first two results take 38 characters; with ", " and the 29 of the CRP text it would be 69,
  // so the cut falls after HB. CRP and NA together would be 29 + 2 + 34 = 65 and part as well. NA
  // with ", Ende" is 40 and stays whole. The comma at a cut is dropped, and flag H adds no word
  // while A adds "abnormal".
  EXPECT_EQ(Write(), Plus(Head(), {L("8480", "GLU: 095 mg/dl, HB: 13.5 g/dl abnormal"),
                                   L("8480", "CRP: neg mg/l unsicherer Wert"),
                                   L("8480", "NA: 140 mmol/l Test nicht gesendet, Ende")}));
  EXPECT_EQ(state.packet.TestCount, 0);  // the free text leaves the count alone

  // A result not sent gives no line when such results are not passed on; a
  // text without a comma stays one line however long.
  state.settings.k8480 = false;
  state.BdtPostText.clear();
  state.ergebnisse = {R("NA", "140", "mmol/l", "", "", "X"), R("TXT", std::string(70, 'x'), "")};
  // The text has 5 + 70 = 75 characters, over the sixty, but offers no comma to cut at.
  EXPECT_EQ(Write(), Plus(Head(), {L("8480", "TXT: " + std::string(70, 'x'))}));
  EXPECT_EQ(CutFreeText("a, b"), (std::vector<std::string>{"a, b"}));
}

TEST_F(BdtRecordsTest, FormattedWithSpacingFlagsAndRemarks) {
  state.switches.Form1 = true;
  // Sets the column width: name, gap and value fill 16 characters below, 3 + 11 + 2 for GLU and 2
  // + 10 + 4 for HB.
  state.settings.abstand = 8;
  state.settings.treshold = true;
  state.settings.cnr = true;
  state.settings.kom13 = true;
  state.RangeCheckFlag = true;
  state.BdtPreText = "Befund:";
  state.BdtPostText = "Ende";
  // The O line supplies the sample line from fields 4 and 16 and its remark from field 30. A
  // result's own remark comes from fields 19 and 20, and is printed under that result.
  state.ergebnisse = {
      Rec({{1, "O"}, {4, "S123"}, {16, "Serum"}, {30, "h\xE4molytisch"}}),
      R("GLU", "095", "mg/dl", "70 110"),
      R("HB", "11.0", "g/dl", "12 16", "L"),
      Rec({{1, "R"}, {3, "CRP"}, {4, "neg"}, {5, "mg/l"}, {7, "A"}, {9, "S"}, {19, "Probe"}, {20, "lipaemisch"}}),
  };
  // Unlike the free text, this form drops the leading zero of 095. The unit is filled to eight
  // characters before the flag text, so "-" and "abnormal" start in the same column.
  EXPECT_EQ(Write(), Plus(Head(), {L("8480", "Befund:"), L("8480", "S123 - Serum"),
                                   L("8480", "(Kommentar: h\xE4molytisch)"), L("8480", "GLU           95 mg/dl"),
                                   L("8480", "HB          11.0 g/dl     -"),
                                   L("8480", "CRP          neg mg/l     abnormal unsicherer Wert"),
                                   L("8480", "(Kommentar zu Probe: lipaemisch)"), L("8480", "Ende")}));
  // Four lines went in, but the O line is not a test.
  EXPECT_EQ(state.packet.TestCount, 3);
  EXPECT_EQ(state.packet.SampleId, "S123");
  EXPECT_EQ(state.packet.Comment1, "h\xE4molytisch");

  // Without the threshold only "abnormal" stays.
  state.settings.treshold = false;
  state.ergebnisse = {R("HB", "11.0", "g/dl", "12 16", "L")};
  // This list has no O line, so no sample line or remark is expected between the texts before and
  // after the results.
  EXPECT_EQ(Write(), Plus(Head(), {L("8480", "Befund:"), L("8480", "HB          11.0 g/dl"), L("8480", "Ende")}));
}

TEST_F(BdtRecordsTest, TemplateLinesWithAndWithoutTheirNames) {
  state.TemplateModeFlag = true;
  state.settings.LABperGDT = true;  // nothing follows the template lines
  // The leading Z marks a template value: it is taken off the name, and the underscore in the
  // value becomes a blank. GLU has no such name and gives no line.
  state.ergebnisse = {R("ZSPH", "-1_25", ""), R("ZCYL", "+0_50", ""), R("GLU", "95", "mg/dl")};
  struct Case {
    bool bdtmitz;
    std::vector<std::string> lines;
  } cases[] = {
      {true, {L("8480", "SPH     -1 25"), L("8480", "CYL     +0 50")}},
      {false, {L("8480", "  -1 25"), L("8480", "  +0 50")}},
  };
  for (const Case& c : cases) {
    state.settings.bdtmitz = c.bdtmitz;
    EXPECT_EQ(Write(), Plus(Head(), c.lines)) << c.bdtmitz;
    // The count is 2 after the second pass too, so it starts again with each write instead of
    // growing to 4.
    EXPECT_EQ(state.packet.TestCount, 2);
  }
}

TEST_F(BdtRecordsTest, StructuredFieldsAfterTheText) {
  state.settings.LABperGDT = true;
  state.ergebnisse = {R("WBC", "06.8", "10^3/uL", "4,0 10,0", "H"), R("CRP", "neg", "")};
  // The text keeps 06.8 while field 8420 gets 6.8. The u of the unit is already the micro sign of
  // code page 437 (E6). The range "4,0 10,0" is split into 8461 and 8462 and joined with a dash in
  // 8460; flag H becomes "+" in 8422. CRP has no unit, range or flag, so those lines are left out.
  EXPECT_EQ(Write(),
            Plus(Head(), {L("8480", "WBC: 06.8 10^3/\xE6L, CRP: neg"), L("8410", "WBC"), L("8411", "WBC"),
                          L("8420", "6.8"), L("8421", "10^3/\xE6L"), L("8432", "12032024"), L("8439", "1030"),
                          L("8460", "4,0-10,0"), L("8461", "4,0"), L("8462", "10,0"), L("8422", "+"),
                          L("8410", "CRP"), L("8411", "CRP"), L("8420", "neg"), L("8432", "12032024"),
                          L("8439", "1030")}));
}

TEST_F(BdtRecordsTest, RequestModePatientNumberCheckAndQualityControl) {
  state.settings.bdtnursenden = false;
  state.BdtRequestMode = true;
  state.settings.PIDKontrolle = true;
  state.BdtRequestPatientId = "4711";
  const std::vector<std::string> request = {L("8000", "6300"), L("3000", "4711"), L("3600", "4711"),
                                            L("3101", "M\xFCller"), L("3102", "Anna"), L("3103", "15031980"),
                                            L("8000", "6200"), kBdtMarkerLine};
  // The request already holds the record head and the patient number, so only date, time and
  // results are added behind the marker.
  const std::vector<std::string> tail = {L("6200", "12032024"), L("6201", "103000"), L("8480", "GLU: 95 mg/dl")};
  state.ergebnisse = {R("GLU", "95", "mg/dl")};
  struct Case {
    std::string device;
    // When the device's number differs from the request's, both number lines get the content 1:
    // length 1 + 9 = 10, hence 01030001 and 01036001.
    std::string line3000, line3600;
  } cases[] = {{"4711", L("3000", "4711"), L("3600", "4711")}, {"99", "01030001", "01036001"}};
  for (const Case& c : cases) {
    state.packet.DevicePatientId = c.device;
    // The writer changes these lines in place and appends to them, so each pass needs a fresh copy
    // of the request.
    state.BdtLineList = request;
    std::vector<std::string> expected = request;
    expected[1] = c.line3000;
    expected[2] = c.line3600;
    EXPECT_EQ(Write(), Plus(expected, tail)) << c.device;
  }

  // A quality-control packet takes the request's patient lines.
  state.packet.DevicePatientId = "4711";
  state.packet.QcFlag = true;
  state.packet.QcLevels = "2";
  state.packet.QcPatientText = "Kontrolle";
  state.settings.ident = "3000";
  state.switches.Form1 = true;
  state.BdtLineList = request;
  std::vector<std::string> expected = request;
  expected[1] = "01030001";
  expected[3] = L("3101", "Kontrolle");
  expected[4] = L("3102", "Quali-Level-2");
  expected[5] = L("3103", "11111922");
  // With abstand not set in this test, the name is filled to 16 characters and the value ends at
  // column 32: 3 + 13, then 14 + 2.
  EXPECT_EQ(Write(), Plus(expected, {L("6200", "12032024"), L("6201", "103000"),
                                     L("8480", "Dies ist ein Quali-Report und sollte beim Patienten: "
                                               "\"Quali-Level-2\" stehen"),
                                     L("8480", "GLU" + std::string(13, ' ') + std::string(14, ' ') + "95 mg/dl")}));
}

TEST_F(BdtRecordsTest, SendOnlyFileInCodePage437WithTheRealRecordLength) {
  const std::string folder = temp.Sub("pvs") + "/";
  state.settings.BDTSenden = folder + "BDTIN.BDT";
  state.settings.fk8000 = "62000";  // a five-character record type counts its real bytes
  state.ergebnisse = {R("K\xE4lte", "1", "")};
  // The target is prepared first, then the lines are built, and finishing turns the marker into
  // the length line and writes the file. The umlaut is still Latin-1 in the list and becomes 84 in
  // the file.
  ASSERT_TRUE(PrepareBdtOutput(state));
  ASSERT_TRUE(WriteBdtRecords(state));
  ASSERT_TRUE(FinishBdtOutput(state));
  // 13 + 17 + 15 + 17 below the marker, its own 14, the 8000 line's 14.
  EXPECT_EQ(test::ReadFile(folder + "BDTIN.BDT"), L("8000", "62000") + "\r\n" + "014810000090\r\n" +
                                                      L("3600", "4711") + "\r\n" + L("6200", "12032024") + "\r\n" +
                                                      L("6201", "103000") + "\r\n" + L("8480", "K\x84lte: 1") +
                                                      "\r\n");
  // A text too long for one line goes on in the next; nothing is lost.
  state.ergebnisse = {R("TXT", std::string(1200, 'x'), "")};
  WriteBdtRecords(state);
  const std::vector<std::string>& lines = state.BdtLineList;
  // Five head lines and two text lines; the assertion stops the test before the indexes below
  // could run past the end.
  ASSERT_EQ(lines.size(), 7u);
  // A line's content ends at 990 characters, as 990 + 9 = 999 is the largest three-digit length.
  // "TXT: " takes 5, leaving 985 for the first line and 1200 - 985 = 215 for the second.
  EXPECT_EQ(lines[5], L("8480", "TXT: " + std::string(985, 'x')));
  EXPECT_EQ(lines[6], L("8480", std::string(215, 'x')));
}

// The send-only file through the tick: a packet of ABX-ASTM in the data folder.
class SendOnlyTick : public BdtRecordsTest {
 protected:
  SendOnlyTick() {
    state.settings.geraet_com1 = "ABX-ASTM";
    state.settings.mode_com1 = "9600,n,8,1,x 10 ASTM2 30000 100";
    state.settings.beides = true;
    state.settings.BDT1 = true;
    bdt = temp.Sub("pvs") + "/";
  }
  void PutPacket() {
    const std::string bytes = test::ReadFile(test::FixtureDir() + "/astm/abx_astm.rd1");
    // The packet is a pair of files with the same bytes here. The pair leaves the data folder when
    // the packet is done, which is what PairInPlace tells the tests.
    test::WriteFile(data + "X0100001.rd1", bytes);
    test::WriteFile(data + "X0100001.tx1", bytes);
  }
  bool PairInPlace() { return FileExists(data + "X0100001.rd1") && FileExists(data + "X0100001.tx1"); }
  std::string bdt;
};

TEST_F(SendOnlyTick, NumberedFileTakesTheFirstFreeNumber) {
  state.settings.BDTSenden = bdt + "PVS_QZR.*";
  test::WriteFile(bdt + "PVS_QZR.001", "a");
  test::WriteFile(bdt + "PVS_QZR.002", "b");
  PutPacket();
  TimerAuswertungTimer(state);
  EXPECT_TRUE(state.machweiter);
  EXPECT_FALSE(PairInPlace());
  const std::string file = test::ReadFile(bdt + "PVS_QZR.003");
  // The first 13 bytes are the record type line of 11 characters with its CR LF.
  EXPECT_EQ(file.substr(0, 13), "01380006200\r\n");
  EXPECT_NE(file.find("WBC"), std::string::npos);
  EXPECT_EQ(test::ReadFile(bdt + "PVS_QZR.001"), "a");
  EXPECT_EQ(ListFiles(data + "export", "*.LDT").size(), 1u);
  EXPECT_NE(state.Memo1.back().find("Tests > BDT gesendet"), std::string::npos);
  // The month in the log's name, 202403, is that of the fixture's clock.
  EXPECT_NE(test::ReadFile(data + "ZQ202403.log").find(bdt + "PVS_QZR.003 - 2 Tests > BDT gesendet"),
            std::string::npos);
}

TEST_F(SendOnlyTick, ATargetThatCannotBeWrittenStopsBeforeAnyOutput) {
  const std::string header =
      Latin1("Fehler !\r\nBitte überprüfen Sie das BDT-Importverzeichnis Ihrer Praxissoftware!\r\n");
  struct Case {
    const char* what;
    std::string target;
    std::function<void()> prepare;
    std::string notice;
  } cases[] = {
      {"fixed name not read yet", bdt + "BDTIN.BDT", [&] {
         test::WriteFile(bdt + "BDTIN.BDT", "unread");
         test::LeaveUnchecked(bdt + "BDTIN.BDT");  // a stand-in the practice has not read yet
       },
       header + Latin1("BDTIN.BDT\r\nwird nicht überschrieben !")},
      {"every number taken", bdt + "ALL.*",
       [&] {
         // Fills 001 to 999, so the search for a free number ends without one and the notice names
         // the last.
         for (int n = 1; n <= 999; ++n) {
           char name[16];
           std::snprintf(name, sizeof name, "ALL.%03d", n);
           test::WriteFile(bdt + name, "x");
         }
       },
       header + Latin1("ALL.999\r\nwird nicht überschrieben !")},
      {"no folder", bdt + "missing/BDTIN.BDT", [] {},
       "Fehler !\r\nKann BDT-Datei\r\n" + bdt + "missing/BDTIN.BDT\r\nnicht anlegen !"},
  };
  for (const Case& c : cases) {
    ui.shown.clear();
    // The case before has set this to false, so it must be set again for the next tick.
    state.machweiter = true;
    state.settings.BDTSenden = c.target;
    c.prepare();
    PutPacket();
    TimerAuswertungTimer(state);
    EXPECT_EQ(ui.Texts(), std::vector<std::string>{c.notice}) << c.what;
    EXPECT_FALSE(state.machweiter) << c.what;
    EXPECT_TRUE(PairInPlace()) << c.what;
    // The export folder stays empty because the target is checked before the LDT file is written.
    EXPECT_TRUE(ListFiles(data + "export", "*.LDT").empty()) << c.what;
  }
  EXPECT_EQ(test::ReadFile(bdt + "BDTIN.BDT"), "unread");
  EXPECT_EQ(test::ReadFile(bdt + "ALL.999"), "x");

  // A name taken after the check (a folder appears there): the file is not
  // written over, the pair stays and the packet does not count as done.
  ui.shown.clear();
  state.machweiter = true;
  state.settings.BDTSenden = bdt + "LATE.BDT";
  // The hook waits for the exported LDT file, so the target was still free when it was checked and
  // is blocked only when it is to be written. The pair left by the last case serves as the packet.
  state.hooks.ViewChanged = [&] {
    if (FileExists(data + "export/X0100001.LDT")) temp.Sub("pvs/LATE.BDT");
  };
  TimerAuswertungTimer(state);
  EXPECT_EQ(ui.Texts(), std::vector<std::string>{"Fehler !\r\nKann " + bdt + "LATE.BDT\r\nnicht schreiben !"});
  EXPECT_FALSE(state.BdtDoneFlag);
  EXPECT_TRUE(PairInPlace());
  EXPECT_FALSE(state.machweiter);
}

}  // namespace
}  // namespace korvalis
