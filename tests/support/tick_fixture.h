#pragma once
// A data folder ready for evaluation ticks: practice data in korvalis.ini,
// the folders below the data folder, the export folder and the monthly log.
#include <string>

#include "evaluation/master_state.h"
#include "model/monthly_log.h"
#include "tests/support/test_support.h"
#include "toolkit/ini.h"

namespace korvalis::test {

class TickFixture : public PlatformFixture {
 protected:
  explicit TickFixture(const DateTime& now) {
    clock.Set(now);
    IniFileName = temp.File("korvalis.ini");
    WriteFile(IniFileName,
              "[8220]\r\n9212=LDT1001.01\r\n0201=1234567\r\n0203=Dr. M\xFCller\r\n0205=Hauptstr. 1\r\n"
              "0215=12345\r\n0216=Berlin\r\n8300=Praxislabor\r\n9106=2\r\n8312=\r\n");
    data = temp.Sub("daten") + "/";
    for (const char* sub : {"data", "ablage", "error", "notest", "export"}) temp.Sub(std::string("daten/") + sub);
    SetDataFolders(state, data);
    state.LdtExportDir = data + "export/";
    GetMonthlyLog().SetLogFileName(data + "korvalis.log");
    state.settings.LDT1 = true;
    state.machweiter = true;
  }
  ~TickFixture() override { GetMonthlyLog().SetLogFileName(""); }

  std::string data;
  MasterState state;
};

}  // namespace korvalis::test
