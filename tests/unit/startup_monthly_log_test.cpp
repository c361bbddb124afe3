// The monthly log: file per month, line format, failures reported.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "model/monthly_log.h"
#include "platform/files.h"
#include "tests/support/test_support.h"

namespace korvalis {
namespace {

// Data() ends with a slash because every expected path here is made by plain concatenation, as in
// Data() + "ZQ202403.log".
class StartupMonthlyLog : public test::PlatformFixture {
 protected:
  std::string Data() const { return temp.path() + "/"; }
};

TEST_F(StartupMonthlyLog, LinesGoIntoTheFileOfTheirMonth) {
  // The start name is the data folder plus the last part of the program path plus ".log". It
  // stands until the first append replaces it with the name of the month.
  MonthlyLog log(InitialLogFileName(Data(), "/opt/korvalis/korvalis"));
  EXPECT_EQ(log.LogFileName(), Data() + "korvalis.log");

  // The 500 ms matter: one more second gives 00:00:00.500 on 1 April, so the next append has to
  // pick the April file without being told.
  clock.Set(DateTime{2024, 3, 31, 23, 59, 59, 500});
  EXPECT_TRUE(log.AppendLog(LogLineStamp(clock.Now()) + "erste Zeile"));
  EXPECT_EQ(log.LogFileName(), Data() + "ZQ202403.log");
  // Line breaks inside the text pass through untouched and one CR LF is added at the end, so this
  // call yields two lines in the file.
  EXPECT_TRUE(log.AppendLog("zwei\r\nZeilen \xFC"));  // latin-1 stays latin-1

  clock.Advance(1000);  // midnight: a new month
  EXPECT_TRUE(log.AppendLog("April"));
  EXPECT_EQ(log.LogFileName(), Data() + "ZQ202404.log");

  EXPECT_EQ(test::ReadFile(Data() + "ZQ202403.log"), "31.03.2024 23:59:59  erste Zeile\r\nzwei\r\nZeilen \xFC\r\n");
  EXPECT_EQ(test::ReadFile(Data() + "ZQ202404.log"), "April\r\n");
  EXPECT_FALSE(FileExists(Data() + "korvalis.log")) << "the program's log name itself is never written";
}

TEST_F(StartupMonthlyLog, ExistingFileIsAppendedTo) {
  ASSERT_TRUE(WriteFileBytes(Data() + "ZQ202401.log", "alt\r\n"));
  clock.Set(DateTime{2024, 1, 5, 8, 3, 9, 0});
  MonthlyLog log(Data() + "korvalis.log");
  // AppendLog puts no time stamp in front by itself; a caller that wants one prepends
  // LogLineStamp, as the test above does.
  log.AppendLog("neu");
  EXPECT_EQ(test::ReadFile(Data() + "ZQ202401.log"), "alt\r\nneu\r\n");
  EXPECT_EQ(LogLineStamp(clock.Now()), "05.01.2024 08:03:09  ");
}

TEST_F(StartupMonthlyLog, ALineThatCannotBeWrittenIsReportedNotThrown) {
  clock.Set(DateTime{2024, 2, 1, 0, 0, 0, 0});
  // A folder bearing the file's name makes the open fail for every user, which removed write
  // permissions would not do for root.
  std::filesystem::create_directory(Data() + "ZQ202402.log");  // in the way
  std::vector<std::string> reported;
  MonthlyLog log(Data() + "korvalis.log");
  log.SetFailureReporter([&](const std::string& text) { reported.push_back(text); });
  EXPECT_FALSE(log.AppendLog("verloren"));
  ASSERT_EQ(reported.size(), 1u);
  EXPECT_NE(reported[0].find(Data() + "ZQ202402.log"), std::string::npos);

  // Without a reporter the caller only sees false.
  EXPECT_FALSE(MonthlyLog(Data() + "korvalis.log").AppendLog("x"));
}

TEST_F(StartupMonthlyLog, ProcessWideLog) {
  clock.Set(DateTime{2025, 12, 24, 18, 0, 0, 0});
  // The process-wide log has to be pointed at this test's temporary folder before the free
  // AppendLog is called, because that function writes through the same object.
  GetMonthlyLog().SetLogFileName(Data() + "korvalis.log");
  EXPECT_TRUE(AppendLog("Heiligabend"));
  EXPECT_EQ(test::ReadFile(Data() + "ZQ202512.log"), "Heiligabend\r\n");
  EXPECT_EQ(GetMonthlyLog().LogFileName(), Data() + "ZQ202512.log");
}

}  // namespace
}  // namespace korvalis
