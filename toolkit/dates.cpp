/*
 * Works with dates and with the numbers of normal ranges: time ids, ages, sex codes for children,
 * choice and check of range limits, and birth dates as typed. The age decides both the child's sex
 * code and the child's pair of limits, and a negative age means that it is unknown. Functions that
 * need the current day or time take it as an argument, and their shorter overloads read it from
 * the clock. Input that cannot be read gives -1, an empty text or no value.
 */
#include "toolkit/dates.h"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <vector>

#include "platform/services.h"
#include "toolkit/text.h"

namespace korvalis {

namespace {

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// Only the blank separates, and runs of blanks give no empty words; a tab stays part of its word.
std::vector<std::string> SplitBlanks(std::string_view text) {
  std::vector<std::string> words;
  std::size_t i = 0;
  while (i < text.size()) {
    while (i < text.size() && text[i] == ' ') ++i;
    std::size_t start = i;
    while (i < text.size() && text[i] != ' ') ++i;
    if (i > start) words.emplace_back(text.substr(start, i - start));
  }
  return words;
}

// The search goes on behind each hit, so inserted text is not searched again. The text looked for
// must not be empty, or the position would never advance.
std::string Replaced(std::string_view text, std::string_view from, std::string_view to) {
  std::string out;
  std::size_t pos = 0;
  while (true) {
    std::size_t hit = text.find(from, pos);
    if (hit == std::string_view::npos) break;
    out.append(text.substr(pos, hit - pos));
    out.append(to);
    pos = hit + from.size();
  }
  out.append(text.substr(pos));
  return out;
}

// Two-digit or four-digit decimal field; -1 when any character is no digit.
int DigitsValue(std::string_view text) {
  // An empty text gives 0, not -1, so callers check the length first.
  int value = 0;
  for (char c : text) {
    if (!IsDigit(c)) return -1;
    value = value * 10 + (c - '0');
  }
  return value;
}

// "dd.mm.yyyy" exactly, as a date; false for anything else.
bool ParseDottedDate(std::string_view text, int& day, int& month, int& year) {
  if (text.size() != 10 || text[2] != '.' || text[5] != '.') return false;
  day = DigitsValue(text.substr(0, 2));
  month = DigitsValue(text.substr(3, 2));
  year = DigitsValue(text.substr(6, 4));
  return day >= 0 && month >= 0 && year >= 0 && IsValidDate(year, month, day);
}

}  // namespace

std::string MakeTimeId(const DateTime& now) {
  // Whole days since 1 January 1980 fill the bits above the low 16, and the part of the day fills
  // those 16. Noon on 2 January 1980 is 1.5 * 65536 = 98304, hex 18000. One step lasts about 1.3
  // seconds, so two calls close together can give the same id.
  const std::int64_t days = DaysFromCivil(now.year, now.month, now.day) - DaysFromCivil(1980, 1, 1);
  const double msOfDay = ((now.hour * 60.0 + now.minute) * 60.0 + now.second) * 1000.0 + now.msec;
  const double value = static_cast<double>(days) * 65536.0 + msOfDay / 86400000.0 * 65536.0;
  // Times before 1980 become 0, since a negative value has no place in the unsigned number.
  const auto rounded = static_cast<std::uint64_t>(std::llround(value < 0 ? 0.0 : value));
  char buf[32];
  // The width pads with blanks, not zeros: 18000 gets three blanks in front.
  std::snprintf(buf, sizeof buf, "%8llX", static_cast<unsigned long long>(rounded));
  return buf;
}

std::string MakeTimeId() { return MakeTimeId(GetClock().Now()); }

// Expects ddmmyyyy without points, blanks around it allowed; the dotted form has ten characters
// and gives -1. A birth date after today also gives a negative age.
int AgeInYears(std::string_view birthDate, const DateTime& today) {
  std::size_t first = birthDate.find_first_not_of(' ');
  if (first == std::string_view::npos) return -1;
  std::size_t last = birthDate.find_last_not_of(' ');
  std::string_view text = birthDate.substr(first, last - first + 1);
  if (text.size() != 8) return -1;
  const int day = DigitsValue(text.substr(0, 2));
  const int month = DigitsValue(text.substr(2, 2));
  const int year = DigitsValue(text.substr(4, 4));
  if (day < 0 || month < 0 || year < 0 || !IsValidDate(year, month, day)) return -1;
  int age = today.year - year;
  // Month and day compare as one number: for a birthday on 15 June, 14 June gives 614 < 615, and
  // the year under way is not counted yet.
  if (today.month * 100 + today.day < month * 100 + day) --age;
  return age;
}

int AgeInYears(std::string_view birthDate) { return AgeInYears(birthDate, GetClock().Now()); }

std::string SexCodeForAge(std::string_view birthDate, std::string_view sexCode, int childAgeLimit,
                          const DateTime& today) {
  const int age = AgeInYears(birthDate, today);
  // The limit itself no longer counts as a child. With an unknown age the code is returned
  // unchanged.
  if (age >= 0 && age < childAgeLimit) {
    if (sexCode == "1") return "4";
    if (sexCode == "2") return "5";
    return "3";
  }
  return std::string(sexCode);
}

std::string SexCodeForAge(std::string_view birthDate, std::string_view sexCode, int childAgeLimit) {
  return SexCodeForAge(birthDate, sexCode, childAgeLimit, GetClock().Now());
}

std::string NormLimit(std::string_view range, NormLimitKind which, std::string_view birthDate,
                      std::string_view sexCode, bool sixValues, int childAgeLimit,
                      std::string_view deviceClass, const DateTime& today) {
  const int age = AgeInYears(birthDate, today);
  const bool child = age >= 0 && age < childAgeLimit;
  std::string text(range);
  // These two classes have ranges with "to" between the limits; it must become a separator before
  // the text is split, or it would count as a word.
  if (deviceClass == "COULTER_ACT" || deviceClass == "PICCOLO-Xpress") text = Replaced(text, "to", ";");
  for (char& c : text) {
    if (c == ';' || c == '+') c = ' ';
  }
  const std::vector<std::string> words = SplitBlanks(text);
  std::size_t pair = 0;  // index of the pair's first word
  // Six words are three pairs: children, code "2", code "1". From "1;2;3;4;5;6" an adult with code
  // "1" gets 5 and 6. The child check comes first, and other codes use the first pair. With any
  // other count of two or more words, or without sixValues, the first pair serves everybody.
  if (sixValues && words.size() == 6) {
    if (child) pair = 0;
    else if (sexCode == "1") pair = 4;
    else if (sexCode == "2") pair = 2;
    else pair = 0;
  } else if (words.size() < 2) {
    return "";
  }
  return words[pair + (which == NormLimitKind::Lower ? 0 : 1)];
}

std::string NormLimit(std::string_view range, NormLimitKind which, std::string_view birthDate,
                      std::string_view sexCode, bool sixValues, int childAgeLimit,
                      std::string_view deviceClass) {
  return NormLimit(range, which, birthDate, sexCode, sixValues, childAgeLimit, deviceClass,
                   GetClock().Now());
}

namespace {

// ParseDecimalComma, with a "." taken as the comma too when pointToo.
std::optional<double> ParseDecimal(std::string_view text, bool pointToo) {
  std::size_t first = text.find_first_not_of(' ');
  if (first == std::string_view::npos) return std::nullopt;
  std::size_t last = text.find_last_not_of(' ');
  text = text.substr(first, last - first + 1);

  // The same number in the form from_chars reads, behind a place for a "0"
  // before a leading point; short ones without an allocation.
  char shortPlain[32];
  std::string longPlain;
  char* buffer = shortPlain;
  // Each character written comes from one character read, so the text's length plus the spare
  // place in front is always enough.
  if (text.size() + 1 > sizeof shortPlain) {
    longPlain.resize(text.size() + 1);
    buffer = longPlain.data();
  }
  char* const begin = buffer + 1;
  char* to = begin;
  std::size_t i = 0;
  bool negative = false;
  // from_chars takes no leading "+", so the sign is read here and applied to the result at the
  // end.
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
    negative = text[i] == '-';
    ++i;
  }
  int digits = 0;
  while (i < text.size() && IsDigit(text[i])) {
    *to++ = text[i++];
    ++digits;
  }
  if (i < text.size() && (text[i] == ',' || (pointToo && text[i] == '.'))) {
    *to++ = '.';
    ++i;
    while (i < text.size() && IsDigit(text[i])) {
      *to++ = text[i++];
      ++digits;
    }
  }
  // Digits on both sides of the comma count together: "5," and ",5" pass, a lone comma does not.
  if (digits == 0) return std::nullopt;
  if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
    *to++ = 'e';
    ++i;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) *to++ = text[i++];
    int expDigits = 0;
    while (i < text.size() && IsDigit(text[i])) {
      *to++ = text[i++];
      ++expDigits;
    }
    if (expDigits == 0) return std::nullopt;
  }
  // Anything left over, such as a unit behind the number, makes the whole text invalid.
  if (i != text.size()) return std::nullopt;
  char* from = begin;
  // For ",5" the buffer holds ".5"; the spare place in front turns it into "0.5".
  if (*from == '.') *--from = '0';
  double value = 0;
  auto [ptr, ec] = std::from_chars(from, to, value);
  if (ec != std::errc() || ptr != to || !std::isfinite(value)) return std::nullopt;
  return negative ? -value : value;
}

}  // namespace

// A point is not accepted here: "1.5" gives no value, "1,5" gives 1.5.
std::optional<double> ParseDecimalComma(std::string_view text) { return ParseDecimal(text, false); }

std::optional<double> ParseDecimalPointOrComma(std::string_view text) { return ParseDecimal(text, true); }

// A blank range is valid. Otherwise it needs one pair or three, separated by blanks or semicolons,
// and each pair must rise: "3;5" passes, "5;5" does not.
bool IsValidNormRange(std::string_view range) {
  std::size_t first = 0;
  while (first < range.size() && static_cast<unsigned char>(range[first]) <= 0x20) ++first;
  std::size_t end = range.size();
  while (end > first && static_cast<unsigned char>(range[end - 1]) <= 0x20) --end;
  std::string text(range.substr(first, end - first));
  if (text.empty()) return true;
  for (char& c : text) {
    if (c == ';') c = ' ';
  }
  const std::vector<std::string> words = SplitBlanks(text);
  if (words.size() != 2 && words.size() != 6) return false;
  for (std::size_t p = 0; p < words.size(); p += 2) {
    const std::string& lower = words[p];
    const std::optional<double> high = ParseDecimalPointOrComma(words[p + 1]);
    if (!high) return false;
    // With one of these words in the lower place only the number behind it is checked, so "bis 5"
    // is valid.
    if (lower == "bis" || lower == "ab") continue;
    const std::optional<double> low = ParseDecimalPointOrComma(lower);
    if (!low || !(*low < *high)) return false;
  }
  return true;
}

std::optional<std::string> NormalizeBirthDate(std::string_view typed, const DateTime& today) {
  std::string text = TrimSpaces(typed);
  // Nothing typed is accepted and comes back as an empty text, unlike a wrong date, which gives no
  // value.
  if (text.empty()) return text;
  if (text.find('.') != std::string::npos) {
    if (text.size() != 8 && text.size() != 10) return std::nullopt;
    if (text.size() == 8) text.insert(6, "20");
  } else {
    if (text.size() != 6 && text.size() != 8) return std::nullopt;
    // The century goes in first and then the points from the back, so that no insertion shifts a
    // later one: "150612" becomes "15062012", "1506.2012" and "15.06.2012".
    if (text.size() == 6) text.insert(4, "20");
    text.insert(4, ".");
    text.insert(2, ".");
  }
  int day = 0, month = 0, year = 0;
  if (!ParseDottedDate(text, day, month, year)) return std::nullopt;
  const auto ymd = [](int y, int m, int d) { return (y * 100 + m) * 100 + d; };
  if (ymd(year, month, day) > ymd(today.year, today.month, today.day)) {
    // A date after today moves to the 1900s: "15.06.85" was read as 2085 and becomes 15.06.1985.
    // This also applies to a year typed with four digits.
    text.replace(6, 2, "19");
    // The new year can lack the day: 29.02.2400 would become 29.02.1900, which does not exist.
    if (!ParseDottedDate(text, day, month, year)) return std::nullopt;
  }
  return text;
}

std::optional<std::string> NormalizeBirthDate(std::string_view text) {
  return NormalizeBirthDate(text, GetClock().Now());
}

}  // namespace korvalis
