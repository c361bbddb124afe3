#pragma once
// Devices that send fixed columns: positions count from 1, and a character
// beyond the end of a line reads as a blank. And the text of a SPEZIAL line.
#include <string>
#include <string_view>

namespace korvalis {

inline char CharAt(std::string_view line, std::size_t pos) {
  return pos >= 1 && pos <= line.size() ? line[pos - 1] : ' ';
}

// Characters from..to (inclusive), blank-padded beyond the line's end.
inline std::string Chars(std::string_view line, std::size_t from, std::size_t to) {
  std::string out;
  for (std::size_t p = from; p <= to; ++p) out += CharAt(line, p);
  return out;
}

// Character from to the end of the line (empty beyond it).
inline std::string CharsFrom(std::string_view line, std::size_t from) {
  return from >= 1 && from <= line.size() ? std::string(line.substr(from - 1)) : std::string();
}

// The data line of a SPEZIAL packet as the device's text: the stored CR
// (0xB0) separates the device's lines as "|", "~" (any other control byte)
// and DEL become blanks.
inline std::string SpecialPacketText(std::string text) {
  for (char& c : text) {
    if (c == '~' || c == '\x7F') c = ' ';
    if (c == '\xB0') c = '|';
  }
  return text;
}

}  // namespace korvalis
