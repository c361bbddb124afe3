#pragma once
// A packet pair in a data folder of its own, put through the conversion stage
// alone: the lines as the satellite stores them in, the converted lines (or
// the rejection) out.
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
  explicit ConversionFixture(const DateTime& now = DateTime{2024, 3, 12, 10, 31, 20, 0}) {
    clock.Set(now);
    SetDataFolders(state, temp.path());
    temp.Sub("error");
    temp.Sub("notest");
    state.PacketTime = "12.03.2024 10:31:05";
    GetMonthlyLog().SetLogFileName(temp.File("korvalis.log"));
  }
  ~ConversionFixture() override { GetMonthlyLog().SetLogFileName(""); }

  // The lines as the PacketFile, the reference bytes (by default the lines
  // joined by CR LF) as the ReferenceFile; then the conversion stage. true
  // when the packet goes on.
  bool Convert(const std::string& deviceClass, const std::vector<std::string>& lines,
               const std::string* referenceBytes = nullptr) {
    // Each packet's rejection is looked at on its own.
    for (const std::string* dir : {&state.ErrorDir, &state.NoTestDir})
      for (const char* name : {"X0100001.rd1", "X0100001.tx1"}) DeleteFile(JoinPath(*dir, name));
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
    state.StructureErrorFlag = false;
    state.TemplateModeFlag = false;
    state.RawDeviceRecord.clear();
    state.RawDeviceRecord2.clear();
    return RunConversion(state);
  }
  // The same with the reference bytes given; empty bytes stand for the lines.
  bool Convert(const std::string& deviceClass, const std::vector<std::string>& lines,
               const std::string& referenceBytes) {
    return Convert(deviceClass, lines, referenceBytes.empty() ? nullptr : &referenceBytes);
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
  std::string Log() { return ReadFile(MonthlyLogPath(temp.File("korvalis.log"), clock.Now())); }
  bool InError() const { return FileExists(JoinPath(state.ErrorDir, "X0100001.rd1")); }
  bool InNoTest() const { return FileExists(JoinPath(state.NoTestDir, "X0100001.rd1")); }

  MasterState state;
};

}  // namespace korvalis::test
