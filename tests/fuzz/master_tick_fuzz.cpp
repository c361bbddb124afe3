// A packet file of arbitrary bytes through the whole evaluation tick on a
// data folder of its own: the first byte picks the device class, the second
// the packet switches, the rest is the packet as the satellite would leave it.
// Besides the sanitizers: nothing half done is left behind.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "evaluation/evaluation_tick.h"
#include "evaluation/master_state.h"
#include "model/monthly_log.h"
#include "platform/clock.h"
#include "platform/files.h"
#include "platform/pump.h"
#include "platform/services.h"
#include "platform/ui.h"
#include "tests/fuzz/master_fuzz_support.h"
#include "tests/support/patient_dialog_fakes.h"
#include "toolkit/device_classes.h"
#include "toolkit/ini.h"

namespace {

using namespace korvalis;

struct World {
  std::string data;  // ends with "/"
  TestClock clock;
  ScriptedPump pump;
  ScriptedUi ui;
  ScriptedPatientDialog dialog;  // takes the data as proposed
};

World& TheWorld() {
  static World* world = [] {
    auto* w = new World;
    char name[] = "/tmp/korvalis-tick-fuzz-XXXXXX";
    const char* made = ::mkdtemp(name);
    if (made == nullptr) std::abort();
    w->data = std::string(made) + "/";
    static std::string folder;
    folder = made;
    std::atexit([] {
      std::error_code ec;
      std::filesystem::remove_all(folder, ec);
    });
    IniFileName = w->data + "korvalis.ini";
    WriteFileBytes(IniFileName,
                   "[8220]\r\n9212=LDT1001.01\r\n0201=1234567\r\n0203=Dr. Muster\r\n0205=Hauptstr. 1\r\n"
                   "0215=12345\r\n0216=Berlin\r\n8300=Praxislabor\r\n9106=2\r\n8312=\r\n");
    for (const char* sub : {"data", "ablage", "error", "notest", "export"}) CreateFolders(w->data + sub, false);
    w->clock.Set(DateTime{2024, 3, 12, 10, 32, 0, 0});
    w->pump.clock = &w->clock;
    w->pump.advanceMs = 1;
    InstallClock(&w->clock);
    InstallPump(&w->pump);
    InstallUi(&w->ui);
    InstallPatientDialog(&w->dialog);
    GetMonthlyLog().SetLogFileName(w->data + "korvalis.log");
    return w;
  }();
  return *world;
}

// Every file below the data folder goes; the settings file stays.
void Clear(const std::string& data) {
  std::error_code ec;
  for (const auto& e : std::filesystem::recursive_directory_iterator(data, ec)) {
    std::error_code ec2;
    if (e.is_regular_file(ec2) && e.path().filename() != "korvalis.ini") std::filesystem::remove(e.path(), ec2);
  }
}

int CountBelow(const std::string& data, const std::string& pattern) {
  int count = 0;
  std::error_code ec;
  for (const auto& e : std::filesystem::recursive_directory_iterator(data, ec))
    if (WildcardMatch(pattern, e.path().filename().string())) ++count;
  return count;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* bytes, std::size_t size) {
  if (size < 2) return 0;
  World& w = TheWorld();
  Clear(w.data);
  w.ui.shown.clear();
  w.dialog.shownFields.clear();
  w.dialog.shownSexIndex.clear();

  const int code = kFirstDeviceClassCode + bytes[0] % (kLastDeviceClassCode - kFirstDeviceClassCode + 1);
  const std::uint8_t flags = bytes[1];
  const std::string packet(reinterpret_cast<const char*>(bytes) + 2, size - 2);

  MasterState state;
  SetDataFolders(state, w.data);
  state.LdtExportDir = w.data + "export/";
  state.settings.geraet_com1 = DeviceClassName(code);
  state.settings.mode_com1 = "9600,n,8,1,x 10 " + DeviceClassProtocol(code) + " 30000 100";
  state.settings.LDT1 = true;
  state.settings.F1 = flags & 1;
  state.settings.bc1 = flags & 2;
  state.settings.de1 = flags & 4;
  state.settings.beides = flags & 8;
  state.settings.QCnachNotest = flags & 16;
  if (flags & 32) {  // BDT files besides the LDT files
    state.settings.BDT1 = true;
    state.settings.bdtnursenden = true;
    state.settings.BDTSenden = w.data + "export/PVS.*";
  }
  state.settings.Form1 = flags & 64;
  state.machweiter = true;

  WriteFileBytes(w.data + "X0100001.rd1", packet);
  WriteFileBytes(w.data + "X0100001.tx1", packet);
  // A split leaves its parts for the ticks after it.
  for (int tick = 0; tick < 6 && state.machweiter && !ListFiles(w.data, "*.tx1").empty(); ++tick)
    TimerAuswertungTimer(state);

  // No writer's temporary stays, and a packet that left the data folder left
  // no marker or journal behind.
  MASTER_FUZZ_CHECK(CountBelow(w.data, ".kvtmp-*") == 0);
  if (ListFiles(w.data, "*.rd1").empty()) {
    MASTER_FUZZ_CHECK(ListFiles(w.data, "*.dn1").empty());
    MASTER_FUZZ_CHECK(ListFiles(w.data, "*.sj1").empty());
  }
  // An evaluation that went on took every complete packet out of the folder.
  if (state.machweiter && ListFiles(w.data, "*.tx1").empty()) MASTER_FUZZ_CHECK(ListFiles(w.data, "*.rd1").empty());
  return 0;
}
