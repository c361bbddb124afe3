#include "evaluation/kbv.h"

#include <algorithm>
#include <string>

namespace korvalis {

namespace {

char Blanked(char c) { return static_cast<unsigned char>(c) < 0x20 ? ' ' : c; }

// clean(c) gives the byte written for a content byte c.
template <typename Clean>
void AppendLine(std::string& out, std::string_view field, std::string_view content, Clean clean) {
  const std::string_view text = content.substr(0, kKbvMaxContent);
  const std::size_t length = 3 + field.size() + text.size() + 2;
  if (length <= 999) {
    const char digits[3] = {static_cast<char>('0' + length / 100), static_cast<char>('0' + length / 10 % 10),
                            static_cast<char>('0' + length % 10)};
    out.append(digits, 3);
  } else {
    out += std::to_string(length);
  }
  out += field;
  const std::size_t at = out.size();
  out.resize(at + text.size() + 2);
  auto to = std::transform(text.begin(), text.end(), out.begin() + static_cast<std::ptrdiff_t>(at), clean);
  *to++ = '\r';
  *to = '\n';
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

void AppendKbvLine(std::string& out, std::string_view field, std::string_view content,
                   const std::array<char, 256>& charSet) {
  AppendLine(out, field, content, [&](char c) { return charSet[static_cast<unsigned char>(Blanked(c))]; });
}

std::string KbvLine(std::string_view field, std::string_view content) {
  std::string line;
  line.reserve(3 + field.size() + std::min(content.size(), kKbvMaxContent) + 2);
  AppendKbvLine(line, field, content);
  return line;
}

}  // namespace korvalis
