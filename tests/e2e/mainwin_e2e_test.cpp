// The whole road as users run it: korvalis (offscreen) in a program folder of
// its own starts pendrel1 for COM1, which is the analyser simulator's
// pseudo-terminal; an ASTM message becomes an LDT file in the export folder;
// closing the master stops the satellite.
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "platform/files.h"
#include "platform/window_bus.h"
#include "tests/support/test_support.h"
#include "toolkit/ini.h"

// Runs korvalis and pendrel1 as separate processes in a temporary program folder and judges them
// from outside: by the files they leave, their windows on the bus and the master's exit status.
// The fixture sets the environment and writes korvalis.ini before a test spawns anything, because
// the children inherit the one and the master reads the other. The first test feeds a message
// through the simulated line; the second puts a finished pair into the folder and leaves the port
// off. Both poll for the LDT file, then close the master through its application window.
extern char** environ;

namespace korvalis::test {
namespace {

// Returns the contents of the lines with this id, in file order. An LDT line is three digits of
// length, four of id, then the content, so 0193101Mustermann yields Mustermann for 3101. The size
// test keeps substr from throwing on an empty or cut line.
std::vector<std::string> Field(const std::string& ldt, const std::string& id) {
  std::vector<std::string> out;
  for (const std::string& line : SplitLines(ldt))
    if (line.size() >= 7 && line.substr(3, 4) == id) out.push_back(line.substr(7));
  return out;
}

class KorvalisRun : public ::testing::Test {
 protected:
  // Members are initialised in the order of their declaration, not of this list: temp must come
  // first, since the paths are taken from it. The bus uses the same runtime folder that
  // KORVALIS_RUNTIME names for the children, which is how the test sees their windows.
  KorvalisRun()
      : registryEnv_("KORVALIS_REGISTRY", temp.Sub("registry").c_str()),
        runtimeEnv_("KORVALIS_RUNTIME", Runtime().c_str()),
        qpaEnv_("QT_QPA_PLATFORM", "offscreen"),
        bus(Runtime()) {
    prog = temp.Sub("korvalis") + "/";
    for (const char* program : {"korvalis", "pendrel1"})
      std::filesystem::copy_file(TestBinDir() + "/" + program, prog + program);
    // Every start notice avoided: a modal notice would wait for ever here. 9106
    // as the setup stores it, so that the header names the character set used.
    WriteFile(prog + "korvalis.ini",
              "[8220]\r\n9212=LDT1001.01\r\n9106=2\r\n0201=1234567\r\n0203=Dr. M\xFCller\r\n0205=Hauptstr. 1\r\n"
              "0215=12345\r\n0216=Berlin\r\n8300=Praxislabor\r\n8312=Labor 1\r\n"
              "[geraet]\r\ncom1=ABX-ASTM\r\n"
              "[mode]\r\ncom1=9600,n,8,1,x 10 ASTM2 30000 100\r\n"
              "[settings]\r\nport1=1\r\nLDT1=1\r\nbeides=1\r\n"
              "[last]\r\ncom1=1\r\n");
  }

  // The satellite is started by the master, so spawned_ does not hold it and it has to be found by
  // its window. Only the test's own children can be reaped with waitpid.
  ~KorvalisRun() override {
    std::vector<pid_t> others;
    for (const WindowInfo& w : bus.EnumWindows())
      if (w.pid != ::getpid()) others.push_back(w.pid);
    for (pid_t pid : others) ::kill(pid, SIGKILL);
    for (pid_t pid : spawned_) {
      ::kill(pid, SIGKILL);
      ::waitpid(pid, nullptr, 0);
    }
  }

  std::string Runtime() {
    // The constructor calls this twice, for the environment and for the bus. The second mkdir
    // fails because the folder exists; that is ignored and the same path comes back.
    const std::string dir = temp.path() + "/runtime";
    ::mkdir(dir.c_str(), 0700);
    return dir;
  }

  pid_t Spawn(const std::string& path, const std::vector<std::string>& args) {
    const pid_t pid = SpawnProcess(path, args);
    // A pid of 0 means that the start failed. It must stay out of the list, since kill with pid 0
    // signals the test's own process group.
    if (pid != 0) spawned_.push_back(pid);
    return pid;
  }

  // The simulator on a pseudo-terminal mapped as COM1; returns once the line is there.
  void StartSimulator(const std::string& script) {
    const std::string dir = temp.Sub("sim") + "/";
    WriteFile(dir + "script.txt", script);
    ASSERT_NE(Spawn(TestBinDir() + "/analyser_sim", {"--com", "1", "--pty-file", dir + "pty.txt", "--log",
                                                      dir + "received.bin", "--result", dir + "result.txt",
                                                      dir + "script.txt"}),
              0);
    ASSERT_TRUE(PollUntil([&] { return FileExists(dir + "pty.txt"); }));
  }

  bool Exited(pid_t pid, int timeoutMs, int* status) {
    // Succeeds once per child: waitpid reaps it and fills in the status, and a later call no
    // longer finds it. After a timeout the status is not set.
    return PollUntil([&] { return ::waitpid(pid, status, WNOHANG) == pid; }, timeoutMs);
  }

  TempDir temp;

 private:
  ScopedEnv registryEnv_;
  ScopedEnv runtimeEnv_;
  ScopedEnv qpaEnv_;
  std::vector<pid_t> spawned_;

 protected:
  WindowBus bus;
  std::string prog;
};

TEST_F(KorvalisRun, AnAstmMessageBecomesAnLdtFileAndTheCloseStopsTheSatellite) {
  StartSimulator("wait-open 30000\npause 300\npace 9600\nrecord-file " + FixtureDir() +
                 "/astm/abx_astm.rd1\nmessage per-record\npause 120000\n");
  const pid_t master = Spawn(prog + "korvalis", {});
  ASSERT_NE(master, 0);

  const std::string exportDir = prog + "export/ldt/";
  ASSERT_TRUE(PollUntil([&] { return !ListFiles(exportDir, "X01*.LDT").empty(); }, 60000))
      << "no LDT file; rejected: " << ListFiles(prog + "error", "*").size()
      << ", unevaluated: " << ListFiles(prog, "*.tx1").size();
  const std::vector<std::string> ldtFiles = ListFiles(exportDir, "X01*.LDT");
  ASSERT_EQ(ldtFiles.size(), 1u);
  // The first eight characters are the packet's name, X0100001 from X0100001.LDT for instance; the
  // archive file and the log entry are looked up by it.
  const std::string name = ldtFiles[0].substr(0, 8);
  const std::string ldt = ReadFile(exportDir + ldtFiles[0]);
  EXPECT_EQ(Field(ldt, "8410"), (std::vector<std::string>{"WBC", "HGB"}));
  EXPECT_EQ(Field(ldt, "8420"), (std::vector<std::string>{"6.8", "13.6"}));
  EXPECT_EQ(Field(ldt, "3101"), (std::vector<std::string>{"Mustermann"}));
  EXPECT_EQ(Field(ldt, "3103"), (std::vector<std::string>{"23041970"}));
  EXPECT_EQ(Field(ldt, "0201"), (std::vector<std::string>{"1234567"}));

  // The pair is the master's and gone; the archive and the logs hold the packet.
  ASSERT_TRUE(PollUntil([&] { return ListFiles(prog, "X01*.rd1").empty() && ListFiles(prog, "X01*.tx1").empty(); }));
  EXPECT_TRUE(FileExists(prog + "ablage/" + name + ".dat"));
  const auto raw = ListFiles(prog + "data", "RB*.buf");
  ASSERT_EQ(raw.size(), 1u);
  EXPECT_NE(ReadFile(prog + "data/" + raw[0]).find("HGB"), std::string::npos);
  const auto logs = ListFiles(prog, "ZQ*.log");
  ASSERT_EQ(logs.size(), 1u);
  EXPECT_NE(ReadFile(prog + logs[0]).find(name + ".LDT"), std::string::npos);
  EXPECT_TRUE(ListFiles(prog + "error", "*").empty());

  // Close the master as another program would: WM_CLOSE to its application window.
  const WindowHandle satellite = bus.FindWindow("TApplication", "pendrel1");
  ASSERT_NE(satellite, 0u);
  const WindowHandle application = bus.FindWindow("TApplication", "Quendrifal");
  ASSERT_NE(application, 0u);
  EXPECT_EQ(bus.GetWindowProcessId(application), master);
  ASSERT_TRUE(bus.PostMessage(application, WM_CLOSE, 0, 0));
  int status = -1;
  ASSERT_TRUE(Exited(master, 30000, &status));
  EXPECT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  // The satellite is a process of its own and may outlive the master, so it gets a separate wait.
  ASSERT_TRUE(PollUntil([&] { return !bus.IsWindow(satellite); }, 30000)) << "the satellite still runs";
  EXPECT_FALSE(FileExists(prog + "kill1.job"));  // obeyed
  EXPECT_EQ(IniRead(prog + "korvalis.ini", "last", "com1", ""), "1");
  std::vector<std::string> results;
  ASSERT_TRUE(LoadLines(prog + "results.log", results));
  ASSERT_EQ(results.size(), 11u);
  // Index 4 is the fifth line, the count for status code 5, which stands at 1 after the single
  // packet.
  EXPECT_EQ(results[4], "com1_5: 1");
}

// The test-list editor created at start loads pendrel1.ini, and the evaluation
// filters through it.
TEST_F(KorvalisRun, TheTestListLoadedAtStartFiltersThePackets) {
  ASSERT_TRUE(IniWrite(prog + "korvalis.ini", "settings", "F1", "1"));
  ASSERT_TRUE(IniWrite(prog + "korvalis.ini", "last", "com1", "0"));  // no satellite: the pair is put there
  // The list names HGB before WBC while the packet has them the other way round, so the order of
  // the results shows which of the two decides.
  WriteFile(prog + "pendrel1.ini", "[items]\r\ncount=3\r\nI1=HGB\r\nA1=Hb\r\nI2=WBC\r\nC2=-\r\nI3=wbc\r\n");
  const std::string packet = ReadFile(FixtureDir() + "/astm/abx_astm.rd1");
  WriteFile(prog + "X0100001.rd1", packet);
  WriteFile(prog + "X0100001.tx1", packet);
  const pid_t master = Spawn(prog + "korvalis", {});
  ASSERT_NE(master, 0);

  const std::string exportDir = prog + "export/ldt/";
  ASSERT_TRUE(PollUntil([&] { return !ListFiles(exportDir, "X01*.LDT").empty(); }, 60000))
      << "no LDT file; rejected: " << ListFiles(prog + "error", "*").size();
  const std::string ldt = ReadFile(exportDir + ListFiles(exportDir, "X01*.LDT")[0]);
  // HGB comes first and under its A1 name, and its value 13.6 has moved with it. WBC appears once,
  // although the list holds both WBC and wbc.
  EXPECT_EQ(Field(ldt, "8410"), (std::vector<std::string>{"Hb", "WBC"}));
  EXPECT_EQ(Field(ldt, "8420"), (std::vector<std::string>{"13.6", "6.8"}));

  const WindowHandle application = bus.FindWindow("TApplication", "Quendrifal");
  ASSERT_NE(application, 0u);
  ASSERT_TRUE(bus.PostMessage(application, WM_CLOSE, 0, 0));
  int status = -1;
  ASSERT_TRUE(Exited(master, 30000, &status));
  EXPECT_TRUE(WIFEXITED(status));
}

}  // namespace
}  // namespace korvalis::test
