#include <gtest/gtest.h>

#include <sys/stat.h>

#include <string>
#include <vector>

#include "platform/files.h"
#include "platform/registry_store.h"
#include "tests/support/test_support.h"
#include "toolkit/ini.h"
#include "toolkit/packet_naming.h"
#include "toolkit/registry_lock.h"

namespace korvalis {
namespace {

class PacketNamingTest : public test::PlatformFixture {
 protected:
  PacketNamingTest() : data(temp.Sub("data") + "/") {
    temp.Sub("data/ablage");
    temp.Sub("data/export/ldt");
  }

  std::string Counter() {
    return RegistryStore().ReadString(kKorvalisRegistryKey, kPacketCounterValue).value_or("<none>");
  }
  void SetCounter(const std::string& v) { RegistryStore().WriteString(kKorvalisRegistryKey, kPacketCounterValue, v); }
  void Touch(const std::string& rel) {
    if (rel.back() == '/')
      ::mkdir((data + rel).c_str(), 0755);
    else
      test::WriteFile(data + rel, "x");
    test::LeaveUnchecked(data + rel);  // only the name counts here
  }
  std::string Next(std::optional<int> highest = std::nullopt, bool registryFree = false) {
    PacketNaming n;
    n.dataDir = data;
    n.registryFreeMode = registryFree;
    n.highestLdtNumber = highest;
    return NextPacketName(n);
  }

  std::string data;
};

TEST_F(PacketNamingTest, FreshSystemCreatesKeyAndStartsAtTwo) {
  EXPECT_EQ(Next(), "X0100002");
  EXPECT_TRUE(RegistryStore().KeyExists(kKorvalisRegistryKey));
  EXPECT_EQ(Counter(), "2");
  // The name is claimed: its empty packet file exists until the caller writes it.
  EXPECT_EQ(test::ReadFile(data + "X0100002.rd1"), "");
  EXPECT_TRUE(FileExists(data + "X0100002.rd1"));
  EXPECT_EQ(Next(), "X0100003");
}

TEST_F(PacketNamingTest, SkipRuleAndWrap) {
  struct Case {
    const char* counter;
    std::vector<std::string> files;
    const char* expected;
    const char* stored;
  };
  const std::vector<Case> cases = {
      {"5", {"X0100006.rd1", "ablage/X0100007.dat"}, "X0100008", "8"},
      {"5", {"X0100006.rd1", "ablage/X0100007.dat", "export/ldt/x0100008.ldt"}, "X0100009", "9"},
      {"5", {"X0100006.tx1", "X0100007.ts2"}, "X0100008", "8"},  // the other packet files too
      {"5", {"X0100006.ty1/"}, "X0100007", "7"},                 // even a folder of such a name
      // a rejected pair keeps its name, so a second rejection cannot replace it
      {"5", {"error/X0100006.rd1", "notest/X0100007.tx1"}, "X0100008", "8"},
      {" 5 ", {}, "X0100006", "6"},
      {"", {}, "X0100002", "2"},
      {"1048575", {}, "X0100001", "1"},                          // after 0xFFFFF comes 1
      {"1048574", {"X01FFFFF.rd1"}, "X0100001", "1"},            // the skip wraps as well
      {"abc", {}, "X0100002", "2"},                              // hand-edited counter counts as empty
      {"2000000", {}, "X0100001", "1"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string("counter '") + c.counter + "'");
    test::TempDir fresh;
    data = fresh.Sub("d") + "/";
    fresh.Sub("d/ablage");
    fresh.Sub("d/export/ldt");
    fresh.Sub("d/error");
    fresh.Sub("d/notest");
    SetCounter(c.counter);
    for (const std::string& f : c.files) Touch(f);
    EXPECT_EQ(Next(), c.expected);
    EXPECT_EQ(Counter(), c.stored);
  }
}

TEST_F(PacketNamingTest, LowerBoundFromLdtFiles) {
  SetCounter("3");
  EXPECT_EQ(Next(0x00A2F), "X0100A30");  // the master passes its HighestLdtNumber

  // Without a given bound (the satellite) the export folder of korvalis.ini counts.
  const std::string ldt = temp.Sub("ldtout") + "/";
  test::LeaveUnchecked(ldt);  // stand-ins whose names alone count
  IniWrite(data + "korvalis.ini", "dir", "ldt", ldt.substr(0, ldt.size() - 1));
  test::WriteFile(ldt + "X0100B00.LDT", "x");
  test::WriteFile(ldt + "X01FFFFF_alt.LDT", "x");
  SetCounter("3");
  EXPECT_EQ(Next(), "X0100B01");
  test::WriteFile(ldt + "X0100B02.LDT", "x");  // skipped as an LDT file of the name, too
  SetCounter(std::to_string(0xB01));
  EXPECT_EQ(Next(0), "X0100B03");
}

TEST_F(PacketNamingTest, HighestLdtNumberTakesOnlyPacketShapedNames) {
  const std::string ldt = data + "export/ldt/";
  test::LeaveUnchecked(ldt);  // stand-ins whose names alone count
  EXPECT_EQ(HighestLdtNumber(ldt), 0);
  test::WriteFile(ldt + "X01000A5.LDT", "x");
  test::WriteFile(ldt + "X0100010.LDT", "x");
  EXPECT_EQ(HighestLdtNumber(ldt), 165);
  for (const char* stray : {"X01FFFFF_alt.LDT", "X01GGGGG.LDT", "X01FFFF.LDT", "Y01FFFFF.LDT", "X01FFFFF.BDT"})
    test::WriteFile(ldt + stray, "x");
  EXPECT_EQ(HighestLdtNumber(ldt), 165);
  test::WriteFile(ldt + "x01000ff.ldt", "x");
  EXPECT_EQ(HighestLdtNumber(ldt), 255);
  EXPECT_EQ(HighestLdtNumber(data + "missing/"), 0);
}

TEST_F(PacketNamingTest, CounterInSettingsFile) {
  // Registry-free mode, and nextFnameI = "1": the counter is verwaltung/lastFname.
  IniWrite(data + "korvalis.ini", "verwaltung", "lastFname", "41");
  EXPECT_EQ(Next(std::nullopt, true), "X010002A");
  EXPECT_EQ(IniRead(data + "korvalis.ini", "verwaltung", "lastFname", ""), "42");
  EXPECT_FALSE(RegistryStore().KeyExists(kKorvalisRegistryKey));

  IniWrite(data + "korvalis.ini", "settings", "nextFnameI", "1");
  EXPECT_EQ(Next(), "X010002B");
  EXPECT_EQ(IniRead(data + "korvalis.ini", "verwaltung", "lastFname", ""), "43");
  EXPECT_EQ(Counter(), "<none>");

  IniWrite(data + "korvalis.ini", "settings", "nextFnameI", "0");
  EXPECT_EQ(Next(), "X0100002");  // back in the registry, whose counter was never set
}

TEST_F(PacketNamingTest, NameWithManyFilesPresentListsNoFolder) {
  // 100,000 files of earlier packets, and used names right at the counter.
  temp.Sub("data/error");
  temp.Sub("data/notest");
  test::CreateEmptyFiles(data + "export/ldt", 50000, [](int n) { return PacketBaseName(n + 1) + ".LDT"; });
  test::LeaveUnchecked(data + "export/ldt");  // names only
  test::CreateEmptyFiles(data + "ablage", 50000, [](int n) { return PacketBaseName(n + 1) + ".dat"; });
  test::WriteFile(data + "ablage/" + PacketBaseName(50001) + ".dat", "x");
  test::WriteFile(data + "export/ldt/" + PacketBaseName(50002) + ".LDT", "x");
  test::WriteFile(data + "error/" + PacketBaseName(50003) + ".rd1", "x");
  SetCounter("50000");

  test::FileAccessLog log;
  EXPECT_EQ(Next(50000), PacketBaseName(50004));  // the master: its bound taken at start
  EXPECT_EQ(log.listed, std::vector<std::string>{});
  EXPECT_EQ(log.Reads("korvalis.ini"), 1);

  // The satellite finds its bound in the export folder: one listing per process.
  log.Clear();
  EXPECT_EQ(Next(), PacketBaseName(50005));
  EXPECT_EQ(log.listed, std::vector<std::string>{data + "export/ldt/"});
  log.Clear();
  test::WriteFile(data + "export/ldt/" + PacketBaseName(50006) + ".LDT", "x");
  EXPECT_EQ(Next(), PacketBaseName(50007));  // the skip rule still sees the new LDT file
  EXPECT_EQ(log.listed, std::vector<std::string>{});
  EXPECT_EQ(log.Reads("korvalis.ini"), 1);
}

TEST_F(PacketNamingTest, DataFolderThatTakesNoFilesGivesNoName) {
  test::WriteFile(temp.File("plainfile"), "x");
  PacketNaming n;
  n.dataDir = temp.File("plainfile") + "/";
  EXPECT_EQ(NextPacketName(n), "");
}

TEST(PacketNumberSearch, WrapsAndGivesUpAfterEveryNumber) {
  std::vector<int> tried;
  const auto n = FindFreePacketNumber(0xFFFFE, [&](int c) {
    tried.push_back(c);
    return c == 2;
  });
  EXPECT_EQ(n, 2);
  EXPECT_EQ(tried, (std::vector<int>{0xFFFFE, 0xFFFFF, 1, 2}));

  long calls = 0;
  EXPECT_EQ(FindFreePacketNumber(7, [&](int) { return ++calls, false; }), std::nullopt);
  EXPECT_EQ(calls, 1048576);

  EXPECT_EQ(FindFreePacketNumber(0, [](int c) { return c == 1; }), 1);
  EXPECT_EQ(FindFreePacketNumber(0x100000, [](int c) { return c == 1; }), 1);
}

TEST(PacketNumberSearchDeathTest, ExhaustionEndsTheProgram) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(PacketNumbersExhausted(), ::testing::ExitedWithCode(kPacketNumbersExhaustedExitCode),
              "Nummernkreis f.*r neue Dateinamen ist ersch.*pft");
}

TEST(PacketBaseNameTest, Shape) {
  EXPECT_EQ(PacketBaseName(0xA2F), "X0100A2F");
  EXPECT_EQ(PacketBaseName(0xFFFFF), "X01FFFFF");
  EXPECT_EQ(PacketNumberOfName("X0100a2f.ldt", ".LDT"), 0xA2F);
  EXPECT_EQ(PacketNumberOfName("X0100A2F.LDTX", ".LDT"), std::nullopt);
}

// ---- the lock ----------------------------------------------------------------

class RegistryLockTest : public test::PlatformFixture {
 protected:
  std::string Flag() { return RegistryStore().ReadString(kKorvalisRegistryKey, kRegistryLockValue).value_or("<none>"); }
  void SetFlag(const std::string& v) { RegistryStore().WriteString(kKorvalisRegistryKey, kRegistryLockValue, v); }
};

TEST_F(RegistryLockTest, FreeLockIsTakenInTwoPollsAndReleasedByItsHolder) {
  for (const char* free : {"<none>", "nil", "", "  nil "}) {
    SCOPED_TRACE(free);
    if (std::string(free) != "<none>") SetFlag(free);
    const std::uint32_t start = clock.TickCount();
    EXPECT_TRUE(LockFiles("1", false));
    EXPECT_EQ(Flag(), "1");
    const std::uint32_t waited = clock.TickCount() - start;
    EXPECT_GT(waited, 40u);
    EXPECT_LT(waited, 60u);
    EXPECT_TRUE(UnlockFiles("1", false));
    EXPECT_EQ(Flag(), "nil");
  }
}

TEST_F(RegistryLockTest, PollsSleepThroughTheirTwentyMilliseconds) {
  pump.advanceMs = 0;
  pump.sleeps = true;
  const std::uint32_t start = clock.TickCount();
  EXPECT_TRUE(LockFiles("1", false));
  EXPECT_EQ(clock.TickCount() - start, 42u);  // two polls of 20 ms, each ending on its next tick
  EXPECT_EQ(pump.waits, 2);
  EXPECT_EQ(pump.calls, 4);
}

TEST_F(RegistryLockTest, OwnLockSucceedsInTheFirstPoll) {
  SetFlag("s1");
  const std::uint32_t start = clock.TickCount();
  EXPECT_TRUE(LockFiles("s1", false));
  EXPECT_LT(clock.TickCount() - start, 40u);
}

TEST_F(RegistryLockTest, ForeignLockIsWaitedForAndNeverReleased) {
  SetFlag("s1");
  const std::uint32_t start = clock.TickCount();
  EXPECT_FALSE(LockFiles("1", false));
  EXPECT_GE(clock.TickCount() - start, 1000u);  // 50 polls of 20 ms
  EXPECT_EQ(Flag(), "s1");
  // A caller that failed to lock still calls the unlock: the holder keeps it.
  EXPECT_TRUE(UnlockFiles("1", false));
  EXPECT_EQ(Flag(), "s1");
  // The master's start frees whatever is left.
  EXPECT_TRUE(ResetRegistryLock(false));
  EXPECT_EQ(Flag(), "nil");
}

TEST_F(RegistryLockTest, LockFreedDuringTheWaitIsTaken) {
  SetFlag("s1");
  pump.onPump = [&](int call) {
    if (call == 200) SetFlag("nil");  // the satellite unlocks while the master waits
  };
  EXPECT_TRUE(LockFiles("1", false));
  EXPECT_EQ(Flag(), "1");
}

TEST_F(RegistryLockTest, RegistryFreeModeTouchesNothing) {
  EXPECT_TRUE(LockFiles("1", true));
  EXPECT_TRUE(UnlockFiles("1", true));
  EXPECT_TRUE(ResetRegistryLock(true));
  EXPECT_FALSE(RegistryStore().KeyExists(kKorvalisRegistryKey));
  EXPECT_EQ(pump.calls, 0);
}

TEST_F(RegistryLockTest, KeyThatCannotBeOpenedFailsAtOnce) {
  test::WriteFile(temp.File("notafolder"), "x");
  test::ScopedEnv env("KORVALIS_REGISTRY", temp.File("notafolder").c_str());
  EXPECT_FALSE(LockFiles("1", false));
  EXPECT_EQ(pump.calls, 0);
  EXPECT_FALSE(UnlockFiles("1", false));
  EXPECT_FALSE(ResetRegistryLock(false));
  // Naming goes on without the registry: it starts at 1 and skips what exists.
  const std::string data = temp.Sub("d") + "/";
  test::WriteFile(data + "X0100001.rd1", "x");
  PacketNaming n;
  n.dataDir = data;
  EXPECT_EQ(NextPacketName(n), "X0100002");
}

TEST(LockOwners, Ids) {
  EXPECT_EQ(SatelliteLockOwner(1), "s1");
  EXPECT_EQ(MasterLockOwner(1), "1");
}

}  // namespace
}  // namespace korvalis
