// Packets per second through the LDT writer for a packet of 50 results.
#include <benchmark/benchmark.h>

#include <string>

#include "evaluation/ldt_writer.h"
#include "evaluation/master_state.h"
#include "tests/support/test_support.h"
#include "toolkit/ini.h"

namespace korvalis {
namespace {

// Readies a state both benchmarks can copy: practice data goes into an ini file under folder, and
// the paths, switches and packet fields are set directly, so no conversion runs first. IniFileName
// outlives the call, so folder must exist for as long as the state is used.
void FillPacket(MasterState& state, const std::string& folder) {
  IniFileName = folder + "/korvalis.ini";
  test::WriteFile(IniFileName,
                  "[8220]\r\n9212=LDT1001.01\r\n0201=1234567\r\n0203=Dr. M\xFCller\r\n0205=Hauptstr. 1\r\n"
                  "0215=12345\r\n0216=Berlin\r\n8300=Praxislabor\r\n9106=2\r\n8312=LAB1\r\n");
  state.LdtExportDir = folder + "/";
  state.PacketPath = folder + "/X0100A2F.rd1";
  state.switches.LDT1 = true;
  state.settings.norm1 = true;
  state.settings.treshold = true;
  state.RangeCheckFlag = true;
  TPacketState& p = state.packet;
  p.DeviceName1 = "CELL-DYN3200";
  p.PatientId = "";
  p.PatientName = "M\xFCller";
  p.PatientFirstName = "Eva";
  p.BirthDate = "24.12.1950";
  p.SexCode = "2";
  p.Operator = "MTA";
  p.ReportDate = "05032024";
  p.ReportTime = "0930";
  p.TestCount = 50;
  state.ergebnisse = {"H|\\^&|||CELL-DYN3200|||||||||20240305093000", "P|1||4711||M\xFCller^Eva||19501224|F",
                      "O|1||12^auto||||||||||||Blut"};
  // The count matches TestCount above; change both together.
  for (int i = 0; i < 50; ++i) {
    // Every tenth value is text, the others numeric: i = 9 gives "neg", i = 12 gives "5.2" (12 %
    // 7, 12 % 10).
    const std::string value = (i % 10 == 9) ? "neg" : std::to_string(i % 7) + "." + std::to_string(i % 10);
    state.ergebnisse.push_back("R|" + std::to_string(i + 1) + "|T" + std::to_string(i) + "|" + value +
                               "|mmol/l|1,5 4,5|" + (i % 3 == 0 ? "H" : "") + "||F||MTA|20240305093000");
  }
  state.ergebnisse.push_back("L|1|N");
}

// The records in memory only.
void BM_BuildLdtFile(benchmark::State& bench) {
  test::TempDir dir;
  MasterState state;
  FillPacket(state, dir.path());
  for (auto _ : bench) {
    // Each iteration starts from the same filled state, whatever the call leaves in its copy. The
    // copying is timed too.
    MasterState copy = state;
    LdtFileBuilder b = BuildLdtFile(copy);
    benchmark::DoNotOptimize(b.TotalBytes());
  }
  bench.counters["packets/s"] = benchmark::Counter(static_cast<double>(bench.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_BuildLdtFile);

// Built, checked and written under a temporary name, then renamed into place.
void BM_WriteLdtFile(benchmark::State& bench) {
  test::TempDir dir;
  MasterState state;
  FillPacket(state, dir.path());
  for (auto _ : bench) {
    MasterState copy = state;
    if (!WriteLdtFile(copy)) bench.SkipWithError("LDT file not written");
  }
  // kIsRate divides the count by the run's CPU time, as UseRealTime is not set: 1000 iterations in
  // 0.5 s of CPU show 2000, and time spent waiting for the disk does not lower the figure.
  bench.counters["packets/s"] = benchmark::Counter(static_cast<double>(bench.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_WriteLdtFile);

}  // namespace
}  // namespace korvalis

// Supplies main(), which runs the benchmarks registered above.
BENCHMARK_MAIN();
