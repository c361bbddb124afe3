#include "evaluation/ldt_writer.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <filesystem>
#include <optional>

#include "evaluation/archives.h"
#include "evaluation/kbv.h"
#include "evaluation/master_state.h"
#include "evaluation/result_record.h"
#include "model/monthly_log.h"
#include "platform/files.h"
#include "platform/services.h"
#include "toolkit/dates.h"
#include "toolkit/ini.h"
#include "toolkit/text.h"

namespace korvalis {

namespace {

// A header field's value with the header rules (default "0").
std::string HeaderFieldValue(const IniValues& section, std::string_view field) {
  std::string value = IniValue(section, std::string(field), "0");
  if (field == "0201") {
    // A 7-digit practice number stays 7 digits, a 9-digit one 9 digits.
    value = PadZeros(value, 9);
    if (value.rfind("00", 0) == 0) value = value.substr(2, 7);
  } else if (field == "8312") {
    if (TrimSpaces(value).empty()) value = "000";
  }
  return value;
}

}  // namespace

// Kept while the file stays as it was.
std::shared_ptr<const LdtHeaderValues> LdtHeaderSettings() {
  static std::string path;
  static std::optional<FileStamp> stamp;
  static std::shared_ptr<const LdtHeaderValues> values;
  const auto now = FileStampOf(IniFileName);
  if (!values || path != IniFileName || !now || !stamp || !SameFileVersion(*now, *stamp)) {
    auto header = std::make_shared<LdtHeaderValues>();
    header->section = IniFile(IniFileName).ReadSection("8220");
    for (std::size_t i = 0; i < kLdtHeaderFields.size(); ++i)
      header->fields[i] = HeaderFieldValue(header->section, kLdtHeaderFields[i]);
    values = std::move(header);
    path = IniFileName;
    stamp = now;
  }
  return values;
}

namespace {

// The two steps of the character mapping as they are defined.
std::string MapLdtCharsStepwise(std::string_view content, int charMode) {
  switch (charMode) {
    case 0:
      return std::string(content);
    case 1:
      return TranslateChars(TranslateChars(content, UmlautTableCp437, UmlautTable7Bit), UmlautTableAnsi,
                            UmlautTable7Bit);
    default:
      return TranslateChars(TranslateChars(content, UmlautTable7Bit, UmlautTableCp437), UmlautTableAnsi,
                            UmlautTableCp437);
  }
}

}  // namespace

namespace {

// Both steps map byte by byte, so each mode is one table of 256 bytes. No
// table maps a control byte or makes one, so the mapping and the blanking of
// control bytes in a KBV line may come in either order.
struct CharTables {
  std::array<char, 256> map;    // the mapping alone
  std::array<char, 256> clean;  // the mapping of a KBV line's content
};

const CharTables& CharTable(int charMode) {
  static const auto tables = [] {
    std::array<CharTables, 3> t{};
    for (int mode = 0; mode < 3; ++mode) {
      for (int c = 0; c < 256; ++c)
        t[mode].map[c] = MapLdtCharsStepwise(std::string(1, static_cast<char>(c)), mode)[0];
      t[mode].clean = KbvCleanCharSet(t[mode].map);
    }
    return t;
  }();
  return tables[charMode == 0 || charMode == 1 ? charMode : 2];
}

// The digits of value with leading zeros to at least width (at most 20)
// written to out; their count.
std::size_t ZeroPadded(std::uint64_t value, std::size_t width, char (&out)[24]) {
  const std::size_t digits = static_cast<std::size_t>(std::to_chars(out, out + sizeof out, value).ptr - out);
  if (digits >= width) return digits;
  std::memmove(out + (width - digits), out, digits);
  std::memset(out, '0', width - digits);
  return width;
}

}  // namespace

// The trailer record: 8000, 8100 and 9202 lines of 13, 14 and 17 bytes.
constexpr std::uint64_t kTrailerBytes = 44;

std::string MapLdtChars(std::string_view content, int charMode) {
  const auto& table = CharTable(charMode).map;
  std::string out(content);
  for (char& c : out) c = table[static_cast<unsigned char>(c)];
  return out;
}

LdtFileBuilder::LdtFileBuilder(int charMode) : charMode_(charMode), charTable_(&CharTable(charMode).clean) {
  // A packet of a few results fits without growing.
  constexpr std::size_t kTypicalBytes = 1024;
  record_.reserve(kTypicalBytes);
  bytes_.reserve(kTypicalBytes);
}

void LdtFileBuilder::BeginRecord(std::string_view recordType) {
  record_.clear();
  AppendKbvLine(record_, "8000", recordType);
  recordHead_ = record_.size();
  total_ += recordHead_ + 14;  // with the 8100 line, filled in by EndRecord
}

void LdtFileBuilder::AddLdtField(std::string_view field, std::string_view content) {
  const std::size_t from = record_.size();
  AppendKbvLine(record_, field, content, *charTable_);
  total_ += record_.size() - from;
}

void LdtFileBuilder::AddSettingsField(std::string_view field) {
  const auto known = std::find(kLdtHeaderFields.begin(), kLdtHeaderFields.end(), field);
  if (known != kLdtHeaderFields.end()) {
    return AddHeaderField(static_cast<std::size_t>(known - kLdtHeaderFields.begin()));
  }
  if (!header_) header_ = LdtHeaderSettings();
  AddLdtField(field, HeaderFieldValue(header_->section, field));
}

void LdtFileBuilder::AddHeaderFields() {
  for (std::size_t i = 0; i < kLdtHeaderFields.size(); ++i) AddHeaderField(i);
}

void LdtFileBuilder::AddHeaderField(std::size_t index) {
  if (!header_) header_ = LdtHeaderSettings();
  const std::string_view field = kLdtHeaderFields[index];
  // The header names the character set the contents are really mapped to,
  // also when the setting is missing or out of range.
  if (field == "9106") return AddLdtField(field, std::to_string(charMode_));
  AddLdtField(field, header_->fields[index]);
}

void LdtFileBuilder::EndRecord() {
  if (record_.empty()) return;
  const std::uint64_t rest = record_.size();
  // The 8100 line counts itself; beyond 99999 bytes it is a byte longer.
  constexpr std::uint64_t kLineBytes = 9;  // the line without its content
  std::uint64_t bytes = rest + 14;
  char count[24];
  std::size_t countSize = ZeroPadded(bytes, 5, count);
  while (rest + kLineBytes + countSize != bytes) {
    bytes = rest + kLineBytes + countSize;
    countSize = ZeroPadded(bytes, 5, count);
  }
  total_ += kLineBytes + countSize - 14;
  bytes_.reserve(bytes_.size() + bytes + kTrailerBytes);
  bytes_.append(record_, 0, recordHead_);
  AppendKbvLine(bytes_, "8100", std::string_view(count, countSize));
  bytes_.append(record_, recordHead_);
  record_.clear();
  recordHead_ = 0;
}

void LdtFileBuilder::AddTrailer() {
  const std::uint64_t total = total_ + kTrailerBytes;
  AppendKbvLine(bytes_, "8000", "8221");
  AppendKbvLine(bytes_, "8100", "00044");
  char count[24];
  AppendKbvLine(bytes_, "9202", std::string_view(count, ZeroPadded(total, 8, count)));
  total_ = total;
}

std::vector<std::string> LdtFileBuilder::Lines() const {
  // No content holds a CR or LF: every line ends at the first CR LF.
  std::vector<std::string> lines;
  for (std::size_t start = 0; start < bytes_.size();) {
    const std::size_t end = bytes_.find("\r\n", start);
    const std::size_t next = end == std::string::npos ? bytes_.size() : end + 2;
    lines.push_back(bytes_.substr(start, next - start));
    start = next;
  }
  return lines;
}

LdtCountCheck CheckLdtCounts(const std::vector<std::string>& lines) {
  LdtCountCheck check;
  for (const std::string& line : lines) {
    if (line.size() < 7) continue;
    const std::string_view field = std::string_view(line).substr(3, 4);
    if (field == "8100") {
      const std::string digits = DigitsOnly(line.substr(7, 5));
      if (!digits.empty()) check.sum8100 += std::stoull(digits);
    } else if (field == "9202") {
      const std::string digits = DigitsOnly(line.substr(7));
      if (!digits.empty() && digits.size() < 19) check.total9202 = std::stoull(digits);
    }
  }
  return check;
}

// ---- the packet's file --------------------------------------------------------

namespace {

bool IsNameLetter(char ch) {
  const auto c = static_cast<unsigned char>(ch);
  if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z')) return true;
  return std::string_view("\xC4\xD6\xDC\xDF\xE4\xF6\xFC").find(ch) != std::string_view::npos;
}

// Without a search call per byte of text: the sets are a few bytes.
bool HasAnyOf(std::string_view text, std::string_view chars) {
  for (char c : text) {
    for (char d : chars)
      if (c == d) return true;
  }
  return false;
}

bool HasDigit(std::string_view text) { return HasAnyOf(text, "0123456789"); }

bool IsBlank(std::string_view text) { return text.find_first_not_of(' ') == std::string_view::npos; }

bool StartsWith(std::string_view text, std::string_view prefix) { return text.starts_with(prefix); }

// As "%02d" prints it.
std::string TwoDigits(int v) {
  std::string text = std::to_string(v);
  if (text.size() < 2) text.insert(0, 1, '0');
  return text;
}

}  // namespace

bool HasLetter(std::string_view text) {
  for (char c : text) {
    if (IsNameLetter(c)) return true;
  }
  return false;
}

std::optional<double> NumberWithDecimalComma(std::string_view text) {
  return ParseDecimalPointOrComma(text);
}

// Leading zeros of a device value: '007' -> '07', '-05' -> '-5', '0.5' stays.
// A decimal comma counts as the point does, so '0,5' does not become ',5'.
std::string DropLeadingZero(std::string value) {
  if (value.size() <= 2) return value;
  auto isSeparator = [&](std::size_t i) { return i < value.size() && (value[i] == '.' || value[i] == ','); };
  if (value[0] == '0' && !isSeparator(1)) value.erase(0, 1);
  for (char sign : {'-', '+'}) {
    if (value.size() >= 2 && value[0] == sign && value[1] == '0' && !isSeparator(2)) value.erase(1, 1);
  }
  return value;
}

std::string MicroSignUnit(std::string_view unit, int charMode) {
  // The micro sign of the file's character set: code page 437 (E6), the
  // program's own (B5), or none in the 7-bit set.
  const char micro = charMode == 0 ? '\xB5' : charMode == 1 ? 'u' : '\xE6';
  std::string out(unit);
  // Neither spelling overlaps itself or the other, and a replacement makes
  // no new one: one pass replaces them all.
  for (std::size_t i = 1; i < out.size(); ++i) {
    if (out[i] == 'L' && (out[i - 1] == 'u' || out[i - 1] == '\xB5')) out[i - 1] = micro;
  }
  return out;
}

std::optional<std::string> RangeFlag(std::string_view value, const std::string& lower, const std::string& upper) {
  std::optional<double> low;
  std::optional<double> high;
  if (lower == "ab") {
    low = NumberWithDecimalComma(upper);
  } else if (lower == "bis") {
    high = NumberWithDecimalComma(upper);
  } else {
    low = NumberWithDecimalComma(lower);
    high = NumberWithDecimalComma(upper);
  }
  const std::optional<double> v = NumberWithDecimalComma(value);
  if (!v || (!low && !high)) return std::nullopt;
  std::string flag = (low && *v < *low) ? "-" : "";
  if (high && *v > *high) flag = "+";
  return flag;
}

std::string OutputDisplayName(const TPacketState& p) {
  std::string display = (!IsBlank(p.PatientName) || !IsBlank(p.PatientFirstName))
                            ? p.PatientName + ", " + p.PatientFirstName
                            : p.PatientId;
  if (IsBlank(display)) display = "???";
  return display;
}

void ReportOutput(MasterState& state, const std::string& stamp, const std::string& file, const std::string& tail,
                  const std::string& display) {
  const TPacketState& p = state.packet;
  // The file is delivered: a log line that cannot be written is reported by
  // the log itself and changes nothing here.
  AppendLog(stamp + p.DeviceName1 + " " + p.DeviceName2 + "|" + p.HeaderDisplayTime + "|" + p.PatientId + "|" +
            p.PatientName + ", " + p.PatientFirstName + "|" + file + " - " + tail);
  const DateTime now = GetClock().Now();
  AddEventLine(state, TwoDigits(now.hour) + ":" + TwoDigits(now.minute) + " - " + display + " - " + tail);
}

namespace {

std::string_view Cut(std::string_view text, std::size_t pos, std::size_t len) {
  if (pos >= text.size()) return {};
  return text.substr(pos, len);
}

// "am dd.mm.yyyy um hh:mm Uhr", each part only when its source is not blank.
std::string DateAndTimeLine(const TPacketState& p) {
  std::string line;
  if (!IsBlank(p.ReportDate)) {
    const std::string_view d = p.ReportDate;
    line.append("am ").append(Cut(d, 0, 2)).append(".").append(Cut(d, 2, 2)).append(".").append(Cut(d, 4, 4));
  }
  if (!IsBlank(p.ReportTime)) {
    const std::string_view t = p.ReportTime;
    line.append(" um ").append(Cut(t, 0, 2)).append(":").append(Cut(t, 2, 2)).append(" Uhr");
  }
  return line;
}

std::string StatusText(std::string status) {
  if (status.size() != 1) return status;
  switch (status[0]) {
    case 'X': return "Wert nicht gesendet";
    case 'R': return "Z\xE4hlfehler";
    case 'S': return "unsicherer Wert";
    case 'G': return "grenzwertig";
    case 'C': return "Korrekturwert";
    case 'F': return "";
    default: return status;
  }
}

std::string TranslatedFlag(std::string_view flag) {
  if (flag == "LL") return "--";
  if (flag == "HH") return "++";
  if (flag.size() != 1) return std::string(flag);
  switch (flag[0]) {
    case 'L': return "-";
    case '<': return "--";
    case 'H': return "+";
    case '>': return "++";
    case 'O': return "abnormal (O)";
    case 'A': return "abnormal (A)";
    default: return std::string(flag);
  }
}

// A limit as the LDT file carries it: decimal point, no trailing point.
std::string LimitText(std::string limit) {
  limit = ReplaceChar(limit, ',', '.');
  while (!limit.empty() && limit.back() == '.') limit.pop_back();
  return limit;
}

bool IsTemplateLine(const MasterState& state, std::string_view ident) {
  return state.TemplateModeFlag && ident.size() == 4 && ident[0] == 'Z';
}

void AddQualityControlPatients(LdtFileBuilder& b, const TPacketState& p) {
  static constexpr std::string_view kBirth[] = {"11111911", "11111922", "11111933", "11111944"};
  for (char level = '1'; level <= '4'; ++level) {
    if (p.QcLevels.find(level) == std::string::npos) continue;
    b.AddLdtField("3101", p.QcPatientText);
    b.AddLdtField("3102", std::string("Quali-Level-") + level);
    b.AddLdtField("3103", kBirth[level - '1']);
  }
}

void AddPatient(LdtFileBuilder& b, MasterState& state) {
  TPacketState& p = state.packet;
  const TMasterSettings& s = state.settings;
  // The names as the file carries them, in place.
  auto adjust = [](std::string& name, const char* blankName) {
    if (IsBlank(name)) {
      name = blankName;
      return;
    }
    if (!IsNameLetter(name[0])) name.insert(0, 1, 'X');
    if (name.size() > 32) name.resize(32);
  };
  if (state.BdtRequestMode && s.PIDKontrolle && state.BdtRequestPatientId != p.DevicePatientId) {
    p.PatientName = "Pat-Nr";
    p.PatientFirstName = "falsch";
    p.BirthDate.clear();
  } else {
    adjust(p.PatientName, "#Name");
    adjust(p.PatientFirstName, "#Vorname");
  }
  b.AddLdtField("3101", p.PatientName);
  b.AddLdtField("3102", p.PatientFirstName);
  const std::string birth = RemoveDots(p.BirthDate);
  if (!birth.empty()) b.AddLdtField("3103", birth);
  else if (!s.beides) b.AddLdtField("3103", "00000000");
}

void AddResult(LdtFileBuilder& b, MasterState& state, const std::string& line, const DateTime& today) {
  TPacketState& p = state.packet;
  const TMasterSettings& s = state.settings;
  const LineFields fields(line);

  const std::string_view ident = fields.View(3);
  const std::string_view rawValue = fields.View(4);
  if (IsTemplateLine(state, ident)) {
    --p.TestCount;
    return;
  }
  const std::string_view unitText = fields.View(5);
  std::string valueText;
  if (HasLetter(rawValue) || HasAnyOf(rawValue, "+-<>?")) {
    valueText = rawValue;
    if (!unitText.empty()) valueText.append(" ").append(unitText);
  }
  std::string value = NumericPrefix(rawValue);
  std::string flag = AsciiUpper(fields.View(7));
  const std::string status = StatusText(AsciiUpper(fields.View(9)));

  b.AddLdtField("8410", ident);
  if (s.k8411) b.AddLdtField("8411", ident);

  value = DropLeadingZero(std::move(value));
  // A comparison sign before a number ('<5', '>1000') is a number here too;
  // anything else that is no number is a qualitative value.
  bool isNumber = NumberWithDecimalComma(value).has_value();
  const bool isBoundedNumber = !isNumber && (StartsWith(value, "<") || StartsWith(value, ">")) &&
                               NumberWithDecimalComma(std::string_view(value).substr(1)).has_value();
  if (!isNumber && !isBoundedNumber) {
    value = "-0.0";
    const std::string upperText = AsciiUpper(valueText);
    if (StartsWith(upperText, "POS") || StartsWith(upperText, "SPUR")) value = "+0.0";
  }
  if (s.k8420leer && (value == "-0.0" || value == "+0.0")) value.clear();

  if (!(value.empty() && s.ohne842021)) {
    b.AddLdtField("8420", value);
    const std::string unit = MicroSignUnit(unitText, s.k9106);
    b.AddLdtField("8421", unit.empty() ? std::string_view("kA") : std::string_view(unit));
  }
  if (s.k8480 && !status.empty()) b.AddLdtField("8480", status);
  if (!valueText.empty()) b.AddLdtField("8480", valueText);
  if (StartsWith(flag, "+")) b.AddLdtField("8480", flag);
  if (StartsWith(flag, "-")) b.AddLdtField("8480", flag);

  flag = TranslatedFlag(flag);
  if (StartsWith(flag, "a")) b.AddLdtField("8480", flag);

  const std::string_view parameter = fields.View(19);
  if (!parameter.empty()) b.AddLdtField("8480", std::string("Parameter: ").append(parameter));
  const std::string_view remark1 = fields.View(20);
  if (!remark1.empty()) {
    b.AddLdtField("8480", "Anmerkung:");
    b.AddLdtField("8480", remark1);
  }
  for (int n : {21, 22}) {
    const std::string_view remark = fields.View(n);
    if (!remark.empty()) b.AddLdtField("8480", remark);
  }

  const std::string_view range = fields.View(6);
  if (s.norm1 && !range.empty()) {
    const std::string birth = RemoveDots(p.BirthDate);
    std::string lower = NormLimit(range, NormLimitKind::Lower, birth, p.SexCode, s.normdiff1, s.kindbis,
                                  state.PacketDeviceClass, today);
    std::string upper = NormLimit(range, NormLimitKind::Upper, birth, p.SexCode, s.normdiff1, s.kindbis,
                                  state.PacketDeviceClass, today);
    // The value as sent is looked at too: after the number rules above a "?"
    // or "++" of the device would never be seen.
    auto uncomparable = [](std::string_view v) {
      return v.find("--") != std::string_view::npos || v.find("++") != std::string_view::npos || HasAnyOf(v, "*?");
    };
    if (uncomparable(value) || uncomparable(rawValue)) state.RangeCheckFlag = false;
    // Only a value that was a plain number is compared, and only with the
    // limits that are numbers ("bis x" is an upper limit, "ab x" a lower one).
    if (state.RangeCheckFlag && !value.empty() && isNumber) {
      if (const auto compared = RangeFlag(value, lower, upper)) flag = *compared;
    }
    // A range that gives no limits (one word) has nothing to send.
    if (!lower.empty() || !upper.empty()) {
      lower = LimitText(lower);
      upper = LimitText(upper);
      if (lower != "ab" && lower != "bis") {
        b.AddLdtField("8460", lower + "-" + upper);
        b.AddLdtField("8461", lower);
        b.AddLdtField("8462", upper);
      } else {
        b.AddLdtField("8460", lower + " " + upper);
        b.AddLdtField(lower == "ab" ? "8461" : "8462", upper);
      }
    }
  }

  if (s.treshold && !flag.empty()) {
    if (StartsWith(flag, "a")) flag = "!";
    b.AddLdtField("8422", flag);
  }
}

void AddSecondPass(LdtFileBuilder& b, MasterState& state) {
  TPacketState& p = state.packet;
  bool heading = false;
  for (const std::string& line : state.ergebnisse) {
    if (StartsWith(line, "O")) {
      const LineFields fields(line);
      std::string sequence = fields.Get(4);
      const std::string kind = fields.Get(16);
      if (!kind.empty()) sequence += " - " + kind;
      p.Comment1 = fields.Get(30);
      p.Comment2 = fields.Get(31);
      p.Comment3 = fields.Get(32);
      b.AddLdtField("8490", "Messung " + sequence);
      if (!p.Comment1.empty()) {
        b.AddLdtField("8490", "Kommentar zur Sequenznummer " + sequence + ":");
        b.AddLdtField("8490", p.Comment1);
      }
      if (!p.Comment2.empty()) b.AddLdtField("8490", p.Comment2);
      if (!p.Comment3.empty()) b.AddLdtField("8490", p.Comment3);
      heading = false;
    } else if (StartsWith(line, "R") && state.settings.k8490a) {
      // Three fields near the front: read where they stand, the record is not split.
      const std::string_view ident = FieldView(line, 3);
      if (IsTemplateLine(state, ident)) continue;
      const std::string_view value = FieldView(line, 4);
      if (!HasLetter(value) && !HasAnyOf(value, "+<>?")) continue;
      if (!heading) {
        b.AddLdtField("8490", "weitere gesendete Werte:");
        heading = true;
      }
      b.AddLdtField("8490", (PadRight(ident, 16) + ": " + PadRight(value, 10)).append(FieldView(line, 5)));
      if (HasDigit(value)) b.AddLdtField("8490", "(Anmerkungen zu diesem Messwert siehe ggf. dort.)");
    }
  }
}

std::string KbvDate(const DateTime& t) { return TwoDigits(t.day) + TwoDigits(t.month) + std::to_string(t.year); }

}  // namespace

LdtFileBuilder BuildLdtFile(MasterState& state) {
  TPacketState& p = state.packet;
  const TMasterSettings& s = state.settings;
  const int charMode = (s.k9106 >= 0 && s.k9106 <= 2) ? s.k9106 : 2;
  LdtFileBuilder b(charMode);
  if (state.LdtHeader) b.UseHeaderSettings(state.LdtHeader);

  b.BeginRecord("8220");
  b.AddHeaderFields();
  // One reading of the clock serves the file's date and every age in it.
  const DateTime now = GetClock().Now();
  b.AddLdtField("9103", KbvDate(now));
  b.EndRecord();

  b.BeginRecord(s.satzartldt);
  if (p.QcFlag) p.PatientId = MakeTimeId();
  bool requestNumber = false;
  if (!p.PatientId.empty()) {
    b.AddLdtField("8310", p.PatientId);
    requestNumber = true;
  } else if (s.autonr) {
    p.PatientId = MakeTimeId();
    b.AddLdtField("8310", p.PatientId);
    requestNumber = true;
  }
  b.AddLdtField("8301", p.ReportDate);
  b.AddLdtField("8302", p.ReportDate);
  b.AddLdtField("8303", p.ReportTime);
  if (p.QcFlag) AddQualityControlPatients(b, p);
  else if (!requestNumber || s.beides) AddPatient(b, state);
  b.AddLdtField("8401", "E");
  const std::string sex = SexCodeForAge(RemoveDots(p.BirthDate), p.SexCode, s.kindbis, now);
  if (!sex.empty()) b.AddLdtField("8407", sex);

  const std::string dateAndTime = DateAndTimeLine(p);
  const std::string qcReport = p.QcFlag ? "Quali-Report: Charge " + p.QcBatch + " - Level " + p.QcLevels : "";
  if (p.QcFlag) {
    b.AddLdtField("8410", "Charge");
    if (s.k8411) b.AddLdtField("8411", "Charge");
    b.AddLdtField("8420", p.QcBatch);
    b.AddLdtField("8421", "kA");
    b.AddLdtField("8480", p.DeviceName1 + " " + p.DeviceName2 + " " + p.DeviceName3);
    if (!IsBlank(p.Operator)) b.AddLdtField("8480", "Benutzer: " + p.Operator);
    b.AddLdtField("8480", dateAndTime);
    b.AddLdtField("8480", qcReport);
  }

  for (const std::string& line : state.ergebnisse) {
    if (StartsWith(line, "R")) AddResult(b, state, line, now);
  }

  if (s.k8490) {
    std::string devices = p.DeviceName1;
    if (!p.DeviceName2.empty()) devices.append(" ").append(p.DeviceName2);
    if (!p.DeviceName3.empty()) devices.append(" ").append(p.DeviceName3);
    b.AddLdtField("8490", devices);
    if (!IsBlank(p.Operator)) b.AddLdtField("8490", "Benutzer: " + p.Operator);
    b.AddLdtField("8490", dateAndTime);
    if (p.QcFlag) b.AddLdtField("8490", qcReport);
  }
  AddSecondPass(b, state);
  b.EndRecord();

  b.AddTrailer();
  return b;
}

bool WriteLdtFile(MasterState& state) {
  state.LdtFilePath.clear();
  const LdtFileBuilder b = BuildLdtFile(state);
  const LdtCountCheck check = CheckLdtCounts(b.Lines());
  if (!check.Matches()) {
    GetUi().Beep();
    GetUi().ShowMessage(MessageKind::Warning, "Korvalis",
                        "Summe 8100 <> Eintrag Gesamtanzahl Byte\r\n[ " + std::to_string(check.sum8100) + "<>" +
                            std::to_string(check.total9202) + " ]");
  }
  if (!state.switches.LDT1) return false;
  const std::string path = JoinPath(state.LdtExportDir, BaseName(state.PacketPath) + ".LDT");
  // Written beside the target and renamed, so the practice software never
  // reads a part of the file.
  if (!WriteFileShared(path, b.Bytes())) {
    ReportWriteFailure(state, path, errno);
    return false;
  }
  state.LdtFilePath = path;
  return true;
}

bool ExportLdt(MasterState& state) {
  const std::string stamp = LogLineStamp(GetClock().Now());
  if (!WriteLdtFile(state)) return false;
  TPacketState& p = state.packet;
  if (p.QcFlag) {
    p.PatientName = state.PacketDeviceClass;
    p.PatientFirstName = "Quali-Report-L" + p.QcLevels;
  }
  const std::string tests = std::to_string(p.TestCount) + " Tests >" + " LDT bereitgestellt";
  const std::string fileName = std::filesystem::path(state.LdtFilePath).filename().string();
  ReportOutput(state, stamp, fileName, tests, p.QcFlag ? p.PatientFirstName : OutputDisplayName(p));
  return true;
}

}  // namespace korvalis
