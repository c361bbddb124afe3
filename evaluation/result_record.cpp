/*
 * Cuts "|"-separated lines into fields, rewrites single fields, and reads H, O, P and R records
 * into the packet state. The readers share one rule for finding a field and trim blanks only when
 * it is handed out. ParseRecords walks the lines in order and collects two results: the state
 * itself and a verdict on the structure, which does not stop the reading. Header times are held
 * back until all lines are read, because a stamp from an R record takes precedence.
 */
#include "evaluation/result_record.h"

#include <algorithm>
#include <cctype>
#include <climits>

#include "evaluation/master_state.h"
#include "platform/clock.h"
#include "toolkit/text.h"

namespace korvalis {

namespace {

// Empty text is no number, so a lone sign fails in IsWholeNumber as well.
bool IsDigits(std::string_view text) {
  if (text.empty()) return false;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

// A decimal whole number within 32 bits, with an optional sign.
bool IsWholeNumber(std::string_view text) {
  if (!text.empty() && (text[0] == '+' || text[0] == '-')) text.remove_prefix(1);
  if (!IsDigits(text)) return false;
  long long value = 0;
  for (char c : text) {
    value = value * 10 + (c - '0');
    // Leaving at the first excess keeps value within long long however many digits follow.
    if (value > 2147483648LL) return false;
  }
  return true;
}

// Here from counts from 0. A start beyond the end gives an empty string where substr would throw,
// so short stamps can be cut without a length check.
std::string Sub(std::string_view text, size_t from, size_t count) {
  if (from >= text.size()) return {};
  return std::string(text.substr(from, count));
}

// dd.mm.yyyy of a yyyymmdd text, as characters 7-8, 5-6 and 1-4.
std::string DottedDate(std::string_view ymd) { return Sub(ymd, 6, 2) + "." + Sub(ymd, 4, 2) + "." + Sub(ymd, 0, 4); }

// Text between the (k-1)-th and the k-th "^" (k from 1); the last component
// runs to the end. Empty when the field has fewer components.
std::string Component(std::string_view field, int k, bool last) {
  // For "A^B^C" and k = 2, start moves to 2 and the result is "B", or "B^C" when last is set.
  size_t start = 0;
  for (int i = 1; i < k; ++i) {
    const size_t caret = field.find('^', start);
    if (caret == std::string_view::npos) return {};
    start = caret + 1;
  }
  if (last) return std::string(field.substr(start));
  const size_t end = field.find('^', start);
  return std::string(field.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start));
}

// Removes one caret only: "X^^" becomes "X^".
std::string DropOneTrailingCaret(std::string text) {
  if (!text.empty() && text.back() == '^') text.pop_back();
  return text;
}

}  // namespace

namespace {

std::string_view RawFieldView(std::string_view line, int n) {
  if (n < 1) return {};
  // Byte by byte: the fields read this way stand near the front and are short.
  std::size_t start = 0;
  // Stops just behind the (n-1)-th "|": for field 3 of "R|1|x", start ends at 4. Running out of
  // line first means the field does not exist.
  for (int bars = 1; bars < n; ++start) {
    if (start == line.size()) return {};
    if (line[start] == '|') ++bars;
  }
  std::size_t end = start;
  while (end < line.size() && line[end] != '|') ++end;
  return line.substr(start, end - start);
}

std::string_view TrimmedView(std::string_view field) {
  // Only the blank character is trimmed; tabs stay. A field of nothing but blanks gives an empty
  // view.
  const auto first = field.find_first_not_of(' ');
  if (first == std::string_view::npos) return {};
  return field.substr(first, field.find_last_not_of(' ') - first + 1);
}

}  // namespace

std::string GetFieldRaw(std::string_view line, int n) { return std::string(RawFieldView(line, n)); }

// The view points into line, so it must not be used after line has been changed, for example by
// SetField.
std::string_view FieldView(std::string_view line, int n) { return TrimmedView(RawFieldView(line, n)); }

std::string GetField(std::string_view line, int n) { return std::string(FieldView(line, n)); }

LineFields::LineFields(std::string_view line) {
  // One pass over the bytes: the fields are short, a search call per field
  // costs more than it saves. The count stays local: a store of a field
  // could change a member as far as the compiler knows.
  const char* const end = line.data() + line.size();
  const char* start = line.data();
  std::size_t count = 0;
  for (const char* p = start;; ++p) {
    // The end test comes first because end must not be dereferenced. The end also closes a field,
    // so "R|1|" counts three fields, the last one empty.
    if (p != end && *p != '|') continue;
    const std::string_view field(start, static_cast<std::size_t>(p - start));
    if (count < kInlineFields) first_[count] = field;
    else more_.push_back(field);
    ++count;
    if (p == end) break;
    start = p + 1;
  }
  count_ = count;
}

std::string_view LineFields::View(int n) const {
  if (n < 1 || static_cast<std::size_t>(n) > count_) return {};
  const auto index = static_cast<std::size_t>(n) - 1;
  // Field 40 is the last one in first_; field 41 has index 40 and is more_[0].
  return TrimmedView(index < kInlineFields ? first_[index] : more_[index - kInlineFields]);
}

void SetField(std::string& line, int n, std::string_view value) {
  if (n < 1) return;
  const std::string trimmed = TrimSpaces(value);
  if (trimmed == FieldView(line, n)) return;
  const std::string_view text(line);
  if (text.find(' ') == std::string_view::npos) {
    // No field to trim: the line with field n replaced, a "|" after the last.
    std::size_t start = 0;
    int i = 1;
    for (; i < n; ++i) {
      const std::size_t bar = text.find('|', start);
      if (bar == std::string_view::npos) break;
      start = bar + 1;
    }
    std::string rebuilt;
    // With n = 3 and 'R|1|x', start is 4 and end is 5, which gives 'R|1|' + 'y' + '|'. A line that
    // already ends in "|" has an empty last field, so 'R|1|x|' becomes 'R|1|y||'.
    if (i == n) {
      const std::size_t end = std::min(text.find('|', start), text.size());
      rebuilt.reserve(text.size() - (end - start) + trimmed.size() + 1);
      rebuilt.append(text.substr(0, start)).append(trimmed).append(text.substr(end)) += '|';
    } else {  // the line has i fields
      // For n = 5 and 'R|1' the loop stops at i = 2, so three bars are added before the value:
      // 'R|1|||y|'.
      rebuilt.reserve(text.size() + static_cast<std::size_t>(n - i) + trimmed.size() + 1);
      rebuilt.append(text).append(static_cast<std::size_t>(n - i), '|').append(trimmed) += '|';
    }
    line = std::move(rebuilt);
    return;
  }
  // Every field trimmed and followed by "|", the line walked once byte by
  // byte (most fields are short or empty: a search per field costs more),
  // written into a string of the longest length it can reach.
  std::string rebuilt(text.size() + trimmed.size() + static_cast<std::size_t>(n) + 1, '\0');
  char* to = rebuilt.data();
  auto put = [&to](std::string_view field) {
    to = std::copy(field.begin(), field.end(), to);
    *to++ = '|';
  };
  int i = 1;
  std::size_t start = 0;
  // Runs to text.size() inclusive, since the last field has no "|" of its own to end it.
  for (std::size_t pos = 0; pos <= text.size(); ++pos) {
    if (pos < text.size() && text[pos] != '|') continue;
    put(i == n ? std::string_view(trimmed) : TrimmedView(text.substr(start, pos - start)));
    start = pos + 1;
    ++i;
  }
  for (; i <= n; ++i) put(i == n ? std::string_view(trimmed) : std::string_view());
  rebuilt.resize(static_cast<std::size_t>(to - rebuilt.data()));
  line = std::move(rebuilt);
}

std::string YmdToDmy(std::string_view text) { return Sub(text, 6, 2) + Sub(text, 4, 2) + Sub(text, 0, 4); }

std::string RemoveDots(std::string_view text) { return RemoveChar(text, '.'); }

// Fields that are filled only under a condition are cleared first, so nothing from an earlier
// packet remains in them. With several H, O or P records the later one overwrites the earlier; R
// records fill Operator and the report stamp only while these are empty. QcFlag is read here but
// not set, so it must be set before the call.
bool ParseRecords(const std::vector<std::string>& lines, TPacketState& state, const RequestPatientOverride& request) {
  state.BirthDate.clear();
  state.Operator.clear();
  state.ReportDate.clear();
  state.ReportTime.clear();
  state.ReportTimeSeconds.clear();
  bool sound = true;
  std::string headerDate;
  std::string headerTime;
  std::string headerTimeSeconds;

  for (const std::string& line : lines) {
    const char letter = line.empty() ? ' ' : static_cast<char>(std::toupper(static_cast<unsigned char>(line[0])));
    // H is exempt because its field 2 holds the separator characters. An empty line counts as
    // unsound, having no number.
    if (letter != 'H' && !IsWholeNumber(GetField(line, 2))) sound = false;

    switch (letter) {
      case 'H': {
        const std::string names = GetField(line, 5);
        state.DeviceName1 = Component(names, 1, false);
        state.DeviceName2 = Component(names, 2, false);
        // The third component runs to the end of the field, so "A^B^C^D^" gives "C-D".
        state.DeviceName3 = ReplaceChar(DropOneTrailingCaret(Component(names, 3, true)), '^', '-');
        const std::string stamp = GetField(line, 14);
        if (stamp.size() != 14) sound = false;
        // The stamp is cut even when its length is wrong; missing parts come out empty.
        // 20240131081530 gives date 31012024, time 0815 and time with seconds 081530.
        headerDate = YmdToDmy(stamp.substr(0, std::min<size_t>(8, stamp.size())));
        headerTime = Sub(stamp, 8, 4);
        headerTimeSeconds = Sub(stamp, 8, 6);
        state.HeaderDisplayTime =
            DottedDate(stamp) + " " + Sub(stamp, 8, 2) + ":" + Sub(stamp, 10, 2) + ":" + Sub(stamp, 12, 2);
        break;
      }
      case 'O': {
        const std::string sample = GetField(line, 4);
        state.SampleId = Component(sample, 1, false);
        if (sample.empty() && state.QcFlag) state.SampleId = "QC";
        const size_t caret = sample.find('^');
        // Everything behind the first caret, less one closing caret: "12^A^B^" gives SampleId "12"
        // and SampleIdPart2 "A^B".
        state.SampleIdPart2 = caret == std::string::npos ? std::string() : DropOneTrailingCaret(sample.substr(caret + 1));
        state.CollectionTime = GetField(line, 8);
        const std::string kind = GetField(line, 16);
        state.Measurement1 = Component(kind, 1, false);
        state.Measurement2 = Component(kind, 2, false);
        state.Measurement3 = Component(kind, 3, false);
        state.Measurement4 = DropOneTrailingCaret(Component(kind, 4, true));
        state.Comment1 = GetField(line, 30);
        state.Comment2 = GetField(line, 31);
        state.Comment3 = GetField(line, 32);
        break;
      }
      case 'P': {
        state.PatientId = GetField(line, 4);
        state.DevicePatientId = state.PatientId;
        const std::string name = GetField(line, 6);
        state.PatientName = Component(name, 1, false);
        state.PatientFirstName = Component(name, 2, false);
        const std::string birth = GetField(line, 8);
        // Length and digits are checked before std::stoi, which throws on text without a number. A
        // date that does not exist, such as 20240230, leaves BirthDate empty but does not make the
        // packet unsound.
        if (birth.size() == 8 && IsDigits(birth) &&
            IsValidDate(std::stoi(birth.substr(0, 4)), std::stoi(birth.substr(4, 2)), std::stoi(birth.substr(6, 2)))) {
          state.BirthDate = DottedDate(birth);
        }
        std::string sex = GetField(line, 9);
        for (char& c : sex) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        if (sex == "M") {
          state.SexCode = "1";
        } else if (sex == "F" || sex == "W") {
          state.SexCode = "2";
        } else if (sex == "U" || sex.empty()) {
          state.SexCode = "0";
        }
        // Applied only when a P record is read. A request sex of "U" or empty keeps the packet's
        // sex, whereas the birth date is always replaced, even by an empty one.
        if (request.active) {
          if (request.sex == "M") {
            state.SexCode = "1";
          } else if (request.sex == "W") {
            state.SexCode = "2";
          }
          state.BirthDate = request.birthDate;
        }
        break;
      }
      case 'R': {
        if (state.Operator.empty()) state.Operator = GetField(line, 11);
        const std::string stamp = GetField(line, 12);
        // The first complete stamp wins, so the report time is that of the first R record carrying
        // one.
        if (stamp.size() == 14 && state.ReportDate.empty()) {
          state.ReportDate = YmdToDmy(stamp.substr(0, 8));
          state.ReportTime = stamp.substr(8, 4);
          state.ReportTimeSeconds = stamp.substr(8, 6);
        }
        if (!stamp.empty() && stamp.size() != 14) sound = false;
        const std::string status = GetField(line, 9);
        if (!status.empty()) {
          const char first = static_cast<char>(std::toupper(static_cast<unsigned char>(status[0])));
          // Only the first character counts, in either case; an empty status is accepted.
          if (std::string_view("CFGRSX").find(first) == std::string_view::npos) sound = false;
        }
        const size_t marks = line.find("^^^");
        // The "^^^" must begin at character 5, 6 or 7. "R|1|^^^" has it at 5 and "R|100|^^^" at 7,
        // so record numbers of one to three digits fit.
        if (marks == std::string::npos || marks + 1 < 5 || marks + 1 > 7) sound = false;
        break;
      }
      default:
        break;
    }
  }

  // No R record had a complete stamp, so the header's takes its place.
  if (state.ReportDate.empty()) {
    state.ReportDate = headerDate;
    state.ReportTime = headerTime;
    state.ReportTimeSeconds = headerTimeSeconds;
  }
  return sound;
}

bool ParseRecords(MasterState& state) {
  RequestPatientOverride request;
  request.active = state.BdtRequestMode;
  request.sex = state.BdtSex;
  request.birthDate = state.BdtBirthDate;
  return ParseRecords(state.ergebnisse, state.packet, request);
}

}  // namespace korvalis
