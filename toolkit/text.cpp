/*
 * Small string helpers that work byte by byte, keep no state and return new strings, leaving their
 * input alone. Letter case is changed for ASCII only, so umlaut bytes pass through unchanged.
 * Blank has two meanings here: trimming and word splitting know only the space, while
 * NumericPrefix also strips tabs, line ends and other control bytes.
 */
#include "toolkit/text.h"

#include <algorithm>

namespace korvalis {

std::string TrimSpaces(std::string_view text) {
  const auto first = text.find_first_not_of(' ');
  if (first == std::string_view::npos) return {};
  const auto last = text.find_last_not_of(' ');
  return std::string(text.substr(first, last - first + 1));
}

int WordCount(std::string_view text) {
  int count = 0;
  std::size_t i = 0;
  while (i < text.size()) {
    while (i < text.size() && text[i] == ' ') ++i;
    if (i >= text.size()) break;
    ++count;
    while (i < text.size() && text[i] != ' ') ++i;
  }
  return count;
}

std::string GetWord(std::string_view text, int n) {
  if (n < 1 || WordCount(text) < n) return {};
  std::size_t i = 0;
  // The loop has no end test of its own; the word count checked above guarantees that word n is
  // reached.
  for (int w = 1;; ++w) {
    while (i < text.size() && text[i] == ' ') ++i;
    const std::size_t start = i;
    while (i < text.size() && text[i] != ' ') ++i;
    if (w == n) return TrimSpaces(text.substr(start, i - start));
  }
}

std::string PadRight(std::string_view text, int width) {
  std::string out(text);
  // Text already as wide as asked, or wider, is kept whole, never cut.
  if (width > 0 && out.size() < static_cast<std::size_t>(width)) out.resize(static_cast<std::size_t>(width), ' ');
  return out;
}

namespace {
// Outer spaces are dropped before the width is measured, so " 42 " padded with zeros to 5 gives
// "00042". Longer text is not shortened.
std::string PadFront(std::string_view text, int width, char fill) {
  std::string out = TrimSpaces(text);
  if (width > 0 && out.size() < static_cast<std::size_t>(width))
    out.insert(0, static_cast<std::size_t>(width) - out.size(), fill);
  return out;
}
}  // namespace

std::string PadSpaces(std::string_view text, int width) { return PadFront(text, width, ' '); }
std::string PadZeros(std::string_view text, int width) { return PadFront(text, width, '0'); }

std::string ReplaceChar(std::string_view text, char from, char to) {
  std::string out(text);
  for (char& c : out)
    if (c == from) c = to;
  return out;
}

std::string ReplaceAll(std::string_view text, std::string_view oldText, std::string_view newText) {
  std::string out(text);
  // An empty new text changes nothing, so this function cannot delete; RemoveChar does that for
  // single characters.
  if (oldText.empty() || newText.empty()) return out;
  if (newText.find(oldText) != std::string_view::npos) {
    // Repeating from the start would never end here: replace each occurrence once.
    std::size_t pos = 0;
    while ((pos = out.find(oldText, pos)) != std::string::npos) {
      out.replace(pos, oldText.size(), newText);
      pos += newText.size();
    }
    return out;
  }
  // Searching again from the start finds the same match as searching from just
  // before the replacement: nothing in front of it changed.
  std::size_t pos = out.find(oldText);
  std::size_t rounds = 0;
  // Bounds the rewriting in relation to the input: for "aaaa" with "aa" to "a" the limit is 4 * 5
  // * 2 = 40 rounds, and three suffice to reach "a". A single pass would have stopped at "aa".
  const std::size_t maxRounds = 4 * (out.size() + 1) * (newText.size() + 1);
  while (pos != std::string::npos) {
    out.replace(pos, oldText.size(), newText);
    if (++rounds > maxRounds) break;  // a rewrite that cycles must not hang the program
    // A new match can begin at most this many bytes before the replacement, by joining old text
    // with the inserted text, so the search steps back just that far.
    const std::size_t back = oldText.size() - 1;
    pos = out.find(oldText, pos > back ? pos - back : 0);
  }
  return out;
}

std::string RemoveChar(std::string_view text, char c) {
  std::string out;
  out.reserve(text.size());
  for (char ch : text)
    if (ch != c) out.push_back(ch);
  return out;
}

std::string IfThenStr(bool flag, std::string_view a, std::string_view b) { return std::string(flag ? a : b); }

// Empty text gives 0, and a character that is no hex digit gives -1. "FFFFFFFF" also gives -1, so
// the result alone does not tell an error from that value. Signs, spaces and an "0x" prefix are
// refused.
std::int32_t HexToInt(std::string_view text) {
  std::uint32_t value = 0;
  for (char ch : text) {
    int digit;
    if (ch >= '0' && ch <= '9')
      digit = ch - '0';
    else if (ch >= 'a' && ch <= 'f')
      digit = ch - 'a' + 10;
    else if (ch >= 'A' && ch <= 'F')
      digit = ch - 'A' + 10;
    else
      return -1;
    value = value * 16u + static_cast<std::uint32_t>(digit);  // wraps like a 32-bit value
  }
  return static_cast<std::int32_t>(value);
}

// Takes the leading run of number-like characters after any blanks: " <0,5 mg" gives "<0,5". The
// run is not checked to be a valid number, and text starting with a letter gives an empty result.
std::string NumericPrefix(std::string_view text) {
  std::size_t first = 0;
  std::size_t last = text.size();
  while (first < last && static_cast<unsigned char>(text[first]) <= 0x20) ++first;
  while (last > first && static_cast<unsigned char>(text[last - 1]) <= 0x20) --last;
  // "+,-.0123456789<>?" without a search call per byte.
  auto numeric = [](char c) {
    return (c >= '0' && c <= '9') || c == '+' || c == ',' || c == '-' || c == '.' || c == '<' || c == '>' || c == '?';
  };
  std::size_t end = first;
  while (end < last && numeric(text[end])) ++end;
  return std::string(text.substr(first, end - first));
}

std::string DigitsOnly(std::string_view text) {
  std::string out;
  for (char ch : text)
    if (ch >= '0' && ch <= '9') out.push_back(ch);
  return out;
}

std::string BaseName(std::string_view path) {
  const auto sep = path.find_last_of("\\/:");
  std::string_view name = sep == std::string_view::npos ? path : path.substr(sep + 1);
  const auto dot = name.find('.');
  // The name ends at its first dot, so "a.tar.gz" gives "a". A dot in front is no extension mark:
  // ".ini" stays whole.
  if (dot != std::string_view::npos && dot >= 1) name = name.substr(0, dot);
  return std::string(name);
}

std::string TranslateChars(std::string_view text, std::string_view fromTable, std::string_view toTable) {
  std::string out(text);
  for (char& c : out) {
    // Each byte is looked up once in its original form, so a translated byte is not translated
    // again. The first match counts, and a position beyond the end of toTable leaves the byte as
    // it is.
    const auto p = fromTable.find(c);
    if (p != std::string_view::npos && p < toTable.size()) c = toTable[p];
  }
  return out;
}

std::string ToCp437Umlauts(std::string_view text) {
  return TranslateChars(text, UmlautTableAnsi, UmlautTableCp437);
}

std::string AsciiLower(std::string_view text) {
  std::string out(text);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

std::string AsciiUpper(std::string_view text) {
  std::string out(text);
  for (char& c : out)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return out;
}

bool AsciiEqualNoCase(std::string_view a, std::string_view b) {
  const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
  // Passing both end iterators makes texts of different length unequal instead of reading past the
  // shorter one.
  return std::equal(a.begin(), a.end(), b.begin(), b.end(), [&](char x, char y) { return lower(x) == lower(y); });
}

}  // namespace korvalis
