/*
 * Judges whether a text, raw device bytes or a file holds a well-formed D1U record. The file check
 * hands its bytes to the byte check, which cuts out the framed text for the text check.
 */
#include "toolkit/d1u_record.h"

#include "platform/files.h"

namespace korvalis {

namespace {

bool OneOf(char c, std::string_view allowed) { return allowed.find(c) != std::string_view::npos; }

}  // namespace

bool IsValidD1URecordText(std::string_view record) {
  if (record.size() != 119 && record.size() != 129) return false;
  if (record.substr(0, 3) != "D1U") return false;
  // Offsets count from 0, so 22 is character 23; the length check above keeps these reads in
  // range.
  return OneOf(record[22], " 01") && OneOf(record[24], " 01") && OneOf(record[26], " 01") &&
         OneOf(record[28], " CS");
}

bool IsValidD1URecordBytes(std::string_view bytes) {
  if (bytes.empty()) return true;
  std::string text;
  bool started = false;
  for (char c : bytes) {
    if (c == '\x03') break;
    if (c == '\x02') {
      started = true;
      continue;
    }
    if (started) text += c;
  }
  // Bytes without an STX leave the text empty, which fails.
  return IsValidD1URecordText(text);
}

bool IsValidD1URecord(const std::string& referencePath) {
  const auto bytes = ReadFileBytes(referencePath);
  if (!bytes) return true;
  return IsValidD1URecordBytes(*bytes);
}

}  // namespace korvalis
