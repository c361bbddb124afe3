// The main window's start work on a data folder of its own.
#include <gtest/gtest.h>

#include "model/monthly_log.h"
#include "tests/support/mainwin_fixture.h"
#include "toolkit/latin1.h"
#include "toolkit/packet_naming.h"
#include "toolkit/registry_lock.h"

namespace korvalis::test {
namespace {

using MainWindowCreate = MainWindowFixture;

// Runs the start work, FormCreate, on a prepared data folder and checks the folders, files,
// settings and notices it leaves. Whatever the start is to find must be written before the call,
// since it is read there. After logic.reset() the next Logic() gives a fresh window on the same
// folder, so one test can start several times. File ages come from set file times and the test
// clock, never from real waiting; a day is 24 * 60 * 60 * 1000 = 86400000 ms.
constexpr std::uint32_t kDayMs = 86400000u;

TEST_F(MainWindowCreate, PreparesTheDataFolderAndReadsTheSettings) {
  WriteFile(prog + "kill1.job", "wm_quit\r\n");
  Ini("last", "com1", "1");
  Ini("settings", "port1", "3");
  Ini("geraet", "com1", "COBAS");
  Ini("geraet", "rfdatum1", "TMJ");
  RegistryStore store;
  // A lock left standing would make later lock attempts wait for a holder that no longer exists,
  // so the start must free it.
  ASSERT_TRUE(store.WriteString(kKorvalisRegistryKey, kRegistryLockValue, "s1"));  // left by a dead satellite

  ASSERT_TRUE(Logic().FormCreate());
  for (const char* folder : {"data", "error", "ablage", "notest", "export/ldt"})
    EXPECT_TRUE(FolderExists(prog + folder)) << folder;
  EXPECT_FALSE(FileExists(prog + "kill1.job"));
  EXPECT_EQ(store.ReadString(kKorvalisRegistryKey, kRegistryLockValue).value_or(""), "nil");
  // CurrentFolder gives the path without the closing slash that prog carries.
  EXPECT_EQ(CurrentFolder() + "/", prog);
  EXPECT_TRUE(sup.iscom1);
  EXPECT_EQ(Logic().window.LabelCom, "com3");
  EXPECT_EQ(Logic().window.Label1, "COBAS");
  EXPECT_EQ(Logic().window.rd1, "TMJ");
  EXPECT_EQ(Logic().window.ApplicationTitle, "Quendrifal");
  EXPECT_EQ(master.LdtExportDir, prog + "export/ldt/");
  EXPECT_EQ(master.LogFileName, prog + "korvalis.log");
  EXPECT_TRUE(master.SetupLock);
  // Both timers are still off when the creation returns, so no tick can run on a half prepared
  // window.
  EXPECT_FALSE(sup.TimerControlSatellitOn);
  EXPECT_FALSE(master.TimerAuswertungOn);
  EXPECT_TRUE(ui.shown.empty());
  EXPECT_TRUE(terminatedWith.empty());
}

TEST_F(MainWindowCreate, OldFilesOfTheRejectAndArchiveFoldersGoByAge) {
  struct Case {
    int clear;
    bool deleted;
  } cases[] = {{21, true}, {30, false}};
  for (const Case& c : cases) {
    Ini("stuff", "clear", std::to_string(c.clear));
    std::vector<std::string> files;
    for (const char* folder : {"error/", "ablage/", "notest/"}) {
      temp.Sub(std::string("prog/") + folder);
      for (int i = 0; i < 25; ++i) {
        const std::string path = prog + folder + "X01000" + std::to_string(10 + i) + ".dat";
        WriteFile(path, "x");
        // The write stamps the file with the real time, while the clean-up reckons with the test
        // clock; the time has to be set to match.
        ASSERT_TRUE(SetFileModTime(path, clock.Now()));
        files.push_back(path);
      }
    }
    // Hidden files and folders are never touched.
    WriteFile(prog + "error/.keep", "");
    ASSERT_TRUE(SetFileModTime(prog + "error/.keep", clock.Now()));
    temp.Sub("prog/ablage/old");
    // The clock runs on from case to case, but each case stamps its files anew, so the age is 22
    // days both times.
    clock.Advance(22 * kDayMs);
    // A young file stays whatever the setting.
    WriteFile(prog + "notest/young.dat", "");
    ASSERT_TRUE(SetFileModTime(prog + "notest/young.dat", clock.Now()));

    logic.reset();
    // This test sets no hook for clean-up in steps and expects the old files to be gone as soon as
    // the creation returns.
    ASSERT_TRUE(Logic().FormCreate());
    for (const std::string& f : files) EXPECT_EQ(FileExists(f), !c.deleted) << f << " clear " << c.clear;
    EXPECT_TRUE(FileExists(prog + "error/.keep"));
    EXPECT_TRUE(FolderExists(prog + "ablage/old"));
    EXPECT_TRUE(FileExists(prog + "notest/young.dat"));
  }
}

TEST_F(MainWindowCreate, CleanUpRunsInStepsAfterTheCreationOnWhatWasThere) {
  Ini("stuff", "clear", "21");
  // 700 old archive copies, 5 old rejected pairs, 3 young files.
  std::vector<std::string> old;
  for (const char* folder : {"error/", "ablage/", "notest/"}) temp.Sub(std::string("prog/") + folder);
  for (int i = 0; i < 700; ++i) old.push_back(prog + "ablage/" + PacketBaseName(i + 1) + ".dat");
  for (int i = 0; i < 5; ++i) old.push_back(prog + "error/" + PacketBaseName(i + 1) + ".rd1");
  for (const std::string& f : old) {
    WriteFile(f, "x");
    ASSERT_TRUE(SetFileModTime(f, clock.Now()));
  }
  clock.Advance(22 * kDayMs);
  const std::vector<std::string> young = {prog + "error/young.rd1", prog + "ablage/young.dat",
                                          prog + "notest/young.tx1"};
  for (const std::string& f : young) {
    WriteFile(f, "x");
    // 20 days old at the creation, one short of the limit. The cast to a signed 64-bit type
    // matters: -20 times the unsigned constant would wrap to a large positive number.
    ASSERT_TRUE(SetFileModTime(f, AddMilliseconds(clock.Now(), -20 * std::int64_t{kDayMs})));
  }

  int started = 0;
  // Only counts the request; the test then makes the steps itself and can look at the folders
  // between them.
  Logic().hooks.StartCleanupSteps = [&] { ++started; };
  // Records folder listings from here on, so the preparations above do not count.
  FileAccessLog log;
  ASSERT_TRUE(Logic().FormCreate());
  EXPECT_EQ(started, 1);
  for (const std::string& f : old) ASSERT_TRUE(FileExists(f)) << "nothing goes during the creation";
  // The creation lists none of the three folders.
  for (const std::string& folder : log.listed)
    for (const char* big : {"ablage", "error", "notest"})
      EXPECT_EQ(folder.find(prog + big), std::string::npos) << folder;
  ASSERT_TRUE(Logic().FormActivate());

  // The first step lists the three folders, before the evaluation runs.
  ASSERT_TRUE(Logic().CleanOldFilesStep());
  for (const std::string& f : old) ASSERT_TRUE(FileExists(f));
  // A packet rejected after that keeps its old time, and stays; so do young
  // files that grow old during the run: the age counts at the creation.
  const std::string rejected = prog + "notest/" + PacketBaseName(900) + ".rd1";
  WriteFile(rejected, "x");
  // Older than the limit by its file time, yet missing from the listing already made. Only listed
  // files may go, or a packet rejected a moment ago would vanish at once.
  ASSERT_TRUE(SetFileModTime(rejected, AddMilliseconds(clock.Now(), -30 * std::int64_t{kDayMs})));
  // Makes the young files 22 days old in the middle of the run; a limit reckoned anew at each step
  // would delete them.
  clock.Advance(2 * kDayMs);

  // Starts at 1 for the listing step already made above.
  int steps = 1;
  std::size_t before = old.size();
  // The step that finishes the work returns false and is not counted, so three deleting steps add
  // only two.
  while (Logic().CleanOldFilesStep()) {
    ++steps;
    std::size_t left = 0;
    for (const std::string& f : old) left += FileExists(f) ? 1 : 0;
    // Holds each counted step to its share, so that the window is not blocked by one long
    // deletion.
    EXPECT_LE(before - left, kCleanupStepFiles) << "step " << steps;
    before = left;
    // Ends the test if the steps never report the end.
    ASSERT_LT(steps, 100);
  }
  EXPECT_EQ(steps, 1 + 2);  // the listings, then 708 files in three steps (the last one ends it)
  for (const std::string& f : old) EXPECT_FALSE(FileExists(f)) << f;
  for (const std::string& f : young) EXPECT_TRUE(FileExists(f)) << f;
  EXPECT_TRUE(FileExists(rejected));
  // A call after the end is harmless and again reports that nothing is left.
  EXPECT_FALSE(Logic().CleanOldFilesStep());
}

TEST_F(MainWindowCreate, RepeatNumbersOlderThanHundredDaysArePurged) {
  // 12 March is day 72 of this leap year, so 72 days back is 31 December and 28 more lead to 3
  // December, the last day that is kept.
  const DateTime today{2024, 3, 12, 10, 31, 5, 0};
  const std::vector<std::string> lines = {
      "4711|HB0930|2|01.01.2000 10:00:00",  // far too old
      "4712|HB0930|2",                      // no date: counts as too old
      "4713|HB0930|2|12.03.2024 08:00:00",  // today
      "4714|HB0930|2|03.12.2023 08:00:00",  // exactly 100 days back
      "4715|HB0930|2|02.12.2023 08:00:00",  // 101 days back
      "4716|HB0930|2|31.02.2024 08:00:00",  // no such date
      "4717|HB0930|2|20.03.2024",           // a later date stays
  };
  // The kept lines stay in their order and unchanged, even the one without a time of day.
  EXPECT_EQ(MainWindowLogic::PurgeRepeatNumbers(lines, today),
            (std::vector<std::string>{lines[2], lines[3], lines[6]}));

  clock.Set(today);
  // The same lines once more by way of the file: the start reads it, drops the old numbers and
  // writes the rest back.
  ASSERT_TRUE(SaveLines(prog + "param.num", lines));
  ASSERT_TRUE(Logic().FormCreate());
  EXPECT_EQ(Lines(prog + "param.num"), (std::vector<std::string>{lines[2], lines[3], lines[6]}));
}

TEST_F(MainWindowCreate, HighestLdtNumberCountsOnlyPacketNames) {
  const std::string ldt = temp.Sub("prog/export") + "/ldt/";
  temp.Sub("prog/export/ldt");
  test::LeaveUnchecked(ldt);  // stand-ins whose names alone count
  for (const char* name : {"X01000A5.LDT", "X0100010.LDT", "X01FFFFF_alt.LDT", "X01FFFFE.txt", "x01000b0.ldt"})
    WriteFile(ldt + name, "");
  ASSERT_TRUE(Logic().FormCreate());
  // Five hex digits follow X01 and case does not matter: 0xB0 is 176 and beats 0xA5, which is 165.
  // The _alt name and the .txt file would be higher but do not have the shape.
  EXPECT_EQ(master.HighestLdtNumber, 0xB0);

  DeleteFile(ldt + "x01000b0.ldt");
  // The number is taken at the creation, so a deleted file shows only after a new start.
  logic.reset();
  ASSERT_TRUE(Logic().FormCreate());
  EXPECT_EQ(master.HighestLdtNumber, 165);

  for (const char* name : {"X01000A5.LDT", "X0100010.LDT"}) DeleteFile(ldt + name);
  logic.reset();
  ASSERT_TRUE(Logic().FormCreate());
  // Only the two misfit names are left, and they count as no number at all.
  EXPECT_EQ(master.HighestLdtNumber, 0);
}

TEST_F(MainWindowCreate, AnLdtFolderThatCannotBeMadeEndsTheProgramWithoutTheCloseWork) {
  // A plain file where a parent folder is needed, so creating the folder below it must fail.
  WriteFile(prog + "blocker", "a file, no folder");
  Ini("dir", "ldt", prog + "blocker/ldt");
  int cleanupShown = 0, cleanupClosed = 0;
  Logic().hooks.ShowCleanupNotice = [&] { ++cleanupShown; };
  Logic().hooks.CloseCleanupNotice = [&] { ++cleanupClosed; };
  EXPECT_FALSE(Logic().FormCreate());
  EXPECT_EQ(terminatedWith, std::vector<int>{1});
  EXPECT_TRUE(Logic().window.Terminated);
  ASSERT_EQ(ui.shown.size(), 1u);
  EXPECT_EQ(ui.shown[0].text, "Kann " + prog + "blocker/ldt/ nicht finden/anlegen !");
  EXPECT_EQ(ui.shown[0].left, "");
  EXPECT_EQ(ui.shown[0].right, "Abbruch");
  EXPECT_EQ(cleanupShown, 1);
  // The notice must be closed on the failing path too, or it would stay on the screen behind the
  // error message.
  EXPECT_EQ(cleanupClosed, 1);
  EXPECT_FALSE(FileExists(prog + "kill1.job"));
  EXPECT_FALSE(FileExists(prog + "results.log"));
}

TEST_F(MainWindowCreate, StartNoticesForMissingPracticeDataAndTheSendOnlyModeInARequest) {
  // Two blanks count as missing, just like an absent entry, and bring up the second notice.
  Ini("8220", "0216", "  ");
  Ini("bdt", "bdtnursenden", "1");
  master.BdtRequestMode = true;
  start.BdtRequestFile = prog + "request.bdt";
  // Each line starts with its own length including CR and LF: 11 characters and 2 make 013. The
  // three lengths 13, 14 and 11 add up to the 38 in the second line.
  WriteFile(start.BdtRequestFile, "01380006200\r\n014810000038\r\n011300012\r\n");
  ASSERT_TRUE(Logic().FormCreate());
  EXPECT_EQ(ui.Texts(), (std::vector<std::string>{"Die Funktion:\r\n\"BDT nur Senden\"\r\nwird deaktiviert !",
                                                  "Im Setup fehlen noch Angaben (hellblaue Felder)."}));
  EXPECT_EQ(ui.shown[0].right, "OK");
  EXPECT_EQ(ui.shown[1].right, "ok");
  // The mode is switched off in memory only, so the next start without a request finds it on
  // again.
  EXPECT_FALSE(master.settings.bdtnursenden);
  EXPECT_EQ(IniValue("bdt", "bdtnursenden"), "1");  // for this run only
  // The request's record of the answer's type gives way to a new one.
  EXPECT_EQ(master.BdtLineList, (std::vector<std::string>{"01380006200", "@014810000097"}));
}

TEST_F(MainWindowCreate, AFailedLogLineReachesTheEventList) {
  ASSERT_TRUE(Logic().FormCreate());
  temp.Sub("prog/ZQ202403.log");  // a folder where the log file should be
  // The line goes through the free function, not through the window, and the failure still has to
  // end up in the list the user sees.
  EXPECT_FALSE(AppendLog("12.03.2024 10:31:05  Test"));
  ASSERT_EQ(master.Memo1.size(), 1u);
  EXPECT_EQ(master.Memo1[0], "Kann Protokolldatei " + prog + "ZQ202403.log nicht schreiben !");
}

}  // namespace
}  // namespace korvalis::test
