#pragma once
// A summary after the benchmark table: each figure beside its floor (measured
// in the same run) and its goal. Figures only; nothing passes or fails.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace korvalis::bench {

// Seconds per iteration (real time) and the counters of every run, by name.
class SummaryReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& run : runs) {
      if (run.error_occurred || run.iterations == 0) continue;
      Result& r = results[run.benchmark_name()];
      r.seconds = run.real_accumulated_time / static_cast<double>(run.iterations);
      for (const auto& [name, counter] : run.counters) r.counters[name] = counter.value;
    }
    ConsoleReporter::ReportRuns(runs);
  }

  struct Result {
    double seconds = -1;
    std::map<std::string, double> counters;
  };
  std::map<std::string, Result> results;

  const Result* Find(const std::string& name) const {
    const auto it = results.find(name);
    return it == results.end() ? nullptr : &it->second;
  }
};

// "12.3 us" / "45.6 ms" in the unit given.
inline std::string Shown(double seconds, const char* unit) {
  const std::string u = unit;
  const double scale = u == "ns" ? 1e9 : u == "us" ? 1e6 : u == "ms" ? 1e3 : 1.0;
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.1f %s", seconds * scale, unit);
  return buf;
}

// One summary line: figure, floor, ratio, goal and whether it is met.
// met receives the figure and the floor in seconds.
inline void PrintLine(const SummaryReporter& rep, const std::string& what, const std::string& figure,
                      const std::string& floorWhat, const std::string& floor, const char* unit,
                      const std::string& goal, const std::function<bool(double figure, double floor)>& met) {
  const auto* f = rep.Find(figure);
  const auto* fl = floor.empty() ? nullptr : rep.Find(floor);
  if (f == nullptr) {
    std::printf("%-58s not measured\n", what.c_str());
    return;
  }
  std::string line = what + ": " + Shown(f->seconds, unit);
  if (fl != nullptr) {
    char ratio[32];
    std::snprintf(ratio, sizeof ratio, "%.2f", fl->seconds > 0 ? f->seconds / fl->seconds : 0.0);
    line += "  | floor (" + floorWhat + "): " + Shown(fl->seconds, unit) + "  | ratio " + ratio;
  }
  const bool ok = met(f->seconds, fl != nullptr ? fl->seconds : 0.0);
  line += "  | goal " + goal + ": " + (ok ? "met" : "NOT met");
  std::printf("%s\n", line.c_str());
}

}  // namespace korvalis::bench
