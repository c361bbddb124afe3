#pragma once
// A data folder ready for evaluation ticks: practice data in korvalis.ini,
// the folders below the data folder, the export folder and the monthly log.
#include <sys/stat.h>

#include <string>

#include "evaluation/evaluation_tick.h"
#include "evaluation/master_state.h"
#include "model/monthly_log.h"
#include "platform/files.h"
#include "tests/support/test_support.h"
#include "toolkit/ini.h"

namespace korvalis::test {

// Practice data in the settings file, the folders below the data folder
// (which ends with "/") and its export folder, the monthly log there.
inline void PrepareTickFolder(MasterState& state, const std::string& iniFile, const std::string& data) {
  IniFileName = iniFile;
  WriteFile(IniFileName,
            "[8220]\r\n9212=LDT1001.01\r\n0201=1234567\r\n0203=Dr. M\xFCller\r\n0205=Hauptstr. 1\r\n"
            "0215=12345\r\n0216=Berlin\r\n8300=Praxislabor\r\n9106=2\r\n8312=\r\n");
  for (const char* sub : {"data", "ablage", "error", "notest", "export"}) ::mkdir((data + sub).c_str(), 0755);
  SetDataFolders(state, data);
  state.LdtExportDir = data + "export/";
  GetMonthlyLog().SetLogFileName(data + "korvalis.log");
  state.settings.LDT1 = true;
  state.machweiter = true;
}

// Ticks until the data folder holds no packet (the parts of a split are
// evaluated at the next ticks), a few times at most; the evaluation must not
// stop.
inline void TickUntilEmpty(MasterState& state, const std::string& data) {
  for (int i = 0; i < 8 && !ListFiles(data, "*.tx1").empty(); ++i) {
    TimerAuswertungTimer(state);
    ASSERT_TRUE(state.machweiter) << "evaluation stopped";
  }
  EXPECT_TRUE(ListFiles(data, "*.tx1").empty());
  EXPECT_TRUE(ListFiles(data, "*.rd1").empty());
}

// The same, and nothing may be rejected.
inline void EvaluateAll(MasterState& state, const std::string& data) {
  TickUntilEmpty(state, data);
  EXPECT_TRUE(ListFiles(data + "error", "*").empty());
  EXPECT_TRUE(ListFiles(data + "notest", "*").empty());
}

class TickFixture : public PlatformFixture {
 protected:
  explicit TickFixture(const DateTime& now) {
    clock.Set(now);
    data = temp.Sub("daten") + "/";
    PrepareTickFolder(state, temp.File("korvalis.ini"), data);
  }
  ~TickFixture() override { GetMonthlyLog().SetLogFileName(""); }

  void TickUntilEmpty() { test::TickUntilEmpty(state, data); }
  void EvaluateAll() { test::EvaluateAll(state, data); }

  std::string data;
  MasterState state;
};

}  // namespace korvalis::test
