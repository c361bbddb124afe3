#include "master/rtf_text.h"

#include <cctype>
#include <string_view>
#include <vector>

namespace korvalis {
namespace {

bool IsLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }

int HexValue(char c) {
  if (IsDigit(c)) return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Destinations whose text is no part of the document's text.
bool IsSkippedDestination(std::string_view word) {
  // fldinst is listed but fldrslt is not: a field loses its instruction and keeps its visible
  // result.
  for (std::string_view d : {"fonttbl", "colortbl", "stylesheet", "info", "pict", "object", "header", "footer",
                             "headerl", "headerr", "footerl", "footerr", "listtable", "listoverridetable",
                             "revtbl", "rsidtbl", "generator", "xmlnstbl", "themedata", "colorschememapping",
                             "datastore", "latentstyles", "fldinst", "filetbl", "bkmkstart", "bkmkend"}) {
    if (word == d) return true;
  }
  return false;
}

struct Group {
  bool skip = false;
  int unicodeSkip = 1;  // \ucN: fallback characters after a \u
};

}  // namespace

std::optional<std::string> RtfToPlainText(const std::string& rtf) {
  if (rtf.compare(0, 5, "{\\rtf") != 0) return std::nullopt;
  std::vector<Group> groups;
  std::string out;
  int fallback = 0;  // characters still to drop after a \u
  auto emit = [&](char c) {
    if (fallback > 0) {
      --fallback;
      return;
    }
    if (!groups.empty() && !groups.back().skip) out += c;
  };
  size_t i = 0;
  while (i < rtf.size()) {
    const char c = rtf[i];
    if (c == '{') {
      groups.push_back(groups.empty() ? Group{} : groups.back());
      fallback = 0;
      ++i;
    } else if (c == '}') {
      if (groups.empty()) return std::nullopt;
      groups.pop_back();
      fallback = 0;
      ++i;
      // After the outermost group only blanks, tabs, line ends and NUL bytes may follow; the
      // explicit length 5 keeps the NUL in the set.
      if (groups.empty() && i < rtf.size() && rtf.find_first_not_of(std::string_view("\r\n\t \0", 5), i) != std::string::npos) {
        return std::nullopt;
      }
    } else if (c == '\r' || c == '\n') {
      ++i;
    } else if (c != '\\') {
      emit(c);
      ++i;
    } else if (i + 1 >= rtf.size()) {
      return std::nullopt;
    } else if (const char next = rtf[i + 1]; next == '\\' || next == '{' || next == '}') {
      emit(next);
      i += 2;
    } else if (next == '\'') {
      const int high = i + 2 < rtf.size() ? HexValue(rtf[i + 2]) : -1;
      const int low = i + 3 < rtf.size() ? HexValue(rtf[i + 3]) : -1;
      if (high < 0 || low < 0) return std::nullopt;
      emit(static_cast<char>(high * 16 + low));
      i += 4;
    } else if (next == '*') {
      if (!groups.empty()) groups.back().skip = true;
      i += 2;
    } else if (next == '~') {
      emit(' ');
      i += 2;
    } else if (next == '\r' || next == '\n') {
      emit('\n');
      i += 2;
    } else if (!IsLetter(next)) {
      i += 2;  // other control symbols (\- \_ \|) have no text of their own
    } else {
      size_t j = i + 1;
      while (j < rtf.size() && IsLetter(rtf[j])) ++j;
      const std::string word = rtf.substr(i + 1, j - i - 1);
      bool hasParam = false;
      long param = 0;
      bool negative = false;
      if (j < rtf.size() && rtf[j] == '-') {
        negative = true;
        ++j;
      }
      while (j < rtf.size() && IsDigit(rtf[j])) {
        hasParam = true;
        // From 1000000 on further digits are read but not added, so param stays below 10000000 and
        // cannot overflow.
        if (param < 1000000) param = param * 10 + (rtf[j] - '0');
        ++j;
      }
      if (negative) param = -param;
      if (j < rtf.size() && rtf[j] == ' ') ++j;
      i = j;
      if (word == "par" || word == "line" || word == "sect" || word == "page") {
        emit('\n');
      } else if (word == "tab") {
        emit('\t');
      } else if (word == "uc" && hasParam && !groups.empty()) {
        groups.back().unicodeSkip = static_cast<int>(param < 0 ? 0 : param);
      } else if (word == "u" && hasParam) {
        // RTF writes N as a signed 16-bit number: -10 means 65526 and becomes "?", while 228
        // becomes the byte 0xE4.
        const long code = param < 0 ? param + 65536 : param;
        emit(code >= 0 && code <= 0xFF ? static_cast<char>(code) : '?');
        // Set after emit, which would otherwise take the character itself for a fallback and drop
        // it.
        fallback = groups.empty() ? 1 : groups.back().unicodeSkip;
      } else if (IsSkippedDestination(word) && !groups.empty()) {
        groups.back().skip = true;
      }
    }
  }
  if (!groups.empty()) return std::nullopt;
  // Trailing line ends of the last paragraph add nothing.
  while (!out.empty() && out.back() == '\n') out.pop_back();
  return out;
}

}  // namespace korvalis
