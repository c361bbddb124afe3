#pragma once
// One packet pair in a data folder of its own, through the conversion stage.
#include <string>
#include <utility>
#include <vector>

#include "evaluation/conversion_frame.h"
#include "evaluation/master_state.h"
#include "evaluation/result_record.h"
#include "model/monthly_log.h"
#include "platform/files.h"
#include "tests/support/test_support.h"

namespace korvalis::test {

class ConversionFixture : public PlatformFixture {
 protected:
  explicit ConversionFixture(const DateTime& now) {
    clock.Set(now);
    SetDataFolders(state, temp.path());
    temp.Sub("error");
    temp.Sub("notest");
    GetMonthlyLog().SetLogFileName(temp.File("korvalis.log"));
  }
  ~ConversionFixture() override { GetMonthlyLog().SetLogFileName(""); }

  // The lines as the PacketFile, the reference bytes (by default the lines
  // joined by CR LF) as the ReferenceFile; then the conversion stage.
  bool Convert(const std::string& deviceClass, const std::vector<std::string>& lines,
               const std::string* referenceBytes = nullptr) {
    state.PacketPath = temp.File("X0100001.rd1");
    state.ReferencePath = temp.File("X0100001.tx1");
    EXPECT_TRUE(SaveLines(state.PacketPath, lines));
    if (referenceBytes) {
      WriteFile(state.ReferencePath, *referenceBytes);
    } else {
      EXPECT_TRUE(SaveLines(state.ReferencePath, lines));
    }
    state.PacketDeviceClass = deviceClass;
    state.PacketLines = lines;
    state.NoTestFlag = false;
    state.AbortFlag = false;
    state.TemplateModeFlag = false;
    state.RawDeviceRecord.clear();
    return RunConversion(state);
  }

  void PutFile(const std::string& name, const std::string& text) { WriteFile(temp.File(name), text); }

  // The lines holding a "|", as the validation takes them.
  std::vector<std::string> Records() const {
    std::vector<std::string> out;
    for (const std::string& line : state.PacketLines)
      if (line.find('|') != std::string::npos) out.push_back(line);
    return out;
  }
  // Test name (R.3 without "^^^") and value of every R record, in order.
  std::vector<std::pair<std::string, std::string>> Results() const {
    std::vector<std::pair<std::string, std::string>> out;
    for (const std::string& line : Records())
      if (line.rfind("R|", 0) == 0) out.emplace_back(GetField(line, 3).substr(3), GetField(line, 4));
    return out;
  }
  bool InNoTest() const { return FileExists(temp.File("notest/X0100001.rd1")); }
  bool InError() const { return FileExists(temp.File("error/X0100001.rd1")); }
  std::string Log() { return ReadFile(MonthlyLogPath(temp.File("korvalis.log"), clock.Now())); }

  MasterState state;
};

}  // namespace korvalis::test
