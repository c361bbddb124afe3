#include "evaluation/kbv.h"

#include <cstdio>

namespace korvalis {

std::string KbvContent(std::string_view content) {
  std::string out(content.substr(0, kKbvMaxContent));
  for (char& c : out) {
    if (static_cast<unsigned char>(c) < 0x20) c = ' ';
  }
  return out;
}

std::string KbvLine(std::string_view field, std::string_view content) {
  const std::string text = KbvContent(content);
  const std::size_t length = 3 + field.size() + text.size() + 2;
  char head[8];
  std::snprintf(head, sizeof head, "%03zu", length);
  std::string line;
  line.reserve(length);
  line += head;
  line += field;
  line += text;
  line += "\r\n";
  return line;
}

}  // namespace korvalis
