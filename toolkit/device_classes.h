// Device classes (the analysers the system knows by name), their recommended
// settings and the port line that carries the serial settings to the satellite.
// Plain code shared by the setup dialog, the supervision and the satellite.
#pragma once

#include <string>
#include <vector>

namespace korvalis {

// Code of every name outside the table, the empty text included.
inline constexpr int kNilDeviceClassCode = 21;
inline constexpr int kFirstDeviceClassCode = 11;
inline constexpr int kLastDeviceClassCode = 60;

// Fixed code 11..60 of a device class name (compared exactly); 21 for any unknown name.
int DeviceClassCode(const std::string& deviceClass);

// Name of the class with this code; empty for code 50 and for codes outside 11..60.
std::string DeviceClassName(int code);

// Protocol class of the class's standard settings ("TEST" for code 21, empty for 50).
std::string DeviceClassProtocol(int code);

// The ten protocol classes in the order of the setup's combo box.
const std::vector<std::string>& ProtocolClasses();

// True when the text is one of the ten protocol classes, compared exactly.
bool IsProtocolClass(const std::string& text);

// Recommended settings of one device class. For code 21 only `protocolClass` is meant
// (`onlyProtocolClass`); for code 16 the two time-out texts stay as they are (`keepTimeouts`).
struct StandardSettings {
  int code = kNilDeviceClassCode;
  bool onlyProtocolClass = false;
  bool keepTimeouts = false;

  bool beides = true;        // settings/beides
  bool autonr = true;        // settings/autonr
  bool ignorealert = false;  // geraet/ignorealert
  bool treshold = false;     // geraet/treshold
  bool crc = false;          // geraet/CRC
  bool is8411 = true;        // 8204/8411
  bool is8480 = true;        // 8204/8480
  bool is8490 = true;        // 8204/8490
  bool is8490a = false;      // 8204/8490a
  std::string rfdatum;       // geraet/rfdatum1: "", "d/m/y", "d/y/m", "m/d/y", "m/y/d", "y/d/m", "y/m/d"
  std::string baud = "9600";
  std::string parity = "none";      // item of boxpari1: "odd", "even", "none"
  std::string dataBits = "8";       // item of boxbit1
  std::string stopBits = "1";       // item of boxstopp1
  std::string handshake = "Xon/Xoff";  // item of boxtype1
  std::string protocolClass;
  std::string xtimeout = "100";     // delay after a packet, ms
  std::string timeout = "30";       // total time-out, s
  bool f1 = false;        // settings/F1
  bool para1 = false;     // settings/Para1 (no control: set in memory)
  bool de1 = false;       // settings/de1
  bool ldt1 = true;       // settings/LDT1
  bool bdt1 = false;      // settings/BDT1
  bool form1 = false;     // settings/Form1
  bool norm1 = false;     // settings/norm1
  bool normdiff1 = false; // settings/normdiff1
  int kindbis = 16;       // settings/kindbis
};

// Standard settings of the class with this code (code 21 for anything outside the table or 50).
StandardSettings GetStandardSettings(int code);

// The port controls of the setup dialog as texts.
struct PortControls {
  std::string baud;           // text of boxbaud1
  std::string parityItem;     // chosen item of boxpari1 ("odd", "even", "none"; empty: none chosen)
  std::string dataBitsItem;   // chosen item of boxbit1
  std::string stopBitsItem;   // chosen item of boxstopp1
  std::string handshakeItem;  // chosen item of boxtype1
  std::string protocolClass;  // text of boxgeraeteklasse1 (as typed)
  std::string timeoutTotal;   // EditTimeoutTotal1, seconds (cleaned by BuildPortLine)
  std::string xtimeout;       // EditXTimeout1, ms (cleaned by BuildPortLine)
};

// Builds the port line from the controls; cleans the two time-out texts in place first
// (digits only, an empty delay becomes "0"), as the dialog shows them afterwards.
std::string BuildPortLine(PortControls& controls);

// Fills the port controls of `controls` from the standard settings (not for code 21, where
// only the protocol class changes; not the time-outs for code 16).
void ApplyStandardPortControls(const StandardSettings& settings, PortControls& controls);

// The default port line of a fresh settings file.
inline constexpr const char* kDefaultPortLine = "4800,n,8,1,x 10 STXETX 30000 100";

}  // namespace korvalis
