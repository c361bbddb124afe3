// PICCOLO chemistry analyser: its printed report, one or more per
// transmission, each beginning with the word "PICCOLO".
#include <algorithm>

#include "evaluation/conversion_frame.h"
#include "evaluation/devices/fixed_columns.h"
#include "evaluation/devices/device_conversion.h"
#include "evaluation/master_state.h"
#include "evaluation/result_record.h"
#include "toolkit/text.h"

namespace korvalis {
namespace {

// Splits the text of a transmission into its reports and rewrites them as ASTM-style records.
// Convert keeps the raw text in the state, cuts it at each marker and has FieldsOf break each
// piece into fields. AppendReport then scans those fields twice, once for the dotted separator and
// once for the labelled values before it, and takes the results from behind it. One header, with
// the serial number of the first report, and one closing record enclose the P, O and R records of
// the reports.
constexpr std::string_view kMarker = "PICCOLO";

bool Contains(const std::string& text, std::string_view part) { return text.find(part) != std::string::npos; }

// dd/mm/yy or dd/mm/yyyy and hh:mm as 14 digits; empty for other forms.
std::string StampOf(const std::string& field) {
  const std::string date = GetWord(field, 1);
  const std::string time = GetWord(field, 2);
  if (time.size() != 5) return {};
  const std::string clock = time.substr(0, 2) + time.substr(3, 2) + "00";
  // Only the lengths are checked, not the digits: "05/03/24 14:07" becomes 20240305140700, with
  // the century fixed at 20.
  if (date.size() == 8) return "20" + date.substr(6, 2) + date.substr(3, 2) + date.substr(0, 2) + clock;
  if (date.size() == 10) return date.substr(6, 4) + date.substr(3, 2) + date.substr(0, 2) + clock;
  return {};
}

// The colon becomes a blank first, so a value printed directly behind its label is a word of its
// own: "PATIENT-NR:4711" has 4711 as word 2.
std::string AfterColons(const std::string& field, int word) { return GetWord(ReplaceChar(field, ':', ' '), word); }

struct Report {
  std::vector<std::string> fields;  // trimmed, from field 1
};

Report FieldsOf(const std::string& text) {
  Report r;
  // One field more than there are bars, so a text without a bar still gives one field.
  const int count = static_cast<int>(std::count(text.begin(), text.end(), '|')) + 1;
  for (int i = 1; i <= count; ++i) r.fields.push_back(GetField(text, i));
  return r;
}

void AppendReport(const Report& report, int u, std::vector<std::string>& out) {
  const std::vector<std::string>& f = report.fields;
  std::size_t separator = 0;  // 1-based; 0: none
  std::string inst, lip;
  for (std::size_t i = 0; i < f.size(); ++i) {
    // The 1-based number of the separator is also the 0-based index of the field after it, which
    // is where the result loop starts.
    if (Contains(f[i], ".........")) separator = i + 1;
    if (Contains(f[i], "INST")) inst = f[i];
    if (Contains(f[i], "LIP")) lip = f[i];
  }
  std::string stamp, sex, patient, panel, batch, operatorId;
  // Written as i + 1 < separator because separator - 1 would wrap round when there is none. When a
  // label occurs twice, the later field wins.
  for (std::size_t i = 0; i + 1 < separator; ++i) {
    const std::string& field = f[i];
    if (Contains(field, "/")) {
      const std::string s = StampOf(field);
      // A field with a slash that is no date must not clear a stamp already found.
      if (!s.empty()) stamp = s;
    }
    if (Contains(field, "ART PAT")) sex = GetWord(field, 3).substr(0, 1);
    if (Contains(field, "PATIENT-NR")) patient = AfterColons(field, 2);
    if (Contains(field, "CHEMIST") || Contains(field, "METABO")) panel = ReplaceChar(field, ' ', '-');
    if (Contains(field, "REAGENZIEN")) batch = "RNR-" + AfterColons(field, 3);
    if (Contains(field, "BEDIEN")) operatorId = AfterColons(field, 3);
  }

  std::string p = "P|" + std::to_string(u) + "||" + patient;
  // Five bars after the patient in field 4 put the sex in field 9.
  if (!sex.empty()) p += "|||||" + sex;
  out.push_back(p);
  std::string o = "O|1||sample #^auto||||||||||||" + panel + "^" + batch + "||||||||||||||||||";
  SetField(o, 30, inst);
  SetField(o, 31, lip);
  out.push_back(o);

  int k = 1;
  // The first empty field ends the results. "ALT 32 10-47 U/L" as the first one gives
  // R|1|^^^ALT|32|U/L|10 47|||F.
  for (std::size_t i = separator; i < f.size() && !f[i].empty(); ++i, ++k) {
    const std::string& field = f[i];
    std::string r = "R|" + std::to_string(k) + "|^^^" + GetWord(field, 1) + "|" + GetWord(field, 2) + "|" +
                    GetWord(field, 4) + "|" + ReplaceChar(GetWord(field, 3), '-', ' ') + "|||F";
    // Operator and time, fields 11 and 12, go only into the first result of a report.
    if (k == 1) r += "||" + operatorId + "|" + stamp;
    out.push_back(std::move(r));
  }
}

class Piccolo : public DeviceConversion {
 public:
  std::optional<std::string> HeaderName(const std::string&) const override { return std::string(kMarker); }

  void Convert(ConversionContext& ctx) override {
    if (!ctx.FilterLinesByMarker(kMarker)) return;
    std::string text = SpecialPacketText(ctx.lines.front());
    ctx.state.RawDeviceRecord = text;
    // What comes before the first report would otherwise be read as one.
    text.erase(0, text.find(kMarker));

    // Each report runs up to the next "PICCOLO" behind its own first field.
    std::vector<Report> reports;
    while (true) {
      // Searching from the end of the first field keeps the report from finding its own marker at
      // position 0. Without any bar the search starts at the text's end and finds nothing.
      const std::size_t firstFieldEnd = std::min(text.find('|'), text.size());
      const std::size_t next = text.find(kMarker, firstFieldEnd);
      // With no further marker, substr takes the whole rest, so the last report is stored before
      // the loop ends and the list is never empty.
      reports.push_back(FieldsOf(text.substr(0, next)));
      if (next == std::string::npos) break;
      text.erase(0, next);
    }

    const std::vector<std::string>& first = reports.front().fields;
    std::string serial = "NO";
    // The serial number is word 2 of field 9; without that label "NO" stands in its place.
    if (first.size() >= 9 && Contains(first[8], "SERIEN")) serial = GetWord(first[8], 2);
    std::vector<std::string> out = {std::string(kHeaderPrefix) + "PICCOLO^SNR-" + serial + "|||||||||" +
                                    ctx.PacketTimeStamp()};
    for (std::size_t u = 0; u < reports.size(); ++u) AppendReport(reports[u], static_cast<int>(u) + 1, out);
    out.push_back("L|1|N");
    ctx.lines.insert(ctx.lines.end(), out.begin(), out.end());
  }
};

}  // namespace

KORVALIS_REGISTER_DEVICE_CONVERSION(Piccolo, "PICCOLO");

}  // namespace korvalis
