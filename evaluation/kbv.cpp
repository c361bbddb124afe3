#include "evaluation/kbv.h"

#include <algorithm>
#include <string>

namespace korvalis {

std::string KbvContent(std::string_view content) {
  std::string out(content.substr(0, kKbvMaxContent));
  for (char& c : out) {
    if (static_cast<unsigned char>(c) < 0x20) c = ' ';
  }
  return out;
}

void AppendKbvLine(std::string& out, std::string_view field, std::string_view content) {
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
  const std::size_t from = out.size();
  out += text;
  for (std::size_t i = from; i < out.size(); ++i) {
    if (static_cast<unsigned char>(out[i]) < 0x20) out[i] = ' ';  // as KbvContent
  }
  out += "\r\n";
}

std::string KbvLine(std::string_view field, std::string_view content) {
  std::string line;
  line.reserve(3 + field.size() + std::min(content.size(), kKbvMaxContent) + 2);
  AppendKbvLine(line, field, content);
  return line;
}

}  // namespace korvalis
