/*
 * Fills a text template with packet values. ExpandPlaceholders trims the template, notes which
 * placeholders it holds, then walks the table in order, taking each text from ValueOf and putting
 * it in with ReplaceFirst. The table index ties the steps together: it selects the name, the
 * presence mark and the case in ValueOf. Since replacement works on the growing text, table order
 * also decides which values can be expanded further.
 */
#include "toolkit/placeholders.h"

#include <array>
#include <cstdio>

#include "platform/services.h"
#include "toolkit/text.h"

namespace korvalis {

namespace {

// substr throws when the position lies past the end, so short input is caught here and gives an
// empty part. A date "0103" therefore becomes "01.03." instead of an exception.
std::string Cut(std::string_view text, std::size_t pos, std::size_t len) {
  if (pos >= text.size()) return "";
  return std::string(text.substr(pos, len));
}

// ddmmyyyy as dd.mm.yyyy; a blank text stays empty rather than "..".
std::string DottedDate(std::string_view ddmmyyyy) {
  if (ddmmyyyy.find_first_not_of(' ') == std::string_view::npos) return "";
  return Cut(ddmmyyyy, 0, 2) + "." + Cut(ddmmyyyy, 2, 2) + "." + Cut(ddmmyyyy, 4, 4);
}

std::string ColonTime(std::string_view hhmm) {
  if (hhmm.find_first_not_of(' ') == std::string_view::npos) return "";
  return Cut(hhmm, 0, 2) + ":" + Cut(hhmm, 2, 2);
}

// A whole number of 0 or more (any length: sample numbers may be long barcodes).
bool IsNonNegativeInteger(std::string_view text) {
  // One leading plus is accepted, but "+" alone leaves nothing and is refused below.
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  if (text.empty()) return false;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

std::string Two(int v) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "%02d", v);
  return buf;
}

std::string WithoutDots(std::string_view text) {
  std::string out;
  for (char c : text) {
    if (c != '.') out += c;
  }
  return out;
}

// The position of a name is its case number in ValueOf, so an insertion or a reordering must be
// made in both places. Names must stay upper case because they are searched for in upper-cased
// text.
constexpr std::array<std::string_view, 21> kPlaceholders = {
    "{DATUM}", "{ZEIT}",  "{BDATUM}", "{BZEIT}",   "{GERAET1}", "{GERAET2}",  "{GERAET3}", "{CHARGE}",
    "{QLEVEL}", "{BENUTZER}", "{CNR}", "{MESSUNG}", "{KOM1}",   "{KOM2}",     "{KOM3}",    "{PNAME}",
    "{PVNAME}", "{PGEBDAT}", "{PGESCHL}", "{PNUMMER}", "{ENTER}"};

std::string ValueOf(std::size_t index, const PlaceholderValues& v) {
  switch (index) {
    case 0: return Two(v.now.day) + "." + Two(v.now.month) + "." + std::to_string(v.now.year);
    case 1: return Two(v.now.hour) + ":" + Two(v.now.minute);
    case 2: return DottedDate(v.ReportDate);
    case 3: return ColonTime(v.ReportTime);
    case 4: return v.DeviceName1;
    case 5: return v.DeviceName2;
    case 6: return v.DeviceName3;
    case 7: return v.QcFlag ? v.QcBatch : "";
    case 8: return v.QcFlag ? v.QcLevels : "";
    case 9: return v.Operator;
    // A sample id that is not purely digits, such as "A123", is passed over and the second part is
    // given, whatever it holds.
    case 10: return IsNonNegativeInteger(v.SampleId) ? v.SampleId : v.SampleIdPart2;
    case 11: {
      std::string text = v.Measurement1;
      for (const std::string* m : {&v.Measurement2, &v.Measurement3, &v.Measurement4}) {
        if (!m->empty()) text += " " + *m;
      }
      return text;
    }
    case 12: return v.Comment1;
    case 13: return v.Comment2;
    case 14: return v.Comment3;
    case 15: return v.PatientName;
    case 16: return v.PatientFirstName;
    // Dots are removed first so that both accepted forms end alike: "01.02.1980" and "01021980"
    // both give "01.02.1980".
    case 17: return DottedDate(WithoutDots(v.BirthDate));
    case 18:
      if (v.SexCode == "0") return "U";
      if (v.SexCode == "1") return "M";
      if (v.SexCode == "2") return "W";
      return "";
    case 19: return v.PatientId;
    case 20: return "\r";
    default: return "";
  }
}

// Replaces the first occurrence (found without regard to case); false when none.
bool ReplaceFirst(std::string& text, std::string_view placeholder, const std::string& value) {
  // AsciiUpper keeps the length, so a position found in the upper-case copy is also right in the
  // original, whose own letter case is kept.
  const std::size_t pos = AsciiUpper(text).find(placeholder);
  if (pos == std::string::npos) return false;
  text.replace(pos, placeholder.size(), value);
  return true;
}

}  // namespace

std::string ExpandPlaceholders(std::string_view templateText, const PlaceholderValues& values) {
  std::size_t first = 0;
  std::size_t end = templateText.size();
  while (first < end && static_cast<unsigned char>(templateText[first]) <= 0x20) ++first;
  while (end > first && static_cast<unsigned char>(templateText[end - 1]) <= 0x20) --end;
  std::string text(templateText.substr(first, end - first));

  const std::string upper = AsciiUpper(text);
  // Presence is fixed before any value goes in. A placeholder that arrives only inside a value is
  // therefore left as plain text, even when its table entry comes later.
  std::array<bool, kPlaceholders.size()> present{};
  bool any = false;
  for (std::size_t i = 0; i < kPlaceholders.size(); ++i) {
    present[i] = upper.find(kPlaceholders[i]) != std::string::npos;
    any = any || present[i];
  }
  // This early return gives the trimmed text and skips the message pumping at the end.
  if (text.empty() || !any) return text;

  // Each step searches the current text, so a value holding a later
  // placeholder is expanded by that later step.
  for (std::size_t i = 0; i < kPlaceholders.size(); ++i) {
    if (!present[i]) continue;
    const std::string value = ValueOf(i, values);
    // The inserted "\r" contains no placeholder, so each round finds the next {ENTER}; a fourth
    // one stays in the text.
    const int times = kPlaceholders[i] == "{ENTER}" ? 3 : 1;
    for (int n = 0; n < times; ++n) {
      if (!ReplaceFirst(text, kPlaceholders[i], value)) break;
    }
  }
  GetPump().ProcessMessages();
  return text;
}

}  // namespace korvalis
