// The collective LDT file made on the user's click: merge, save, archive,
// delete, and the ways it ends early.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "evaluation/collective_ldt.h"
#include "evaluation/ldt_writer.h"
#include "evaluation/master_state.h"
#include "model/monthly_log.h"
#include "platform/files.h"
#include "tests/support/test_support.h"
#include "toolkit/latin1.h"

namespace korvalis {
namespace {

// An LDT file with one result record of the given type.
std::string LdtFile(const std::string& practice, const std::string& type, const std::string& id) {
  // The practice goes only into the header record and the id only into the result record, so a
  // merged file reveals whose header was kept and which results arrived.
  LdtFileBuilder b(0);
  b.BeginRecord("8220");
  b.AddLdtField("9212", "LDT1001.01");
  b.AddLdtField("0201", practice);
  b.AddLdtField("9106", "2");
  b.EndRecord();
  b.BeginRecord(type);
  b.AddLdtField("8310", id);
  b.AddLdtField("8410", "GLU");
  b.EndRecord();
  b.AddTrailer();
  return b.Bytes();
}

// The size is held twice, once counted from the lines and once as the record states it, so that a
// test can compare the two.
struct Record {
  std::string type;
  std::size_t bytes = 0;
  std::size_t length = 0;  // its 8100 value
};

std::vector<Record> Records(const std::string& bytes) {
  std::vector<Record> records;
  // A line is three length digits, four digits of field number and then the value, hence substr(3,
  // 4) and substr(7). A line under three characters would make substr throw.
  for (const std::string& line : SplitLines(bytes)) {
    if (line.substr(3, 4) == "8000") records.push_back({line.substr(7), 0, 0});
    if (records.empty()) continue;
    // SplitLines removes the CR LF, so two bytes per line are added back. The 8000 line counts
    // too, as its record is pushed just before.
    records.back().bytes += line.size() + 2;
    if (line.substr(3, 4) == "8100") records.back().length = std::stoul(line.substr(7));
  }
  return records;
}

// Every occurrence is joined with commas, so an expected "111" also proves that the field occurs
// only once.
std::string Field(const std::string& bytes, const std::string& field) {
  std::string all;
  for (const std::string& line : SplitLines(bytes))
    if (line.substr(3, 4) == field) all += (all.empty() ? "" : ",") + line.substr(7);
  return all;
}

class CollectiveLdtTest : public test::PlatformFixture {
 protected:
  CollectiveLdtTest() {
    clock.Set(DateTime{2024, 3, 5, 9, 30, 0, 0});
    data = temp.Sub("daten") + "/";
    SetDataFolders(state, data);
    temp.Sub("daten/ablage");
    state.LdtExportDir = temp.Sub("daten/export") + "/";
    // The folder pvs/import is not made here; the click has to create it.
    state.CollectiveLdtFile = data + "pvs/import/labor.ldt";
    state.settings.LDT_SD = true;
    GetMonthlyLog().SetLogFileName(data + "korvalis.log");
  }
  // The log outlives the fixture, so its name is taken back before the base class ends; otherwise
  // a later test could log into this test's folder.
  ~CollectiveLdtTest() override { GetMonthlyLog().SetLogFileName(""); }
  void Put(const std::string& name, const std::string& bytes) { test::WriteFile(state.LdtExportDir + name, bytes); }

  std::string data;
  MasterState state;
};

TEST_F(CollectiveLdtTest, ThreeFilesBecomeOneWithTheFirstHeaderAndEveryResultRecord) {
  // Each file has another practice and another spelling of the extension, so the search must
  // ignore case and the kept header can be told from the others.
  Put("X0100001.LDT", LdtFile("111", "8204", "A"));
  Put("X0100002.ldt", LdtFile("222", "8201", "B"));
  Put("X0100003.Ldt", LdtFile("333", "8218", "C"));  // a record type of the setting, no standard one
  Put("notes.txt", "not merged");
  const std::string before = CurrentFolder();
  ui.choiceAnswers.push_back(0);  // "JA"
  Label11Click(state);

  const std::string target = data + "pvs/import/labor.ldt";
  const std::string merged = test::ReadFile(target);
  const std::vector<Record> records = Records(merged);
  // One header, three results and one trailer: the headers and trailers in between must be
  // dropped.
  ASSERT_EQ(records.size(), 5u);
  EXPECT_EQ(records[0].type, "8220");
  EXPECT_EQ(records[1].type, "8204");
  EXPECT_EQ(records[2].type, "8201");
  EXPECT_EQ(records[3].type, "8218");
  EXPECT_EQ(records[4].type, "8221");
  for (const Record& r : records) EXPECT_EQ(r.length, r.bytes) << r.type;
  EXPECT_EQ(Field(merged, "0201"), "111");
  EXPECT_EQ(Field(merged, "8310"), "A,B,C");
  // Field 9202 states the size of the whole file, so the trailer has to be worked out anew for the
  // merged file.
  EXPECT_EQ(std::stoul(Field(merged, "9202")), merged.size());

  EXPECT_TRUE(ListFiles(state.LdtExportDir, "*.ldt").empty());
  EXPECT_TRUE(FileExists(state.LdtExportDir + "notes.txt"));
  // The sources leave the export folder but stay unchanged in the archive, beside a copy of the
  // merged file whose name starts with the clock's time.
  EXPECT_EQ(test::ReadFile(state.ArchiveDir + "X0100002.ldt"), LdtFile("222", "8201", "B"));
  EXPECT_EQ(test::ReadFile(state.ArchiveDir + "20240305093000_labor.ldt"), merged);
  EXPECT_EQ(CurrentFolder(), before);
  EXPECT_EQ(ui.Texts(), std::vector<std::string>{
                            "Haben Sie die zuletzt bereitgestellten Daten in Ihre Praxisverwaltungssoftware eingelesen?"});
  EXPECT_EQ(ui.shown[0].left, "JA");
  EXPECT_EQ(ui.shown[0].right, "NEIN");
  EXPECT_EQ(state.Memo1, std::vector<std::string>{"09:30 - labor.ldt erzeugt - 3 x LDT"});
  // The log name that was set supplies the folder, while the entries go to a file named after year
  // and month.
  const std::string log = test::ReadFile(data + "ZQ202403.log");
  // The second line is indented by 21 blanks, the width of the date and time (19) plus the two
  // blanks behind them.
  EXPECT_NE(log.find("05.03.2024 09:30:00  Sammeldatei bereitgestellt (" + target + " mit 3 LDT-Dateien)\r\n" +
                     std::string(21, ' ') + "und gesichert (" + state.ArchiveDir + "20240305093000_labor.ldt)"),
            std::string::npos);
  EXPECT_EQ(state.Label11.text, "Sammeldatei LDT erzeugen");
  EXPECT_EQ(state.Label11.background, UiColor::Lime);
}

// With a single source, recomputed lengths and trailer must come to the very same bytes, so any
// change in record order or line ends shows here.
TEST_F(CollectiveLdtTest, OneFileGivesAnIdenticalCopy) {
  const std::string file = LdtFile("111", "8204", "A");
  Put("X0100001.LDT", file);
  ui.choiceAnswers.push_back(0);
  Label11Click(state);
  EXPECT_EQ(test::ReadFile(data + "pvs/import/labor.ldt"), file);
}

TEST_F(CollectiveLdtTest, EndsWithoutChangeOnNeinWithoutTheSettingOrWithoutFiles) {
  Put("X0100001.LDT", LdtFile("111", "8204", "A"));
  // Esc must count as a refusal, just like the right button.
  for (int answer : {1, 255}) {  // "NEIN", Esc
    ui.choiceAnswers.push_back(answer);
    Label11Click(state);
    EXPECT_TRUE(FileExists(state.LdtExportDir + "X0100001.LDT"));
    EXPECT_FALSE(FileExists(data + "pvs/import/labor.ldt"));
    EXPECT_EQ(state.Label11.text, "Sammeldatei inaktiv");
  }

  // The earlier questions are cleared so that the count of one proves that only the notice appears
  // and no question is asked.
  ui.shown.clear();
  state.settings.LDT_SD = false;
  Label11Click(state);
  ASSERT_EQ(ui.shown.size(), 1u);
  EXPECT_EQ(ui.shown[0].text.substr(0, 38), "Diese Funktion fasst die bisher erstel");
  EXPECT_EQ(ui.shown[0].right, "ok");
  EXPECT_TRUE(FileExists(state.LdtExportDir + "X0100001.LDT"));

  ui.shown.clear();
  state.settings.LDT_SD = true;
  DeleteFile(state.LdtExportDir + "X0100001.LDT");
  Label11Click(state);
  // The single text shows that the missing files are noticed before the user is asked anything.
  EXPECT_EQ(ui.Texts(), std::vector<std::string>{"Es existieren keine LDT-Dateien im Pfad: \"" + state.LdtExportDir +
                                                 Latin1("\", welche zusammengefasst werden könnten!")});
  EXPECT_NE(test::ReadFile(data + "ZQ202403.log").find("05.03.2024 09:30:00  Start Sammeldatei ohne LDT-Datei!"),
            std::string::npos);
}

TEST_F(CollectiveLdtTest, AFailureKeepsEverySourceFile) {
  Put("X0100001.LDT", LdtFile("111", "8204", "A"));
  // Both targets fail only after the question was answered: one path is itself a folder, the other
  // needs a folder where a plain file lies.
  struct Case {
    const char* what;
    std::string target;
    std::string notice;
  } cases[] = {
      {"a folder where the file must go", temp.Sub("daten/pvs/import/labor.ldt"),
       Latin1("Fehler !\r\nKann Sammeldatei\r\n") + data +
           Latin1("pvs/import/labor.ldt\r\nnicht anlegen !\r\nDie LDT-Dateien bleiben unverändert.")},
      {"a file where the folder must go", data + "blocker/labor.ldt",
       "Kann " + data + "blocker/ nicht finden/anlegen !"},
  };
  test::WriteFile(data + "blocker", "a file, no folder");
  for (const Case& c : cases) {
    ui.shown.clear();
    state.CollectiveLdtFile = c.target;
    ui.choiceAnswers.push_back(0);
    Label11Click(state);
    // The first text is the question, the second the notice about the failure.
    ASSERT_EQ(ui.shown.size(), 2u) << c.what;
    EXPECT_EQ(ui.shown[1].text, c.notice) << c.what;
    EXPECT_TRUE(FileExists(state.LdtExportDir + "X0100001.LDT")) << c.what;
    // An empty archive shows that nothing is archived until the merged file is in place; archiving
    // or deleting sooner could lose results on a failure.
    EXPECT_TRUE(ListFiles(state.ArchiveDir, "*").empty()) << c.what;
    EXPECT_EQ(state.Label11.text, "Sammeldatei LDT erzeugen") << c.what;
  }
}

}  // namespace
}  // namespace korvalis
