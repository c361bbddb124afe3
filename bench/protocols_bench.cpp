// The satellite's side of the line, measured with the real pendrel1 on a
// pseudo-terminal: the reply latency of ASTM frames, the sustained byte rate
// without loss at 115200 baud pacing (and unpaced), and the CPU time of an
// idle satellite. Figures only; nothing passes or fails on time.
//
// KORVALIS_BENCH_IDLE_SECONDS shortens the idle measurement (default 60).
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "bench/bench_summary.h"
#include "platform/files.h"
#include "platform/registry_store.h"
#include "platform/serial_port.h"
#include "platform/window_bus.h"
#include "satellite/astm_protocol.h"
#include "tests/support/test_support.h"
#include "toolkit/packet_naming.h"
#include "toolkit/registry_lock.h"

extern char** environ;

namespace korvalis {
namespace {

using Clock = std::chrono::steady_clock;

double Micros(Clock::duration d) { return std::chrono::duration<double, std::micro>(d).count(); }

// One pendrel1 in a folder of its own, its COM1 a pseudo-terminal whose other
// end this rig holds, and a master window that takes its status messages.
class SatelliteRig {
 public:
  SatelliteRig()
      : registryEnv_("KORVALIS_REGISTRY", temp_.Sub("registry").c_str()),
        runtimeEnv_("KORVALIS_RUNTIME", RuntimeDir().c_str()),
        qpaEnv_("QT_QPA_PLATFORM", "offscreen"),
        bus_(temp_.path() + "/runtime") {
    master_ = bus_.RegisterWindow("TFKorvalisMain", "Korvalis", [](const WindowMessage&) {});
  }
  ~SatelliteRig() {
    if (pid_ > 0) {
      WriteFileBytes(dataDir_ + "kill1.job", "x\r\n");
      for (int i = 0; i < 300 && ::waitpid(pid_, nullptr, WNOHANG) == 0; ++i) {
        bus_.Dispatch();
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
      }
      if (::waitpid(pid_, nullptr, WNOHANG) == 0) {
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, nullptr, 0);
      }
    }
    if (pty_ >= 0) ::close(pty_);
  }

  // The pseudo-terminal; the name of its other end.
  bool OpenPty(std::string& slave, std::string& error) {
    pty_ = ::posix_openpt(O_RDWR | O_NOCTTY);
    if (pty_ < 0 || ::grantpt(pty_) != 0 || ::unlockpt(pty_) != 0 || ::ptsname(pty_) == nullptr) {
      error = "no pseudo-terminal";
      return false;
    }
    slave = ::ptsname(pty_);
    const int fd = ::open(slave.c_str(), O_RDWR | O_NOCTTY);
    if (fd >= 0) {
      termios tio{};
      ::tcgetattr(fd, &tio);
      ::cfmakeraw(&tio);
      ::tcsetattr(fd, TCSANOW, &tio);
      ::close(fd);
    }
    ::fcntl(pty_, F_SETFL, ::fcntl(pty_, F_GETFL) | O_NONBLOCK);
    return true;
  }

  // The floor: a process that answers every ENQ and every LF with ACK at once
  // and does nothing else, on the same kind of line.
  // lineWake: the same, but the terminal wakes it only at LF, ENQ and EOT
  // (the satellite's way of waiting for the ASTM classes): a floor for the
  // latency of a responder that sleeps through a frame.
  bool StartTrivialResponder(std::string& error, bool lineWake = false) {
    std::string slave;
    if (!OpenPty(slave, error)) return false;
    pid_ = ::fork();
    if (pid_ < 0) {
      error = "cannot fork";
      return false;
    }
    if (pid_ == 0) {
      const int fd = ::open(slave.c_str(), O_RDWR | O_NOCTTY);
      if (lineWake) {
        SetTerminalLineMode(fd, "\n\x04\x05", true);
      }
      for (;;) {
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, -1) < 0) continue;
        unsigned char buf[4096];
        const ssize_t n = ::read(fd, buf, lineWake ? sizeof buf : 1);
        if (n <= 0) ::_exit(0);
        for (ssize_t i = 0; i < n; ++i) {
          if (buf[i] == 0x05 || buf[i] == 0x0A) {
            const unsigned char ack = 0x06;
            if (::write(fd, &ack, 1) != 1) ::_exit(0);
          }
        }
      }
    }
    Idle(100);
    return true;
  }

  // files: LDT files and archive copies in the data folder's export and
  // archive folders, as many each (the names the satellite must skip).
  bool Start(const std::string& protocolClass, const std::string& device, std::string& error, int files = 0) {
    std::string slave;
    if (!OpenPty(slave, error)) return false;
    RegistryStore store;
    if (!store.WriteString(kSerialCommKey, ValueNameForDevicePath(slave), "COM1")) {
      error = "cannot map COM1";
      return false;
    }
    dataDir_ = temp_.Sub("prog") + "/";
    if (files > 0) {
      temp_.Sub("prog/export");
      temp_.Sub("prog/export/ldt");
      temp_.Sub("prog/ablage");
      test::LeaveUnchecked(dataDir_);  // empty stand-ins
      test::CreateEmptyFiles(dataDir_ + "export/ldt", files, [](int n) { return PacketBaseName(n + 1) + ".LDT"; });
      test::CreateEmptyFiles(dataDir_ + "ablage", files, [](int n) { return PacketBaseName(n + 1) + ".dat"; });
      store.WriteString(kKorvalisRegistryKey, kPacketCounterValue, std::to_string(files));
    }
    const std::string program = dataDir_ + "pendrel1";
    std::error_code ec;
    std::filesystem::copy_file(test::TestBinDir() + "/pendrel1", program, ec);
    if (ec) {
      error = "cannot copy pendrel1 from " + test::TestBinDir();
      return false;
    }
    std::filesystem::permissions(program, std::filesystem::perms::owner_all);
    std::vector<std::string> args = {program,         "115200,n,8,1,x", "10",     protocolClass, "30000", "0",
                                     WindowHandleText(master_), "1", device + "-N", "0"};
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    if (::posix_spawn(&pid_, program.c_str(), nullptr, nullptr, argv.data(), environ) != 0) {
      error = "cannot start pendrel1";
      return false;
    }
    // Open once the slave side is held.
    for (int i = 0; i < 1000; ++i) {
      pollfd p{pty_, POLLIN, 0};
      if (::poll(&p, 1, 0) >= 0 && (p.revents & POLLHUP) == 0) {
        // The first cycle runs once the port is configured.
        Idle(300);
        return true;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    error = "pendrel1 did not open its port";
    return false;
  }

  // Writes the bytes, each `byteTime` after the one before (0: at once).
  bool Send(const std::string& bytes, std::chrono::nanoseconds byteTime = {}) {
    auto next = Clock::now();
    for (std::size_t i = 0; i < bytes.size();) {
      const std::size_t chunk = byteTime.count() > 0 ? 1 : bytes.size() - i;
      const ssize_t n = ::write(pty_, bytes.data() + i, chunk);
      if (n < 0) {
        if (errno != EAGAIN && errno != EINTR) return false;
        pollfd p{pty_, POLLOUT, 0};
        ::poll(&p, 1, 5);
        Drain();
        continue;
      }
      i += static_cast<std::size_t>(n);
      if (byteTime.count() > 0) {
        next += byteTime;
        std::this_thread::sleep_until(next);
      }
    }
    return true;
  }
  // Waits for one byte from the satellite; false after ms.
  bool Await(char expected, int ms) {
    const auto end = Clock::now() + std::chrono::milliseconds(ms);
    for (;;) {
      if (!received_.empty()) {
        const char c = received_.front();
        received_.erase(0, 1);
        if (c == expected) return true;
        continue;
      }
      const int left = static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now()).count());
      if (left <= 0) return false;
      pollfd p{pty_, POLLIN, 0};
      if (::poll(&p, 1, left) > 0 && (p.revents & POLLIN)) Drain();
    }
  }
  void Idle(int ms) {
    const auto end = Clock::now() + std::chrono::milliseconds(ms);
    while (Clock::now() < end) {
      bus_.Dispatch();
      Drain();
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
  }
  // The lines of the packet files written so far, in order, without their date lines.
  std::vector<std::vector<std::string>> Packets() {
    std::vector<std::vector<std::string>> out;
    for (const std::string& tx : ListFiles(dataDir_, "*.tx1")) {
      std::vector<std::string> lines;
      LoadLines(dataDir_ + tx.substr(0, tx.size() - 4) + ".rd1", lines);
      if (!lines.empty()) lines.erase(lines.begin());
      out.push_back(lines);
    }
    return out;
  }
  bool AwaitPackets(std::size_t n, int ms) {
    const auto end = Clock::now() + std::chrono::milliseconds(ms);
    while (ListFiles(dataDir_, "*.tx1").size() < n) {
      if (Clock::now() > end) return false;
      Idle(10);
    }
    return true;
  }
  // The satellite's CPU time so far, in ms.
  double CpuMs() const {
    // The scheduler's own count, in ns: /proc/<pid>/stat counts in whole
    // clock ticks (10 ms), too coarse for a few seconds of a quiet process.
    std::ifstream sched("/proc/" + std::to_string(pid_) + "/schedstat");
    double runNs = 0;
    if (sched >> runNs) return runNs / 1e6;
    std::ifstream in("/proc/" + std::to_string(pid_) + "/stat");
    std::string stat((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const std::size_t close = stat.rfind(')');
    if (close == std::string::npos) return -1;
    std::istringstream fields(stat.substr(close + 2));
    std::string f;
    long utime = 0, stime = 0;
    for (int i = 3; fields >> f; ++i) {
      if (i == 14) utime = std::stol(f);
      if (i == 15) {
        stime = std::stol(f);
        break;
      }
    }
    return 1000.0 * static_cast<double>(utime + stime) / static_cast<double>(::sysconf(_SC_CLK_TCK));
  }

 private:
  std::string RuntimeDir() {
    const std::string dir = temp_.path() + "/runtime";
    ::mkdir(dir.c_str(), 0700);
    return dir;
  }
  void Drain() {
    char buf[4096];
    for (;;) {
      const ssize_t n = ::read(pty_, buf, sizeof buf);
      if (n <= 0) return;
      received_.append(buf, static_cast<std::size_t>(n));
    }
  }

  test::TempDir temp_;
  test::ScopedEnv registryEnv_;
  test::ScopedEnv runtimeEnv_;
  test::ScopedEnv qpaEnv_;
  WindowBus bus_;
  WindowHandle master_ = 0;
  int pty_ = -1;
  pid_t pid_ = 0;
  std::string dataDir_;
  std::string received_;
};

double Percentile(std::vector<double> v, double p) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  const std::size_t i = std::min(v.size() - 1, static_cast<std::size_t>(p * static_cast<double>(v.size() - 1) + 0.5));
  return v[i];
}

// From the LF of a frame to the satellite's ACK.
// The files an earlier run made or removed go to the disk before a
// measurement begins: their write-back would otherwise run in it and count
// in the latencies and the CPU time of whatever is measured.
void LetTheDiskSettle() { ::sync(); }

void BM_AstmFrameReplyLatency(benchmark::State& state) {
  LetTheDiskSettle();
  const int frames = static_cast<int>(state.range(0));
  std::vector<double> latencies;
  for (auto _ : state) {
    SatelliteRig rig;
    std::string error;
    if (!rig.Start("ASTM2", "OPTI-R", error)) {
      state.SkipWithError(error.c_str());
      return;
    }
    rig.Send("\x05");
    if (!rig.Await('\x06', 5000)) {
      state.SkipWithError("no ACK for ENQ");
      return;
    }
    for (int i = 1; i <= frames; ++i) {
      const std::string frame = AstmFrame(i, "R|" + std::to_string(i) + "|^^^Na|140|mmol/L|136 145|N||F\r");
      rig.Send(frame);
      const auto sent = Clock::now();
      if (!rig.Await('\x06', 5000)) {
        state.SkipWithError("a frame was not acknowledged");
        return;
      }
      latencies.push_back(Micros(Clock::now() - sent));
    }
    rig.Send(AstmFrame(frames + 1, "L|1|N\r"));
    rig.Await('\x06', 5000);
    rig.AwaitPackets(1, 10000);
  }
  const double median = Percentile(latencies, 0.5);
  const double p99 = Percentile(latencies, 0.99);
  state.counters["median_us"] = median;
  state.counters["p99_us"] = p99;
  std::printf("ASTM2 frame reply latency over %d frames: median %.0f us, 99th percentile %.0f us\n", frames, median,
              p99);
}
BENCHMARK(BM_AstmFrameReplyLatency)->Arg(500)->Iterations(1)->Unit(benchmark::kMillisecond);

// The ACK of a frame, the satellite beside the trivial responder in the same
// run: frames whose bytes come at 115200-baud pacing and back to back, each
// frame as soon as the last was acknowledged, as an analyser sends them. The
// two take turns in rounds, so a noisy stretch of the machine falls on both.
bool FrameAckLatencies(SatelliteRig& rig, int first, int frames, std::chrono::nanoseconds byteTime,
                       std::vector<double>& latencies) {
  if (first == 1) {
    rig.Send("\x05");
    if (!rig.Await('\x06', 5000)) return false;
  }
  for (int i = first; i < first + frames; ++i) {
    const std::string frame = AstmFrame(i, "R|" + std::to_string(i) + "|^^^Na|140|mmol/L|136 145|N||F\r", true);
    rig.Send(frame.substr(0, frame.size() - 1), byteTime);
    rig.Send(frame.substr(frame.size() - 1));
    const auto sent = Clock::now();
    if (!rig.Await('\x06', 5000)) return false;
    latencies.push_back(Micros(Clock::now() - sent));
  }
  return true;
}

void BM_FrameAckBesideTheFloor(benchmark::State& state) {
  LetTheDiskSettle();
  const bool paced = state.range(0) != 0;
  const std::chrono::nanoseconds byteTime(paced ? 1000000000LL * 10 / 115200 : 0);
  std::vector<double> sat, floor, lineFloor;
  for (auto _ : state) {
    SatelliteRig satellite;
    SatelliteRig trivial;
    SatelliteRig lineResponder;
    std::string error;
    if (!satellite.Start("ASTM2", "OPTI-R", error) || !trivial.StartTrivialResponder(error) ||
        !lineResponder.StartTrivialResponder(error, true)) {
      state.SkipWithError(error.c_str());
      return;
    }
    sat.clear();
    floor.clear();
    lineFloor.clear();
    constexpr int kRounds = 8;
    constexpr int kFramesPerRound = 75;
    for (int round = 0; round < kRounds; ++round) {
      const int first = 1 + round * kFramesPerRound;
      if (!FrameAckLatencies(trivial, first, kFramesPerRound, byteTime, floor) ||
          !FrameAckLatencies(lineResponder, first, kFramesPerRound, byteTime, lineFloor) ||
          !FrameAckLatencies(satellite, first, kFramesPerRound, byteTime, sat)) {
        sat.clear();
        break;
      }
    }
  }
  if (sat.empty() || floor.empty()) {
    state.SkipWithError("a frame was not acknowledged");
    return;
  }
  const double ratio = Percentile(sat, 0.5) / std::max(Percentile(floor, 0.5), 1.0);
  state.counters["median_us"] = Percentile(sat, 0.5);
  state.counters["p99_us"] = Percentile(sat, 0.99);
  state.counters["floor_median_us"] = Percentile(floor, 0.5);
  state.counters["floor_p99_us"] = Percentile(floor, 0.99);
  state.counters["line_floor_p99_us"] = Percentile(lineFloor, 0.99);
  state.counters["ratio"] = ratio;
  state.counters["line_floor_median_us"] = Percentile(lineFloor, 0.5);
  std::printf("frame ACK %s: satellite median %.0f us (p99 %.0f us), trivial responder %.0f us: %.2f times; "
              "a trivial responder woken at line ends only: %.0f us\n",
              paced ? "at 115200 baud pacing" : "back to back", Percentile(sat, 0.5), Percentile(sat, 0.99),
              Percentile(floor, 0.5), ratio, Percentile(lineFloor, 0.5));
}
BENCHMARK(BM_FrameAckBesideTheFloor)->Arg(1)->Arg(0)->Iterations(1)->Unit(benchmark::kMillisecond);

// The last frame's ACK (the pair stored and synced before it) and the ENQ of
// the next message sent right after the EOT.
void BM_LastFrameAndEnqAfterEot(benchmark::State& state) {
  LetTheDiskSettle();
  const int messages = static_cast<int>(state.range(0));
  std::vector<double> last;
  int answered = 0;
  for (auto _ : state) {
    SatelliteRig rig;
    std::string error;
    if (!rig.Start("ASTM2", "OPTI-R", error, static_cast<int>(state.range(1)))) {
      state.SkipWithError(error.c_str());
      return;
    }
    LetTheDiskSettle();  // the files just made, as a practice has them on the disk long since
    rig.Send("\x05");
    bool ok = rig.Await('\x06', 5000);
    for (int m = 0; m < messages && ok; ++m) {
      rig.Send(AstmFrame(1, "H|\\^&\rR|1|^^^Na|140\r"));
      ok = rig.Await('\x06', 5000);
      rig.Send(AstmFrame(2, "L|1|N\r"));
      const auto sent = Clock::now();
      ok = ok && rig.Await('\x06', 5000);
      last.push_back(Micros(Clock::now() - sent));
      rig.Send("\x04\x05");
      // The analyser waits for the ENQ's reply up to 15 s; here 2 s tell.
      if (rig.Await('\x06', 2000)) ++answered;
    }
    rig.AwaitPackets(static_cast<std::size_t>(messages), 10000);
  }
  state.counters["last_frame_median_us"] = Percentile(last, 0.5);
  state.counters["enq_after_eot_answered"] = answered;
  std::printf("last frame ACK (%d LDT files and as many archive copies): median %.0f us; ENQ right after EOT "
              "answered: %d of %d\n", static_cast<int>(state.range(1)), Percentile(last, 0.5),
              answered, messages);
}
BENCHMARK(BM_LastFrameAndEnqAfterEot)->Args({8, 0})->Args({8, 20000})->Iterations(1)->Unit(benchmark::kMillisecond);

// An ASTM message paced like 115200 baud (10 bits a byte), every frame waiting
// for its ACK as an analyser does; the packet file must hold every record.
// Sends the message paced like 115200 baud, every frame waiting for its ACK;
// the bytes per second and the responder's share of a core meanwhile.
bool SendPaced(SatelliteRig& rig, const std::vector<std::string>& frames, double& bytesPerSecond, double& cpuPercent) {
  const std::chrono::nanoseconds byteTime(1000000000LL * 10 / 115200);
  std::size_t bytes = 1;
  const double cpuBefore = rig.CpuMs();
  const auto start = Clock::now();
  rig.Send("\x05", byteTime);
  bool ok = rig.Await('\x06', 5000);
  for (const std::string& f : frames) {
    if (!ok) break;
    rig.Send(f, byteTime);
    bytes += f.size();
    ok = rig.Await('\x06', 5000);
  }
  const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
  cpuPercent = (rig.CpuMs() - cpuBefore) / (seconds * 10.0);
  bytesPerSecond = static_cast<double>(bytes) / seconds;
  return ok;
}

void BM_AstmSustained115200(benchmark::State& state) {
  LetTheDiskSettle();
  const int records = static_cast<int>(state.range(0));
  double bytesPerSecond = 0;
  double cpuPercent = 0;
  double floorRate = 0;
  double floorCpu = 0;
  double lineFloorCpu = 0;
  bool complete = false;
  for (auto _ : state) {
    SatelliteRig rig;
    SatelliteRig trivial;
    SatelliteRig lineResponder;
    std::string error;
    if (!rig.Start("ASTM2", "OPTI-R", error) || !trivial.StartTrivialResponder(error) ||
        !lineResponder.StartTrivialResponder(error, true)) {
      state.SkipWithError(error.c_str());
      return;
    }
    std::vector<std::string> recs = {"H|\\^&|||BENCH"};
    for (int i = 1; i <= records; ++i)
      recs.push_back("R|" + std::to_string(i) + "|^^^T" + std::to_string(i) + "|" + std::to_string(i) +
                     ".25|\xB5mol/L|1.0 9.9|N||F||||20240305093000");
    recs.push_back("L|1|N");
    const auto frames = AstmMessageFrames(recs, 240, true);
    SendPaced(trivial, frames, floorRate, floorCpu);
    SendPaced(lineResponder, frames, floorRate, lineFloorCpu);
    const bool ok = SendPaced(rig, frames, bytesPerSecond, cpuPercent);
    complete = ok && rig.AwaitPackets(1, 10000) && !rig.Packets().empty() &&
               rig.Packets()[0].size() == recs.size() + 3;
  }
  state.counters["bytes_per_s"] = bytesPerSecond;
  state.counters["complete"] = complete ? 1 : 0;
  state.counters["cpu_percent"] = cpuPercent;
  state.counters["floor_cpu_percent"] = floorCpu;
  state.counters["line_floor_cpu_percent"] = lineFloorCpu;
  std::printf("ASTM2 at 115200 baud pacing, %d records: %.0f bytes/s sustained, %.2f %% of a core "
              "(trivial responder %.2f %%, woken at line ends only %.2f %%), %s\n",
              records, bytesPerSecond, cpuPercent, floorCpu, lineFloorCpu,
              complete ? "every record in the packet file" : "RECORDS LOST");
}
BENCHMARK(BM_AstmSustained115200)->Arg(1000)->Iterations(1)->Unit(benchmark::kMillisecond);

// One STXETX packet without any handshake: paced at 115200 baud, and as fast
// as the pseudo-terminal takes it (the satellite's own ceiling).
void BM_StxEtxStream(benchmark::State& state) {
  LetTheDiskSettle();
  const bool paced = state.range(0) != 0;
  const int lines = static_cast<int>(state.range(1));
  double bytesPerSecond = 0;
  bool complete = false;
  for (auto _ : state) {
    SatelliteRig rig;
    std::string error;
    if (!rig.Start("STXETX", "ABL", error)) {
      state.SkipWithError(error.c_str());
      return;
    }
    std::string text = "\x02";
    for (int i = 0; i < lines; ++i) text += "Line " + std::to_string(i) + " K 4.1 mmol/L Na 140 mmol/L \xE4\xB0\r";
    text += "\x03";
    const std::chrono::nanoseconds byteTime(paced ? 1000000000LL * 10 / 115200 : 0);
    const auto start = Clock::now();
    rig.Send(text, byteTime);
    complete = rig.AwaitPackets(1, 120000);
    // The packet ends one read time-out after its ETX.
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    bytesPerSecond = static_cast<double>(text.size()) / seconds;
    complete = complete && !rig.Packets().empty() && rig.Packets()[0].size() == static_cast<std::size_t>(lines) + 2;
  }
  state.counters["bytes_per_s"] = bytesPerSecond;
  state.counters["complete"] = complete ? 1 : 0;
  std::printf("STXETX %s, %d lines: %.0f bytes/s to the finished packet, %s\n",
              paced ? "at 115200 baud pacing" : "unpaced", lines, bytesPerSecond,
              complete ? "no byte lost" : "BYTES LOST");
}
BENCHMARK(BM_StxEtxStream)->Args({1, 400})->Args({0, 4000})->Iterations(1)->Unit(benchmark::kMillisecond);

// A satellite waiting for its analyser.
void BM_IdleSatelliteCpu(benchmark::State& state) {
  LetTheDiskSettle();
  int seconds = 60;
  if (const char* env = std::getenv("KORVALIS_BENCH_IDLE_SECONDS"); env != nullptr && std::atoi(env) > 0)
    seconds = std::atoi(env);
  double cpuMs = 0;
  for (auto _ : state) {
    SatelliteRig rig;
    std::string error;
    if (!rig.Start("ASTM2", "OPTI-R", error)) {
      state.SkipWithError(error.c_str());
      return;
    }
    const double before = rig.CpuMs();
    rig.Idle(seconds * 1000);
    cpuMs = rig.CpuMs() - before;
  }
  state.counters["cpu_ms"] = cpuMs;
  state.counters["cpu_percent"] = cpuMs / (seconds * 10.0);
  std::printf("idle satellite: %.0f ms CPU in %d s (%.2f %%)\n", cpuMs, seconds, cpuMs / (seconds * 10.0));
}
BENCHMARK(BM_IdleSatelliteCpu)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace korvalis

int main(int argc, char** argv) {
  using namespace korvalis;
  benchmark::Initialize(&argc, argv);
  bench::SummaryReporter rep;
  benchmark::RunSpecifiedBenchmarks(&rep);

  // counter(bench, name): the counter of a run, or -1 when it did not run.
  const auto counter = [&](const std::string& bench, const char* name) {
    const auto* r = rep.Find(bench);
    if (r == nullptr) return -1.0;
    const auto it = r->counters.find(name);
    return it == r->counters.end() ? -1.0 : it->second;
  };
  const auto line = [](const std::string& what, double figure, const std::string& shown, const std::string& floor,
                       const char* goal, bool met) {
    if (figure < 0) {
      std::printf("%-58s not measured\n", what.c_str());
      return;
    }
    std::printf("%s: %s%s  | goal %s: %s\n", what.c_str(), shown.c_str(), floor.c_str(), goal, met ? "met" : "NOT met");
  };
  const auto fixed = [](double v, const char* unit) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.0f %s", v, unit);
    return std::string(buf);
  };
  const auto percent = [](double v) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.2f %%", v);
    return std::string(buf);
  };
  std::printf("\n== satellite: each figure beside its floor, measured in this run\n");
  const std::string ack = "BM_FrameAckBesideTheFloor/1/iterations:1";
  const double median = counter(ack, "median_us");
  const double floorMedian = counter(ack, "floor_median_us");
  const double ratio = counter(ack, "ratio");
  line("frame ACK at 115200 baud pacing, median", median, fixed(median, "us"),
       "  | floor (trivial responder): " + fixed(floorMedian, "us") + "  | ratio " + std::to_string(ratio).substr(0, 4) +
           "  | woken at line ends only: " + fixed(counter(ack, "line_floor_median_us"), "us"),
       "<= 1.5 x floor", ratio >= 0 && ratio <= 1.5);
  const double p99 = counter(ack, "p99_us");
  line("frame ACK at 115200 baud pacing, 99th percentile", p99, fixed(p99, "us"),
       "  | floor (trivial responder): " + fixed(counter(ack, "floor_p99_us"), "us") +
           "  | woken at line ends only: " + fixed(counter(ack, "line_floor_p99_us"), "us"),
       "< 1000 us",
       p99 >= 0 && p99 < 1000);
  const std::string last = "BM_LastFrameAndEnqAfterEot/8/20000/iterations:1";
  const double lastMs = counter(last, "last_frame_median_us") / 1000;
  line("last frame ACK, 20000 LDT files + 20000 archive copies", lastMs < 0 ? -1 : lastMs, fixed(lastMs, "ms"),
       "  | floor (empty folders): " + fixed(counter("BM_LastFrameAndEnqAfterEot/8/0/iterations:1",
                                                   "last_frame_median_us") / 1000, "ms") +
           "  | the lock's two polls: 40 ms",
       "< 50 ms", lastMs >= 0 && lastMs < 50);
  const double answered = counter(last, "enq_after_eot_answered");
  line("ENQ right after an EOT answered", answered, fixed(answered, "of 8"), "", "8 of 8", answered == 8);
  const std::string sustained = "BM_AstmSustained115200/1000/iterations:1";
  const double receiving = counter(sustained, "cpu_percent");
  line("satellite CPU while receiving at 115200 baud", receiving, percent(receiving),
       "  | floor (trivial responder): " + percent(counter(sustained, "floor_cpu_percent")) +
           "  | woken at line ends only: " + percent(counter(sustained, "line_floor_cpu_percent")),
       "< 2 %",
       receiving >= 0 && receiving < 2 && counter(sustained, "complete") == 1);
  const double idle = counter("BM_IdleSatelliteCpu/iterations:1", "cpu_percent");
  line("satellite CPU idle", idle, percent(idle), "", "< 0.2 %", idle >= 0 && idle < 0.2);
  benchmark::Shutdown();
  return 0;
}
