// The split by patient and the one-patient path (patient dialog, BDT request,
// normalisation), on real packet pairs in a temporary data folder.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "evaluation/delivery.h"
#include "evaluation/evaluation_tick.h"
#include "evaluation/master_state.h"
#include "evaluation/patient_assignment.h"
#include "evaluation/patient_dialog.h"
#include "evaluation/result_record.h"
#include "evaluation/split.h"
#include "model/monthly_log.h"
#include "platform/files.h"
#include "platform/registry_store.h"
#include "tests/support/patient_dialog_fakes.h"
#include "tests/support/test_support.h"
#include "toolkit/ini.h"
#include "toolkit/registry_lock.h"

namespace korvalis {
namespace {

using Lines = std::vector<std::string>;

// Fields are counted from 1, so the time stamp is field 14 and "ABL^1" is field 5. The dialog test
// below derives its device, device ID and "05.03.2024 09:30:00" from this record.
const std::string kHead = "H|\\^&|||ABL^1|||||||||20240305093000";
const std::string kTail = "L|1|N";

// Gives every test its own data folder with packet X0100001 already in it, and a scripted dialog
// in place of a real window. The dialog is registered through a global pointer to a member of this
// fixture, so construction and destruction have to stay a matched pair.
class Patients : public test::PlatformFixture {
 protected:
  Patients() {
    // A fixed time makes the time stamps in the report lines predictable: it reappears as
    // "12.03.2024 10:31:05" in the rejection test at the end.
    clock.Set(DateTime{2024, 3, 12, 10, 31, 5, 0});
    IniFileName = temp.File("korvalis.ini");
    test::WriteFile(IniFileName, "[8220]\r\n9212=LDT1001.01\r\n0201=1234567\r\n8300=Praxislabor\r\n");
    // The trailing slash matters, because every path below is built by plain concatenation.
    data = temp.Sub("daten") + "/";
    for (const char* sub : {"data", "ablage", "error", "notest", "export"}) temp.Sub(std::string("daten/") + sub);
    SetDataFolders(state, data);
    state.LdtExportDir = data + "export/";
    GetMonthlyLog().SetLogFileName(data + "korvalis.log");
    // Packet number and file name belong together. The parts of a split take the numbers that
    // follow, so the tests expect X0100002 onwards.
    state.PacketNumber = 1;
    state.PacketPath = data + "X0100001.rd1";
    state.ReferencePath = data + "X0100001.tx1";
    // The contents are placeholders. Tests that call the stage directly feed it through
    // state.ergebnisse, so these two files only have to exist to be deleted or moved.
    test::WriteFile(state.PacketPath, "rd");
    test::WriteFile(state.ReferencePath, "tx");
    InstallPatientDialog(&dialog);
  }
  // The destructor body runs before the members are destroyed, so the global pointer is cleared
  // while the dialog still exists and the next test cannot reach a dead one.
  ~Patients() override { InstallPatientDialog(nullptr); }

  // The complete packet pairs in the data folder, by name.
  std::vector<std::string> Pairs() {
    std::vector<std::string> names;
    // Pairs are found by the .tx1 file alone, and the eight characters kept are the base name:
    // "X0100002.tx1" gives "X0100002".
    for (const std::string& f : ListFiles(data, "*.tx1")) names.push_back(f.substr(0, 8));
    return names;
  }
  Lines FileLines(const std::string& path) {
    Lines lines;
    LoadLines(path, lines);
    return lines;
  }

  std::string data;
  MasterState state;
  ScriptedPatientDialog dialog;
};

// ---- split ---------------------------------------------------------------------

TEST(CutIntoParts, RestartsAtEveryPatientAndTerminator) {
  // The expected form of one part. A writable part has an empty reject text; a part that is not
  // writable carries the reason it is refused.
  struct Part {
    Lines lines;
    bool writable;
    std::string reject;
  };
  struct Case {
    const char* name;
    Lines result;
    std::vector<Part> parts;
  };
  // Each part is a complete message: the header is repeated in front and a terminator closes it,
  // even where the input had neither at that point. In the first case 12 input lines become parts
  // of 5, 6 and 5 lines. An empty stretch between two messages yields no part, but a stretch with
  // a stray result does, so that no measurement disappears silently.
  const std::vector<Case> cases = {
      {"three patients",
       {kHead, "P|1|A", "O|1||1", "R|1|^^^X|1", "P|2|B", "O|1||2", "R|1|^^^X|2", "R|2|^^^Y|2", "P|3|C", "O|1||3",
        "R|1|^^^X|3", kTail},
       {{{kHead, "P|1|A", "O|1||1", "R|1|^^^X|1", kTail}, true, ""},
        {{kHead, "P|2|B", "O|1||2", "R|1|^^^X|2", "R|2|^^^Y|2", kTail}, true, ""},
        {{kHead, "P|3|C", "O|1||3", "R|1|^^^X|3", kTail}, true, ""}}},
      {"a patient without an order record is not merged into the next",
       {kHead, "P|1|A", "R|1|^^^X|1", "P|2|B", "O|1||2", "R|1|^^^X|2", kTail},
       {{{kHead, "P|1|A", "R|1|^^^X|1", kTail}, false, "Fehler im Datenaufbau"},
        {{kHead, "P|2|B", "O|1||2", "R|1|^^^X|2", kTail}, true, ""}}},
      {"an invalid sample id (quality control) is its own part",
       {kHead, "P|1|A", "O|1||QC-1", "R|1|^^^X|1", "P|2|B", "O|1||2", "R|1|^^^X|2", kTail},
       {{{kHead, "P|1|A", "O|1||QC-1", "R|1|^^^X|1", kTail}, false, "kein Test !"},
        {{kHead, "P|2|B", "O|1||2", "R|1|^^^X|2", kTail}, true, ""}}},
      {"lines before the first patient go with it",
       {kHead, "M|1|x", "P|1|A", "O|1||1", "R|1|^^^X|1", "P|2|B", "O|1||2", "R|1|^^^X|2", kTail},
       {{{kHead, "M|1|x", "P|1|A", "O|1||1", "R|1|^^^X|1", kTail}, true, ""},
        {{kHead, "P|2|B", "O|1||2", "R|1|^^^X|2", kTail}, true, ""}}},
      {"two messages: the stretch between them holds no patient",
       {kHead, "P|1|A", "O|1||1", "R|1|^^^X|1", "L|1|N", "H|\\^&|||ABL^2", "P|1|B", "O|1||2", "R|1|^^^X|2", kTail},
       {{{kHead, "P|1|A", "O|1||1", "R|1|^^^X|1", kTail}, true, ""},
        {{kHead, "P|1|B", "O|1||2", "R|1|^^^X|2", kTail}, true, ""}}},
      {"results after a terminator without a patient are kept for the error folder",
       {kHead, "P|1|A", "O|1||1", "R|1|^^^X|1", "L|1|N", "R|9|^^^Z|9", "P|2|B", "O|1||2", "R|1|^^^X|2", kTail},
       {{{kHead, "P|1|A", "O|1||1", "R|1|^^^X|1", kTail}, true, ""},
        {{kHead, "R|9|^^^Z|9", kTail}, false, "Fehler im Datenaufbau"},
        {{kHead, "P|2|B", "O|1||2", "R|1|^^^X|2", kTail}, true, ""}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::vector<SplitPart> parts = CutIntoParts(c.result);
    // Has to be an ASSERT: the loop below indexes the expected parts with the actual count, so a
    // surplus part would read past the end.
    ASSERT_EQ(parts.size(), c.parts.size());
    for (std::size_t i = 0; i < parts.size(); ++i) {
      EXPECT_EQ(parts[i].lines, c.parts[i].lines) << "part " << i;
      EXPECT_EQ(parts[i].writable, c.parts[i].writable) << "part " << i;
      EXPECT_EQ(parts[i].rejectText, c.parts[i].reject) << "part " << i;
    }
  }
}

TEST_F(Patients, SplitWritesOnePairPerPatientAndDeletesThePacket) {
  state.ergebnisse = {kHead, "P|1|A", "O|1||1", "R|1|^^^X|1", "P|2|B", "O|1||2", "R|1|^^^X|2",
                      "P|3|C", "O|1||3", "R|1|^^^X|3", kTail};
  // With more than one patient the stage ends the packet here, since the parts go on as packets of
  // their own. With a single patient the same call returns Continue, as the OnePatient tests show.
  EXPECT_EQ(AssignPatients(state), StageResult::PacketDone);
  EXPECT_FALSE(FileExists(state.PacketPath));
  EXPECT_FALSE(FileExists(state.ReferencePath));
  // Numbering continues from packet 1, so three patients take 2, 3 and 4 in the order in which
  // they stand in the packet.
  ASSERT_EQ(Pairs(), (std::vector<std::string>{"X0100002", "X0100003", "X0100004"}));
  const std::vector<Lines> expected = {{kHead, "P|1|A", "O|1||1", "R|1|^^^X|1", kTail},
                                       {kHead, "P|2|B", "O|1||2", "R|1|^^^X|2", kTail},
                                       {kHead, "P|3|C", "O|1||3", "R|1|^^^X|3", kTail}};
  for (std::size_t i = 0; i < 3; ++i) {
    const std::string base = data + Pairs()[i];
    EXPECT_EQ(FileLines(base + ".rd1"), expected[i]);
    // Both files of a part receive the same lines; the "tx" content of the old reference file is
    // not carried over.
    EXPECT_EQ(FileLines(base + ".tx1"), expected[i]);
  }
  // "nil" is the released state of the lock, so the split has to give the lock back once its files
  // are written.
  EXPECT_EQ(RegistryStore().ReadString(kKorvalisRegistryKey, kRegistryLockValue), "nil");
  EXPECT_TRUE(ui.shown.empty());
  EXPECT_TRUE(state.SampleOkFlag);
}

TEST_F(Patients, SplitStopsWithThePacketInPlaceWhenTheLockIsHeld) {
  // Any holder other than this run is played by writing a foreign value before the split asks for
  // the lock.
  RegistryStore().WriteString(kKorvalisRegistryKey, kRegistryLockValue, "s1");
  state.ergebnisse = {kHead, "P|1|A", "O|1||1", "R|1|^^^X|1", "P|2|B", "O|1||2", "R|1|^^^X|2", kTail};
  EXPECT_EQ(SplitByPatient(state), StageResult::Stop);
  EXPECT_TRUE(ui.WasShown("Problem beim Sperren !"));
  // Nothing may have been written before the lock was obtained: the folder still holds the
  // original pair and no part, so the packet can be split later.
  EXPECT_EQ(ListFiles(data, "*.*"), (std::vector<std::string>{"X0100001.rd1", "X0100001.tx1"}));
  EXPECT_EQ(RegistryStore().ReadString(kKorvalisRegistryKey, kRegistryLockValue), "s1");  // not ours to free
}

TEST_F(Patients, SplitStopsAndTakesItsPartsBackWhenThePacketCannotBeDeleted) {
  DeleteFile(state.ReferencePath);
  // The path now names a folder, so the file deletion at the end of the split fails after the
  // parts have already been written. That is the one moment at which both packet and parts exist.
  state.ReferencePath = temp.Sub("daten/X0100001.tx1");  // a folder: unlink fails
  state.ergebnisse = {kHead, "P|1|A", "O|1||1", "R|1|^^^X|1", "P|2|B", "O|1||2", "R|1|^^^X|2", kTail};
  EXPECT_EQ(SplitByPatient(state), StageResult::Stop);
  // The folders and messages use single-byte text, where \xF6 is the o with umlaut. The message
  // has to name the file that could not be removed.
  EXPECT_TRUE(ui.WasShown("Fehler bei L\xF6schen von\r\n" + state.ReferencePath + "\r\nnach Verarbeitung"));
  // Leaving the parts beside the undeleted packet would let the same results be evaluated twice.
  // The folder named X0100001.tx1 does not count here, because the listing holds files only.
  EXPECT_TRUE(Pairs().empty());
  // The packet's own data file must survive the failed split, or taking the parts back would lose
  // the results.
  EXPECT_EQ(ListFiles(data, "X01*.rd?"), (std::vector<std::string>{"X0100001.rd1"}));
  // No journal names parts that are gone: their names are free for others.
  EXPECT_FALSE(FileExists(SplitJournalPath(state.PacketPath)));
}

TEST_F(Patients, SplitCarriesTheQualityControlMark) {
  // The mark lives in the packet state and not in the records, so it would be lost when a part is
  // read back from disk as a new packet.
  state.packet.QcFlag = true;
  state.packet.QcLevels = "1";
  state.ergebnisse = {kHead, "P|1|A", "O|1||1", "R|1|^^^X|1", "P|2|B", "O|1||2", "R|1|^^^X|2", kTail};
  EXPECT_EQ(SplitByPatient(state), StageResult::PacketDone);
  ASSERT_EQ(Pairs().size(), 2u);
  const Lines part = FileLines(data + Pairs()[0] + ".rd1");
  // The mark travels as one extra line after the terminator. A part of H, P, O, R and L therefore
  // has six lines, with the terminator at index 4.
  EXPECT_EQ(part.back(), QcCarryLine(state.packet));
  EXPECT_EQ(part[part.size() - 2], kTail);
}

// ---- the whole road through the tick -------------------------------------------

class PatientsTick : public Patients {
 protected:
  PatientsTick() {
    state.settings.geraet_com1 = "ABL";  // records as the device sends them
    state.settings.LDT1 = true;
    state.machweiter = true;
    // The placeholder pair of the base fixture must go, or a tick would take "rd" and "tx" for a
    // packet. WritePacket later creates a real pair under the same name.
    DeleteFile(state.PacketPath);
    DeleteFile(state.ReferencePath);
  }
  // Writes records the way they arrive from the device: a time line, the frame marks and a digit
  // in front of each record, so that the tick has to convert and validate them before it can
  // split.
  void WritePacket(const Lines& records) {
    Lines lines = {"05.03.2024 09:30:10", "<STX>"};
    // The frame digit runs from 1 to 7, then 0, then 1 again. With twelve records the eighth gets
    // 0 and the closing L gets 12 % 8 = 4, which gives "4L|1|N".
    for (std::size_t i = 0; i < records.size(); ++i) lines.push_back(std::to_string((i + 1) % 8) + records[i]);
    lines.push_back("<ETX>");
    SaveLines(data + "X0100001.rd1", lines);
    test::WriteFile(data + "X0100001.tx1", "raw");
  }
  // Ticks until the data folder holds no packet; false when that never happens.
  bool TickUntilEmpty(int maxTicks) {
    // The limit turns an endless loop, such as a packet that keeps coming back, into a failed test
    // instead of a hanging one. The folder is looked at before each tick and once more after the
    // last.
    for (int i = 0; i < maxTicks; ++i) {
      if (ListFiles(data, "*.tx1").empty()) return true;
      TimerAuswertungTimer(state);
    }
    return ListFiles(data, "*.tx1").empty();
  }
};

TEST_F(PatientsTick, ThreePatientsGiveThreeLdtFiles) {
  WritePacket({kHead, "P|1||4711||Mustermann^Erika||19501224|F", "O|1||12^auto", "R|1|^^^GLU|95|mg/dl",
               "P|2||4712||Muster^Max||19600101|M", "O|2||13", "R|1|^^^HB|14|g/dl", "R|2|^^^K|4|mmol/l",
               "P|3||4713||Beispiel^Anna", "O|3||14", "R|1|^^^NA|140|mmol/l", kTail});
  // The split leaves new pairs in the same folder and later ticks pick them up. Six ticks leave
  // room beyond one for the packet and one for each of its three parts.
  ASSERT_TRUE(TickUntilEmpty(6));
  const std::vector<std::string> ldt = ListFiles(data + "export/", "*.LDT");
  // The exports carry the numbers of the parts. There is no X0100001.LDT, because the undivided
  // packet must not be exported as well.
  ASSERT_EQ(ldt, (std::vector<std::string>{"X0100002.LDT", "X0100003.LDT", "X0100004.LDT"}));
  // Each file holds one patient (8310, the request number) and that patient's tests.
  const std::vector<std::pair<std::string, std::vector<std::string>>> expected = {
      {"4711", {"GLU"}}, {"4712", {"HB", "K"}}, {"4713", {"NA"}}};
  const std::vector<std::string> ids = {"4711", "4712", "4713"};
  const std::vector<std::string> tests = {"GLU", "HB", "K", "NA"};
  for (std::size_t i = 0; i < 3; ++i) {
    const std::string file = test::ReadFile(data + "export/" + ldt[i]);
    SCOPED_TRACE(ldt[i]);
    for (const std::string& id : ids) {
      // Comparing two truth values checks presence and absence at once: the second file must
      // contain 4712 and must not contain 4711 or 4713. The line end in the search text makes sure
      // the whole value matches.
      EXPECT_EQ(file.find("8310" + id + "\r\n") != std::string::npos, id == expected[i].first) << id;
    }
    const std::vector<std::string>& mine = expected[i].second;
    for (const std::string& t : tests) {
      const bool wanted = std::find(mine.begin(), mine.end(), t) != mine.end();
      // The same two-way check for the tests: a result that slipped into a neighbour's file fails
      // here just like a missing one.
      EXPECT_EQ(file.find("8410" + t + "\r\n") != std::string::npos, wanted) << t;
    }
  }
  EXPECT_TRUE(ListFiles(state.ErrorDir, "*").empty());
  EXPECT_TRUE(ui.shown.empty());
}

TEST_F(PatientsTick, PatientWithoutOrderIsRejectedVisiblyAndCausesNoLoop) {
  WritePacket({kHead, "P|1||4711||Mustermann^Erika", "R|1|^^^GLU|95|mg/dl", "P|2||4712||Muster^Max", "O|2||13",
               "R|1|^^^HB|14|g/dl", kTail});
  // A refused part that found its way back into the data folder would be split and refused again
  // without end; the limit of four ticks exposes that.
  ASSERT_TRUE(TickUntilEmpty(4));
  // The refused part uses up number 2 even though it goes to the error folder, so the sound
  // patient is exported as number 3.
  EXPECT_EQ(ListFiles(data + "export/", "*.LDT"), (std::vector<std::string>{"X0100003.LDT"}));
  EXPECT_EQ(ListFiles(state.ErrorDir, "*"), (std::vector<std::string>{"X0100002.rd1", "X0100002.tx1"}));
  EXPECT_EQ(FileLines(state.ErrorDir + "X0100002.rd1"),
            (Lines{kHead, "P|1||4711||Mustermann^Erika", "R|1|^^^GLU|95|mg/dl", kTail}));
  ASSERT_FALSE(state.Memo1.empty());
  bool reported = false;
  // rfind with position 0 tests for a prefix, which leaves the time stamp at the end of the line
  // open.
  for (const std::string& line : state.Memo1) reported |= line.rfind("->ERROR X0100002.rd1 Fehler im Datenaufbau", 0) == 0;
  EXPECT_TRUE(reported);
  ASSERT_FALSE(ui.Texts().empty());
  // The report line names the part, but the message to the user names the packet as it arrived.
  EXPECT_EQ(ui.Texts()[0].rfind("Fehler bei X0100001 !", 0), 0u);
}

// ---- one patient -----------------------------------------------------------------

class OnePatient : public Patients {
 protected:
  // The starting packet holds the awkward cases on purpose: a third name component, a vendor
  // record, a sample ID with a suffix and a unit that contains the component mark. The switch de1
  // turns the dialog on.
  OnePatient() {
    state.switches.de1 = true;
    state.ergebnisse = {kHead, "P|1||4711||Mustermann^Erika^X||19501224|F", "M|1|vendor", "O|1||12^auto||||x",
                        "R|1|^^^GLU|95|mg/dl", "R|2|^^^WBC|5|10^9/l", kTail};
  }
};

TEST_F(OnePatient, ReducedLinesAndTheFilterWindow) {
  // Two result records are left, and the window below marks the first and last of them as indexes
  // into the reduced list: 3 and 4, after H, P and O.
  EXPECT_EQ(ReduceResultLines(state), 2);
  EXPECT_EQ(state.ergebnisse.size(), 6u);  // the M record is gone
  EXPECT_EQ(state.ergebnisse[state.FirstResultLine], "R|1|^^^GLU|95|mg/dl");
  EXPECT_EQ(state.ergebnisse[state.LastResultLine], "R|2|^^^WBC|5|10^9/l");
}

TEST_F(OnePatient, DialogShowsThePacketAndItsAnswerBecomesThePatient) {
  // A scripted answer first edits the proposed fields and then sets the sex. Every value differs
  // from the packet's, so the checks below can tell what was proposed from what was entered.
  dialog.answers.push_back({[](PatientDialogFields& f) {
                              f.eingabename = "Meier";
                              f.EingabeVorname = "Eva";
                              f.EingabeGeburt = "01.02.1950";
                              f.EingabeLaborID = "99";
                            },
                            kSexFemale});
  EXPECT_EQ(AssignPatients(state), StageResult::Continue);
  ASSERT_EQ(dialog.showCount, 1);
  // The proposal comes from the P record: the name splits at "^" and its third component "X" is
  // left out, while 19501224 is turned round into 24.12.1950.
  EXPECT_EQ(dialog.shownFields[0].eingabename, "Mustermann");
  EXPECT_EQ(dialog.shownFields[0].EingabeVorname, "Erika");
  EXPECT_EQ(dialog.shownFields[0].EingabeGeburt, "24.12.1950");
  EXPECT_EQ(dialog.shownFields[0].EingabeLaborID, "4711");
  EXPECT_EQ(dialog.shownSexIndex[0], kSexFemale);  // the packet's "F" is proposed
  // Eight lines of heading are followed by the six reduced records.
  ASSERT_EQ(dialog.summary.size(), 8u + 6u);
  EXPECT_EQ(dialog.summary[0], "                Analyser: ABL   ID: 1 ");
  EXPECT_EQ(dialog.summary[1], "   ermittelter Zeitpunkt: 05.03.2024 09:30:00");
  EXPECT_EQ(dialog.summary[2], "laborbezogene Patient-ID: 4711");
  EXPECT_EQ(dialog.summary[5], "          Patient Geburt: 24.12.1950");
  // These three pieces come from the O record: both components of field 4 and the content of field
  // 8.
  EXPECT_EQ(dialog.summary[6], "             Paket-Daten: 12   auto   x");
  // The dialog shows the records before normalisation, so the header still has its "^" here
  // although it is gone from state.ergebnisse afterwards.
  EXPECT_EQ(dialog.summary[8], kHead);

  EXPECT_EQ(state.packet.PatientName, "Meier");
  EXPECT_EQ(state.packet.PatientFirstName, "Eva");
  // Stored as day, month and year without the dots, unlike the P record, which has the year first.
  EXPECT_EQ(state.packet.BirthDate, "01021950");
  EXPECT_EQ(state.packet.PatientId, "99");
  EXPECT_EQ(state.packet.SexCode, "2");
  // The answer is kept beyond the packet, because it is what the dialog may propose for the next
  // one.
  EXPECT_EQ(state.lastPatient.name, "Meier");
  EXPECT_EQ(state.lastPatient.birthDate, "01021950");
  EXPECT_EQ(state.lastPatient.sexIndex, "2");
  // The normalised lines: the dialog's name in P.6, marks gone, the unit keeps its "^".
  EXPECT_EQ(state.ergebnisse[0], "H|\\^&|||ABL 1|||||||||20240305093000");
  // Only the name is written back into the record. The ID 4711 and the birth date stay those of
  // the device, while the entered 99 and 01021950 live in state.packet.
  EXPECT_EQ(state.ergebnisse[1], "P|1||4711||Meier^Eva||19501224|F|||||||||||||||||");
  EXPECT_EQ(state.ergebnisse[2], "O|1||12 auto||||x");
  EXPECT_EQ(state.ergebnisse[3], "R|1|GLU|95|mg/dl");
  EXPECT_EQ(state.ergebnisse[4], "R|2|WBC|5|10^9/l|");
}

// The missing name decides, not the missing ID: in the first case the packet's 4711 gives way to
// the previous patient's 99. A packet with a name keeps its own data, and its empty birth date is
// not filled from the previous patient.
TEST_F(OnePatient, NochmalProposesTheLastPatientForAPacketWithoutName) {
  dialog.nochmal = true;
  state.lastPatient = {"Meier", "Eva", "01021950", "99", "2"};
  struct Case {
    const char* p;
    bool autonr;
    PatientDialogFields shown;
    int sex;
  };
  const std::vector<Case> cases = {
      {"P|1||4711", false, {"Meier", "Eva", "01021950", "99"}, kSexFemale},
      {"P|1||", true, {"Meier", "Eva", "01021950", "  9A3C1E"}, kSexFemale},  // a made id, not the last one
      {"P|1||4711||Neu^Nina", false, {"Neu", "Nina", "", "4711"}, kSexMale},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.p);
    state.settings.autonr = c.autonr;
    // Each call stores its outcome as the last patient, so the value has to be set again for every
    // case.
    state.lastPatient = {"Meier", "Eva", "01021950", "99", "2"};
    // The dialog starts at male, so a female choice can only have come from the last patient.
    dialog.sexIndex = kSexMale;
    dialog.shownFields.clear();
    dialog.shownSexIndex.clear();
    state.ergebnisse = {kHead, c.p, "O|1||12", "R|1|^^^GLU|95", kTail};
    EXPECT_EQ(AssignPatients(state), StageResult::Continue);
    ASSERT_EQ(dialog.shownFields.size(), 1u);
    EXPECT_EQ(dialog.shownFields[0].eingabename, c.shown.eingabename);
    EXPECT_EQ(dialog.shownFields[0].EingabeVorname, c.shown.EingabeVorname);
    EXPECT_EQ(dialog.shownFields[0].EingabeGeburt, c.shown.EingabeGeburt);
    if (c.autonr) {
      // The made ID is not predictable, so only its length of eight characters is checked.
      EXPECT_EQ(dialog.shownFields[0].EingabeLaborID.size(), 8u);
    } else {
      EXPECT_EQ(dialog.shownFields[0].EingabeLaborID, c.shown.EingabeLaborID);
    }
    EXPECT_EQ(dialog.shownSexIndex[0], c.sex);
  }
  // A sex index that is no number leaves the choice.
  state.lastPatient.sexIndex = "x";
  dialog.sexIndex = kSexFemale;
  state.ergebnisse = {kHead, "P|1||1", "O|1||12", "R|1|^^^GLU|95", kTail};
  AssignPatients(state);
  EXPECT_EQ(dialog.shownSexIndex.back(), kSexFemale);
}

TEST_F(OnePatient, TheSexChoiceIsThePacketsWhenItKnowsOneElseThePrevious) {
  struct Case {
    const char* sex;  // P field 9
    int before;
    int shown;
  };
  // F and W select female and M selects male, each starting from the opposite choice so that the
  // change is visible. U, an empty field and an unknown letter leave the dialog where it stood.
  for (const Case& c : std::vector<Case>{{"F", kSexMale, kSexFemale},
                                         {"W", kSexMale, kSexFemale},
                                         {"M", kSexFemale, kSexMale},
                                         {"U", kSexFemale, kSexFemale},
                                         {"", kSexUnknown, kSexUnknown},
                                         {"X", kSexFemale, kSexFemale}}) {
    SCOPED_TRACE(c.sex);
    dialog.sexIndex = c.before;
    dialog.shownSexIndex.clear();
    state.ergebnisse = {kHead, std::string("P|1||4711||A^B||19501224|") + c.sex, "O|1||12", "R|1|^^^GLU|95", kTail};
    EXPECT_EQ(AssignPatients(state), StageResult::Continue);
    ASSERT_EQ(dialog.shownSexIndex.size(), 1u);
    EXPECT_EQ(dialog.shownSexIndex[0], c.shown);
    // No answer is scripted, so the proposed choice is taken as it stands and its index becomes
    // the code as text.
    EXPECT_EQ(state.packet.SexCode, std::to_string(c.shown));
  }
  // A proposed last patient brings that patient's sex, not the packet's.
  dialog.nochmal = true;
  state.lastPatient = {"Meier", "Eva", "01021950", "99", "2"};
  state.ergebnisse = {kHead, "P|1||||||19501224|M", "O|1||12", "R|1|^^^GLU|95", kTail};
  AssignPatients(state);
  EXPECT_EQ(dialog.shownSexIndex.back(), kSexFemale);
}

TEST_F(OnePatient, WithoutAnInstalledDialogTheProgramEndsLoudly) {
  InstallPatientDialog(nullptr);
  // The death test runs the call in a child process, so the packet in this process is untouched
  // and can be used again below.
  EXPECT_DEATH(AssignPatients(state), "no patient dialog installed");
  // Without the dialog's switch nothing asks for it.
  state.switches.de1 = false;
  EXPECT_EQ(AssignPatients(state), StageResult::Continue);
}

TEST_F(OnePatient, WhenTheDialogIsShown) {
  struct Case {
    bool de1, requestMode, bdt1;
    int shows;
  };
  // The dialog needs de1, and it is left out only when request mode and BDT1 are both on, since
  // the request then supplies the patient. Either of the two alone does not suppress it.
  for (const Case& c : std::vector<Case>{{false, false, false, 0},
                                         {true, false, true, 1},
                                         {true, true, false, 1},
                                         {true, true, true, 0}}) {
    state.switches.de1 = c.de1;
    state.BdtRequestMode = c.requestMode;
    state.switches.BDT1 = c.bdt1;
    dialog.showCount = 0;
    // Must be rebuilt for every case, because the call normalises the lines in place.
    state.ergebnisse = {kHead, "P|1||4711||A^B", "O|1||12", "R|1|^^^GLU|95", kTail};
    EXPECT_EQ(AssignPatients(state), StageResult::Continue);
    EXPECT_EQ(dialog.showCount, c.shows) << c.de1 << c.requestMode << c.bdt1;
  }
}

TEST_F(OnePatient, BdtRequestGivesThePatient) {
  state.switches.de1 = false;
  state.BdtRequestMode = true;
  state.switches.BDT1 = true;
  state.BdtSurname = "Schmidt";
  state.BdtFirstName = "Jan";
  state.BdtBirthDate = "03.04.1970";
  state.BdtSex = "M";
  EXPECT_EQ(AssignPatients(state), StageResult::Continue);
  EXPECT_EQ(dialog.showCount, 0);
  // The ID is emptied even though the packet has 4711: in this mode the device's own ID is not
  // adopted as the patient's.
  EXPECT_EQ(state.packet.PatientId, "");
  EXPECT_EQ(state.packet.PatientName, "Schmidt");
  EXPECT_EQ(state.packet.PatientFirstName, "Jan");
  EXPECT_EQ(state.packet.BirthDate, "03041970");
  EXPECT_EQ(state.packet.SexCode, "1");
  // The request replaces the device's name in the record too, just as a dialog answer does.
  EXPECT_EQ(GetField(state.ergebnisse[1], 6), "Schmidt^Jan");
}

TEST_F(OnePatient, UnsoundStructureIsRejected) {
  // The header's time stamp has only its first four digits. The missing name is no reason for the
  // rejection; other tests accept the same P record.
  state.ergebnisse = {"H|\\^&|||ABL^1|||||||||2024", "P|1||4711", "O|1||12", "R|1|^^^GLU|95", kTail};
  EXPECT_EQ(AssignPatients(state), StageResult::PacketDone);
  // The structure is checked before the dialog, so the user is not asked about a packet that is
  // going to be refused.
  EXPECT_EQ(dialog.showCount, 0);
  EXPECT_TRUE(FileExists(state.ErrorDir + "X0100001.rd1"));
  ASSERT_EQ(state.Memo1.size(), 1u);
  EXPECT_EQ(state.Memo1[0], "->ERROR X0100001.rd1 Fehler im Datenaufbau (G) 12.03.2024 10:31:05");
}

}  // namespace
}  // namespace korvalis
