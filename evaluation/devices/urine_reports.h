#pragma once
// What the urine analysers' conversions share: their printed reports arrive
// as one line (CR as the byte 0xB0, other control bytes as "~"), are read by
// fixed positions or as "|" fields, and end as H, P, O, R records.
#include <string>
#include <string_view>
#include <vector>

#include "evaluation/devices/device_conversion.h"

namespace korvalis {

inline constexpr char kSpezialCr = '\xB0';

// "~" and 0x7F as blanks, every CR byte (0xB0) as "|": every printed line of
// the report becomes one field.
std::string ReportAsFields(std::string_view line);

// Index just behind the "|" that ends field n (from 1); the text's length
// when it has no such bar.
std::size_t FieldEnd(std::string_view text, int n);

// count characters from the 1-based position; what lies beyond the end is
// left out (an empty text when the position is past it).
std::string At(std::string_view text, std::size_t pos, std::size_t count);
// The same, trimmed of blanks.
std::string TrimmedAt(std::string_view text, std::size_t pos, std::size_t count);

// "R|n|^^^name|value|unit||flag||status": nine fields.
std::string TestRecord(int n, std::string_view name, std::string_view value, std::string_view unit,
                       std::string_view flag, std::string_view status = {});

// Keeps the lines for which isDeviceLine holds. Without any, the packet is
// rejected as of invalid format (into notest/ when noTest) and false returned.
template <class Predicate>
bool KeepDeviceLines(ConversionContext& ctx, Predicate isDeviceLine, bool noTest = true) {
  std::vector<std::string> kept;
  for (std::string& line : ctx.lines)
    if (isDeviceLine(std::string_view(line))) kept.push_back(std::move(line));
  ctx.lines = std::move(kept);
  if (!ctx.lines.empty()) return true;
  if (noTest) ctx.state.NoTestFlag = true;
  ctx.RejectInvalidFormat();
  return false;
}

// The common end: the raw record kept for the archive, "L|1|N" appended and
// pending window messages handled once.
void FinishReport(ConversionContext& ctx, std::string rawRecord);

// Latin-1 letters upper-cased, umlauts included (a device may print "Mär").
std::string Latin1Upper(std::string_view text);

}  // namespace korvalis
