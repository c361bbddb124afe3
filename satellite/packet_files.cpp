/*
 * Turns received bytes into the text of packet, reference and dump output; nothing here opens a
 * file or keeps state between calls. Two cutters make packet lines: AppendRecordLines ends a
 * record at CR alone and gives framing bytes no meaning, while MarkerWriterBody reads the stored
 * stream with its framing and turns start bytes into marker lines.
 */
#include "satellite/packet_files.h"

#include <algorithm>
#include <cstdio>

#include "toolkit/d1u_record.h"

namespace korvalis {
std::string PacketDateTimeText(const DateTime& when) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%02d.%02d.%04d %02d:%02d:%02d", when.day % 100, when.month % 100,
                when.year % 10000, when.hour % 100, when.minute % 100, when.second % 100);
  return buf;
}

std::string HexByte(std::uint8_t byte) {
  static const char kDigits[] = "0123456789ABCDEF";
  return std::string{kDigits[byte >> 4], kDigits[byte & 0x0F]};
}

std::vector<std::string> TestHexDump(std::string_view bytes) {
  std::vector<std::string> lines;
  std::string hex;
  std::string text;
  std::size_t lineStart = 0;
  auto offsetText = [](std::size_t offset) {
    char buf[24];
    std::snprintf(buf, sizeof buf, "%04zX", offset);
    return std::string(buf);
  };
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    const auto b = static_cast<std::uint8_t>(bytes[i]);
    hex += HexByte(b);
    hex += ' ';
    if ((i + 1) % 8 == 0) hex += "| ";
    text += b < 0x20 ? '.' : static_cast<char>(b);
    if ((i + 1) % 16 == 0) {
      lines.push_back(offsetText(lineStart) + ": " + hex + text);
      hex.clear();
      text.clear();
      lineStart = i + 1;
    }
  }
  if (!hex.empty()) {
    // A full row's hex part is 16 * 3 + 2 * 2 = 52 characters. A short row has at most 15 * 3 + 2
    // = 47, so padding to 50 and adding "| " puts its text in the same column.
    if (hex.size() < 50) hex.append(50 - hex.size(), ' ');
    lines.push_back(offsetText(lineStart) + ": " + hex + "| " + text);
  }
  return lines;
}

std::string NycocardLine(std::string_view bytes) {
  std::string line;
  line.reserve(bytes.size());
  // Without the cast, bytes from 0x80 up would be negative where char is signed and turn into
  // dots.
  for (char c : bytes) line += static_cast<std::uint8_t>(c) < 0x20 ? '.' : c;
  return line;
}

std::string SpezialLine(std::string_view bytes) {
  std::string line;
  line.reserve(bytes.size());
  for (char c : bytes) {
    const auto b = static_cast<std::uint8_t>(c);
    if (b >= 0x20)
      line += c;
    else if (b == 0x0D)
      line += '\xB0';
    else
      line += '~';
  }
  return line;
}

// LFs before a record become empty lines, LFs inside it spaces: "\n\nA\nB\r" gives "", "", "A B".
// A CR with nothing before it adds no line.
void AppendRecordLines(std::vector<std::string>& lines, std::string_view text, bool keepUnended) {
  std::string line;
  auto endLine = [&] {
    std::size_t leading = 0;
    while (leading < line.size() && line[leading] == '\n') ++leading;
    for (std::size_t i = 0; i < leading; ++i) lines.emplace_back();
    std::string record = line.substr(leading);
    for (char& c : record) {
      if (c == '\n') c = ' ';
    }
    if (!record.empty()) lines.push_back(std::move(record));
    line.clear();
  };
  for (char c : text) {
    if (c == '\r')
      endLine();
    else if (c != '\0')
      line += c;
  }
  if (keepUnended) endLine();
}

std::vector<std::string> MarkerWriterBody(MarkerForm form, std::string_view bytes) {
  std::vector<std::string> lines;
  std::string current;
  bool lfInLine = false;  // since the last line end of the device
  for (char c : bytes) {
    const auto b = static_cast<std::uint8_t>(c);
    if (b == 0x02 && form != MarkerForm::Soh) {
      lines.push_back(form == MarkerForm::Stx ? "<STX>" : "<ENQ>");
      current.clear();
      lfInLine = false;
    } else if (b == 0x01 && form == MarkerForm::Soh) {
      // Pending text is filed even when empty, so a leading SOH yields an empty line before its
      // marker.
      lines.push_back(current);
      lines.push_back("<SOH>");
      current.clear();
      lfInLine = false;
    } else if (b == 0x0D || (b == 0x17 && form == MarkerForm::Soh)) {
      lines.push_back(current);
      current.clear();
      lfInLine = false;
    } else if (b == 0x0A) {
      lines.push_back(current);
      current.clear();
      // A final LF leaves an empty last line: "A\n" gives "A", "", while "A\r" gives only "A".
      lfInLine = true;
    } else {
      current += c;
    }
  }
  if (!current.empty() || lfInLine) lines.push_back(current);
  lines.push_back(form == MarkerForm::Stx ? "<ETX>" : "<EOT>");
  return lines;
}

bool CheckK1000Reply(const std::vector<std::string>& packetLines) {
  if (packetLines.size() < 3) return false;
  return IsValidD1URecordText(packetLines[2]);
}

std::string ReferenceFileBytes(const std::vector<std::uint8_t>& buffer, std::uint32_t receiveLength) {
  // Whole blocks are taken, so bytes past receiveLength come along: length 0 gives one block, an
  // exact multiple one block more.
  const std::uint32_t blocks = std::min(receiveLength / kReferenceBlockSize + 1, kReferenceMaxBlocks);
  const std::size_t size = std::min<std::size_t>(std::size_t{blocks} * kReferenceBlockSize, buffer.size());
  return std::string(reinterpret_cast<const char*>(buffer.data()), size);
}

}  // namespace korvalis
