#pragma once
// The main window's logic in a program folder of its own (= data folder),
// with the scripted platform services and a supervision whose satellite is
// a plain number.
#include <memory>
#include <string>
#include <vector>

#include "evaluation/master_state.h"
#include "master/main_window.h"
#include "master/startup.h"
#include "master/supervision.h"
#include "platform/files.h"
#include "platform/registry_store.h"
#include "platform/serial_port.h"
#include "tests/support/test_support.h"
#include "toolkit/ini.h"

namespace korvalis::test {

class StubSatellitePlatform : public SupervisionPlatform {
 public:
  std::uint32_t FindSatelliteWindow() override { return satellite; }
  std::uint32_t ForegroundWindow() override { return 0; }
  std::uint32_t MainWindow() override { return 42; }
  std::string ProgramFolder() override { return folder; }
  bool StartProgram(const std::string&, const std::vector<std::string>&) override {
    ++starts;
    return true;
  }
  void CloseWindow(std::uint32_t window) override { closed.push_back(window); }

  std::uint32_t satellite = 0;
  std::string folder;
  int starts = 0;
  std::vector<std::uint32_t> closed;
};

// The start of a program in the folder prog (ending with "/"), which is its
// own data folder, with the practice data filled: no start notice.
inline MasterStartState ProgramFolderStart(const std::string& prog) {
  MasterStartState start;
  start.ProgramPath = prog + "korvalis";
  start.ProgramFolder = prog;
  start.DataDir = prog;
  start.IniFileName = prog + "korvalis.ini";
  for (const char* key : {"0201", "0203", "0205", "0215", "0216", "8300", "8312"})
    EXPECT_TRUE(IniWrite(start.IniFileName, "8220", key, "x"));
  return start;
}

class MainWindowFixture : public PlatformFixture {
 protected:
  MainWindowFixture() {
    prog = temp.Sub("prog") + "/";
    start = ProgramFolderStart(prog);
    SetDataFolders(master, start.DataDir);
    platform.folder = prog;
    MapPort("\\Device\\Serial0", "COM1");
  }

  void Ini(const std::string& section, const std::string& key, const std::string& value) {
    ASSERT_TRUE(IniWrite(start.IniFileName, section, key, value));
  }
  std::string IniValue(const std::string& section, const std::string& key) {
    return IniRead(start.IniFileName, section, key, "<missing>");
  }
  void MapPort(const std::string& valueName, const std::string& com) {
    RegistryStore store;
    ASSERT_TRUE(store.WriteString(kSerialCommKey, valueName, com));
  }

  MainWindowLogic& Logic() {
    if (!logic) {
      logic = std::make_unique<MainWindowLogic>(master, sup, supervision, start);
      logic->hooks.Terminate = [this](int code) { terminatedWith.push_back(code); };
      logic->hooks.Close = [this] { ++closes; };
      logic->hooks.OpenDocument = [this](const std::string& path) { opened.push_back(path); };
      logic->hooks.FreeBytes = [this](const std::string&) { return freeBytes; };
      // The port list is the test's own, not the machine's devices.
      logic->hooks.AddSerialDevices = [](RegistryStore&) {};
    }
    return *logic;
  }
  // Creation and first activation, both expected to succeed.
  void Start() {
    ASSERT_TRUE(Logic().FormCreate());
    ASSERT_TRUE(Logic().FormActivate());
  }

  std::vector<std::string> Lines(const std::string& path) {
    std::vector<std::string> lines;
    LoadLines(path, lines);
    return lines;
  }

  std::string prog;
  MasterStartState start;
  MasterState master;
  SupervisionState sup;
  StubSatellitePlatform platform;
  Supervision supervision{master, sup, platform};
  std::unique_ptr<MainWindowLogic> logic;
  std::vector<int> terminatedWith;
  int closes = 0;
  std::vector<std::string> opened;
  std::int64_t freeBytes = std::int64_t{1} << 40;
};

}  // namespace korvalis::test
