// An ARK refractometer's readings on the road the practice sees: the
// simulator sends them as a SOHEOT packet, the real pendrel1 stores the pair,
// the master's tick converts it with the class's template and writes the LDT
// file without the composite lines.
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "platform/files.h"
#include "tests/support/protocol_run.h"

namespace korvalis::test {
namespace {

using ::testing::ElementsAre;

using NidekRunTest = ProtocolRunHarness;

TEST_F(NidekRunTest, AnArk510aPacketBecomesItsLdtFile) {
  StartScript(
      "pace 9600\nsend <SOH>DRM<STX>IDNIDEK/ARK-510A<CR>NO0001<CR>IP4711<CR>DA2008/01/15/14:30<CR>"
      "OL-01.25-00.50180<CR>PD64323260<ETB><EOT>\nexpect-nothing 500\n");
  const pid_t pid = StartSatellite(Params("SOHEOT", "ARK-510A-N"));
  ASSERT_EQ(ScriptOutcome(), "done");
  ASSERT_TRUE(AwaitPackets(1));
  EXPECT_THAT(OnlyPacketBody(), ElementsAre("", "<SOH>", "DRM\x02IDNIDEK/ARK-510A", "NO0001", "IP4711",
                                            "DA2008/01/15/14:30", "OL-01.25-00.50180", "PD64323260", "<EOT>"));
  Stop(pid);

  WriteFile(dataDir + "ARK-510A.vo", "ZOL1 \"L:_\" #OLSPH_M \"_dpt\"\r\n");
  const auto ldt = EvaluateToLdt("ARK-510A", "9600,n,8,1,x 10 SOHEOT 30000 100", DateTime{2008, 1, 15, 14, 35, 0, 0});
  ASSERT_EQ(ldt.size(), 1u);
  EXPECT_EQ(LdtFields(ldt[0], "8410"), (std::vector<std::string>{"OLSPH_M", "OLCYL_M", "OLAXIS_M", "PDPD_1",
                                                                  "PDRPD_1", "PDLPD_1", "PDNPD_1"}));
  EXPECT_EQ(LdtFields(ldt[0], "8420")[0], "-1.25");
  EXPECT_EQ(LdtFields(ldt[0], "8310"), (std::vector<std::string>{"4711"}));
  for (const std::string& line : ldt[0]) EXPECT_EQ(line.find("ZOL1"), std::string::npos) << line;
}

}  // namespace
}  // namespace korvalis::test
