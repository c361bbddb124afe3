// Devices whose packets hold no ASTM records: the NYCOCARD's one measurement
// line, the REFLOTRON's printer blocks, the MiniVidas' tagged record, and the
// two file classes, whose packets the satellite makes from files dropped into
// the data folder (*.qzr: a small text format of its own; *.astm: records).
#include <string>
#include <string_view>
#include <vector>

#include "evaluation/conversion_frame.h"
#include "evaluation/devices/device_conversion.h"
#include "evaluation/master_state.h"
#include "evaluation/result_record.h"
#include "platform/services.h"
#include "platform/ui.h"
#include "toolkit/text.h"

namespace korvalis {
namespace {

// Characters from..to (1-based) of a text; nothing beyond its end.
std::string Chars(std::string_view text, std::size_t from, std::size_t to) {
  // Position 0 is refused because from - 1 would wrap round. An end beyond the text is cut by
  // substr: characters 3 to 9 of "ABCD" are "CD".
  if (from == 0 || from > text.size() || to < from) return {};
  return std::string(text.substr(from - 1, to - from + 1));
}

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// ---- NYCOCARD ---------------------------------------------------------------

inline constexpr std::string_view kMeasurementMark = "Me\xE2ung";

// Reads the packet's third line in two ways: the test name is looked up behind the last
// measurement mark, the value behind the first "=". A failed check moves the packet to the error
// directory and returns before ctx.lines is replaced, so no half-converted packet results.
class Nycocard : public DeviceConversion {
 public:
  void Convert(ConversionContext& ctx) override {
    if (ctx.lines.size() < 3) return ctx.MoveToErrorDir("NYCOCARD: keine Messzeile");
    const std::string line = ctx.lines[2];
    // Both are needed later: the mark leads to the test name, and ReadValue relies on the "=".
    // Without one, its find result plus 1 would wrap to 0 and the whole line would be read as the
    // value.
    if (line.find('=') == std::string::npos || line.find(kMeasurementMark) == std::string::npos) {
      return ctx.MoveToErrorDir("NYCOCARD: kein \"=\" oder \"Me\xE2ung\"");
    }
    std::string text = line;
    // Cuts up to the last mark if there are several. Each turn shortens the text, so the loop
    // ends.
    for (std::size_t at; (at = text.find(kMeasurementMark)) != std::string::npos;) {
      text.erase(0, at + kMeasurementMark.size());
    }
    text = TrimSpaces(text);

    const std::string test = GetWord(text, 1);
    // Upper and lower case are ignored in the comparison only; the record keeps the name as the
    // device wrote it.
    const std::string lower = AsciiLower(test);
    if (lower != "hba1c" && lower != "d-dimer" && lower != "crp") {
      return ctx.MoveToErrorDir("NYCOCARD: unbekannter Test " + test);
    }
    // For CRP the word after the name belongs to the test: "CRP x" gives ^^^CRP x. When it is
    // empty, the trimming below removes the blank left behind.
    const std::string qualifier = lower == "crp" ? GetWord(text, 2) : "";

    std::string value;
    // The value is read from the full line, since text has lost everything up to the mark.
    if (!ReadValue(line, value)) return ctx.MoveToErrorDir("NYCOCARD: Wert ohne Zahl");

    const std::string stamp = ctx.PacketTimeStamp();
    std::string result = "R|1|||||||F|||" + stamp;
    SetField(result, 3, "^^^" + TrimSpaces(test + " " + qualifier));
    SetField(result, 5, lower == "hba1c" ? "%" : "mg/l");
    SetField(result, 4, value);
    ctx.lines = {ctx.HeaderRecord("NYCOCARD^"), "P|1|||||", "O|1||Sample #^", result, "L|1|N"};
  }

 private:
  // The number after the first "=": word 1 up to the first character that is
  // neither a digit nor ".". A reading outside the measuring range ("<8",
  // ">200") keeps its sign. false when no number follows.
  static bool ReadValue(const std::string& line, std::string& value) {
    const std::string rest = TrimSpaces(line.substr(line.find('=') + 1));
    value.clear();
    // Nothing at all behind the "=" is accepted with an empty value; false is kept for text that
    // does not start with a number.
    if (rest.empty()) return true;
    std::string word = GetWord(rest, 1);
    std::string sign;
    if (word[0] == '<' || word[0] == '>') {
      sign = word.substr(0, 1);
      word.erase(0, 1);
    }
    std::size_t end = 0;
    while (end < word.size() && (IsDigit(word[end]) || word[end] == '.')) ++end;
    // "12.5mg" gives 12.5 and "<8" gives <8, but a sign alone or a word leaves no digits and
    // fails.
    if (end == 0) return false;
    value = sign + word.substr(0, end);
    return true;
  }
};

// ---- REFLOTRON ----------------------------------------------------------------

// The device prints blocks of seven lines, each followed by a separator line;
// the packet adds "<STX>" before and "<ETX>" after them.
inline constexpr std::size_t kBlockLines = 7;

// Reads two characters without a bounds check, so the caller must have checked the length;
// IsTriple does that first.
bool IsTwoDigits(std::string_view text, std::size_t at) { return IsDigit(text[at]) && IsDigit(text[at + 1]); }

// dd.mm.yy or hh:mm:ss
bool IsTriple(std::string_view text, char separator) {
  // This checks the shape only, so 99.99.99 passes as well. The length test has to stay in front,
  // because it guards the fixed positions after it.
  return text.size() == 8 && IsTwoDigits(text, 0) && text[2] == separator && IsTwoDigits(text, 3) &&
         text[5] == separator && IsTwoDigits(text, 6);
}

class Reflotron : public DeviceConversion {
 public:
  std::optional<std::string> HeaderName(const std::string&) const override { return "REFLOTRON^"; }

  void Convert(ConversionContext& ctx) override {
    // Leaves out the packet's first line; the test for an empty packet keeps the start of the
    // range from passing its end.
    std::vector<std::string> work(ctx.lines.begin() + (ctx.lines.empty() ? 0 : 1), ctx.lines.end());
    // "<STX>", the blocks of eight lines, "<ETX>"
    const std::size_t blocks = work.size() >= 2 ? (work.size() - 2) / (kBlockLines + 1) : 0;
    for (std::size_t k = 1; k <= blocks; ++k) {
      // Earlier separators are already gone when this one is looked up, so the step is seven and
      // not eight: the first is at index 8, the second at 15.
      const std::size_t separator = kBlockLines * k + 1;
      if (separator >= work.size()) return ctx.MoveToErrorDir("REFLOTRON: Zeile fehlt");
      work.erase(work.begin() + static_cast<std::ptrdiff_t>(separator));
    }
    std::string all;
    for (const std::string& line : work) all += line + "\r\n";

    std::vector<std::string> out = {std::string(kHeaderPrefix) + "REFLOTRON^|||||||||19991231235959"};
    for (std::size_t i = 0; i < blocks; ++i) {
      // Index 0 is "<STX>" and block i starts at 7 * i + 1, so this is the block's second line and
      // the result read below is its fourth.
      const std::string& dateLine = work[kBlockLines * i + 2];
      GetUi().ShowMessage(MessageKind::Information, "", dateLine + "X : " + std::to_string(i) + dateLine,
                          MessageButtons::Ok);
      GetUi().ShowMessage(MessageKind::Information, "", all, MessageButtons::Ok);

      const std::string date = GetWord(dateLine, 1);
      const std::string time = GetWord(dateLine, 2);
      // Must come before the stamp is built: it ensures the eight characters that the substr calls
      // count on.
      if (WordCount(dateLine) != 2 || !IsTriple(date, '.') || !IsTriple(time, ':')) {
        return ctx.MoveToErrorDir("REFLOTRON: Datumszeile " + dateLine);
      }
      // "31.12.24 08:15:30" becomes 20241231081530.
      const std::string stamp = "20" + date.substr(6, 2) + date.substr(3, 2) + date.substr(0, 2) +
                                time.substr(0, 2) + time.substr(3, 2) + time.substr(6, 2);

      // The column positions below count from the first letter of the test name, so leading blanks
      // have to go first.
      const std::string result = TrimSpaces(work[kBlockLines * i + 4]);
      const std::string test = GetWord(result, 1);
      if (test != "CHEK" && test != "CHOL" && test != "UREA" && test != "CREA") {
        return ctx.MoveToErrorDir("REFLOTRON: unbekannter Test " + test);
      }
      // A blank in column 12 tells the two layouts apart. "CHOL  123.4 mg/dl" has one: sign in
      // column 6, number in 7 to 11, unit from 13. "CHOL<100.0mg/dl" has none: sign in column 5,
      // number in 6 to 10, unit from 11.
      const bool layoutA = result.size() >= 12 && result[11] == ' ';
      const std::string sign = layoutA ? Chars(result, 6, 6) : Chars(result, 5, 5);
      const std::string number = layoutA ? Chars(result, 7, 11) : Chars(result, 6, 10);
      const std::string unit = layoutA ? Chars(result, 13, 21) : Chars(result, 11, 16);

      std::string record = "R|1|||||||F|||" + stamp;
      SetField(record, 5, unit);
      SetField(record, 3, "^^^" + Chars(result, 1, 4));
      // The sign column may hold a blank, which the trimming removes, while "<" or ">" stays in
      // front of the number.
      SetField(record, 4, TrimSpaces(sign + number));
      out.push_back("P|1|||||");
      out.push_back("O|1||Sample #^");
      out.push_back(record);
    }
    out.push_back("L|1|N");
    ctx.lines = std::move(out);
  }
};

// ---- MiniVidas ----------------------------------------------------------------

class MiniVidas : public DeviceConversion {
 public:
  std::optional<std::string> HeaderName(const std::string&) const override { return "MiniVidas"; }

  // Cuts the record out of the line, reads its tagged fields through Tag and builds a complete set
  // of five records that replaces the packet's lines.
  void Convert(ConversionContext& ctx) override {
    if (!ctx.FilterLinesByMarker("mtrsl")) return;
    std::string record = ctx.lines.front().substr(ctx.lines.front().find("mtrsl"));
    // These characters become blanks so that trimming and word splitting treat them as gaps. It is
    // done before the record is stored, so the raw record in the state holds the blanks too.
    for (char& c : record) {
      if (c == '~' || c == '\x7F' || c == '\x1D' || c == '\x1E') c = ' ';
    }
    ctx.state.RawDeviceRecord = record;

    const std::string sample = TrimSpaces(DigitsOnly(Tag(record, "ci")));
    const std::string test = TrimSpaces(Tag(record, "rt"));
    // Left untrimmed on purpose of UnitOf, which drops the field's last character itself: "12.5
    // mIU/ml " gives mIU/ml, but trimmed beforehand it would lose the final l.
    const std::string quantity = Tag(record, "qn");
    const std::string value = GetWord(quantity, 1);
    const std::string unit = UnitOf(quantity);
    const std::string date = TrimSpaces(Tag(record, "td"));
    const std::string time = TrimSpaces(Tag(record, "tt"));
    // The date has the month first: "03/05/24" and "14:07" become 20240305140700. A missing tag
    // adds nothing, so the stamp is then shorter than 14 digits.
    const std::string resultTime = "20" + Chars(date, 7, 8) + Chars(date, 1, 2) + Chars(date, 4, 5) +
                                   Chars(time, 1, 2) + Chars(time, 4, 5) + "00";

    // Without digits in the sample tag the P record carries no number and the O record gets 1000.
    ctx.lines = {std::string(kHeaderPrefix) + "MiniVidas|||||||||" + ctx.PacketTimeStamp(),
                 sample.empty() ? "P|1" : "P|1||" + sample, "O|1||" + (sample.empty() ? "1000" : sample),
                 "R|1|^^^" + test + "|" + value + "|" + unit + "|||||||" + resultTime, "L|1|N"};
  }

 private:
  // The text after a tag up to the next "|"; the record's last character is
  // never part of it. A tag counts only at the start of a field, so a name
  // such as "pnMartin" does not supply the test name.
  static std::string Tag(const std::string& record, std::string_view tag) {
    std::size_t at = std::string::npos;
    // The first matching field wins. A tag needs a bar in front of it, so the text before the
    // first bar is never searched.
    for (std::size_t bar = record.find('|'); bar != std::string::npos; bar = record.find('|', bar + 1)) {
      if (record.compare(bar + 1, tag.size(), tag) == 0) {
        at = bar + 1 + tag.size();
        break;
      }
    }
    if (at == std::string::npos) return {};
    // The record starts with "mtrsl" and is therefore not empty, so the subtraction cannot wrap.
    const std::size_t limit = record.size() - 1;
    std::size_t end = record.find('|', at);
    if (end == std::string::npos || end > limit) end = limit;
    // A tag at the very end can leave the end at or before the start; that counts as an empty
    // value.
    return end > at ? record.substr(at, end - at) : std::string();
  }

  // From word 2 to the field's end, less the field's last character.
  static std::string UnitOf(const std::string& field) {
    // The three searches step over leading blanks, word 1 and the gap behind it. A field that ends
    // during any of them has no unit.
    std::size_t pos = field.find_first_not_of(' ');
    if (pos == std::string::npos) return {};
    pos = field.find(' ', pos);
    if (pos == std::string::npos) return {};
    pos = field.find_first_not_of(' ', pos);
    if (pos == std::string::npos) return {};
    return field.substr(pos, field.size() - 1 - pos);
  }
};

// ---- DATEI-QZR, DATEI-ASTM ------------------------------------------------------

bool RejectWhenEmpty(ConversionContext& ctx) {
  // True means the packet has already been rejected, and the caller has to stop there.
  if (!ctx.lines.empty()) return false;
  ctx.state.NoTestFlag = true;
  ctx.RejectInvalidFormat();
  return true;
}

// Filled line by line by TakeQzrHeader; a keyword met again overwrites the earlier value, and one
// never met leaves its member empty.
struct QzrHeader {
  std::string date;
  std::string time;
  std::string op;
  std::string analyser;
  std::string patientId;
};

// Sets the values of the keywords the line contains; true when it holds one.
bool TakeQzrHeader(const std::string& line, QzrHeader& header) {
  struct Keyword {
    const char* word;
    std::string QzrHeader::*value;
  };
  // Each keyword is paired with the member it fills, so a further header value needs a member and
  // an entry here, with no change to the loop.
  static const Keyword keywords[] = {{"Datum", &QzrHeader::date},
                                     {"Zeit", &QzrHeader::time},
                                     {"Operator", &QzrHeader::op},
                                     {"Laborgeraet", &QzrHeader::analyser},
                                     {"Patienten-ID", &QzrHeader::patientId}};
  bool found = false;
  for (const Keyword& k : keywords) {
    // The keyword may stand anywhere in the line. The loop goes on after a hit, so a line with two
    // keywords sets both members to the same second word.
    if (line.find(k.word) == std::string::npos) continue;
    header.*k.value = GetWord(line, 2);
    found = true;
  }
  return found;
}

// d.m.yy(yy) with one-digit day and month as dd.mm.yy(yy); h:mm as hh:mm.
std::string PaddedDate(std::string date) {
  // The day is padded first because the second test expects the month at position 3: "5.3.24"
  // becomes "05.3.24" and then "05.03.24".
  if (date.find('.') == 1) date.insert(0, "0");
  if (date.size() > 3 && date.find('.', 3) == 4) date.insert(3, "0");
  return date;
}

std::string PaddedTime(std::string time) {
  if (time.size() == 4 && time.find(':') == 1) time.insert(0, "0");
  return time;
}

// Collects the header values from all lines in a first pass, then turns the lines behind the
// separator into results in a second. Results can thus use an operator or a time that stands
// further down in the file.
class DateiQzr : public DeviceConversion {
 public:
  std::optional<std::string> HeaderName(const std::string&) const override { return ""; }

  void Convert(ConversionContext& ctx) override {
    if (RejectWhenEmpty(ctx)) return;
    const std::string stamp = ctx.PacketTimeStamp();

    std::vector<std::string> lines;
    std::vector<bool> isHeader;
    QzrHeader header;
    std::size_t separator = std::string::npos;
    // Starts at 1, so the packet's first line is never read as file content. lines and isHeader
    // grow together and share their index.
    for (std::size_t i = 1; i < ctx.lines.size(); ++i) {
      lines.push_back(ReplaceChar(ctx.lines[i], '\t', ' '));
      isHeader.push_back(TakeQzrHeader(lines.back(), header));
      // The last dashed line counts, so dashes further up do not start the results.
      if (lines.back().find("-----------") != std::string::npos) separator = lines.size() - 1;
    }
    if (header.analyser.empty()) header.analyser = "DATEI-QZR";

    const std::string date = PaddedDate(header.date);
    const std::string time = PaddedTime(header.time);
    std::string resultStamp = stamp;
    // The lengths are checked before the substr calls. A date or time of another form leaves the
    // packet's own time stamp in place.
    if (time.size() == 5 && (date.size() == 8 || date.size() == 10)) {
      const std::string year = date.size() == 8 ? "20" + date.substr(6, 2) : date.substr(6, 4);
      resultStamp = year + date.substr(3, 2) + date.substr(0, 2) + time.substr(0, 2) + time.substr(3, 2) + "00";
    }

    std::vector<std::string> out = {std::string(kHeaderPrefix) + header.analyser + "|||||||||" + stamp,
                                    "P|1||" + header.patientId, "O|1||sample #^auto"};
    // Without a separator the results start with the file's first line.
    std::size_t first = separator != std::string::npos ? separator + 1 : 0;
    if (separator == std::string::npos && !lines.empty() && lines[0] == "<STX>") first = 1;
    int count = 0;
    for (std::size_t i = first; i < lines.size(); ++i) {
      // Counted before lines are skipped, so a record's number is its line's position and the
      // numbers may have gaps.
      ++count;
      const std::string& line = lines[i];
      // A header line is never a result, whatever its number of words.
      if (isHeader[i] || WordCount(line) < 3) continue;
      std::string record = "R|" + std::to_string(count) + "|^^^" + GetWord(line, 1) + "|" + GetWord(line, 3) + "|" +
                           GetWord(line, 2) + "||||F";
      if (count == 1) record += "||" + header.op + "|" + resultStamp;
      out.push_back(std::move(record));
    }
    out.push_back("L|1|N");
    ctx.lines = std::move(out);
  }
};

// The records of an *.astm file go to the validation as they are.
class DateiAstm : public DeviceConversion {
 public:
  // The return value can be ignored, since nothing follows that an empty packet would disturb.
  void Convert(ConversionContext& ctx) override { RejectWhenEmpty(ctx); }
};

}  // namespace

// The classes are in the unnamed namespace and cannot be named from another source file, so they
// are registered here.
KORVALIS_REGISTER_DEVICE_CONVERSION(Nycocard, "NYCOCARD");
KORVALIS_REGISTER_DEVICE_CONVERSION(Reflotron, "REFLOTRON");
KORVALIS_REGISTER_DEVICE_CONVERSION(MiniVidas, "MiniVidas");
KORVALIS_REGISTER_DEVICE_CONVERSION(DateiQzr, "DATEI-QZR");
KORVALIS_REGISTER_DEVICE_CONVERSION(DateiAstm, "DATEI-ASTM");

}  // namespace korvalis
