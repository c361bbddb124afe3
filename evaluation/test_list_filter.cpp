/*
 * Rebuilds the result lines from the test list: every marked row fetches its R record and puts it,
 * renamed and converted, before the last kept line. The outcome therefore follows the order of the
 * list, not that of the device, and R records no row asks for disappear. FirstResultLine and
 * LastResultLine must already be set for the lines as they stand at the call. Aliases ending in
 * "+N" also use a file in the data folder, which keeps repeat numbers from one packet to the next.
 */
#include "evaluation/test_list_filter.h"

#include <charconv>
#include <cmath>
#include <optional>
#include <system_error>

#include "evaluation/conversion_frame.h"
#include "evaluation/result_record.h"
#include "platform/files.h"
#include "toolkit/choice.h"
#include "toolkit/dates.h"
#include "toolkit/text.h"

namespace korvalis {
namespace {

// Characters from position pos (from 1), at most len of them; empty outside the text.
std::string Sub(const std::string& text, size_t pos, size_t len) {
  if (pos < 1 || pos > text.size()) return "";
  return text.substr(pos - 1, len);
}

// Text of count characters or fewer gives an empty string.
std::string WithoutLast(const std::string& text, size_t count) {
  return text.size() > count ? text.substr(0, text.size() - count) : "";
}

bool EndsWith(const std::string& text, const std::string& tail) {
  return text.size() >= tail.size() && text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

bool StartsWith(const std::string& text, const std::string& head) { return text.compare(0, head.size(), head) == 0; }

std::optional<double> NumberWithDecimalComma(const std::string& text) {
  return ParseDecimalPointOrComma(text);
}

// hhmm of a 14-digit stamp in R field 12, or empty.
std::string ResultTime(const std::string& line) {
  const std::string stamp = GetField(line, 12);
  // From 20240131081530 this takes 0815.
  return stamp.size() > 12 ? stamp.substr(8, 4) : "";
}

// Rounded to `decimals` places on the value as held, a half to the even digit.
double RoundHalfEven(double value, int decimals) {
  // Large enough for every double: up to 309 digits before the point, a sign, the point and the at
  // most 9 decimals ApplyConversion asks for.
  char text[400];
  const auto [end, ec] = std::to_chars(text, text + sizeof text, value, std::chars_format::fixed, decimals);
  if (ec != std::errc()) return value;
  double rounded = value;
  std::from_chars(text, end, rounded);
  return rounded;
}

std::string FormattedValue(double value) {
  std::string text = GeneralFormat(value);
  // "7" becomes "7.0" and "12" becomes "12.0", while "123" stays as it is.
  if (text.size() < 3 && text.find('.') == std::string::npos) text += ".0";
  return text;
}

void FileNotice(const std::string& what, const std::string& path) {
  ShowChoiceDialog(what + "\r\n" + path, "", "Abbruch", ChoiceRight);
}

}  // namespace

// Writes up to 15 significant digits without trailing zeros. The digits and the exponent are taken
// from the scientific form, then the point is placed by hand. An infinite value or NaN gives an
// empty string.
std::string GeneralFormat(double value) {
  if (value == 0 || !std::isfinite(value)) return value == 0 ? "0" : "";
  char text[64];
  const auto [end, ec] = std::to_chars(text, text + sizeof text, value, std::chars_format::scientific, 14);
  if (ec != std::errc()) return "";
  const std::string sci(text, end);  // [-]d.dddddddddddddde[+-]xx
  const size_t e = sci.find('e');
  const bool negative = sci[0] == '-';
  std::string digits;
  for (size_t i = negative ? 1 : 0; i < e; ++i)
    if (sci[i] != '.') digits += sci[i];
  while (digits.size() > 1 && digits.back() == '0') digits.pop_back();
  int exponent = 0;
  const char* expBegin = sci.data() + e + 1;
  // std::from_chars does not accept a leading plus sign.
  if (*expBegin == '+') ++expBegin;
  std::from_chars(expBegin, sci.data() + sci.size(), exponent);

  std::string out = negative ? "-" : "";
  // 1e15 is written "1E15" and 0.000001 "1E-6"; exponents from -5 to 14 are written out in full.
  if (exponent >= 15 || exponent < -5) {
    out += digits.substr(0, 1);
    if (digits.size() > 1) out += "." + digits.substr(1);
    return out + "E" + std::to_string(exponent);
  }
  // 0.00012 has digits "12" and exponent -4, so three zeros follow the point.
  if (exponent < 0) return out + "0." + std::string(static_cast<size_t>(-exponent - 1), '0') + digits;
  const size_t whole = static_cast<size_t>(exponent) + 1;
  // 1200 has digits "12" and whole = 4, so two zeros are appended.
  if (digits.size() <= whole) return out + digits + std::string(whole - digits.size(), '0');
  return out + digits.substr(0, whole) + "." + digits.substr(whole);
}

// unitText may begin with a rule in brackets: decimals, operator, factor. With "[1*0,1]g/L" a
// value of 125 becomes 12.5 and unitText is left as "g/L". The caller must write the unit field
// afterwards, since only then is the rule gone from it.
void ApplyConversion(std::string& line, int field, std::string& unitText) {
  std::optional<double> value = NumberWithDecimalComma(GetField(line, field));
  unitText = TrimSpaces(unitText);
  const size_t close = unitText.find(']');
  if (!unitText.empty() && unitText[0] == '[' && close != std::string::npos) {
    if (value) {
      const char digit = unitText.size() > 1 ? unitText[1] : ' ';
      const int decimals = digit >= '0' && digit <= '9' ? digit - '0' : 2;
      const char op = unitText.size() > 2 ? unitText[2] : ' ';
      const std::optional<double> factor = NumberWithDecimalComma(close > 3 ? unitText.substr(3, close - 3) : "");
      // A factor that is missing, unreadable or 0 leaves the value unconverted, which also rules
      // out a division by zero.
      if (factor && *factor != 0) {
        std::optional<double> result;
        switch (op) {
          case '+': result = *value + *factor; break;
          case '-': result = *value - *factor; break;
          case '*': result = *value * *factor; break;
          case '/': result = *value / *factor; break;
          default: break;
        }
        // A result beyond the range of numbers leaves the value as sent.
        if (result && std::isfinite(*result)) value = RoundHalfEven(*result, decimals);
      }
    }
    // The rule is cut off even when the field held no number.
    unitText = unitText.substr(close + 1);
  }
  // Any readable number is rewritten, converted or not, so "5" becomes "5.0"; other text stays as
  // sent.
  if (value) SetField(line, field, FormattedValue(*value == 0 ? 0.0 : *value));
}

// Expects an alias ending in a four-digit time. For patient 17, GLU0815 gets 1 and GLU0930 gets 2;
// asking for GLU0815 again finds its entry and returns 1.
bool TakeRepeatNumber(MasterState& state, const std::string& alias, std::string& number) {
  const bool requestMode = state.BdtRequestMode && state.switches.BDT1;
  // A reference into the packet: the request's number stands there until it is restored, so no
  // return may come in between.
  std::string& patientId = state.packet.PatientId;
  // In request mode the request's patient number is the key for this number only.
  const std::string patientBefore = patientId;
  if (patientId.empty() && requestMode) patientId = std::to_string(state.BdtPatientNumber);
  const std::string key = patientId + "|" + alias;
  patientId = patientBefore;

  const std::string path = JoinPath(state.DataDir, kRepeatNumberFileName);
  std::vector<std::string> entries;
  if (!LoadLines(path, entries)) {
    FileNotice("Fehler beim Lesen von", path);
    return false;
  }
  const std::string shortKey = WithoutLast(key, 4);
  const std::string today = Sub(NowText(), 1, 10);
  int n = 1;
  bool found = false;
  for (const std::string& entry : entries) {
    const std::string head = GetField(entry, 1) + "|";
    const std::string test = GetField(entry, 2);
    if (head + test == key) {
      number = GetField(entry, 3);
      found = true;
      break;
    }
    if (head + WithoutLast(test, 4) == shortKey) {
      // In request mode only today's entries raise the number; otherwise entries of any day do.
      if (!requestMode || StartsWith(GetField(entry, 4), today)) ++n;
    }
  }
  if (!found) {
    number = std::to_string(n);
    entries.push_back(key + "|" + number + "|" + NowText());
  }
  if (!SaveLines(path, entries)) {
    FileNotice("Fehler beim Schreiben von", path);
    return false;
  }
  return true;
}

StageResult ApplyTestListFilter(MasterState& state, int& passedRecords) {
  passedRecords = 0;
  // The positions and the search below refer to this copy, because ergebnisse is refilled at once.
  const std::vector<std::string> copy = std::move(state.ergebnisse);
  state.ergebnisse.clear();
  std::string measurementTime;
  for (const std::string& line : copy) {
    // Remembered before the filtering, as the time for results that carry no stamp of their own.
    if (StartsWith(line, "R|1|")) measurementTime = ResultTime(line);
    if (!line.empty() && std::string_view("HLOP").find(line[0]) != std::string_view::npos) {
      state.ergebnisse.push_back(line);
    }
  }
  state.RangeCheckFlag = false;
  // For any other packet number only the H, L, O and P records remain and passedRecords is 0.
  if (state.PacketNumber != 1) return StageResult::Continue;

  const TMasterSettings& s = state.settings;
  const bool k1000 = AsciiUpper(state.PacketDeviceClass) == "K-1000";
  const int first = std::max(state.FirstResultLine, 0);
  const int last = std::min(state.LastResultLine, static_cast<int>(copy.size()) - 1);
  for (const TTestListEntry& row : state.TestList.rows) {
    if (TrimSpaces(row.mark) != "X") continue;
    const std::string ident = TrimSpaces(row.ident);
    std::string alias = TrimSpaces(row.alias);
    std::string unit = TrimSpaces(row.unit);
    const std::string norm = s.norm1 ? TrimSpaces(row.norm) : "";
    // Set by a marked row with a norm even if the packet has no result for it.
    if (!norm.empty()) state.RangeCheckFlag = true;
    if (k1000 && AsciiLower(ident) == "test30") {
      const bool cv = AsciiUpper(TrimSpaces(state.packet.K1000RdwMark)) == "C";
      alias = cv ? "RDW-CV" : "RDW-SD";
      unit = cv ? "%" : "fL";
    }

    // Only R records are results: an O record of the window is none.
    const std::string wanted = AsciiUpper(ident);
    const std::string* match = nullptr;
    // The first match wins, so a row yields at most one record.
    for (int i = first; i <= last && !match; ++i) {
      const std::string& line = copy[static_cast<size_t>(i)];
      if (StartsWith(line, "R") && AsciiUpper(GetField(line, 3)) == wanted) match = &line;
    }
    if (!match) continue;
    std::string result = *match;

    if (!alias.empty() && alias != ident) {
      const bool numbered = EndsWith(alias, "+N");
      if (numbered || EndsWith(alias, "+T")) {
        std::string time = ResultTime(result);
        // PacketTime is the last resort: characters 12-13 and 15-16 of "31.01.2024 08:15" give
        // 0815.
        if (time.empty()) time = !measurementTime.empty() ? measurementTime
                                                          : Sub(state.PacketTime, 12, 2) + Sub(state.PacketTime, 15, 2);
        alias = WithoutLast(alias, 2) + time;
        const bool requestMode = state.BdtRequestMode && state.switches.BDT1;
        // Without a patient id and outside request mode, a "+N" alias keeps its time, just like
        // "+T".
        if (numbered && (!state.packet.PatientId.empty() || requestMode)) {
          std::string number;
          if (!TakeRepeatNumber(state, alias, number)) return StageResult::Stop;
          // The number replaces the time: "GLU+N" became "GLU0815" and now becomes "GLU-2".
          alias = WithoutLast(alias, 4) + "-" + number;
        }
      }
      SetField(result, 3, alias);
    }
    if (!unit.empty()) {
      ApplyConversion(result, 4, unit);
      SetField(result, 5, unit);
    }
    if (!norm.empty()) SetField(result, 6, norm);
    // Inserting before the last line keeps a closing L record at the end and the results in list
    // order.
    state.ergebnisse.insert(state.ergebnisse.empty() ? state.ergebnisse.end() : state.ergebnisse.end() - 1, result);
    ++passedRecords;
  }
  return StageResult::Continue;
}

}  // namespace korvalis
