// Allocates packet names the way the satellite and the master do, as fast as
// it can, to race another process on one data folder.
//
//   name_allocator <data folder> <count> <owner id> <registry|free> <go file>
//
// Waits until <go file> exists, then <count> times: LockFiles, NextPacketName,
// UnlockFiles, and writes the packet file over its claim with the lines
// "<owner id>" and the running number. Prints every name to stdout. Exits 2
// when a claimed file already held something (it would have been overwritten).
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "platform/clock.h"
#include "platform/files.h"
#include "platform/services.h"
#include "toolkit/packet_naming.h"
#include "toolkit/registry_lock.h"

namespace {

// Lets the lock's 20 ms polls pass in 0.2 ms, so a few thousand names take
// seconds; the lock's logic is unchanged.
class FastClock : public korvalis::Clock {
 public:
  korvalis::DateTime Now() override { return system_.Now(); }
  std::uint32_t TickCount() override {
    const auto us = std::chrono::duration_cast<std::chrono::microseconds>(
        std::chrono::steady_clock::now().time_since_epoch());
    return static_cast<std::uint32_t>(us.count() / 10);
  }
  std::chrono::microseconds TimeUntilTick(std::uint32_t tick) override {
    const auto ahead = static_cast<std::uint32_t>(tick - TickCount());
    return std::chrono::microseconds(ahead > 0x7FFFFFFFu ? 0 : std::int64_t{ahead} * 10);
  }

 private:
  korvalis::SystemClock system_;
};

}  // namespace

int main(int argc, char** argv) {
  using namespace korvalis;
  if (argc != 6) {
    std::fprintf(stderr, "usage: name_allocator <data folder> <count> <owner id> <registry|free> <go file>\n");
    return 1;
  }
  const std::string dataDir = argv[1];
  const int count = std::atoi(argv[2]);
  const std::string owner = argv[3];
  const bool registryFree = std::string(argv[4]) == "free";
  const std::string goFile = argv[5];

  FastClock clock;
  InstallClock(&clock);
  HeadlessUi ui;
  InstallUi(&ui);

  for (int i = 0; i < 60000 && !FileExists(goFile); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));

  PacketNaming naming;
  naming.dataDir = dataDir;
  naming.packetNumber = 1;
  naming.registryFreeMode = registryFree;
  for (int i = 0; i < count; ++i) {
    LockFiles(owner, registryFree);  // a failed lock goes on, as the satellite does
    const std::string name = NextPacketName(naming);
    UnlockFiles(owner, registryFree);
    if (name.empty()) {
      std::fprintf(stderr, "no name\n");
      return 1;
    }
    const std::string path = JoinPath(dataDir, name + ".rd1");
    const auto before = ReadFileBytes(path);
    if (!before || !before->empty()) {
      std::fprintf(stderr, "claim of %s missing or not empty\n", name.c_str());
      return 2;
    }
    if (!SaveLines(path, {owner, std::to_string(i)})) {
      std::fprintf(stderr, "cannot write %s\n", path.c_str());
      return 1;
    }
    std::printf("%s\n", name.c_str());
  }
  return 0;
}
