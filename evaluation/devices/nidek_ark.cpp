// ARK-510A and ARK-710A refractometers: NIDEK tag lines, one table of data
// lines, and the composite template named after the configured class.
#include <cctype>
#include <string>
#include <vector>

#include "evaluation/devices/fixed_columns.h"
#include "evaluation/devices/nidek.h"
#include "toolkit/text.h"

namespace korvalis {
namespace {

// What is added to the result names of a row to tell its lines apart. None adds nothing, so a
// repeated line gives the same name again. OlOr gives M to a line of 17 characters and a running
// number to longer ones. Counter numbers the lines from 1. FirstM gives M to the first line and
// numbers the following ones from 1.
enum class Suffix { None, OlOr, Counter, FirstM };

// One result cut out of a line; from and to count from 1 and both belong to the value.
struct Piece {
  std::string name;
  std::size_t from, to;
  bool onlyWhenNotBlank = false;  // a single optional character
  std::size_t exactLength = 0;    // made only for a line of this length
  const char* valuePrefix = "";
};

// Without exact, length is one less than the last column that must be there: VD reads columns 3 to
// 7 and has 6. Optional pieces beyond it check the line themselves.
struct Row {
  const char* tag;
  std::size_t length;
  bool exact;  // the length must be exactly it (else: more than it)
  std::vector<Piece> pieces;
  Suffix suffix;
};

std::vector<Piece> Sph(const char* sph, const char* cyl, const char* axis) {
  return {{sph, 3, 8}, {cyl, 9, 14}, {axis, 15, 17}};
}

std::vector<Piece> Refraction(const std::string& eye) {
  return {{eye + "SPH_", 3, 8},
          {eye + "CYL_", 9, 14},
          {eye + "AXIS_", 15, 17},
          {eye + "CC_", 18, 18, true},
          {eye + "CAT_", 19, 19, true, 19}};
}

std::vector<Piece> Radii(const char* r1, const char* r2, const char* axis, const char* ave) {
  return {{r1, 3, 7}, {r2, 8, 12}, {axis, 13, 15}, {ave, 16, 20}};
}

std::vector<Piece> RadiiCyl(const char* r1, const char* r2, const char* axis, const char* ave, const char* cyl) {
  auto p = Radii(r1, r2, axis, ave);
  p.push_back({cyl, 21, 26});
  return p;
}

// EL and ER stand in the table twice. Exactly 4 characters and more than 19 exclude each other, so
// a line fits only one of the two rows; a changed length must keep them apart.
const std::vector<Row>& Rows() {
  static const std::vector<Row> rows = {
      {"VD", 6, false, {{"VD", 3, 7}}, Suffix::None},
      {"WD", 3, false, {{"WD", 3, 4}}, Suffix::None},
      {"OL", 16, false, Refraction("OL"), Suffix::OlOr},
      {"OR", 16, false, Refraction("OR"), Suffix::OlOr},
      {"EL", 4, true, {{"ERR_L_", 3, 4, false, 0, "Error"}}, Suffix::Counter},
      {"ER", 4, true, {{"ERR_R_", 3, 4, false, 0, "Error"}}, Suffix::Counter},
      {"CL", 16, false, Sph("CLSPH", "CLCYL", "CLAXIS"), Suffix::None},
      {"CR", 16, false, Sph("CRSPH", "CRCYL", "CRAXIS"), Suffix::None},
      {"TL", 16, false, Sph("TLSPH", "TLCYL", "TLAXIS"), Suffix::None},
      {"TR", 16, false, Sph("TRSPH", "TRCYL", "TRAXIS"), Suffix::None},
      {"PD", 9, false, {{"PDPD_", 3, 4}, {"PDRPD_", 5, 6}, {"PDLPD_", 7, 8}, {"PDNPD_", 9, 10}}, Suffix::Counter},
      {"SL", 5, false, {{"SLCS", 3, 6}}, Suffix::None},
      {"SR", 5, false, {{"SRCS", 3, 6}}, Suffix::None},
      {"PL", 6, false, {{"PLPS", 3, 6}, {"PLTL", 7, 7}}, Suffix::None},
      {"PR", 6, false, {{"PRPS", 3, 6}, {"PRTL", 7, 7}}, Suffix::None},
      {" L", 19, false, Radii("C_LR1_", "C_LR2_", "C_LAXIS_", "C_LAVE_"), Suffix::FirstM},
      {"DL", 25, false, RadiiCyl("CDLR1_", "CDLR2_", "CDLAXIS_", "CDLAVE_", "CDLCYL_"), Suffix::FirstM},
      {" R", 19, false, Radii("C_RR1_", "C_RR2_", "C_RAXIS_", "C_RAVE_"), Suffix::FirstM},
      {"DR", 25, false, RadiiCyl("CDRR1_", "CDRR2_", "CDRAXIS_", "CDRAVE_", "CDRCYL_"), Suffix::FirstM},
      {"EL", 19, false, Radii("PELR1_", "PELR2_", "PELAXIS_", "PELAVE_"), Suffix::FirstM},
      {"HL", 25, false, RadiiCyl("PHLR1_", "PHLR2_", "PHLAXIS_", "PHLAVE_", "PHLCYL_"), Suffix::FirstM},
      {"ER", 19, false, Radii("PERR1_", "PERR2_", "PERAXIS_", "PERAVE_"), Suffix::FirstM},
      {"HR", 25, false, RadiiCyl("PHRR1_", "PHRR2_", "PHRAXIS_", "PHRAVE_", "PHRCYL_"), Suffix::FirstM},
  };
  return rows;
}

std::string TesterLamp(const std::string& c) {
  if (c == "N") return "ON";
  if (c == "F") return "OFF";
  return c;
}

std::vector<NidekResult> ArkResults(const std::vector<std::string>& lines) {
  const std::vector<Row>& rows = Rows();
  // Per row: the next counter (OL/OR, counters) or the lines seen (first-M).
  std::vector<int> counters(rows.size(), 1);
  // Both lists run parallel to the table, so each row counts for itself: an OL line does not move
  // the number of the OR lines.
  std::vector<int> seen(rows.size(), 0);
  std::vector<NidekResult> out;
  for (const std::string& line : lines) {
    const std::string tag = line.substr(0, 2);
    for (std::size_t r = 0; r < rows.size(); ++r) {
      const Row& row = rows[r];
      if (tag != row.tag) continue;
      if (row.exact ? line.size() != row.length : line.size() <= row.length) continue;
      std::string s;
      switch (row.suffix) {
        case Suffix::None: break;
        case Suffix::OlOr:
          // The M line leaves the counter alone: OL lines of 18, 17 and 19 characters get 1, M and
          // 2.
          s = line.size() == 17 ? "M" : std::to_string(counters[r]++);
          break;
        case Suffix::Counter: s = std::to_string(counters[r]++); break;
        // The increment is complete before the other branch is evaluated, so the second line finds
        // seen at 2 and gets 1, the third gets 2.
        case Suffix::FirstM: s = seen[r]++ == 0 ? "M" : std::to_string(seen[r] - 1); break;
      }
      // The suffix is fixed before this loop, so all pieces of a line share it: the first PD line
      // gives PDPD_1, PDRPD_1, PDLPD_1 and PDNPD_1.
      for (const Piece& p : row.pieces) {
        if (p.onlyWhenNotBlank && (line.size() < p.from || line[p.from - 1] == ' ')) continue;
        if (p.exactLength != 0 && line.size() != p.exactLength) continue;
        std::string value = p.valuePrefix + Chars(line, p.from, p.to);
        const std::string name = p.name + s;
        if (name == "PLTL" || name == "PRTL") value = TesterLamp(value);
        out.push_back({name, value});
      }
    }
  }
  return out;
}

// tail has to be in capitals, since only the text is raised.
bool EndsWithNoCase(const std::string& text, std::string_view tail) {
  return text.size() >= tail.size() && AsciiUpper(text.substr(text.size() - tail.size())) == tail;
}

// "DA" of an ARK: "/" separates too, and a 12-hour clock ends in AM or PM.
// Every separator goes first (a blank before "PM" too), so the hour is found
// counting from the end.
std::string ArkDateDigits(std::string value) {
  std::erase_if(value, [](char c) { return !std::isalnum(static_cast<unsigned char>(c)); });
  const bool pm = EndsWithNoCase(value, "PM");
  if (pm || EndsWithNoCase(value, "AM")) {
    value.erase(value.size() - 2);
    if (value.size() < 4) throw PacketLineFailure("no hour before AM or PM");
    // The last four characters are now hour and minute: "02:07 PM" has shrunk to "0207", the hour
    // is "02" and the value ends in "1407".
    const std::string hourText = value.substr(value.size() - 4, 2);
    if (hourText[0] < '0' || hourText[0] > '9' || hourText[1] < '0' || hourText[1] > '9') {
      throw PacketLineFailure("hour before AM or PM is no number");
    }
    int hour = (hourText[0] - '0') * 10 + (hourText[1] - '0');
    if (pm && hour != 12) hour += 12;
    // 12 is the special hour on both halves of the day: 12 PM stays 12, 12 AM becomes 00.
    if (!pm && hour == 12) hour = 0;
    // The hour must keep two digits, or NidekDigits would count fewer than 12 and drop the date.
    const std::string twoDigits = (hour < 10 ? "0" : "") + std::to_string(hour);
    value.replace(value.size() - 4, 2, twoDigits);
  }
  return NidekDigits(value);
}

// The literal is split after \xFC because the "be" that follows would be read as more hex digits
// of the escape.
const char* const kArkNotice =
    "Bitte stellen Sie am NIDEK-Ger\xE4t\r\ndas Datumsformat auf Y/M/D!\r\n\r\n"
    "(Schalter \"DATE FORMAT\" im Setup Nr. 27 o. 38)\r\n\r\n"
    "Das Sendedatum wird als Messdatum \xFC" "bernommen!\r\n";

class Ark : public DeviceConversion {
 public:
  void Convert(ConversionContext& ctx) override {
    // Built anew for each packet because the template name depends on the class: ARK-510A looks
    // for "ARK-510A.vo".
    const NidekClass ark{{"DRM", "DKM"}, ArkDateDigits, kArkNotice, ArkResults, ctx.deviceClass + ".vo"};
    ConvertNidekPacket(ctx, ark);
  }
};

}  // namespace

KORVALIS_REGISTER_DEVICE_CONVERSION(Ark, "ARK-510A", "ARK-710A");

}  // namespace korvalis
