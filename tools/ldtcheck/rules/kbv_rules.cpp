/*
 * Splits a file's bytes into lines, groups the lines into records and gathers the broken rules as
 * a list of breaks instead of stopping at the first. CheckFile drives the passes in a fixed order:
 * ReadLines measures the lines, ReadRecords marks index ranges over them, and CheckLdt uses both
 * when KindOf decides for LDT. All three append to the same list, which is sorted by line at the
 * end. Lines that cannot be read stay in the line list with their byte count, because the record
 * totals are sums over it.
 */
#include "tools/ldtcheck/rules/kbv_rules.h"

#include <algorithm>
#include <cctype>
#include <cstdio>

namespace korvalis::kbvcheck {

namespace {

// When parsed is false, field and content stay empty, so searches by field must test parsed first.
// A wrong length alone does not clear parsed: the field id can still be read.
struct Line {
  int number = 0;
  std::size_t bytes = 0;   // as found, line end included
  bool parsed = false;     // length and field id readable
  bool marker = false;     // a length line left with its "@"
  std::string field;
  std::string content;
};

// Half-open range: with heads at indexes 0 and 5 of 9 lines, the records are 0 to 5 and 5 to 9.
// Lines before the first head belong to no record.
struct Record {
  std::size_t first = 0;  // index into the lines
  std::size_t end = 0;    // one past its last line
  std::string type;
};

// The size test keeps the loop in range, so a short string gives false. Characters after the
// tested ones are ignored; a caller that wants an exact width compares the size as well.
bool AllDigits(const std::string& s, std::size_t from, std::size_t count) {
  if (s.size() < from + count) return false;
  for (std::size_t i = from; i < from + count; ++i)
    if (s[i] < '0' || s[i] > '9') return false;
  return true;
}

// The unsigned parameter keeps byte DF at two digits; a negative char would widen to FFFFFFDF.
std::string Hex(unsigned char c) {
  char buf[8];
  std::snprintf(buf, sizeof buf, "%02X", c);
  return buf;
}

std::string Lower(std::string s) {
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

bool EndsWith(const std::string& s, const std::string& tail) {
  // The size test comes first because the subtraction would wrap round for a string shorter than
  // the tail.
  return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
}

// Splits at LF and checks each line on its own: length, field id, line end,
// control bytes, content size.
std::vector<Line> ReadLines(const std::string& bytes, std::vector<Break>& out) {
  std::vector<Line> lines;
  std::size_t pos = 0;
  int number = 0;
  while (pos < bytes.size()) {
    ++number;
    const std::size_t lf = bytes.find('\n', pos);
    // Without a further LF the rest of the bytes is the last line, so pos always moves on and the
    // loop ends.
    const std::size_t next = lf == std::string::npos ? bytes.size() : lf + 1;
    std::string raw = bytes.substr(pos, next - pos);
    pos = next;
    Line line;
    line.number = number;
    line.bytes = raw.size();

    std::string body = raw;
    if (EndsWith(raw, "\r\n")) {
      body.resize(raw.size() - 2);
    } else if (EndsWith(raw, "\n")) {
      body.resize(raw.size() - 1);
      out.push_back({number, "line ends with LF without CR"});
    } else {
      out.push_back({number, "file ends without CR LF"});
    }
    // A marker line gets no length or field check. The flag lets ReadRecords pass over the missing
    // 8100 without a second break.
    if (!body.empty() && body[0] == '@') {
      out.push_back({number, "record-length line still carries its '@' marker"});
      line.marker = true;
      lines.push_back(line);
      continue;
    }
    // Three digits of length and four of field id make 7; a body of just 7 is valid and has empty
    // content. Below that the substr calls further down would cut short.
    if (body.size() < 7) {
      out.push_back({number, "line has " + std::to_string(body.size()) +
                                 " bytes before its end, less than length and field id"});
      lines.push_back(line);
      continue;
    }
    if (!AllDigits(body, 0, 3)) {
      out.push_back({number, "length \"" + body.substr(0, 3) + "\" is not three digits"});
    } else {
      // The length counts the whole line with its CR LF: "01380008220" has 11 bytes, plus 2 gives
      // 13. The digit test before it keeps stoul from throwing.
      const std::size_t said = std::stoul(body.substr(0, 3));
      if (said != raw.size())
        out.push_back({number, "length says " + std::to_string(said) + ", the line has " +
                                   std::to_string(raw.size()) + " bytes"});
    }
    if (!AllDigits(body, 3, 4)) {
      out.push_back({number, "field id \"" + body.substr(3, 4) + "\" is not four digits"});
      lines.push_back(line);
      continue;
    }
    line.parsed = true;
    line.field = body.substr(3, 4);
    line.content = body.substr(7);
    // Only the first bad byte of a line is reported. Columns are 1-based over the whole line and
    // content starts at the eighth byte, hence i + 8.
    for (std::size_t i = 0; i < line.content.size(); ++i) {
      const auto c = static_cast<unsigned char>(line.content[i]);
      if (c == '\r') {
        out.push_back({number, "CR without LF inside the content (column " + std::to_string(i + 8) + ")"});
        break;
      }
      if (c < 0x20 || c == 0x7F) {
        out.push_back({number, "control byte " + Hex(c) + " inside the content (column " +
                                   std::to_string(i + 8) + ")"});
        break;
      }
    }
    // 990 is 999 less 3 for the length, 4 for the field id and 2 for CR LF.
    if (line.content.size() > 990)
      out.push_back({number, "content of " + std::to_string(line.content.size()) +
                                 " bytes, more than a three-digit length allows (990)"});
    lines.push_back(line);
  }
  return lines;
}

// Records start at field 8000; the line after it is 8100 with the record's
// own byte count, five digits.
std::vector<Record> ReadRecords(const std::vector<Line>& lines, std::vector<Break>& out) {
  std::vector<Record> records;
  bool reportedStray = false;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (lines[i].parsed && lines[i].field == "8000") {
      if (!records.empty()) records.back().end = i;
      // The end is set to the last line for now and cut back when another head turns up, so the
      // final record keeps it.
      records.push_back({i, lines.size(), lines[i].content});
    } else if (records.empty() && !reportedStray) {
      out.push_back({lines[i].number, "line before the first record head (8000)"});
      reportedStray = true;
    }
  }
  for (const Record& r : records) {
    const Line& head = lines[r.first];
    if (r.first + 1 < r.end && lines[r.first + 1].marker) continue;  // reported as such
    // The first test also covers a head followed directly by another head: the range then holds
    // one line, and the next line belongs to another record.
    if (r.first + 1 >= r.end || !lines[r.first + 1].parsed || lines[r.first + 1].field != "8100") {
      out.push_back({head.number, "record " + r.type + " has no 8100 line after its head"});
      continue;
    }
    std::size_t bytes = 0;
    // Head, 8100 line and line ends all count. A record of a 13-byte head and a 14-byte 8100 line
    // must say 00027.
    for (std::size_t i = r.first; i < r.end; ++i) bytes += lines[i].bytes;
    const Line& len = lines[r.first + 1];
    if (len.content.size() != 5 || !AllDigits(len.content, 0, 5))
      out.push_back({len.number, "8100 \"" + len.content + "\" is not five digits"});
    else if (std::stoul(len.content) != bytes)
      out.push_back({len.number, "8100 says " + len.content + ", the record has " + std::to_string(bytes) + " bytes"});
  }
  return records;
}

// Returns the first match inside the record, or null. The pointer leads into the caller's vector
// and holds only while that is unchanged.
const Line* FieldIn(const std::vector<Line>& lines, const Record& r, const std::string& field) {
  for (std::size_t i = r.first; i < r.end; ++i)
    if (lines[i].parsed && lines[i].field == field) return &lines[i];
  return nullptr;
}

// Bytes a content may hold under the character set that 9106 names; empty
// name when the value names none.
struct CharSet {
  std::string name;
  bool (*allows)(unsigned char) = nullptr;
};

bool Allows7Bit(unsigned char c) { return c >= 0x20 && c < 0x7F; }
// Code page 437 carries the umlauts as 84 94 81 E1 8E 99 9A; the same letters
// in Latin-1 or in the German 7-bit set would be a second character set mixed in.
bool AllowsCp437(unsigned char c) {
  // These bytes are refused before the range test, which would let them all through: DF fails
  // here, while E1, the sharp s of code page 437, passes.
  static const std::string foreign = "\xE4\xF6\xFC\xDF\xC4\xD6\xDC{|}~[\\]";
  if (foreign.find(static_cast<char>(c)) != std::string::npos) return false;
  return (c >= 0x20 && c < 0x7F) || c >= 0x80;
}
// 80 to 9F are control codes in Latin-1, so an umlaut from code page 437 such as 84 is caught.
bool AllowsLatin1(unsigned char c) { return (c >= 0x20 && c < 0x7F) || c >= 0xA0; }

// The value must match exactly; "02" or an empty content gives a null allows, which the caller
// tests before using it.
CharSet CharSetOf(const std::string& value) {
  if (value == "1") return {"German 7-bit", Allows7Bit};
  if (value == "2") return {"code page 437", AllowsCp437};
  if (value == "0" || value == "3") return {"Latin-1", AllowsLatin1};
  return {};
}

void CheckLdt(const std::string& bytes, const std::vector<Line>& lines, const std::vector<Record>& records,
              std::vector<Break>& out) {
  if (records.empty()) return;
  const Record& head = records.front();
  if (head.type != "8220") {
    out.push_back({lines[head.first].number, "an LDT file begins with record 8220, not " + head.type});
  } else {
    for (const char* field : {"9212", "9106"})
      if (FieldIn(lines, head, field) == nullptr)
        out.push_back({lines[head.first].number, std::string("header record has no ") + field + " line"});
  }
  std::size_t results = 0;
  // Starts at 1 because the first record is judged as the header above and never counts as a
  // result, whatever its type.
  for (std::size_t k = 1; k < records.size(); ++k) {
    const Record& r = records[k];
    if (r.type == "8220")
      out.push_back({lines[r.first].number, "a second 8220 record"});
    else if (r.type == "8221" && k + 1 < records.size())
      out.push_back({lines[r.first].number, "8221 record before the end of the file"});
    else if (r.type != "8221")
      ++results;
  }
  const Record& last = records.back();
  if (records.size() < 2 || last.type != "8221") {
    out.push_back({lines[last.first].number, "the file does not end with an 8221 record"});
  } else {
    const Line* total = FieldIn(lines, last, "9202");
    if (total == nullptr)
      out.push_back({lines[last.first].number, "8221 record has no 9202 line"});
    else if (total->content.size() != 8 || !AllDigits(total->content, 0, 8))
      out.push_back({total->number, "9202 \"" + total->content + "\" is not eight digits"});
    else if (std::stoul(total->content) != bytes.size())
      out.push_back({total->number, "9202 says " + total->content + ", the file has " +
                                        std::to_string(bytes.size()) + " bytes"});
  }
  if (results == 0) out.push_back({lines[last.first].number, "no result record between 8220 and 8221"});

  if (head.type != "8220") return;
  const Line* set = FieldIn(lines, head, "9106");
  // The missing 9106 line was already reported with the header checks.
  if (set == nullptr) return;
  const CharSet cs = CharSetOf(set->content);
  if (cs.allows == nullptr) {
    out.push_back({set->number, "9106 \"" + set->content + "\" names no character set (0 to 3)"});
    return;
  }
  // Goes over all lines, not just the header's; unparsed ones have empty content and drop out by
  // themselves.
  for (const Line& line : lines) {
    for (std::size_t i = 0; i < line.content.size(); ++i) {
      const auto c = static_cast<unsigned char>(line.content[i]);
      if (c < 0x20 || c == 0x7F) continue;  // reported as a control byte
      if (!cs.allows(c)) {
        out.push_back({line.number, "byte " + Hex(c) + " (column " + std::to_string(i + 8) + ") is not in " +
                                        cs.name + ", the character set of 9106 \"" + set->content + "\""});
        break;
      }
    }
  }
}

}  // namespace

FileKind KindOf(const std::string& name, const std::string& bytes) {
  if (EndsWith(Lower(name), ".ldt")) return FileKind::Ldt;
  const std::size_t lf = bytes.find('\n');
  // With no LF, npos makes substr take all the bytes. Eleven bytes are needed: length, field 8000
  // and type 8220.
  const std::string first = bytes.substr(0, lf);
  if (first.size() >= 11 && AllDigits(first, 0, 3) && first.compare(3, 8, "80008220") == 0) return FileKind::Ldt;
  return FileKind::Bdt;
}

std::vector<Break> CheckFile(const std::string& name, const std::string& bytes) {
  std::vector<Break> out;
  if (bytes.empty()) {
    out.push_back({0, "file is empty"});
    return out;
  }
  const std::vector<Line> lines = ReadLines(bytes, out);
  const std::vector<Record> records = ReadRecords(lines, out);
  if (records.empty()) out.push_back({0, "file has no record head (8000)"});
  if (KindOf(name, bytes) == FileKind::Ldt) CheckLdt(bytes, lines, records, out);
  std::stable_sort(out.begin(), out.end(), [](const Break& a, const Break& b) { return a.line < b.line; });
  return out;
}

std::string Report(const std::string& name, const std::vector<Break>& breaks) {
  std::string text;
  for (const Break& b : breaks) {
    text += name;
    if (b.line > 0) text += ":" + std::to_string(b.line);
    text += ": " + b.text + "\n";
  }
  return text;
}

// A matching name is enough without a look at the bytes, so even an empty .gdt file counts.
bool IsKbvFile(const std::string& name, const std::string& bytes) {
  const std::string lower = Lower(name);
  if (EndsWith(lower, ".ldt") || EndsWith(lower, ".bdt") || EndsWith(lower, ".gdt")) return true;
  return bytes.size() >= 7 && AllDigits(bytes, 0, 3) && bytes.compare(3, 4, "8000") == 0;
}

}  // namespace korvalis::kbvcheck
