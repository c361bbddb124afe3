#pragma once
// A packet pair in a data folder of its own, put through the conversion stage
// alone: the lines as the satellite stores them in, the converted lines (or
// the rejection) out.
#include <string>
#include <vector>

#include "evaluation/conversion_frame.h"
#include "evaluation/master_state.h"
#include "model/monthly_log.h"
#include "platform/files.h"
#include "tests/support/test_support.h"

namespace korvalis::test {

class ConversionFixture : public PlatformFixture {
 protected:
  ConversionFixture() {
    clock.Set(DateTime{2024, 3, 12, 10, 31, 20, 0});
    SetDataFolders(state, temp.path());
    GetMonthlyLog().SetLogFileName(temp.File("korvalis.log"));
  }
  ~ConversionFixture() override { GetMonthlyLog().SetLogFileName(""); }

  // The lines as the packet file, the reference bytes (the lines themselves
  // when empty) as the reference file; true when the packet goes on.
  bool Convert(const std::string& deviceClass, const std::vector<std::string>& lines,
               const std::string& referenceBytes = "") {
    // Each packet's rejection is looked at on its own.
    for (const std::string* dir : {&state.ErrorDir, &state.NoTestDir})
      for (const char* name : {"X0100001.rd1", "X0100001.tx1"}) DeleteFile(JoinPath(*dir, name));
    state.PacketPath = temp.File("X0100001.rd1");
    state.ReferencePath = temp.File("X0100001.tx1");
    EXPECT_TRUE(SaveLines(state.PacketPath, lines));
    if (referenceBytes.empty()) {
      EXPECT_TRUE(SaveLines(state.ReferencePath, lines));
    } else {
      WriteFile(state.ReferencePath, referenceBytes);
    }
    state.PacketTime = "12.03.2024 10:31:05";
    state.PacketDeviceClass = deviceClass;
    state.PacketLines = lines;
    state.NoTestFlag = false;
    state.AbortFlag = false;
    state.StructureErrorFlag = false;
    state.RawDeviceRecord.clear();
    state.RawDeviceRecord2.clear();
    return RunConversion(state);
  }

  std::string Log() { return ReadFile(MonthlyLogPath(temp.File("korvalis.log"), clock.Now())); }
  bool InErrorDir() const { return FileExists(JoinPath(state.ErrorDir, "X0100001.rd1")); }
  bool InNoTestDir() const { return FileExists(JoinPath(state.NoTestDir, "X0100001.rd1")); }

  MasterState state;
};

}  // namespace korvalis::test
