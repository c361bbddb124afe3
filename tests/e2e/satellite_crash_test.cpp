// The satellite killed at each named point of its packet store (a fault
// point makes it end at once, as a kill would), then started again while the
// analyser sends what it had no ACK for: every acknowledged message arrives in
// exactly one complete pair, and nothing half written stays behind.
#include <signal.h>
#include <sys/wait.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "platform/fault_points.h"
#include "platform/files.h"
#include "tests/support/protocol_run.h"

namespace korvalis::test {
namespace {

const char* const kMessage =
    "record H|\\^&|||ABX\nrecord P|1||4711\nrecord R|1|^^^GLU|95|mg/dL\nrecord L|1|N\nmessage per-record within 3000";

class SatelliteCrashTest : public ProtocolRunHarness, public ::testing::WithParamInterface<const char*> {
 protected:
  // The simulator's files of a run, so that the next run starts clean.
  void ForgetSimulatorRun() {
    for (const std::string& f : {temp.path() + "/sim/pty.txt", simResult, simLog, NotePath("done")}) DeleteFile(f);
  }
  std::vector<std::string> Leftovers() {
    std::vector<std::string> out;
    for (const char* pattern : {"*.ty1", ".kvtmp-*", ".pendrel1-probe", ".pendrel1-reply"}) {
      for (const auto& f : ListFiles(dataDir, pattern)) out.push_back(f);
    }
    for (const auto& rd : ListFiles(dataDir, "X01*.rd1")) {
      if (!FileExists(dataDir + rd.substr(0, 8) + ".tx1")) out.push_back(rd);
    }
    return out;
  }
};

TEST_P(SatelliteCrashTest, EveryAcknowledgedMessageArrivesInExactlyOnePair) {
  const std::string point = GetParam();
  StartScript(kMessage);
  pid_t pid = 0;
  {
    ScopedEnv fault(kFaultEnvironment, ("kill:" + point).c_str());
    pid = StartSatellite(Params("ASTM2", "ABX-ASTM-N"));
  }
  int status = 0;
  ASSERT_TRUE(AwaitExit(pid, 20000, &status));
  ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << "not killed at " << point;
  const bool acknowledged = ScriptOutcome() == "done";
  EXPECT_FALSE(acknowledged);  // every point lies before the ACK

  // The analyser sends again what it had no ACK for.
  ForgetSimulatorRun();
  StartScript(acknowledged ? "" : kMessage);
  pid = StartSatellite(Params("ASTM2", "ABX-ASTM-N"));
  ASSERT_EQ(ScriptOutcome(), "done");
  ASSERT_TRUE(AwaitPackets(1));
  Stop(pid);

  const auto pairs = ListFiles(dataDir, "X01*.tx1");
  ASSERT_EQ(pairs.size(), 1u);
  for (const auto& tx : pairs) {
    auto lines = Lines(dataDir + tx.substr(0, 8) + ".rd1");
    ASSERT_FALSE(lines.empty());
    lines.erase(lines.begin());
    EXPECT_THAT(lines, ::testing::ElementsAre("<STX>", "1H|\\^&|||ABX", "2P|1||4711", "3R|1|^^^GLU|95|mg/dL",
                                              "4L|1|N", "", "<ETX>"));
  }
  EXPECT_THAT(Leftovers(), ::testing::IsEmpty());
}

INSTANTIATE_TEST_SUITE_P(Points, SatelliteCrashTest,
                         ::testing::Values("satellite-reference-written", "satellite-packet-written",
                                           "satellite-pair-written"),
                         [](const ::testing::TestParamInfo<const char*>& info) {
                           std::string name;
                           for (const char* c = info.param; *c != '\0'; ++c) {
                             if (*c != '-') name += *c;
                           }
                           return name;
                         });

TEST_F(SatelliteCrashTest, AFullDiskIsReportedWithoutABoxAndNewMessagesAreRefused) {
  // The last frame cannot be stored: NAK; the analyser gives up and asks again: NAK.
  StartScript(
      "send <ENQ>\nexpect <ACK>\nframe 1 H|\\^&<CR>\nexpect <ACK>\nframe 2 L|1|N<CR>\nexpect <NAK>\n"
      "send <EOT>\npause 300\nsend <ENQ>\nexpect <NAK>\n");
  pid_t pid = 0;
  {
    ScopedEnv fault(kFaultEnvironment, "fail:satellite-packet");
    pid = StartSatellite(Params("ASTM2", "ABX-ASTM-N"));
  }
  ASSERT_EQ(ScriptOutcome(), "done");
  Stop(pid);  // still serving the line: no box waits for a click
  EXPECT_TRUE(ListFiles(dataDir, "X01*").empty());
  EXPECT_NE(std::find(codes.begin(), codes.end(), 4), codes.end());
  const auto logs = ListFiles(dataDir, "ZQ*.log");
  ASSERT_EQ(logs.size(), 1u);
  EXPECT_NE(ReadFile(dataDir + logs[0]).find("Fehler beim Schreiben der Paketdatei"), std::string::npos);
  EXPECT_THAT(Leftovers(), ::testing::IsEmpty());
}

// A message of its own per round: its glucose value tells the rounds apart.
std::string RoundMessage(int round) {
  return "record H|\\^&|||ABX\nrecord P|1||4711\nrecord R|1|^^^GLU|" + std::to_string(100 + round) +
         "|mg/dL\nrecord L|1|N\nmessage per-record within 1000";
}

TEST_F(SatelliteCrashTest, KilledBetweenAnyTwoRepliesNoAcknowledgedMessageIsLostOrDoubled) {
  std::mt19937 random(20261227);
  constexpr int kRounds = 12;
  std::vector<bool> acknowledged(kRounds);
  for (int round = 0; round < kRounds; ++round) {
    SCOPED_TRACE(round);
    ForgetSimulatorRun();
    StartScript(RoundMessage(round));
    pid_t pid = StartSatellite(Params("ASTM2", "ABX-ASTM-N"));
    // ENQ and four frames: killed once the analyser has seen k of the five replies.
    const std::size_t k = std::uniform_int_distribution<std::size_t>(1, 5)(random);
    ASSERT_TRUE(Await([&] { return Replies().size() >= k; }));
    ::kill(pid, SIGKILL);
    ASSERT_TRUE(AwaitExit(pid));
    acknowledged[round] = ScriptOutcome() == "done";
    ForgetSimulatorRun();
    StartScript(acknowledged[round] ? "" : RoundMessage(round));
    pid = StartSatellite(Params("ASTM2", "ABX-ASTM-N"));
    ASSERT_EQ(ScriptOutcome(), "done");
    Stop(pid);
    EXPECT_THAT(Leftovers(), ::testing::IsEmpty());
  }
  std::vector<int> copies(kRounds);
  for (const auto& tx : ListFiles(dataDir, "X01*.tx1")) {
    for (const std::string& line : Lines(dataDir + tx.substr(0, 8) + ".rd1")) {
      const std::size_t at = line.find("R|1|^^^GLU|");
      if (at != std::string::npos) ++copies[std::stoi(line.substr(at + 11)) - 100];
    }
  }
  for (int round = 0; round < kRounds; ++round) {
    SCOPED_TRACE(round);
    EXPECT_EQ(copies[round], 1) << (acknowledged[round] ? "acknowledged at once" : "sent again");
  }
}

}  // namespace
}  // namespace korvalis::test
