#include "evaluation/kbv.h"

#include <string>

namespace korvalis {

std::string KbvContent(std::string_view content) {
  std::string out(content.substr(0, kKbvMaxContent));
  for (char& c : out) {
    if (static_cast<unsigned char>(c) < 0x20) c = ' ';
  }
  return out;
}

std::string KbvLine(std::string_view field, std::string_view content) {
  const std::string_view text = content.substr(0, kKbvMaxContent);
  const std::size_t length = 3 + field.size() + text.size() + 2;
  std::string line;
  line.reserve(length);
  if (length <= 999) {
    line += static_cast<char>('0' + length / 100);
    line += static_cast<char>('0' + length / 10 % 10);
    line += static_cast<char>('0' + length % 10);
  } else {
    line += std::to_string(length);
  }
  line += field;
  const std::size_t from = line.size();
  line += text;
  for (std::size_t i = from; i < line.size(); ++i) {
    if (static_cast<unsigned char>(line[i]) < 0x20) line[i] = ' ';  // as KbvContent
  }
  line += "\r\n";
  return line;
}

}  // namespace korvalis
