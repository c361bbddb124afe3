// The device-class table, the standard settings and the port line.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "toolkit/device_classes.h"

namespace korvalis {
namespace {

// "abl", "ABL " with its trailing blank and "CELL-DYN 3200" with a blank for the hyphen show that
// neither case nor spaces are smoothed over. An unmatched or empty name gets 21, the code of nil,
// so the code alone can't tell "nil" from a misspelt name.
TEST(DeviceClasses, CodesAreLookedUpExactlyAndUnknownNamesAreNil) {
  struct Case {
    std::string name;
    int code;
  };
  for (const Case& c : std::vector<Case>{{"ABL", 11},
                                         {"NYCOCARD", 16},
                                         {"nil", 21},
                                         {"CELL-DYN3200", 39},
                                         {"ABX-Pentra-400", 49},
                                         {"Sysmex-KX-21N", 51},
                                         {"ACCESS", 60},
                                         {"", 21},
                                         {"abl", 21},
                                         {"ABL ", 21},
                                         {"CELL-DYN 3200", 21}}) {
    EXPECT_EQ(DeviceClassCode(c.name), c.code) << c.name;
  }
  // Code 50 is a gap inside the table; 10 and 61 lie just outside it. A code without a name gives
  // an empty string.
  EXPECT_EQ(DeviceClassName(50), "");
  EXPECT_EQ(DeviceClassName(10), "");
  EXPECT_EQ(DeviceClassName(61), "");
  int named = 0;
  // Each name has to lead back to its own code, so two codes can't share a name. The codes 11 to
  // 60 less the nameless 50 make the 49 counted here.
  for (int code = kFirstDeviceClassCode; code <= kLastDeviceClassCode; ++code) {
    const std::string name = DeviceClassName(code);
    if (name.empty()) continue;
    ++named;
    EXPECT_EQ(DeviceClassCode(name), code) << name;
  }
  EXPECT_EQ(named, 49);
}

// Lays the class's standard settings over the given controls and builds the line from the result.
// The controls come by value, so a test can pass the same set twice and start from unchanged
// fields.
std::string PresetLine(const std::string& deviceClass, PortControls controls = {}) {
  ApplyStandardPortControls(GetStandardSettings(DeviceClassCode(deviceClass)), controls);
  return BuildPortLine(controls);
}

TEST(DeviceClasses, StandardPortLines) {
  EXPECT_EQ(PresetLine("ABL"), "9600,n,8,1,x 10 STXETX 30000 100");
  EXPECT_EQ(PresetLine("CYBOW300"), "115200,n,8,1,x 10 SPEZIAL 30000 100");
  EXPECT_EQ(PresetLine("CL-300"), "2400,n,8,1,x 10 SPEZIAL 30000 100");
  EXPECT_EQ(PresetLine("MiniVidas"), "9600,n,8,1,x 10 ENQEOT 30000 100");
  EXPECT_EQ(PresetLine("DATEI-ASTM"), "9600,n,8,1,x 10 DATEI 30000 100");
  // NYCOCARD keeps whatever the time-out fields hold.
  PortControls held;
  // The total time-out gets "000" appended, so "13" becomes 13000, while "250" goes into the line
  // as it stands.
  held.timeoutTotal = "13";
  held.xtimeout = "250";
  EXPECT_EQ(PresetLine("NYCOCARD", held), "9600,n,8,1,x 10 NYCOCARD 13000 250");
  // nil and unknown names change only the protocol class.
  PortControls current{"4800", "even", "7", "2", "Xon/Xoff", "ASTM", "17", "50"};
  // Speed, parity, data bits, stop bits and both time-outs survive from the given controls; ASTM
  // alone gives way to TEST.
  EXPECT_EQ(PresetLine("nil", current), "4800,e,7,2,x 10 TEST 17000 50");
  EXPECT_EQ(PresetLine("", current), "4800,e,7,2,x 10 TEST 17000 50");
}

TEST(DeviceClasses, StandardSettingsDifferWhereTheTableSays) {
  // ABL is the yardstick: the classes below are checked for the options in which they depart from
  // it.
  const StandardSettings common = GetStandardSettings(DeviceClassCode("ABL"));
  EXPECT_TRUE(common.beides && common.autonr && common.is8411 && common.is8480 && common.is8490 && common.ldt1);
  EXPECT_FALSE(common.ignorealert || common.treshold || common.crc || common.is8490a || common.f1 || common.para1 ||
               common.de1 || common.bdt1 || common.form1 || common.norm1 || common.normdiff1);
  EXPECT_EQ(common.rfdatum, "");
  EXPECT_EQ(common.kindbis, 16);

  const StandardSettings micros = GetStandardSettings(DeviceClassCode("MICROS-AH"));
  EXPECT_TRUE(micros.ignorealert && micros.treshold && micros.crc);
  EXPECT_EQ(micros.rfdatum, "y/d/m");
  EXPECT_EQ(GetStandardSettings(DeviceClassCode("CELL-DYN1800")).rfdatum, "m/d/y");

  const StandardSettings ark = GetStandardSettings(DeviceClassCode("NT-510"));
  EXPECT_FALSE(ark.is8411 || ark.is8480 || ark.is8490 || ark.ldt1);
  EXPECT_TRUE(ark.bdt1);

  const StandardSettings datei = GetStandardSettings(DeviceClassCode("DATEI-QZR"));
  EXPECT_FALSE(datei.beides || datei.is8411 || datei.is8480 || datei.is8490);
  EXPECT_TRUE(datei.autonr);

  const StandardSettings miditron = GetStandardSettings(DeviceClassCode("Miditron"));
  EXPECT_FALSE(miditron.beides || miditron.autonr);
  EXPECT_TRUE(miditron.treshold);
  EXPECT_EQ(miditron.protocolClass, "SPMMOR");

  EXPECT_TRUE(GetStandardSettings(DeviceClassCode("DocUReader")).treshold);
  EXPECT_TRUE(GetStandardSettings(DeviceClassCode("DocUReader")).norm1);
  EXPECT_FALSE(GetStandardSettings(DeviceClassCode("MiniVidas")).beides);

  // Only ABX-ESAT turns the test-list option on.
  for (int code = kFirstDeviceClassCode; code <= kLastDeviceClassCode; ++code) {
    EXPECT_EQ(GetStandardSettings(code).para1, code == 31) << code;
  }
  int norm = 0;
  // norm1 is a bool and adds 0 or 1, so the sum is the number of codes with the option on.
  for (int code = kFirstDeviceClassCode; code <= kLastDeviceClassCode; ++code) norm += GetStandardSettings(code).norm1;
  EXPECT_EQ(norm, 16);

  const StandardSettings nil = GetStandardSettings(21);
  EXPECT_TRUE(nil.onlyProtocolClass);
  EXPECT_EQ(nil.protocolClass, "TEST");
  // The nameless code 50 is handled like nil: its settings replace nothing but the protocol class.
  EXPECT_TRUE(GetStandardSettings(50).onlyProtocolClass);
}

TEST(DeviceClasses, PortLineCleansItsTimeOutFields) {
  PortControls c{"9600", "none", "8", "1", "Xon/Xoff", "Stxetx", "abc", "   "};
  // "abc" holds no digit, so nothing stands before the appended "000"; a blank second field
  // becomes "0". The cleaned texts are also written back into the controls.
  EXPECT_EQ(BuildPortLine(c), "9600,n,8,1,x 10 Stxetx 000 0");
  EXPECT_EQ(c.timeoutTotal, "");
  EXPECT_EQ(c.xtimeout, "0");
  PortControls d{"19200", "odd", "7", "2", "Xon/Xoff", "ASTM2", " 3a0 ", "1 5"};
  // Non-digits are dropped wherever they stand: " 3a0 " becomes "30" and then 30000, "1 5" becomes
  // "15".
  EXPECT_EQ(BuildPortLine(d), "19200,o,7,2,x 10 ASTM2 30000 15");
}

}  // namespace
}  // namespace korvalis
