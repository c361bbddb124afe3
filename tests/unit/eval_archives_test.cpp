// Rejection into error/ and notest/, the raw archive and the packet archive,
// on real files in a temporary data folder.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "evaluation/archives.h"
#include "evaluation/master_state.h"
#include "model/monthly_log.h"
#include "platform/files.h"
#include "tests/support/test_support.h"

namespace korvalis {
namespace {

// Gives a test a MasterState whose folders lie in the temporary folder, a fixed clock and the
// names of one packet and its reference file. Only the names are set here. A test creates the
// files itself, which is how the cases with a missing file come about.
class EvalArchives : public test::PlatformFixture {
 protected:
  EvalArchives() {
    // Fixed because the expected texts contain it: the event and log lines carry 12.03.2024
    // 10:31:05, and the year and month end up in the names ZQ202403.log and RB202403.buf.
    clock.Set(DateTime{2024, 3, 12, 10, 31, 5, 0});
    // Has to come first, since the log name and both packet paths are built from state.DataDir.
    // File names are appended to the folder directly, without a separator.
    SetDataFolders(state, temp.path());
    for (const char* dir : {"data", "ablage", "error", "notest"}) temp.Sub(dir);
    GetMonthlyLog().SetLogFileName(state.DataDir + "korvalis.log");
    packet = state.DataDir + "X0100001.rd1";
    reference = state.DataDir + "X0100001.tx1";
  }

  void WritePair(const std::string& rd = "rd\r\n", const std::string& tx = "tx") {
    test::WriteFile(packet, rd);
    test::WriteFile(reference, tx);
  }
  // Entries are read back from ZQ202403.log, not from the name given to SetLogFileName. The month
  // is fixed in this name, so it only suits tests that leave the clock in March 2024.
  std::string Log() const { return test::ReadFile(state.DataDir + "ZQ202403.log"); }

  MasterState state;
  std::string packet;
  std::string reference;
};

TEST_F(EvalArchives, RejectIntoErrorDir) {
  WritePair();
  EXPECT_TRUE(RejectPacket(state, packet, reference, "Datei ist leer !"));
  // RejectPacket sets both flags, while MoveToErrorDir further down clears them.
  EXPECT_TRUE(state.AbortFlag);
  EXPECT_TRUE(state.StructureErrorFlag);
  EXPECT_FALSE(FileExists(packet));
  EXPECT_FALSE(FileExists(reference));
  EXPECT_EQ(test::ReadFile(state.ErrorDir + "X0100001.rd1"), "rd\r\n");
  EXPECT_EQ(test::ReadFile(state.ErrorDir + "X0100001.tx1"), "tx");
  // Comparing the whole vector proves that exactly one line was added. It names the file without
  // its folder, whereas the log line below has the full path.
  EXPECT_EQ(state.Memo1, std::vector<std::string>{"->ERROR X0100001.rd1 Datei ist leer ! 12.03.2024 10:31:05"});
  EXPECT_EQ(Log(), "12.03.2024 10:31:05  " + packet + " > Datei ist leer !\r\n");
}

TEST_F(EvalArchives, RejectIntoNoTestDirKeepsTheReasonInTheLog) {
  WritePair();
  // This flag alone turns the rejection from error/ to notest/ and suppresses the event line in
  // Memo1.
  state.NoTestFlag = true;
  EXPECT_TRUE(RejectPacket(state, packet, reference, "Datei ist keine Messung !"));
  EXPECT_TRUE(state.Memo1.empty());
  EXPECT_TRUE(FileExists(state.NoTestDir + "X0100001.rd1"));
  EXPECT_TRUE(FileExists(state.NoTestDir + "X0100001.tx1"));
  EXPECT_FALSE(FileExists(state.ErrorDir + "X0100001.rd1"));
  EXPECT_EQ(Log(), "12.03.2024 10:31:05  " + packet + " > kein Test (Datei ist keine Messung !)\r\n");

  // A reason that says no more than "kein Test" is not repeated.
  WritePair();
  // The first rejection moved the pair away, so it had to be written again. This call also meets
  // the copies that already lie in notest/.
  EXPECT_TRUE(RejectPacket(state, packet, reference, "kein Test !"));
  // The line end belongs to the search text: a reason in brackets after "kein Test" would make it
  // fail. A search is used because the log now holds two entries.
  EXPECT_NE(Log().find(" > kein Test\r\n"), std::string::npos);
}

TEST_F(EvalArchives, RejectMovesWhatExistsAndReplacesOlderCopies) {
  // Only the reference file exists. The absent packet must not turn the rejection into a failure.
  test::WriteFile(reference, "tx");
  EXPECT_TRUE(RejectPacket(state, packet, reference, "TXi vorhanden, RDi fehlt !"));
  EXPECT_TRUE(FileExists(state.ErrorDir + "X0100001.tx1"));
  EXPECT_FALSE(FileExists(state.ErrorDir + "X0100001.rd1"));
  EXPECT_NE(Log().find(packet + " > TXi vorhanden"), std::string::npos);  // the packet path all the same

  // error/ now holds the reference file of the first round but no packet, so the second round
  // replaces one copy and newly creates the other.
  WritePair("second\r\n", "second");
  EXPECT_TRUE(RejectPacket(state, packet, reference, "Datei ist leer !"));
  EXPECT_EQ(test::ReadFile(state.ErrorDir + "X0100001.rd1"), "second\r\n");
  EXPECT_EQ(test::ReadFile(state.ErrorDir + "X0100001.tx1"), "second");
}

TEST_F(EvalArchives, AFailedMoveIsReportedAndKeepsThePairTogether) {
  WritePair();
  // A plain file takes the place of a parent folder, so error/ can neither exist nor be created
  // below it. The move then fails whatever rights the test runs with.
  test::WriteFile(state.DataDir + "blocker", "");
  state.ErrorDir = state.DataDir + "blocker/error/";
  EXPECT_FALSE(RejectPacket(state, packet, reference, "Datei ist leer !"));
  // The packet is the file reported. The reference file stays where it is, so the pair is not
  // split between two folders.
  EXPECT_EQ(state.MoveFailedPath, packet);
  EXPECT_TRUE(FileExists(packet));
  EXPECT_TRUE(FileExists(reference));

  // Cleared so that the check below cannot pass on the path left by RejectPacket.
  state.MoveFailedPath.clear();
  EXPECT_FALSE(MoveToErrorDir(state, packet, reference));
  EXPECT_EQ(state.MoveFailedPath, packet);
}

TEST_F(EvalArchives, MoveToErrorDirIsSilent) {
  WritePair();
  // Set beforehand to prove that the move resets the flags and does not merely leave them alone.
  state.AbortFlag = state.StructureErrorFlag = true;
  test::WriteFile(state.ErrorDir + "X0100001.rd1", "old");
  EXPECT_TRUE(MoveToErrorDir(state, packet, reference));
  EXPECT_FALSE(state.AbortFlag);
  EXPECT_FALSE(state.StructureErrorFlag);
  EXPECT_EQ(test::ReadFile(state.ErrorDir + "X0100001.rd1"), "rd\r\n");
  EXPECT_TRUE(state.Memo1.empty());
  EXPECT_FALSE(FileExists(state.DataDir + "ZQ202403.log"));
}

TEST_F(EvalArchives, RawArchiveAppendsPacketsOfAMonth) {
  const std::string archive = state.RawDir + "RB202403.buf";
  EXPECT_EQ(RawArchivePath(state), archive);
  test::WriteFile(archive, "earlier");  // never truncated
  // The length is given so that the control bytes are counted explicitly: STX, "raw", CR, LF and
  // ETX make 7.
  test::WriteFile(reference, std::string("\x02raw\r\n\x03", 7));
  ArchiveRaw(state, reference);
  const std::string second = state.DataDir + "X0100002.tx1";
  test::WriteFile(second, "B");
  // With this switch on, the request caption goes between the file name and the content of the
  // packet.
  state.switches.BDT1 = true;
  state.BdtRequestCaption = "BDT Patient: 7 / Muster, Max / 01.02.1950";
  ArchiveRaw(state, second);
  // The first part has 26 bytes: 7 for "earlier", 12 for the file name and 7 for the content.
  // Nothing separates the entries, not even a line end.
  EXPECT_EQ(test::ReadFile(archive), std::string("earlierX0100001.tx1\x02raw\r\n\x03", 26) +
                                         "X0100002.tx1BDT Patient: 7 / Muster, Max / 01.02.1950B");

  // The next month starts its own file; a missing packet is ignored.
  clock.Set(DateTime{2024, 4, 1, 0, 0, 1, 0});
  // The missing packet comes first, while there is no April file yet. Otherwise the check could
  // not show that ignoring it creates no archive.
  ArchiveRaw(state, state.DataDir + "missing.tx1");
  EXPECT_FALSE(FileExists(state.RawDir + "RB202404.buf"));
  ArchiveRaw(state, second);
  EXPECT_TRUE(FileExists(state.RawDir + "RB202404.buf"));
}

TEST_F(EvalArchives, PacketArchiveSections) {
  state.PacketPath = packet;
  state.PacketLines = {"12.03.2024 10:31:05", "<STX>", "1H|\\^&", "<ETX>"};
  // PacketLines fills the section "satellit" and ergebnisse the section "normiert". Different
  // contents here show that the two are not mixed up.
  state.ergebnisse = {"H|\\^&", "R|1|^^^GLU|95", "L|1|N"};
  ASSERT_TRUE(WritePacketArchive(state));
  const std::string path = state.ArchiveDir + "X0100001.dat";
  EXPECT_EQ(PacketArchivePath(state), path);
  EXPECT_EQ(test::ReadFile(path),
            "satellit______\r\n12.03.2024 10:31:05\r\n<STX>\r\n1H|\\^&\r\n<ETX>\r\n"
            "\r\nnormiert______\r\nH|\\^&\r\nR|1|^^^GLU|95\r\nL|1|N\r\n");

  // Both raw records were empty for the first write, which left out the section "real_data"
  // altogether. Once filled, it stands between the other two.
  state.RawDeviceRecord = "RAW1";
  state.RawDeviceRecord2 = "RAW2";
  ASSERT_TRUE(WritePacketArchive(state));  // replaces the older copy
  // Shortened only after the archive was written, so "normiert" keeps the R record and "gefiltert"
  // lacks it. The append must follow WritePacketArchive, which replaces the whole file.
  state.ergebnisse = {"H|\\^&", "L|1|N"};
  ASSERT_TRUE(AppendFilteredToArchive(state));
  EXPECT_EQ(test::ReadFile(path),
            "satellit______\r\n12.03.2024 10:31:05\r\n<STX>\r\n1H|\\^&\r\n<ETX>\r\n"
            "\r\nreal_data_____\r\nRAW1\r\nRAW2\r\n"
            "\r\nnormiert______\r\nH|\\^&\r\nR|1|^^^GLU|95\r\nL|1|N\r\n"
            "\r\ngefiltert_____\r\nH|\\^&\r\nL|1|N\r\n");
}

}  // namespace
}  // namespace korvalis
