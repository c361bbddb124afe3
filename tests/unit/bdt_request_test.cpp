// The practice software's request: the patient read from it, cd3200.sen for
// the analyser, the answer's lines built from it and completed at close.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "model/bdt_request.h"
#include "platform/files.h"
#include "tests/support/test_support.h"
#include "toolkit/ini.h"
#include "toolkit/latin1.h"

namespace korvalis {
namespace {

std::string L(const std::string& field, const std::string& content) {
  char head[8];
  std::snprintf(head, sizeof head, "%03zu", content.size() + 9);
  return head + field + content;
}

class BdtRequestTest : public test::PlatformFixture {
 protected:
  BdtRequestTest() { clock.Set(DateTime{2024, 3, 12, 9, 5, 30, 0}); }
  TBdtRequest Read(const std::vector<std::string>& lines) {
    TBdtRequest request;
    EXPECT_TRUE(ReadBdtRequestLines(lines, clock.Now(), request));
    return request;
  }
};

TEST_F(BdtRequestTest, PatientFieldsTakeTheirFirstUsableOccurrence) {
  struct Case {
    const char* what;
    std::vector<std::string> lines;
    int number;
    std::string id;
  } cases[] = {
      {"number before the dash, later line not read",
       {L("8000", "6302"), L("3000", "4711-2"), L("3600", "99")}, 4711, "4711"},
      {"a line that is no number lets the next one try", {L("8000", "6302"), L("3000", "ABC"), L("3600", "12")}, 12,
       "12"},
      {"blanks around the number", {L("8000", "6302"), L("3000", "  42  ")}, 42, "42"},
      {"no number at all", {L("8000", "6302"), L("3000", "ABC")}, -1, "ABC"},
  };
  for (const Case& c : cases) {
    const TBdtRequest r = Read(c.lines);
    EXPECT_EQ(r.BdtPatientNumber, c.number) << c.what;
    EXPECT_EQ(r.BdtRequestPatientId, c.id) << c.what;
  }
}

TEST_F(BdtRequestTest, BirthDatesAndSex) {
  struct Case {
    std::string birth;  // field 3103; empty: no line
    std::optional<DateTime> expected;
    std::string sexLine;  // field 3110; "-": no line
    std::string sex;
  } cases[] = {
      {"150380", DateTime{1980, 3, 15}, "2", "W"},
      {"010124", DateTime{2024, 1, 1}, "1", "M"},
      {"130324", DateTime{1924, 3, 13}, "3", "U"},  // 2024 would lie after today
      {"15031980", DateTime{1980, 3, 15}, " 2 ", "W"},
      {"990380", std::nullopt, "-", ""},
      {"", std::nullopt, "", "U"},
  };
  for (const Case& c : cases) {
    std::vector<std::string> lines = {L("8000", "6302"), L("3000", "7")};
    if (!c.birth.empty()) lines.push_back(L("3103", c.birth));
    if (c.sexLine != "-") lines.push_back(L("3110", c.sexLine));
    const TBdtRequest r = Read(lines);
    EXPECT_EQ(r.BdtBirthDate, c.expected) << c.birth;
    EXPECT_EQ(r.BdtSex, c.sex) << c.birth;
  }
  // The century follows today: 010125 is 2025 once that day has come.
  clock.Set(DateTime{2025, 6, 1, 0, 0, 0, 0});
  EXPECT_EQ(Read({L("8000", "6302"), L("3103", "010125")}).BdtBirthDate, (DateTime{2025, 1, 1}));
  // An invalid first date lets a later birth-date line try.
  EXPECT_EQ(Read({L("8000", "6302"), L("3103", "990380"), L("3303", "01021990")}).BdtBirthDate,
            (DateTime{1990, 2, 1}));
}

TEST_F(BdtRequestTest, RequestModeAndCaptionFromTheFileAndNoRequestWithoutARecordHead) {
  const std::string ini = temp.File("korvalis.ini");
  const std::string file = temp.File("anfrage.gdt");
  test::LeaveUnchecked(file);  // requests typed as each case needs, some broken on purpose
  test::WriteFile(file, L("8000", "6302") + "\r\n" + L("0201", "123456700") + "\r\n" + L("0203", "Dr. Berg") +
                            "\r\n" + L("3000", "4711") + "\r\n" + L("3101", "M\xFCller") + "\r\n" +
                            L("3102", "Anna") + "\r\n" + L("3103", "15031980") + "\r\n");
  TBdtRequest r;
  ImportBdtRequest(file, ini, temp.path() + "/", r);
  EXPECT_EQ(IniFileName, ini);
  EXPECT_TRUE(r.BdtRequestMode);
  EXPECT_EQ(r.BdtRequestCaption, "BDT Patient: 4711 / M\xFCller, Anna / 15.03.1980 // Dr. Berg 123456700");
  EXPECT_FALSE(FileExists(temp.File("cd3200.sen")));  // not configured

  struct Case {
    const char* what;
    std::string bytes;
  } none[] = {
      {"first line no record head", L("3000", "4711") + "\r\n" + L("3101", "Meier") + "\r\n"},
      {"empty file", ""},
      {"no surname", L("8000", "6302") + "\r\n" + L("3000", "4711") + "\r\n"},
      {"number 0", L("8000", "6302") + "\r\n" + L("3000", "0") + "\r\n" + L("3101", "Meier") + "\r\n"},
  };
  for (const Case& c : none) {
    test::WriteFile(file, c.bytes);
    TBdtRequest empty;
    ImportBdtRequest(file, ini, temp.path() + "/", empty);
    EXPECT_FALSE(empty.BdtRequestMode) << c.what;
    EXPECT_TRUE(empty.BdtRequestCaption.empty()) << c.what;
  }
  TBdtRequest missing;
  ImportBdtRequest(temp.File("nothing.gdt"), ini, temp.path() + "/", missing);
  EXPECT_EQ(missing.BdtPatientNumber, -1);
}

TEST_F(BdtRequestTest, Cd3200RecordByteForByte) {
  TBdtRequest r;
  r.BdtPatientNumber = 4711;
  r.BdtSurname = "M\xFCller";
  r.BdtFirstName = "Anna";
  r.BdtSex = "W";
  r.BdtBirthDate = DateTime{1980, 3, 15};
  r.DoctorName = "Dr. Berg";
  EXPECT_EQ(Cd3200PatientRecord(r, clock.Now(), "3", "1"),
            "\"4711        \",\"M\xFCller, Anna                \",\"4711            \",\"W\",\"03/15/1980\","
            "\"03/12/2024\",\"09:05\",\"Dr. Berg              \",3,1,A0\r\n");

  // A quote in a name would shift the analyser's fields; no doctor at all
  // gives dashes, no birth date the date zero, no sex two quotes.
  TBdtRequest q;
  q.BdtPatientNumber = 12;
  q.BdtSurname = "O\"Neil";
  q.BdtFirstName = "Jo";
  EXPECT_EQ(Cd3200PatientRecord(q, clock.Now(), "0", "0"),
            "\"12          \",\"O Neil, Jo                  \",\"12              \",\"\",\"12/30/1899\","
            "\"03/12/2024\",\"09:05\",\"----------------------\",0,0,0B\r\n");

  // Padding never cuts: a long name makes its part longer. The doctor text is
  // cut to 22.
  q.BdtSurname = std::string(30, 'A');
  q.DoctorNumber = std::string(30, '9');
  const std::string long_ = Cd3200PatientRecord(q, clock.Now(), "0", "0");
  EXPECT_NE(long_.find("\"" + std::string(30, 'A') + ", Jo\","), std::string::npos);
  EXPECT_NE(long_.find("\"" + std::string(22, '9') + "\","), std::string::npos);

  // Written at the import when configured, with the doctor text as the
  // caption's doctor.
  const std::string ini = temp.File("korvalis.ini");
  IniWrite(ini, "bdt", "PDatenSenden", "1");
  IniWrite(ini, "geraet", "com1", "CELL-DYN3200");
  IniWrite(ini, "settings", "lset", "3");
  IniWrite(ini, "settings", "pset", "1");
  const std::string file = temp.File("anfrage.bdt");
  test::LeaveUnchecked(file);  // the practice's request, only its patient lines matter here
  test::WriteFile(file, L("8000", "6300") + "\r\n" + L("3000", "4711") + "\r\n" + L("3101", "M\xFCller") + "\r\n" +
                            L("3102", "Anna") + "\r\n" + L("3103", "150380") + "\r\n" + L("3110", "2") + "\r\n" +
                            L("0203", "Dr. Berg") + "\r\n");
  TBdtRequest imported;
  ImportBdtRequest(file, ini, temp.path() + "/", imported);
  EXPECT_EQ(test::ReadFile(temp.File("cd3200.sen")), Cd3200PatientRecord(r, clock.Now(), "3", "1"));
}

TEST_F(BdtRequestTest, LineListInGdtForm) {
  const std::vector<std::string> request = {
      L("8000", "6302"), L("8100", "00100"), L("3000", "4711"), "0301234", "01234", "", L("8100", "00001"),
      L("3101", "M\xFCller")};
  const std::vector<std::string> list = BdtLineListFromRequest(request, true, "6310");
  EXPECT_EQ(list, (std::vector<std::string>{L("8000", "6310"), L("8100", "00100"), L("3000", "4711"),
                                            "0302222Inhalt leer - 0301234", Latin1("0302222falsche Länge - 01234"),
                                            "0192222Zeile leer", "@" + L("8100", "00001"), L("3101", "M\xFCller")}));
  // Every repaired line's length is that of the line with its CR LF.
  for (const std::string& line : list) {
    if (line[0] != '@') {
      EXPECT_EQ(std::stoul(line.substr(0, 3)), line.size() + 2) << line;
    }
  }
  // A five-character record type gets its own length.
  EXPECT_EQ(BdtLineListFromRequest({L("8000", "6302")}, true, "63100").front(), "01480006310" "0");
}

TEST_F(BdtRequestTest, LineListInBdtForm) {
  const std::vector<std::string> head = {L("8000", "6300"), L("8100", "00050"), L("3000", "4711")};
  std::vector<std::string> withRecord = head;
  for (const std::string& line : {L("8000", "6200"), L("8100", "00040"), L("6220", "alt")}) withRecord.push_back(line);
  std::vector<std::string> expected = head;
  expected.push_back(L("8000", "6200"));
  expected.push_back(kBdtMarkerLine);
  EXPECT_EQ(BdtLineListFromRequest(withRecord, false, "6200"), expected);
  EXPECT_EQ(BdtLineListFromRequest(head, false, "6200"), expected);
}

TEST_F(BdtRequestTest, AnswerCompletion) {
  const std::string answer = temp.File("BDTIN.BDT");
  // The request's record below has no length line, and later cases put a
  // stand-in of an older answer there.
  test::LeaveUnchecked(answer);
  const std::string testFile = temp.File("Test.qzr");
  test::WriteFile(testFile, "Test Anlage Verzeichnis.\r\n");
  // Lines of 20, 30 and 40 bytes below the marker; umlauts in the text lines
  // and in the last line go to code page 437, the request's lines stay.
  std::vector<std::string> lines = {L("8000", "6300"), L("3101", "M\xFCller"), L("8000", "6310"), kBdtMarkerLine,
                                    L("6201", "\xE4" "1234567890"), L("8480", std::string(20, 'a') + "\xF6"),
                                    L("6220", std::string(30, 'b') + "\xFC")};
  ASSERT_TRUE(WriteBdtAnswer(lines, "8480", answer, false, testFile));
  const std::string expected = L("8000", "6300") + "\r\n" + L("3101", "M\xFCller") + "\r\n" + L("8000", "6310") +
                               "\r\n" + "014810000117\r\n" + L("6201", "\xE4" "1234567890") + "\r\n" +
                               L("8480", std::string(20, 'a') + "\x94") + "\r\n" +
                               L("6220", std::string(30, 'b') + "\x81") + "\r\n";
  EXPECT_EQ(test::ReadFile(answer), expected);
  EXPECT_FALSE(FileExists(testFile));

  // No result: no answer; a file of that name goes only when this run did not
  // find it at its start.
  struct Case {
    bool existed;
    bool stays;
  } cases[] = {{false, false}, {true, true}};
  for (const Case& c : cases) {
    test::WriteFile(answer, "older answer");
    std::vector<std::string> empty = {L("8000", "6300"), L("8000", "6310"), kBdtMarkerLine};
    EXPECT_TRUE(WriteBdtAnswer(empty, "8480", answer, c.existed, testFile));
    EXPECT_EQ(FileExists(answer), c.stays);
  }
  // A folder where the answer must go: reported.
  std::vector<std::string> again = {L("8000", "6310"), kBdtMarkerLine, L("8480", "x")};
  EXPECT_FALSE(WriteBdtAnswer(again, "8480", temp.Sub("BDTIN.BDT2"), false, ""));
}

}  // namespace
}  // namespace korvalis
