// A run as the practice software starts it: korvalis (offscreen) with a GDT
// request and an answer path evaluates the one packet waiting in its data
// folder, closes by itself and leaves the answer and the LDT file.
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/files.h"
#include "tests/support/test_support.h"

namespace korvalis::test {
namespace {

std::string L(const std::string& field, const std::string& content) {
  char head[8];
  std::snprintf(head, sizeof head, "%03zu", content.size() + 9);
  return head + field + content;
}

class BdtRequestRun : public ::testing::Test {
 protected:
  BdtRequestRun()
      : registryEnv_("KORVALIS_REGISTRY", temp.Sub("registry").c_str()),
        runtimeEnv_("KORVALIS_RUNTIME", Runtime().c_str()),
        qpaEnv_("QT_QPA_PLATFORM", "offscreen") {
    prog = temp.Sub("korvalis") + "/";
    std::filesystem::copy_file(TestBinDir() + "/korvalis", prog + "korvalis");
    // No satellite and every start notice avoided: a modal notice would wait for ever here.
    WriteFile(prog + "korvalis.ini",
              "[8220]\r\n9212=LDT1001.01\r\n9106=2\r\n0201=1234567\r\n0203=Dr. M\xFCller\r\n0205=Hauptstr. 1\r\n"
              "0215=12345\r\n0216=Berlin\r\n8300=Praxislabor\r\n8312=Labor 1\r\n"
              "[geraet]\r\ncom1=ABX-ASTM\r\n"
              "[mode]\r\ncom1=9600,n,8,1,x 10 ASTM2 30000 100\r\n"
              "[settings]\r\nport1=1\r\nLDT1=1\r\nBDT1=1\r\n"
              "[bdt]\r\ngdt=1\r\nfk8000=6310\r\n"
              "[last]\r\ncom1=0\r\n");
  }
  ~BdtRequestRun() override {
    if (master_ != 0) {
      ::kill(master_, SIGKILL);
      ::waitpid(master_, nullptr, 0);
    }
  }
  std::string Runtime() {
    const std::string dir = temp.path() + "/runtime";
    ::mkdir(dir.c_str(), 0700);
    return dir;
  }

  TempDir temp;

 private:
  ScopedEnv registryEnv_;
  ScopedEnv runtimeEnv_;
  ScopedEnv qpaEnv_;

 protected:
  std::string prog;
  pid_t master_ = 0;
};

TEST_F(BdtRequestRun, TheOnePacketIsAnsweredAndTheMasterEndsByItself) {
  const std::string pvs = temp.Sub("pvs") + "/";
  LeaveUnchecked(pvs + "ANFRAGE.GDT");  // the practice's request, with its length line left at 0
  WriteFile(pvs + "ANFRAGE.GDT", L("8000", "6302") + "\r\n" + L("8100", "00000") + "\r\n" + L("3000", "4711") +
                                     "\r\n" + L("3101", "Mustermann") + "\r\n" + L("3102", "Erika") + "\r\n" +
                                     L("3103", "23041970") + "\r\n");
  const std::string packet = ReadFile(FixtureDir() + "/astm/abx_astm.rd1");
  WriteFile(prog + "X0100001.rd1", packet);
  WriteFile(prog + "X0100001.tx1", packet);

  master_ = SpawnProcess(prog + "korvalis", {pvs + "ANFRAGE.GDT", pvs + "ANTWORT.*"});
  ASSERT_NE(master_, 0);
  int status = -1;
  ASSERT_TRUE(PollUntil([&] { return ::waitpid(master_, &status, WNOHANG) == master_; }, 60000))
      << "the master did not end; unevaluated: " << ListFiles(prog, "*.tx1").size();
  master_ = 0;
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);

  const std::string answer = ReadFile(pvs + "ANTWORT.001");
  const std::vector<std::string> lines = SplitLines(answer);
  ASSERT_GE(lines.size(), 7u) << answer;
  EXPECT_EQ(lines[0], L("8000", "6310"));
  EXPECT_EQ(lines[2], L("3000", "4711"));
  // The length line counts its record: the whole answer here.
  ASSERT_EQ(lines[1].substr(0, 7), "0148100");
  EXPECT_EQ(std::stoul(lines[1].substr(7)), answer.size());
  EXPECT_NE(answer.find("WBC"), std::string::npos);
  EXPECT_FALSE(FileExists(pvs + "Test.qzr"));
  EXPECT_EQ(ListFiles(prog + "export/ldt", "X01*.LDT").size(), 1u);
  EXPECT_TRUE(ListFiles(prog, "X01*.rd1").empty());
  EXPECT_TRUE(ListFiles(prog, "X01*.tx1").empty());
}

}  // namespace
}  // namespace korvalis::test
