// The real korvalis (offscreen) evaluating a data folder full of packets,
// killed with SIGKILL again and again at moments of a seeded draw, and started
// anew each time: in the end each patient of the packets (two each, so every
// packet is split) is in exactly one LDT file, nothing was rejected, and no
// temporary file is left.
#include <signal.h>
#include <sys/wait.h>

#include <filesystem>
#include <map>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/files.h"
#include "platform/window_bus.h"
#include "tests/support/test_support.h"

namespace korvalis::test {
namespace {

// Every start shows the start picture for two seconds: the kills that wait
// for a delivery cost that much each, which bounds their number.
constexpr int kPackets = 16;
constexpr int kKills = 12;

// Each packet holds two patients and is split; patient 2i and 2i+1.
constexpr int kPatients = 2 * kPackets;
std::string PatientName(int i) { return "Kill" + std::to_string(100 + i); }

class MasterKillRun : public ::testing::Test {
 protected:
  MasterKillRun()
      : registryEnv_("KORVALIS_REGISTRY", temp.Sub("registry").c_str()),
        runtimeEnv_("KORVALIS_RUNTIME", Runtime().c_str()),
        qpaEnv_("QT_QPA_PLATFORM", "offscreen"),
        intervalEnv_("KORVALIS_EVALUATION_MS", "20") {
    prog = temp.Sub("korvalis") + "/";
    std::filesystem::copy_file(TestBinDir() + "/korvalis", prog + "korvalis");
    // No satellite (port off) and no start notice: a modal notice would wait for ever.
    WriteFile(prog + "korvalis.ini",
              "[8220]\r\n9212=LDT1001.01\r\n0201=1234567\r\n0203=Dr. M\xFCller\r\n0205=Hauptstr. 1\r\n"
              "0215=12345\r\n0216=Berlin\r\n8300=Praxislabor\r\n8312=Labor 1\r\n"
              "[geraet]\r\ncom1=Osmetech\r\n"
              "[mode]\r\ncom1=9600,n,8,1,x 10 ASTM2 30000 100\r\n"
              "[settings]\r\nport1=1\r\nLDT1=1\r\nbeides=1\r\n"
              "[last]\r\ncom1=0\r\n");
    const std::string packet = ReadFile(FixtureDir() + "/astm/osmetech_two_patients.rd1");
    for (int i = 0; i < kPackets; ++i) {
      std::string bytes = packet;
      bytes.replace(bytes.find("Mustermann"), 10, PatientName(2 * i));
      bytes.replace(bytes.find("Musterfrau"), 10, PatientName(2 * i + 1));
      char name[16];
      std::snprintf(name, sizeof name, "X01%05d", i + 1);
      WriteFile(prog + name + ".rd1", bytes);
      WriteFile(prog + name + ".tx1", bytes);
    }
  }

  ~MasterKillRun() override {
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

  bool Start() {
    master_ = SpawnProcess(prog + "korvalis", {});
    return master_ != 0;
  }
  void Kill() {
    ::kill(master_, SIGKILL);
    ::waitpid(master_, nullptr, 0);
    master_ = 0;
  }

  // Patient name -> LDT files that hold it.
  std::map<std::string, int> Delivered() {
    std::map<std::string, int> count;
    const std::string dir = prog + "export/ldt/";
    for (const std::string& file : ListFiles(dir, "*.LDT")) {
      const auto bytes = ReadFileBytes(dir + file);
      if (!bytes) continue;
      for (int i = 0; i < kPatients; ++i)
        if (bytes->find("3101" + PatientName(i) + "\r\n") != std::string::npos) ++count[PatientName(i)];
    }
    return count;
  }
  int DeliveredCount() {
    int n = 0;
    for (const auto& entry : Delivered()) n += entry.second;
    return n;
  }
  // No packet left, and no marker or journal of one being deleted.
  bool Done() {
    for (const char* pattern : {"*.tx1", "*.rd1", "*.dn1", "*.sj1"})
      if (!ListFiles(prog, pattern).empty()) return false;
    return true;
  }

  TempDir temp;
  std::string prog;

 private:
  ScopedEnv registryEnv_;
  ScopedEnv runtimeEnv_;
  ScopedEnv qpaEnv_;
  ScopedEnv intervalEnv_;
  pid_t master_ = 0;
};

TEST_F(MasterKillRun, EveryPatientOnceThroughKillsAtRandomMoments) {
  std::mt19937 draw(15);
  int kills = 0;
  while (kills < kKills && !Done()) {
    ASSERT_TRUE(Start()) << "korvalis did not start";
    // Killed at once (inside the start, while it finishes what the last kill
    // cut short); right after the next LDT file appeared, while its pair is
    // being marked and deleted; or once a split has written its journal,
    // while it writes the parts.
    switch (draw() % 3) {
      case 0:
        break;
      case 1: {
        const int wanted = DeliveredCount() + 1;
        PollUntil([&] { return DeliveredCount() >= wanted || Done(); }, 10000);
        break;
      }
      default:
        PollUntil([&] { return !ListFiles(prog, "*.sj1").empty() || Done(); }, 10000);
        break;
    }
    Kill();
    ++kills;
  }
  // The last run, left alone until the folder is empty.
  ASSERT_TRUE(Start());
  ASSERT_TRUE(PollUntil([&] { return Done(); }, 20000))
      << ListFiles(prog, "*.tx1").size() << " packets left after " << kills << " kills";
  Kill();

  const std::map<std::string, int> delivered = Delivered();
  for (int i = 0; i < kPatients; ++i) EXPECT_EQ(delivered.count(PatientName(i)) ? delivered.at(PatientName(i)) : 0, 1)
      << PatientName(i);
  EXPECT_TRUE(ListFiles(prog + "error", "*").empty());
  EXPECT_TRUE(ListFiles(prog + "notest", "*").empty());
  for (const char* folder : {"", "export/ldt/", "ablage/"}) {
    EXPECT_TRUE(ListFiles(prog + folder, ".kvtmp-*").empty()) << folder;
    EXPECT_TRUE(ListFiles(prog + folder, "*.dn1").empty()) << folder;
  }
}

}  // namespace
}  // namespace korvalis::test
