/*
 * Cuts one-line device reports into fields or fixed-position pieces and builds the result records
 * from them. The reading helpers answer input that is too short with shortened or empty text, or
 * with the text's length, so callers need no bounds checks. FinishReport belongs last in a
 * conversion because it appends the closing record.
 */
#include "evaluation/devices/urine_reports.h"

#include "evaluation/master_state.h"
#include "platform/services.h"
#include "toolkit/text.h"

namespace korvalis {

std::string ReportAsFields(std::string_view line) {
  std::string out(line);
  for (char& c : out) {
    if (c == '~' || c == '\x7F') c = ' ';
    if (c == kSpezialCr) c = '|';
  }
  return out;
}

std::size_t FieldEnd(std::string_view text, int n) {
  std::size_t at = 0;
  // For "ab|cd|ef", n = 1 gives 3, and n = 3 gives 8, the length.
  for (int bars = 0; bars < n; ++bars) {
    const auto bar = text.find('|', at);
    if (bar == std::string_view::npos) return text.size();
    at = bar + 1;
  }
  return at;
}

std::string At(std::string_view text, std::size_t pos, std::size_t count) {
  // Position 0 must be refused before pos - 1 wraps around.
  if (pos < 1 || pos > text.size()) return {};
  return std::string(text.substr(pos - 1, count));
}

std::string TrimmedAt(std::string_view text, std::size_t pos, std::size_t count) {
  return TrimSpaces(At(text, pos, count));
}

std::string TestRecord(int n, std::string_view name, std::string_view value, std::string_view unit,
                       std::string_view flag, std::string_view status) {
  std::string r = "R|" + std::to_string(n) + "|^^^";
  r.append(name).append("|").append(value).append("|").append(unit).append("||").append(flag).append("||");
  r.append(status);
  return r;
}

void FinishReport(ConversionContext& ctx, std::string rawRecord) {
  ctx.state.RawDeviceRecord = std::move(rawRecord);
  ctx.lines.push_back("L|1|N");
  GetPump().ProcessMessages();
}

std::string Latin1Upper(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    const auto b = static_cast<unsigned char>(c);
    // 0xF7 is the division sign, not a letter.
    if ((b >= 'a' && b <= 'z') || (b >= 0xE0 && b <= 0xFE && b != 0xF7)) c = static_cast<char>(b - 0x20);
  }
  return out;
}

}  // namespace korvalis
