// The master's start: data folder, migration, command line, writability test,
// first start, start picture and the order of the steps.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "model/settings.h"
#include "master/startup.h"
#include "platform/files.h"
#include "platform/window_bus.h"
#include "tests/support/test_support.h"
#include "toolkit/ini.h"
#include "toolkit/latin1.h"

namespace korvalis {
namespace {

namespace fs = std::filesystem;

// Answers the single-instance question from a flag, so a second start can be played without a
// second process.
class FakeInstances : public InstanceCheck {
 public:
  bool RaiseRunningMaster(WindowHandle& ownWindow) override {
    ++calls;
    // A start that gives way gets window 0, as the StartupInstance tests expect of the real check;
    // 7 is just a handle that must turn up again in state.ApplicationWindow.
    ownWindow = another ? 0 : 7;
    return another;
  }
  bool another = false;
  int calls = 0;
};

// Records what the start asks of the windows, with the clock's tick.
class FakeProgram : public MasterProgram {
 public:
  explicit FakeProgram(TestClock& clock) : clock_(clock) {}
  void ShowStartPicture() override { Note("show"); }
  void HideStartPicture() override { Note("hide"); }
  // Copies the values at the moment the forms are built: the ini name, the current folder and the
  // data folder must be in place by then, which a look at the end of the start could not prove.
  void CreateForms(MasterStartState& state) override {
    Note("forms");
    iniAtForms = IniFileName;
    currentAtForms = CurrentFolder();
    dataDirAtForms = state.DataDir;
  }
  int RunMessageLoop() override {
    Note("loop");
    return loopExitCode;
  }
  void FreeClearForm() override { Note("free"); }

  std::vector<std::string> calls;
  std::vector<std::uint32_t> ticks;
  int loopExitCode = 0;
  std::string iniAtForms, currentAtForms, dataDirAtForms;

 private:
  // Both lists grow together, so ticks[i] is the time of calls[i].
  void Note(const char* what) {
    calls.push_back(what);
    ticks.push_back(clock_.TickCount());
  }
  TestClock& clock_;
};

class StartupMain : public test::PlatformFixture {
 protected:
  // The clock belongs to the base class and so exists before program takes its reference. No file
  // is created at programPath; the start works from the path's text.
  StartupMain() : program(clock) {
    programFolder = temp.Sub("prog") + "/";
    programPath = programFolder + "korvalis";
  }

  // Resets the state and the recorded calls but neither the files nor ui.shown, so a second Start
  // in a test runs on what the first left behind.
  int Start(const std::vector<std::string>& params = {}) {
    state = MasterStartState{};
    program.calls.clear();
    program.ticks.clear();
    return MasterMain(params, programPath, instances, program, state);
  }

  void Put(const std::string& path, const std::string& text) { ASSERT_TRUE(WriteFileBytes(path, text)); }

  std::string programFolder;
  std::string programPath;
  FakeInstances instances;
  FakeProgram program;
  MasterStartState state;
};

TEST_F(StartupMain, FreshStartInTheProgramFolder) {
  EXPECT_EQ(Start(), 0);
  EXPECT_EQ(state.DataDir, programFolder);
  EXPECT_FALSE(state.DataDirRedirected);
  EXPECT_EQ(state.IniFileName, programFolder + "korvalis.ini");
  EXPECT_EQ(program.iniAtForms, programFolder + "korvalis.ini");
  EXPECT_EQ(program.currentAtForms + "/", programFolder);
  EXPECT_TRUE(FileExists(programFolder + "param.num"));
  EXPECT_EQ(IniRead(state.IniFileName, "geraet", "count", ""), "50");
  EXPECT_EQ(IniRead(state.IniFileName, "bdt", "FK8000", ""), "6310");
  EXPECT_TRUE(ui.shown.empty());
  EXPECT_EQ(state.ApplicationWindow, 7u);

  // The start picture stands 2 s before the forms and 2 s after the loop.
  ASSERT_EQ(program.calls, (std::vector<std::string>{"show", "hide", "forms", "loop", "free", "show", "hide"}));
  // Entries 0 and 1 are the first show and hide, 5 and 6 the pair after the loop. The upper bound
  // makes sure that the wait before the forms happens once only.
  EXPECT_GE(program.ticks[1] - program.ticks[0], 2000u);
  EXPECT_LT(program.ticks[1] - program.ticks[0], 2100u);
  EXPECT_GE(program.ticks[6] - program.ticks[5], 2000u);
}

TEST_F(StartupMain, FirstStartValuesAreWrittenOnce) {
  ASSERT_EQ(Start(), 0);
  // Both values are changed between the starts; a second start that took itself for the first
  // would overwrite them.
  ASSERT_TRUE(IniWrite(state.IniFileName, "bdt", "gdt", "0"));
  ASSERT_TRUE(IniWrite(state.IniFileName, "geraet", "item1", "mine"));
  ASSERT_EQ(Start(), 0);
  EXPECT_EQ(IniRead(state.IniFileName, "bdt", "gdt", ""), "0");
  EXPECT_EQ(IniRead(state.IniFileName, "geraet", "item1", ""), "mine");
}

TEST_F(StartupMain, SecondInstanceEndsAndTouchesNothing) {
  instances.another = true;
  // The instance check must come before the first write: no param.num, no ini and no window, yet
  // exit code 0.
  EXPECT_EQ(Start({"x", "y"}), 0);
  EXPECT_TRUE(program.calls.empty());
  EXPECT_TRUE(fs::is_empty(programFolder));
  EXPECT_TRUE(ui.shown.empty());
}

TEST_F(StartupMain, MessageLoopExitCodeIsTheProgramsExitCode) {
  program.loopExitCode = 3;
  EXPECT_EQ(Start(), 3);
}

TEST_F(StartupMain, RedirectedStartMovesTheFilesOnce) {
  const std::string data = temp.path() + "/daten/Korvalis/";
  Put(programFolder + "aver.zei", temp.path() + "/daten\r\n");
  Put(programFolder + "korvalis.ini", "[settings]\r\nport1=3\r\n");
  Put(programFolder + "pendrel1.ini", "[items]\r\ncount=0\r\n");
  Put(programFolder + "param.num", "4711|HB|2|01.01.2024 10:00:00\r\n");

  ASSERT_EQ(Start(), 0);
  EXPECT_EQ(state.DataDir, data);
  EXPECT_TRUE(state.DataDirRedirected);
  EXPECT_EQ(state.IniFileName, data + "korvalis.ini");
  EXPECT_EQ(program.currentAtForms + "/", data);
  // Moved means gone from one folder and present in the other; a korvalis.ini left behind would
  // count as a reappearing copy at the next start.
  for (const char* name : {"korvalis.ini", "pendrel1.ini", "param.num"}) {
    EXPECT_FALSE(FileExists(programFolder + name)) << name;
    EXPECT_TRUE(FileExists(data + name)) << name;
  }
  // korvalis.ini is checked by key, since a start also writes its own values there; the other two
  // must arrive byte for byte.
  EXPECT_EQ(IniRead(data + "korvalis.ini", "settings", "port1", ""), "3");
  EXPECT_EQ(test::ReadFile(data + "param.num"), "4711|HB|2|01.01.2024 10:00:00\r\n");
  EXPECT_EQ(test::ReadFile(data + "pendrel1.ini"), "[items]\r\ncount=0\r\n");
  EXPECT_TRUE(ui.shown.empty());

  // A later start has nothing to move.
  const std::string before = test::ReadFile(data + "korvalis.ini");
  ASSERT_EQ(Start(), 0);
  EXPECT_EQ(test::ReadFile(data + "korvalis.ini"), before);
  EXPECT_TRUE(ui.shown.empty());
}

TEST_F(StartupMain, SettingsInTheDataFolderAreNotReplacedByAReappearingCopy) {
  const std::string data = temp.path() + "/daten/Korvalis/";
  Put(programFolder + "aver.zei", temp.path() + "/daten\r\n");
  fs::create_directories(data);
  Put(data + "korvalis.ini", "[settings]\r\nport1=5\r\n");
  Put(programFolder + "korvalis.ini", "[settings]\r\nport1=1\r\n");
  Put(programFolder + "pendrel1.ini", "[items]\r\n");

  ASSERT_EQ(Start(), 0);
  EXPECT_EQ(IniRead(data + "korvalis.ini", "settings", "port1", ""), "5");
  EXPECT_FALSE(FileExists(programFolder + "korvalis.ini"));
  EXPECT_EQ(test::ReadFile(programFolder + "korvalis.ini.alt"), "[settings]\r\nport1=1\r\n") << "set aside, not lost";
  EXPECT_TRUE(FileExists(data + "pendrel1.ini")) << "the other files still move";
  // Setting the copy aside brings a notice with a lone OK and the start goes on, unlike the
  // Abbruch box of a fatal failure.
  ASSERT_EQ(ui.shown.size(), 1u);
  EXPECT_EQ(ui.shown[0].left, "");
  EXPECT_EQ(ui.shown[0].right, "OK");
  EXPECT_NE(ui.shown[0].text.find(programFolder + "korvalis.ini"), std::string::npos);
  EXPECT_NE(ui.shown[0].text.find(Latin1("nicht übernommen")), std::string::npos);
}

// If source and target are one file, copying it and then deleting the source would destroy the
// settings. The spelling through the link cannot be recognised by comparing path texts; the
// doubled separators can, once they are unified.
TEST_F(StartupMain, SameFolderUnderTwoSpellingsLosesNothing) {
  // The program folder is base/Korvalis/; aver.zei names base through a link.
  const std::string base = temp.Sub("base");
  const std::string prog = base + "/Korvalis/";
  fs::create_directories(prog);
  fs::create_directory_symlink(base, temp.path() + "/link");
  programPath = prog + "korvalis";
  for (const std::string& word : {temp.path() + "/link", temp.path() + "//base//"}) {
    SCOPED_TRACE(word);
    Put(prog + "aver.zei", word + "\r\n");
    Put(prog + "korvalis.ini", "[geraet]\r\ncount=50\r\n[settings]\r\nport1=4\r\n");
    Put(prog + "pendrel1.ini", "[items]\r\n");
    Put(prog + "param.num", "1|2|3|4\r\n");
    ASSERT_EQ(Start(), 0);
    EXPECT_TRUE(state.DataDirRedirected);
    EXPECT_EQ(IniRead(prog + "korvalis.ini", "settings", "port1", ""), "4");
    EXPECT_EQ(test::ReadFile(prog + "pendrel1.ini"), "[items]\r\n");
    EXPECT_EQ(test::ReadFile(prog + "param.num"), "1|2|3|4\r\n");
    EXPECT_TRUE(ui.shown.empty());
  }
}

TEST_F(StartupMain, EmptyAverZeiKeepsTheProgramFolder) {
  Put(programFolder + "aver.zei", "");
  Put(programFolder + "korvalis.ini", "[settings]\r\nport1=2\r\n");
  ASSERT_EQ(Start(), 0);
  // The flag tells that aver.zei exists, not that the folder differs; with or without redirection
  // the ini name here is the same.
  EXPECT_TRUE(state.DataDirRedirected);
  EXPECT_EQ(state.DataDir, programFolder);
  EXPECT_EQ(state.IniFileName, programFolder + "korvalis.ini");
  EXPECT_EQ(IniRead(state.IniFileName, "settings", "port1", ""), "2");
}

TEST_F(StartupMain, FatalFailuresShowAbbruchAndEndWithAnError) {
  const std::string data = temp.path() + "/daten/Korvalis/";
  struct Case {
    const char* name;
    std::function<void()> arrange;
    std::string text;
    std::vector<std::string> params;
  };
  const std::string request = temp.File("anfrage.bdt");
  // The request must exist, since without one the answer folder is not tried and the last case
  // could not fail. It lies outside the folders that the loop deletes.
  Put(request, "01380006302\r\n014810000027\r\n");
  // A folder bearing the file's name blocks writing whatever rights the user has, so the first two
  // cases also hold for root. The last case names an answer file in a folder that does not exist;
  // the message shows Test.qzr, the file written as a trial, not ANTWORT.BDT.
  const Case cases[] = {
      {"param.num cannot be created", [&] { fs::create_directories(programFolder + "param.num"); },
       "Fehler !\r\nKann " + programFolder + "param.num\r\nnicht anlegen !",
       {}},
      {"migrated file cannot be written",
       [&] {
         Put(programFolder + "aver.zei", temp.path() + "/daten\r\n");
         Put(programFolder + "korvalis.ini", "[x]\r\n");
         fs::create_directories(data + "korvalis.ini");
       },
       "Fehler !\r\nKann " + data + "korvalis.ini\r\nnicht anlegen !",
       {}},
      {"answer folder not writable", [] {},
       Latin1("Fehler !\r\nKann BDT-Rückgabedatei\r\n") + temp.path() + "/fehlt/Test.qzr\r\nnicht anlegen !",
       {request, temp.path() + "/fehlt/ANTWORT.BDT"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Clears away the obstacle and the redirection of the case before, which could otherwise fail
    // first.
    fs::remove_all(programFolder);
    fs::remove_all(temp.path() + "/daten");
    fs::create_directories(programFolder);
    ui.shown.clear();
    c.arrange();
    EXPECT_EQ(Start(c.params), kStartFailedExitCode);
    ASSERT_EQ(ui.shown.size(), 1u);
    EXPECT_EQ(ui.shown[0].text, c.text);
    EXPECT_EQ(ui.shown[0].left, "");
    EXPECT_EQ(ui.shown[0].right, "Abbruch");
    EXPECT_TRUE(program.calls.empty()) << "no window before the failure";
  }
}

TEST_F(StartupMain, MigratedFileThatCannotBeDeletedEndsTheStart) {
  const std::string data = temp.path() + "/daten/Korvalis/";
  Put(programFolder + "aver.zei", temp.path() + "/daten\r\n");
  Put(programFolder + "korvalis.ini", "[settings]\r\nport1=6\r\n");
  // Deleting a file needs write access to its folder, so a read-only folder lets the copy succeed
  // and the deletion fail. The numbers 1 to 3 tell which check did not hold, 0 that all did.
  const int result = test::InReadOnlyFolder(programFolder, [&] {
    if (Start() != kStartFailedExitCode) return 1;
    if (ui.shown.size() != 1) return 2;
    if (ui.shown[0].text != "Fehler !\r\nKann " + programFolder + "korvalis.ini\r\n" + Latin1("nicht löschen !"))
      return 3;
    return 0;
  });
  EXPECT_EQ(result, 0);
  // The copy is made before the deletion is tried, so a failure here leaves the settings in both
  // folders rather than in neither.
  EXPECT_EQ(IniRead(data + "korvalis.ini", "settings", "port1", ""), "6") << "the copy is in place";
  EXPECT_TRUE(FileExists(programFolder + "korvalis.ini")) << "the original stays";
}

// A settings file that cannot be read must not look like a first start whose
// values then replace the practice's settings.
TEST_F(StartupMain, SettingsFileThatCannotBeReadEndsTheStartAndStaysAsItWas) {
  const std::string ini = programFolder + "korvalis.ini";
  const std::string original = "[geraet]\r\ncount=50\r\ncom1=COBAS\r\n[mode]\r\ncom1=9600,n,8,1,x 10 ASTM 30000 100\r\n";
  Put(ini, original);
  // param.num is there already, which leaves the unreadable ini as the one obstacle to the start.
  Put(programFolder + "param.num", "");
  ::chmod(ini.c_str(), 0);
  // The user in the child must reach the folders.
  ::chmod(temp.path().c_str(), 0777);
  ::chmod(programFolder.c_str(), 0777);
  ::chmod((programFolder + "param.num").c_str(), 0666);
  ::chmod(registryRoot.c_str(), 0777);
  ::chmod(runtimeDir.c_str(), 0777);
  // Mode 0 does not stop root, so the start runs as a user whom it does stop. The numbers 1 to 4
  // name the check that failed.
  const int result = test::AsUnprivilegedUser([&] {
    if (Start() != kStartFailedExitCode) return 1;
    if (ui.shown.size() != 1 || ui.shown[0].right != "Abbruch") return 2;
    if (ui.shown[0].text != "Fehler !\r\nKann " + ini + "\r\nnicht schreiben !") return 3;
    if (!program.calls.empty()) return 4;
    return 0;
  });
  EXPECT_EQ(result, 0);
  ::chmod(ini.c_str(), 0600);
  EXPECT_EQ(test::ReadFile(ini), original);
}

// Runs the two command-line steps without the rest of the start, with one folder for the data and
// another for request and answer.
class StartupCommandLine : public test::PlatformFixture {
 protected:
  StartupCommandLine() {
    state.DataDir = temp.Sub("data") + "/";
    pvs = temp.Sub("pvs") + "/";
    request = pvs + "ANFRAGE.BDT";
    test::WriteFile(request, "01380006302\r\n014810000027\r\n");
    SetCurrentFolder(state.DataDir);
  }
  // ReadCommandLine must run first, as it fills the paths that TestAnswerFolder then tries. The
  // state is kept between runs, so all three paths have to be overwritten each time, also with
  // empty ones.
  bool Run(const std::vector<std::string>& params) {
    ReadCommandLine(params, state);
    return TestAnswerFolder(state);
  }
  MasterStartState state;
  std::string pvs;
  std::string request;
};

TEST_F(StartupCommandLine, RequestAndAnswerPaths) {
  struct Case {
    const char* name;
    std::vector<std::string> params;
    std::string requestFile, returnFile, testFile;
    bool testWritten;
  };
  const std::string d = state.DataDir;
  test::WriteFile(pvs + "ANTWORT.001", "");
  test::WriteFile(pvs + "ANTWORT.002", "");
  test::WriteFile(d + "anfrage.gdt", "01380006302\r\n014810000027\r\n");
  // A folder as second parameter is completed with BDTIN.BDT; with no second parameter the data
  // folder serves. ANTWORT.* gives 003 because 001 and 002 exist, and a later case gets 003 again,
  // since choosing the name creates no file. Test.qzr goes beside the answer file, but is written
  // only if the request exists.
  const Case cases[] = {
      {"none", {}, "", "", "", false},
      {"request and answer folder", {request, pvs}, request, pvs + "BDTIN.BDT", pvs + "Test.qzr", true},
      {"request alone", {request}, request, d + "BDTIN.BDT", d + "Test.qzr", true},
      {"numbered answer", {request, pvs + "ANTWORT.*"}, request, pvs + "ANTWORT.003", pvs + "Test.qzr", true},
      {"missing request: answer completed, nothing written", {pvs + "FEHLT.BDT", pvs + "ANTWORT.*"}, "",
       pvs + "ANTWORT.003", pvs + "Test.qzr", false},
      {"missing request, no answer", {pvs + "FEHLT.BDT"}, "", "", "", false},
      {"relative names count from the data folder", {"anfrage.gdt", "antwort.gdt"}, d + "anfrage.gdt",
       d + "antwort.gdt", d + "Test.qzr", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::error_code ec;
    // A Test.qzr left by the case before would hide a missing write or fake an unwanted one.
    fs::remove(pvs + "Test.qzr", ec);
    fs::remove(d + "Test.qzr", ec);
    ASSERT_TRUE(Run(c.params));
    EXPECT_EQ(state.BdtRequestFile, c.requestFile);
    EXPECT_EQ(state.BdtReturnFile, c.returnFile);
    EXPECT_EQ(state.BdtTestFile, c.testFile);
    if (c.testWritten) {
      EXPECT_EQ(test::ReadFile(c.testFile), "Test Anlage Verzeichnis.\r\n");
    } else {
      EXPECT_FALSE(FileExists(pvs + "Test.qzr") || FileExists(d + "Test.qzr"));
    }
  }
  EXPECT_TRUE(ui.shown.empty());
}

TEST_F(StartupCommandLine, AllNumbersTakenWarnsBeforeTheLastIsReused) {
  for (int n = 1; n <= 999; ++n) {
    char name[16];
    std::snprintf(name, sizeof name, "ANTWORT.%03d", n);
    test::WriteFile(pvs + name, "uncollected");
  }
  // The warning does not stop the start: Run stays true, 999 is chosen, and BdtReturnFileExisted
  // records that an answer is already there.
  ASSERT_TRUE(Run({request, pvs + "ANTWORT.*"}));
  EXPECT_EQ(state.BdtReturnFile, pvs + "ANTWORT.999");
  EXPECT_TRUE(state.BdtReturnFileExisted);
  EXPECT_EQ(test::ReadFile(pvs + "ANTWORT.999"), "uncollected") << "nothing is overwritten at start";
  ASSERT_EQ(ui.shown.size(), 1u);
  EXPECT_EQ(ui.shown[0].text,
            Latin1("Fehler !\r\nBitte überprüfen Sie das BDT-Importverzeichnis Ihrer Praxissoftware!\r\n"
                   "ANTWORT.999\r\nwird überschrieben !"));
  EXPECT_EQ(ui.shown[0].right, "OK");
  EXPECT_EQ(ui.shown[0].left, "");
}

// Without redirection the data folder is ignored and the ini sits beside the program: the
// program's extension is replaced, and the dot in the folder k.d is left alone. Once the flag is
// set, the data folder decides.
TEST(StartupIniFileName, ProgramPathWithIniOrTheDataFolder) {
  MasterStartState s;
  s.ProgramPath = "/opt/k/korvalis";
  s.DataDir = "/srv/d/Korvalis/";
  EXPECT_EQ(MasterIniFileName(s), "/opt/k/korvalis.ini");
  s.ProgramPath = "/opt/k.d/korvalis.bin";
  EXPECT_EQ(MasterIniFileName(s), "/opt/k.d/korvalis.ini");
  s.DataDirRedirected = true;
  EXPECT_EQ(MasterIniFileName(s), "/srv/d/Korvalis/korvalis.ini");
}

// Several WindowBus objects on the same runtimeDir play the parts of separate processes.
class StartupInstance : public test::PlatformFixture {};

TEST_F(StartupInstance, RunningMasterIsRaisedUnderEitherTitle) {
  for (const char* title : {"Korvalis", "QUENDRIFAL"}) {
    SCOPED_TRACE(title);
    WindowBus running(runtimeDir);
    int raised = 0;
    const WindowHandle first = running.RegisterWindow("TApplication", title, [&](const WindowMessage& m) {
      if (m.message == WM_BRING_TO_FRONT) ++raised;
    });
    ASSERT_NE(first, 0u);

    WindowBus bus(runtimeDir);
    // Starts at 99, so the 0 expected below must have been written by the call.
    WindowHandle own = 99;
    EXPECT_TRUE(WindowBusInstanceCheck(bus).RaiseRunningMaster(own));
    EXPECT_EQ(own, 0u);
    // The handler runs when its own bus dispatches, so the loop keeps dispatching until the
    // message has arrived.
    EXPECT_TRUE(test::PollUntil([&] {
      running.Dispatch();
      return raised == 1;
    }));
    // Under the second title the search for "Korvalis" must give 0; a hit would be the window of
    // the start that gave way.
    EXPECT_EQ(bus.FindWindow("TApplication", "Korvalis"), title == std::string("Korvalis") ? first : 0u)
        << "the new start leaves no window behind";
  }
}

TEST_F(StartupInstance, OtherWindowsDoNotCount) {
  WindowBus others(runtimeDir);
  // One right class with a foreign title, one right title with a foreign class, and an empty
  // title: class and title must both match.
  others.RegisterWindow("TApplication", "pendrel1");
  others.RegisterWindow("TFKorvalisMain", "Korvalis");
  others.RegisterWindow("TApplication", "");
  WindowBus bus(runtimeDir);
  WindowHandle own = 0;
  EXPECT_FALSE(WindowBusInstanceCheck(bus).RaiseRunningMaster(own));
  ASSERT_NE(own, 0u);
  EXPECT_EQ(bus.GetWindowText(own), "Korvalis");
  EXPECT_EQ(bus.GetClassName(own), "TApplication");

  // Registered at once: a start from now on finds this one.
  WindowBus later(runtimeDir);
  WindowHandle laterOwn = 0;
  // Nothing was dispatched on the earlier bus; its registration alone must make this later start
  // give way.
  EXPECT_TRUE(WindowBusInstanceCheck(later).RaiseRunningMaster(laterOwn));
}

}  // namespace
}  // namespace korvalis
