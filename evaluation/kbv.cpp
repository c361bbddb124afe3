/*
 * Turns a field name and a content into one length-prefixed line ending in CR LF. The line
 * functions share one template that cuts the content, computes the length and fills the string in
 * place. They differ only in how a content byte is mapped: plain blanking or a caller's table.
 */
#include "evaluation/kbv.h"

#include <algorithm>
#include <charconv>
#include <cstring>
#include <string>

namespace korvalis {

namespace {

// Without the cast, bytes from 0x80 up, such as umlauts, would be negative where char is signed
// and would be blanked too.
char Blanked(char c) { return static_cast<unsigned char>(c) < 0x20 ? ' ' : c; }

// clean(c) gives the byte written for a content byte c.
template <typename Clean>
void AppendLine(std::string& out, std::string_view field, std::string_view content, Clean clean) {
  const std::string_view text = content.substr(0, kKbvMaxContent);
  const std::size_t length = 3 + field.size() + text.size() + 2;
  std::size_t countSize = 3;
  if (length > 999) {  // a field name longer than four bytes
    countSize = 0;
    for (std::size_t v = length; v > 0; v /= 10) ++countSize;
  }
  // The string grows once for the whole line.
  const std::size_t at = out.size();
  // Growing may move the buffer, so field and content must not point into out.
  out.resize(at + countSize + field.size() + text.size() + 2);
  char* to = out.data() + at;
  if (countSize == 3) {
    // Field 8000 with content 8221 gives 3 + 4 + 4 + 2 = 13, written as 013.
    to[0] = static_cast<char>('0' + length / 100);
    to[1] = static_cast<char>('0' + length / 10 % 10);
    to[2] = static_cast<char>('0' + length % 10);
    to += 3;
  } else {
    to = std::to_chars(to, to + countSize, length).ptr;
  }
  if (field.size() == 4) {
    std::memcpy(to, field.data(), 4);  // the usual field name: a copy without a call
    to += 4;
  } else {
    to = std::copy(field.begin(), field.end(), to);
  }
  to = std::transform(text.begin(), text.end(), to, clean);
  to[0] = '\r';
  to[1] = '\n';
}

}  // namespace

std::string KbvContent(std::string_view content) {
  std::string out(content.substr(0, kKbvMaxContent));
  std::transform(out.begin(), out.end(), out.begin(), Blanked);
  return out;
}

void AppendKbvLine(std::string& out, std::string_view field, std::string_view content) {
  AppendLine(out, field, content, Blanked);
}

std::array<char, 256> KbvCleanCharSet(const std::array<char, 256>& charSet) {
  std::array<char, 256> clean{};
  // Blanking comes before the lookup, so entry 0x0A holds charSet[' '], whatever charSet has for
  // 0x0A itself.
  for (int c = 0; c < 256; ++c) clean[c] = charSet[static_cast<unsigned char>(Blanked(static_cast<char>(c)))];
  return clean;
}

void AppendKbvLine(std::string& out, std::string_view field, std::string_view content,
                   const std::array<char, 256>& cleanSet) {
  AppendLine(out, field, content, [&](char c) { return cleanSet[static_cast<unsigned char>(c)]; });
}

std::string KbvLine(std::string_view field, std::string_view content) {
  std::string line;
  line.reserve(3 + field.size() + std::min(content.size(), kKbvMaxContent) + 2);
  AppendKbvLine(line, field, content);
  return line;
}

}  // namespace korvalis
