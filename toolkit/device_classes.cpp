/*
 * Maps device class names and codes to each other through one constant table and derives serial
 * port settings from it. A name becomes a code, GetStandardSettings combines the code's table row
 * with the defaults of StandardSettings and the exceptions in its switch,
 * ApplyStandardPortControls copies the port part into the dialog texts, and BuildPortLine joins
 * those texts into the line. Between the last two steps the texts may be edited, so BuildPortLine
 * cleans the time-outs itself. Nothing here keeps changing state between calls.
 */
#include "toolkit/device_classes.h"

#include <array>
#include <cctype>

namespace korvalis {
namespace {

// The name is matched exactly, so changing its spelling in the table turns a name already stored
// elsewhere into code 21.
struct ClassRow {
  int code;
  const char* name;
  const char* protocol;
  const char* baud;
};

// Code 50 has no class; code 21 is "nil" and stands for every unknown name.
constexpr std::array<ClassRow, 49> kClassTable = {{
    {11, "ABL", "STXETX", "9600"},
    {12, "ABX-ASTM", "ASTM2", "9600"},
    {13, "DCA2000", "ASTM", "9600"},
    {14, "SUPERGL", "STXETX", "9600"},
    {15, "Osmetech", "ASTM2", "57600"},
    {16, "NYCOCARD", "NYCOCARD", "9600"},
    {17, "MICROS-AH", "STXETX", "9600"},
    {18, "K-1000", "STXETX", "9600"},
    {19, "COULTER_ACT", "ASTM", "9600"},
    {20, "REFLOTRON", "STXETX", "9600"},
    {21, "nil", "TEST", ""},
    {22, "COBAS", "ASTM2", "9600"},
    {23, "UReader", "SPEZIAL", "9600"},
    {24, "CYBOW300", "SPEZIAL", "115200"},
    {25, "CYBOW100+", "SPEZIAL", "38400"},
    {26, "AQT90", "ASTM", "9600"},
    {27, "ACL7000", "ASTM2", "9600"},
    {28, "CLINITEK_STATUS", "SPEZIAL", "115200"},
    {29, "GEM3000", "ASTM2", "9600"},
    {30, "PICCOLO", "SPEZIAL", "9600"},
    {31, "ABX-ESAT", "ASTM2", "9600"},
    {32, "ARK-510A", "SOHEOT", "9600"},
    {33, "NT-510", "SOHEOT", "9600"},
    {34, "ARK-710A", "SOHEOT", "9600"},
    {35, "DATEI-QZR", "DATEI", "9600"},
    {36, "DATEI-ASTM", "DATEI", "9600"},
    {37, "CYBOW-R50", "SPEZIAL", "38400"},
    {38, "Miditron", "SPMMOR", "9600"},
    {39, "CELL-DYN3200", "STXETX", "38400"},
    {40, "PICCOLO-Xpress", "ASTM2", "9600"},
    {41, "DocUReader", "ASTM2", "9600"},
    {42, "smart", "SPEZIAL", "9600"},
    {43, "SUPERID", "STXETX", "38400"},
    {44, "OPTI-R", "ASTM2", "57600"},
    {45, "OPTI-CCATS", "ASTM2", "9600"},
    {46, "Flexor", "SPEZIAL", "9600"},
    {47, "CELL-DYN-Emerald", "SPEZIAL", "115200"},
    {48, "FujiFilm-NC500", "SPEZIAL", "19200"},
    {49, "ABX-Pentra-400", "ASTM2", "9600"},
    {51, "Sysmex-KX-21N", "STXETX", "9600"},
    {52, "OPTI-CCA-TS2", "ASTM2", "9600"},
    {53, "CYBOW-R50S", "SPEZIAL", "38400"},
    {54, "DCA-Vantage", "ASTM", "9600"},
    {55, "CUBE", "SPEZIAL", "9600"},
    {56, "CELL-DYN1800", "SPEZIAL", "9600"},
    {57, "MiniVidas", "ENQEOT", "9600"},
    {58, "KX-300", "STXETX", "9600"},
    {59, "CL-300", "SPEZIAL", "2400"},
    {60, "ACCESS", "ASTM2", "9600"},
}};

// Searches by code instead of indexing, because the codes have a gap at 50. The pointer refers to
// the constant table and stays valid; callers must handle nullptr.
const ClassRow* RowOf(int code) {
  for (const ClassRow& row : kClassTable) {
    if (row.code == code) return &row;
  }
  return nullptr;
}

// Drops everything but the digits, signs and separators included: "1.500 ms" becomes "1500" and
// "-5" becomes "5".
std::string DigitsOf(const std::string& text) {
  std::string out;
  for (char c : text) {
    if (c >= '0' && c <= '9') out += c;
  }
  return out;
}

std::string Trim(const std::string& text) {
  size_t b = text.find_first_not_of(' ');
  if (b == std::string::npos) return "";
  size_t e = text.find_last_not_of(' ');
  return text.substr(b, e - b + 1);
}

}  // namespace

// The result 21 does not tell whether the text was "nil" itself or an unknown name. "abl" also
// gives 21, since case counts.
int DeviceClassCode(const std::string& deviceClass) {
  for (const ClassRow& row : kClassTable) {
    if (deviceClass == row.name) return row.code;
  }
  return kNilDeviceClassCode;
}

std::string DeviceClassName(int code) {
  const ClassRow* row = RowOf(code);
  return row ? row->name : "";
}

std::string DeviceClassProtocol(int code) {
  const ClassRow* row = RowOf(code);
  return row ? row->protocol : "";
}

// The list is built on the first call and lives until the program ends, so callers may keep the
// reference.
const std::vector<std::string>& ProtocolClasses() {
  static const std::vector<std::string> classes = {"ASTM",    "ASTM2",  "STXETX", "TEST",   "NYCOCARD",
                                                   "SPEZIAL", "SOHEOT", "DATEI",  "SPMMOR", "ENQEOT"};
  return classes;
}

bool IsProtocolClass(const std::string& text) {
  for (const std::string& c : ProtocolClasses()) {
    if (c == text) return true;
  }
  return false;
}

StandardSettings GetStandardSettings(int code) {
  StandardSettings s;
  const ClassRow* row = RowOf(code);
  // Code 21 does have a row, but is handled like a code without one. The flag tells
  // ApplyStandardPortControls to leave the other port texts alone; the baud in the result is then
  // just the default of the structure.
  if (row == nullptr || code == kNilDeviceClassCode) {
    s.code = kNilDeviceClassCode;
    s.onlyProtocolClass = true;
    s.protocolClass = "TEST";
    return s;
  }
  s.code = code;
  s.protocolClass = row->protocol;
  // The row replaces the default speed, so code 15 gets "57600" here while parity, bits and
  // handshake keep their defaults.
  s.baud = row->baud;
  // Only departures from the defaults are listed. A new class with ordinary settings needs a table
  // row but no case; one listed in two groups would not compile, so combined settings get a case
  // of their own, as code 41 does.
  switch (code) {
    case 15: case 19: case 22: case 29: case 30: case 40: case 42: case 44: case 45:
    case 46: case 47: case 48: case 52: case 55:
      s.norm1 = true;
      break;
    case 16:
      // Has no effect on the time-out texts in the result, which keep "100" and "30"; it makes
      // ApplyStandardPortControls skip them.
      s.keepTimeouts = true;
      break;
    case 17:
      s.ignorealert = s.treshold = s.crc = true;
      s.rfdatum = "y/d/m";
      break;
    case 31:
      s.para1 = true;
      break;
    case 32: case 33: case 34:
      s.is8411 = s.is8480 = s.is8490 = false;
      // These classes exchange the two defaults: ldt1 goes off and bdt1 goes on.
      s.ldt1 = false;
      s.bdt1 = true;
      break;
    case 35: case 36:
      s.beides = false;
      s.is8411 = s.is8480 = s.is8490 = false;
      break;
    case 37: case 39: case 53:
      s.treshold = true;
      break;
    case 38:
      s.beides = false;
      s.autonr = false;
      s.treshold = true;
      break;
    case 41:
      s.treshold = true;
      s.norm1 = true;
      break;
    case 49:
      s.ignorealert = s.treshold = s.crc = true;
      break;
    case 56:
      s.norm1 = true;
      s.rfdatum = "m/d/y";
      break;
    case 57:
      s.beides = false;
      break;
    default:
      break;
  }
  return s;
}

// With 9600, "none", "8", "1", "Xon/Xoff", STXETX, total "30" and delay "100" the line is
// "9600,n,8,1,x 10 STXETX 30000 100". Parity and handshake shrink to their first letter.
std::string BuildPortLine(PortControls& c) {
  c.xtimeout = DigitsOf(c.xtimeout);
  c.timeoutTotal = DigitsOf(c.timeoutTotal);
  // Without this an empty delay would leave the line ending in a blank, with its last field gone.
  if (Trim(c.xtimeout).empty()) c.xtimeout = "0";
  std::string line = c.baud;
  line += ",";
  // With no item chosen the field stays empty but its comma is still written, so the later fields
  // keep their places.
  if (!c.parityItem.empty()) line += c.parityItem[0];
  line += ",";
  line += c.dataBitsItem;
  line += ",";
  line += c.stopBitsItem;
  line += ",";
  if (!c.handshakeItem.empty()) {
    // The cast is needed because tolower is undefined for negative char values other than EOF.
    line += static_cast<char>(std::tolower(static_cast<unsigned char>(c.handshakeItem[0])));
  }
  line += " 10 ";
  line += c.protocolClass;
  line += " ";
  line += c.timeoutTotal;
  // Seconds become milliseconds by appending three zeros to the text, "30" giving "30000"; no
  // number is parsed, so length cannot overflow.
  line += "000 ";
  line += c.xtimeout;
  return line;
}

void ApplyStandardPortControls(const StandardSettings& s, PortControls& c) {
  c.protocolClass = s.protocolClass;
  // Must come before the copies below, otherwise choosing code 21 would overwrite the user's
  // serial settings with defaults.
  if (s.onlyProtocolClass) return;
  c.baud = s.baud;
  c.parityItem = s.parity;
  c.dataBitsItem = s.dataBits;
  c.stopBitsItem = s.stopBits;
  c.handshakeItem = s.handshake;
  if (!s.keepTimeouts) {
    c.xtimeout = s.xtimeout;
    c.timeoutTotal = s.timeout;
  }
}

}  // namespace korvalis
