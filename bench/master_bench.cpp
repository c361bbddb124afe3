// The master's side: the evaluation core per packet, the start-up to the
// main window, and the naming of a packet, each beside its floor measured in
// the same run. Figures only; nothing passes or fails on time.
//
// KORVALIS_BENCH_FILES sets the files per folder of the start-up (default
// 100000).
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <ctime>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "bench/bench_summary.h"
#include "evaluation/conversion_frame.h"
#include "evaluation/ldt_writer.h"
#include "evaluation/master_state.h"
#include "evaluation/packet_state.h"
#include "evaluation/validation.h"
#include "master/main_window.h"
#include "model/settings.h"
#include "platform/files.h"
#include "platform/registry_store.h"
#include "platform/services.h"
#include "tests/support/mainwin_fixture.h"
#include "tests/support/test_support.h"
#include "tests/support/tick_fixture.h"
#include "toolkit/ini.h"
#include "toolkit/packet_naming.h"
#include "toolkit/registry_lock.h"
#include "toolkit/wait.h"

namespace korvalis {
namespace {

using SteadyClock = std::chrono::steady_clock;

int StartFiles() {
  const char* v = std::getenv("KORVALIS_BENCH_FILES");
  return v != nullptr && std::atoi(v) > 0 ? std::atoi(v) : 100000;
}

// ---- the core per packet ---------------------------------------------------

struct CorePacket {
  CorePacket() {
    data = temp.Sub("daten") + "/";
    // The settings file as a first start leaves it, with the practice data.
    test::PrepareTickFolder(state, temp.File("korvalis.ini"), data);
    const IniValues practice = IniReadSection(IniFileName, "8220");
    WriteFirstStartValues(IniFileName, data);
    IniWriteSection(IniFileName, "8220", practice);
    SetFileModTime(IniFileName, FromTimeT(std::time(nullptr) - 3600));  // written an hour ago
    bytes = test::ReadFile(test::FixtureDir() + "/astm/abx_astm.rd1");
    lines = SplitLines(bytes);
    state.settings.beides = true;
    state.settings.geraet_com1 = "ABX-ASTM";
    state.settings.mode_com1 = "9600,n,8,1,x 10 ASTM2 30000 100";
    state.PacketDeviceClass = "ABX-ASTM";
    state.PortProtocolClass = "ASTM2";
    state.switches.LDT1 = true;
    state.PacketPath = data + "X0100001.rd1";
    state.ReferencePath = data + "X0100001.tx1";
    state.PacketNumber = 1;
    state.PacketTime = "12.03.2024 10:31:05";
    // As the tick takes it at the start of the packet, outside the core.
    state.LdtHeader = LdtHeaderSettings();
  }
  test::TempDir temp;
  std::string data;
  MasterState state;
  std::string bytes;
  std::vector<std::string> lines;
};

// Conversion, validation and the LDT file's bytes, as the tick runs them,
// without the files around them (the settings file is read, as per packet).
void BM_CorePerPacket(benchmark::State& bench) {
  CorePacket p;
  std::size_t ldtBytes = 0;
  for (auto _ : bench) {
    MasterState& s = p.state;
    ResetPacketState(s.packet);
    s.ergebnisse.clear();
    s.RangeCheckFlag = false;
    s.PacketLines = p.lines;
    if (!RunConversion(s) || ValidatePacket(s) != StageResult::Continue) {
      bench.SkipWithError("the packet did not convert");
      break;
    }
    s.packet.TestCount = 2;
    const std::string ldt = BuildLdtFile(s).Bytes();
    ldtBytes = ldt.size();
    benchmark::DoNotOptimize(ldt.data());
  }
  bench.counters["LDT bytes"] = static_cast<double>(ldtBytes);
}
BENCHMARK(BM_CorePerPacket);

// The floor: the same bytes cut into lines and "|" fields, nothing more.
void BM_CoreFloorTrivialParse(benchmark::State& bench) {
  CorePacket p;
  for (auto _ : bench) {
    std::vector<std::vector<std::string>> records;
    for (const std::string& line : SplitLines(p.bytes)) {
      std::vector<std::string> fields;
      std::size_t from = 0;
      for (std::size_t bar = line.find('|'); bar != std::string::npos; bar = line.find('|', from)) {
        fields.push_back(line.substr(from, bar - from));
        from = bar + 1;
      }
      fields.push_back(line.substr(from));
      records.push_back(std::move(fields));
    }
    benchmark::DoNotOptimize(records.data());
  }
}
BENCHMARK(BM_CoreFloorTrivialParse);

// ---- start-up to the main window -------------------------------------------

// A program folder (= data folder) whose error/, ablage/, notest/ and LDT
// export folder hold `files` young files each.
struct StartFolder {
  explicit StartFolder(int files) {
    prog = temp.Sub("prog") + "/";
    test::LeaveUnchecked(prog);  // empty stand-ins
    start.ProgramPath = prog + "korvalis";
    start.ProgramFolder = prog;
    start.DataDir = prog;
    start.IniFileName = prog + "korvalis.ini";
    for (const char* key : {"0201", "0203", "0205", "0215", "0216", "8300", "8312"})
      IniWrite(start.IniFileName, "8220", key, "x");
    for (const char* folder : {"error", "ablage", "notest", "export", "export/ldt"}) temp.Sub("prog/" + std::string(folder));
    const auto name = [](int n) { return PacketBaseName(n % 0xFFFFF + 1); };
    test::CreateEmptyFiles(prog + "ablage", files, [&](int n) { return name(n) + ".dat"; });
    test::CreateEmptyFiles(prog + "error", files, [&](int n) { return name(n) + (n % 2 ? ".rd1" : ".tx1"); });
    test::CreateEmptyFiles(prog + "notest", files, [&](int n) { return name(n) + (n % 2 ? ".rd1" : ".tx1"); });
    test::CreateEmptyFiles(prog + "export/ldt", files, [&](int n) { return name(n) + ".LDT"; });
  }
  test::TempDir temp;
  std::string prog;
  MasterStartState start;
};

StartFolder& StartFolderOf(int files) {
  static std::map<int, std::unique_ptr<StartFolder>> folders;
  auto& f = folders[files];
  if (!f) f = std::make_unique<StartFolder>(files);
  return *f;
}

// One start as the program makes it: creation, then the first activation;
// the clean-up steps are left to the window (BM_CleanupAfterShow).
struct OneStart {
  explicit OneStart(StartFolder& folder) {
    SetDataFolders(master, folder.start.DataDir);
    platform.folder = folder.prog;
    logic = std::make_unique<MainWindowLogic>(master, sup, supervision, folder.start);
    logic->hooks.StartCleanupSteps = [] {};
    logic->hooks.Terminate = [](int) {};
  }
  MasterState master;
  SupervisionState sup;
  test::StubSatellitePlatform platform;
  Supervision supervision{master, sup, platform};
  std::unique_ptr<MainWindowLogic> logic;
};

void BM_StartUp(benchmark::State& bench) {
  StartFolder& folder = StartFolderOf(static_cast<int>(bench.range(0)));
  for (auto _ : bench) {
    OneStart s(folder);
    if (!s.logic->FormCreate() || !s.logic->FormActivate()) {
      bench.SkipWithError("the start failed");
      break;
    }
  }
}
BENCHMARK(BM_StartUp)->Arg(0)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_StartUp)->Arg(StartFiles())->Unit(benchmark::kMillisecond)->Iterations(5);

// The clean-up by age after the show, all its steps (nothing is old enough
// to go, so every run looks at every file).
void BM_CleanupAfterShow(benchmark::State& bench) {
  StartFolder& folder = StartFolderOf(static_cast<int>(bench.range(0)));
  double longest = 0;
  int steps = 0;
  for (auto _ : bench) {
    bench.PauseTiming();
    OneStart s(folder);
    s.logic->FormCreate();
    bench.ResumeTiming();
    steps = 0;
    for (bool more = true; more;) {
      const auto t0 = SteadyClock::now();
      more = s.logic->CleanOldFilesStep();
      longest = std::max(longest, std::chrono::duration<double, std::milli>(SteadyClock::now() - t0).count());
      ++steps;
    }
  }
  bench.counters["steps"] = steps;
  bench.counters["longest step ms"] = longest;
}
BENCHMARK(BM_CleanupAfterShow)->Arg(StartFiles())->Unit(benchmark::kMillisecond)->Iterations(2);

// ---- naming a packet ---------------------------------------------------------

// A data folder with `files` LDT files and as many archive copies.
struct NamingFolder {
  explicit NamingFolder(int files) {
    data = temp.Sub("d") + "/";
    test::LeaveUnchecked(data);  // empty stand-ins
    temp.Sub("d/ablage");
    temp.Sub("d/error");
    temp.Sub("d/notest");
    temp.Sub("d/export");
    temp.Sub("d/export/ldt");
    test::CreateEmptyFiles(data + "export/ldt", files, [](int n) { return PacketBaseName(n + 1) + ".LDT"; });
    test::CreateEmptyFiles(data + "ablage", files, [](int n) { return PacketBaseName(n + 1) + ".dat"; });
    RegistryStore().WriteString(kKorvalisRegistryKey, kPacketCounterValue, std::to_string(files));
    highest = files;
  }
  test::TempDir temp;
  std::string data;
  int highest = 0;
};

NamingFolder& NamingFolderOf(int files) {
  static std::map<int, std::unique_ptr<NamingFolder>> folders;
  auto& f = folders[files];
  if (!f) f = std::make_unique<NamingFolder>(files);
  return *f;
}

// One name (the claim removed again, so the folder stays as it is); arg 1:
// the satellite, which finds its lower bound itself.
void Name(benchmark::State& bench, bool withLock) {
  NamingFolder& folder = NamingFolderOf(static_cast<int>(bench.range(0)));
  PacketNaming naming;
  naming.dataDir = folder.data;
  if (bench.range(1) == 0) naming.highestLdtNumber = folder.highest;
  for (auto _ : bench) {
    if (withLock) LockFiles("1", false);
    const std::string name = NextPacketName(naming);
    if (withLock) UnlockFiles("1", false);
    if (name.empty()) {
      bench.SkipWithError("no name");
      break;
    }
    DeleteFile(folder.data + name + ".rd1");
  }
}

void BM_PacketName(benchmark::State& bench) { Name(bench, false); }
BENCHMARK(BM_PacketName)->Args({0, 0})->Args({20000, 0})->Args({0, 1})->Args({20000, 1})->Unit(benchmark::kMicrosecond);

// With the lock's two 20 ms polls, as the satellite names a packet after its
// last frame.
void BM_LockAndName(benchmark::State& bench) { Name(bench, true); }
BENCHMARK(BM_LockAndName)->Args({20000, 1})->Unit(benchmark::kMillisecond)->Iterations(10);

// The floor of the lock: its two polls' waits alone.
void BM_TwoLockPolls(benchmark::State& bench) {
  for (auto _ : bench) {
    DelayMs(kLockPollMs);
    DelayMs(kLockPollMs);
  }
}
BENCHMARK(BM_TwoLockPolls)->Unit(benchmark::kMillisecond)->Iterations(10);

}  // namespace
}  // namespace korvalis

int main(int argc, char** argv) {
  using namespace korvalis;
  test::TempDir root;
  test::ScopedEnv registry("KORVALIS_REGISTRY", root.Sub("registry").c_str());
  test::ScopedEnv runtime("KORVALIS_RUNTIME", root.Sub("runtime").c_str());
  benchmark::Initialize(&argc, argv);
  bench::SummaryReporter rep;
  benchmark::RunSpecifiedBenchmarks(&rep);

  const std::string files = std::to_string(StartFiles());
  std::printf("\n== master: each figure beside its floor, measured in this run\n");
  bench::PrintLine(rep, "core per ABX-ASTM packet (conversion, validation, LDT bytes)", "BM_CorePerPacket",
                   "lines and fields split", "BM_CoreFloorTrivialParse", "us", "< 5 us",
                   [](double f, double) { return f < 5e-6; });
  bench::PrintLine(rep, "start-up to the main window, " + files + " files per folder", "BM_StartUp/" + files +
                   "/iterations:5", "empty folders", "BM_StartUp/0/iterations:5", "ms", "< 300 ms",
                   [](double f, double) { return f < 0.3; });
  if (const auto* c = rep.Find("BM_CleanupAfterShow/" + files + "/iterations:2")) {
    std::printf("clean-up by age after the show, 3 x %s files: %s in %.0f steps, longest step %.1f ms\n",
                files.c_str(), bench::Shown(c->seconds, "ms").c_str(), c->counters.at("steps"),
                c->counters.at("longest step ms"));
  }
  for (const char* who : {"0", "1"}) {
    const std::string name = std::string(who) == "0" ? "master" : "satellite";
    bench::PrintLine(rep, "packet name (" + name + "), 20000 LDT files + 20000 archive copies",
                     std::string("BM_PacketName/20000/") + who, "empty folders",
                     std::string("BM_PacketName/0/") + who, "us", "no growth (ratio < 1.5)",
                     [](double f, double fl) { return fl > 0 && f / fl < 1.5; });
  }
  bench::PrintLine(rep, "lock and name (satellite), 20000 + 20000 files", "BM_LockAndName/20000/1/iterations:10",
                   "the two 20 ms polls", "BM_TwoLockPolls/iterations:10", "ms", "< 50 ms",
                   [](double f, double) { return f < 0.05; });
  benchmark::Shutdown();
  return 0;
}
