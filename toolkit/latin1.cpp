/*
 * Converts between UTF-8 and single-byte latin-1 by hand-decoding the bit patterns, one input
 * character at a time. Neither direction reports an error: what Latin1 cannot decode or represent
 * becomes '?', while each latin-1 byte has a UTF-8 form of one or two bytes.
 */
#include "toolkit/latin1.h"

namespace korvalis {

std::string Latin1(std::string_view utf8) {
  std::string out;
  out.reserve(utf8.size());
  for (std::size_t i = 0; i < utf8.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(utf8[i]);
    if (c < 0x80) {
      out += static_cast<char>(c);
      continue;
    }
    int extra = 0;
    unsigned code = 0;
    if ((c & 0xE0) == 0xC0) {
      extra = 1;
      code = c & 0x1F;
    } else if ((c & 0xF0) == 0xE0) {
      extra = 2;
      code = c & 0x0F;
    } else if ((c & 0xF8) == 0xF0) {
      extra = 3;
      code = c & 0x07;
    } else {
      out += '?';
      continue;
    }
    bool ok = i + extra < utf8.size();
    for (int k = 1; ok && k <= extra; ++k) {
      const unsigned char cc = static_cast<unsigned char>(utf8[i + k]);
      if ((cc & 0xC0) != 0x80) ok = false;
      code = (code << 6) | (cc & 0x3F);
    }
    // Only the lead byte is consumed here, so decoding resumes at the very next byte: "\xC3"
    // followed by "A" gives "?A", not a lost letter.
    if (!ok) {
      out += '?';
      continue;
    }
    i += extra;
    out += code <= 0xFF ? static_cast<char>(code) : '?';
  }
  return out;
}

std::string Utf8FromLatin1(std::string_view latin1) {
  std::string out;
  out.reserve(latin1.size());
  for (char ch : latin1) {
    const unsigned char c = static_cast<unsigned char>(ch);
    if (c < 0x80) {
      out += static_cast<char>(c);
    } else {
      // 0xFC becomes 0xC3 0xBC.
      out += static_cast<char>(0xC0 | (c >> 6));
      out += static_cast<char>(0x80 | (c & 0x3F));
    }
  }
  return out;
}

}  // namespace korvalis
