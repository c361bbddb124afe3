/*
 * Turns the raw lines of a device packet into header-led records and supplies the parsing helpers
 * that device conversions share. RunConversion drives the stage: it repairs delimiters for a few
 * classes, otherwise looks up a conversion in a mutex-guarded registry and runs it on a
 * ConversionContext. That context remembers whether the packet has already been ended, so the
 * first Reject or MoveToErrorDir wins and later ones do nothing. Conversions must be registered
 * before a packet of their class arrives. Dates and times pass through DateParts, which the
 * parsers fill and Stamp prints as 14 digits.
 */
#include "evaluation/conversion_frame.h"

#include <cstdio>
#include <map>
#include <mutex>
#include <optional>

#include "evaluation/archives.h"
#include "evaluation/devices/device_conversion.h"
#include "evaluation/master_state.h"
#include "platform/clock.h"
#include "platform/services.h"
#include "toolkit/text.h"

namespace korvalis {

namespace {

// The time fields stay 0 when a text holds only a date, so such a text stands for midnight.
struct DateParts {
  int day = 0, month = 0, year = 0, hour = 0, minute = 0, second = 0;
};

// A run of 1..max digits at pos; advances pos.
std::optional<int> ReadNumber(std::string_view text, size_t& pos, size_t maxDigits) {
  size_t start = pos;
  int value = 0;
  // Digits beyond maxDigits stay unread and make the caller's next check fail: "12345" read with 4
  // gives 1234 and leaves "5". The callers' limits of 2 and 4 also keep value far from overflow.
  while (pos < text.size() && pos - start < maxDigits && text[pos] >= '0' && text[pos] <= '9') {
    value = value * 10 + (text[pos] - '0');
    ++pos;
  }
  if (pos == start) return std::nullopt;
  return value;
}

// Consumes c only on a match, so ParseTime can use it to probe for the optional seconds.
bool Expect(std::string_view text, size_t& pos, char c) {
  if (pos < text.size() && text[pos] == c) {
    ++pos;
    return true;
  }
  return false;
}

// h:nn or h:nn:ss (one or two digits each) from pos to the end of the text.
bool ParseTime(std::string_view text, size_t pos, DateParts& parts) {
  const auto h = ReadNumber(text, pos, 2);
  if (!h || !Expect(text, pos, ':')) return false;
  const auto n = ReadNumber(text, pos, 2);
  if (!n) return false;
  int s = 0;
  if (Expect(text, pos, ':')) {
    const auto sec = ReadNumber(text, pos, 2);
    if (!sec) return false;
    s = *sec;
  }
  // Trailing characters make the whole time invalid, so "9:05:00x" is refused.
  if (pos != text.size()) return false;
  if (*h > 23 || *n > 59 || s > 59) return false;
  // parts is written only after every check has passed; a failed call leaves the caller's values
  // as they were.
  parts.hour = *h;
  parts.minute = *n;
  parts.second = s;
  return true;
}

// d.m.yyyy with an optional time after one blank.
std::optional<DateParts> ParseDateTime(std::string_view text) {
  DateParts parts;
  size_t pos = 0;
  const auto d = ReadNumber(text, pos, 2);
  if (!d || !Expect(text, pos, '.')) return std::nullopt;
  const auto m = ReadNumber(text, pos, 2);
  if (!m || !Expect(text, pos, '.')) return std::nullopt;
  const auto y = ReadNumber(text, pos, 4);
  if (!y) return std::nullopt;
  if (!IsValidDate(*y, *m, *d)) return std::nullopt;
  parts.day = *d;
  parts.month = *m;
  parts.year = *y;
  // A date alone is complete. Anything after it must be one blank and a valid time, otherwise the
  // date is refused too.
  if (pos == text.size()) return parts;
  if (!Expect(text, pos, ' ')) return std::nullopt;
  if (!ParseTime(text, pos, parts)) return std::nullopt;
  return parts;
}

std::string Stamp(const DateParts& p) {
  char text[80];
  std::snprintf(text, sizeof text, "%04d%02d%02d%02d%02d%02d", p.year, p.month, p.day, p.hour, p.minute, p.second);
  return text;
}

DateParts NowParts() {
  const DateTime now = GetClock().Now();
  return DateParts{now.day, now.month, now.year, now.hour, now.minute, now.second};
}

// A decimal whole number (optional sign); 0 when the text is none.
int WholeNumberOr0(std::string_view text) {
  bool negative = false;
  if (!text.empty() && (text[0] == '+' || text[0] == '-')) {
    negative = text[0] == '-';
    text.remove_prefix(1);
  }
  // Ten digits at most keep the sum well inside long long, so the range check below sees the true
  // value: "3000000000" is computed correctly and then gives 0. NormalizeDeviceDateTime treats
  // that 0 as a missing date part.
  if (text.empty() || text.size() > 10) return 0;
  long long value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return 0;
    value = value * 10 + (c - '0');
  }
  if (value > 2147483647LL) return 0;
  return static_cast<int>(negative ? -value : value);
}

// The mutex guards the map. Keys are lower-cased on registering, removing and finding alike, so
// the spelling of a class name does not matter.
struct Registry {
  std::mutex mutex;
  std::map<std::string, std::shared_ptr<DeviceConversion>> byLowerName;
};

// The local static is built on first use, so a registration made during static initialization
// finds it ready.
Registry& GetRegistry() {
  static Registry registry;
  return registry;
}

}  // namespace

// Example: " 5.3.2024 9:05" is trimmed, parsed and padded to "20240305090500".
std::string PacketTimeStamp(std::string_view packetTime) {
  const auto parts = ParseDateTime(TrimSpaces(packetTime));
  return parts ? Stamp(*parts) : std::string();
}

// The prefix holds four bars and nine more follow the name, so the name is field 5 and the time
// stamp field 14, counting "H" as the first. An unreadable packet time leaves that last field
// empty.
std::string HeaderRecord(std::string_view headerName, std::string_view packetTime) {
  return std::string(kHeaderPrefix) + std::string(headerName) + "|||||||||" + PacketTimeStamp(packetTime);
}

// "1H|" and "H|" both give 'H'. FilterRecords drops lines of type '\0' without showing them to its
// edit.
char RecordType(std::string_view line) {
  if (line.size() < 2) return '\0';
  if (line[0] >= '0' && line[0] <= '7') return line[1];
  return line[0];
}

bool IsDelimiterRepairClass(std::string_view deviceClass) {
  return deviceClass == "ABL" || deviceClass == "ABL-ASTM" || deviceClass == "DCA2000" ||
         deviceClass == "DCA-Vantage" || deviceClass == "COULTER_ACT";
}

// The lines are joined into one text so that a replaced delimiter changes throughout the packet,
// data included, and are split again at the same "\r\n". With a header beginning "H|!^&", each "!"
// of the packet becomes "\".
void RepairDelimiters(std::vector<std::string>& lines) {
  std::string text;
  for (size_t i = 0; i < lines.size(); ++i) {
    if (i > 0) text += "\r\n";
    text += lines[i];
  }
  const size_t p = text.find("H|");
  // Without a header there is no delimiter definition to repair from.
  if (p == std::string::npos) return;
  const char wanted[3] = {'\\', '^', '&'};
  // Position k after "H|" is read from the text as already changed by the earlier rounds.
  for (int k = 0; k < 3; ++k) {
    const size_t at = p + 2 + static_cast<size_t>(k);
    if (at >= text.size()) break;
    const char found = text[at];
    // The delimiter definition ends at the field separator or the line end;
    // neither is ever a component delimiter.
    if (found == '|' || found == '\r' || found == '\n') break;
    if (found == wanted[k]) continue;
    for (char& c : text) {
      if (c == found) c = wanted[k];
    }
  }
  std::vector<std::string> repaired;
  size_t start = 0;
  while (true) {
    const size_t end = text.find("\r\n", start);
    repaired.push_back(text.substr(start, end == std::string::npos ? std::string::npos : end - start));
    if (end == std::string::npos) break;
    start = end + 2;
  }
  if (lines.empty()) repaired.clear();
  lines = std::move(repaired);
}

// ConversionClassOf returns the spelling used here, and RunConversion hands it to HeaderName. A
// class listed here without a registered conversion stops the evaluation instead of passing
// through unconverted.
const std::vector<std::string>& ConversionClassNames() {
  static const std::vector<std::string> names = {
      "NYCOCARD",       "REFLOTRON",    "ABX-ASTM",       "ABX-ESAT",      "Osmetech",        "OPTI-R",
      "OPTI-CCATS",     "OPTI-CCA-TS2", "AQT90",          "ACL7000",       "COBAS",           "K-1000",
      "Sysmex-KX-21N",  "MICROS-AH",    "SUPERGL",        "SUPERID",       "UReader",         "CYBOW300",
      "CYBOW100+",      "CYBOW-R50",    "CYBOW-R50S",     "CLINITEK_STATUS", "GEM3000",       "PICCOLO",
      "ARK-510A",       "ARK-710A",     "NT-510",         "DATEI-QZR",     "DATEI-ASTM",      "Miditron",
      "CELL-DYN3200",   "PICCOLO-Xpress", "DocUReader",   "smart",         "Flexor",          "CELL-DYN-Emerald",
      "FujiFilm-NC500", "ABX-Pentra-400", "CUBE",         "CELL-DYN1800",  "MiniVidas",       "KX-300",
      "CL-300",         "ACCESS",
  };
  return names;
}

std::string ConversionClassOf(std::string_view deviceClass) {
  for (const std::string& name : ConversionClassNames()) {
    if (AsciiEqualNoCase(name, deviceClass)) return name;
  }
  return {};
}

// A second registration under the same name replaces the first.
void RegisterDeviceConversion(const std::string& className, std::shared_ptr<DeviceConversion> conversion) {
  Registry& registry = GetRegistry();
  std::lock_guard<std::mutex> lock(registry.mutex);
  registry.byLowerName[AsciiLower(className)] = std::move(conversion);
}

// One conversion object is shared by all the names given, so any state it keeps is common to those
// classes.
void RegisterDeviceConversion(std::initializer_list<const char*> classNames,
                              std::shared_ptr<DeviceConversion> conversion) {
  for (const char* name : classNames) RegisterDeviceConversion(std::string(name), conversion);
}

void UnregisterDeviceConversion(const std::string& className) {
  Registry& registry = GetRegistry();
  std::lock_guard<std::mutex> lock(registry.mutex);
  registry.byLowerName.erase(AsciiLower(className));
}

// Returns a shared pointer copied under the lock, so a conversion in use stays alive even if it is
// unregistered meanwhile.
std::shared_ptr<DeviceConversion> FindDeviceConversion(const std::string& deviceClass) {
  Registry& registry = GetRegistry();
  std::lock_guard<std::mutex> lock(registry.mutex);
  const auto it = registry.byLowerName.find(AsciiLower(deviceClass));
  return it == registry.byLowerName.end() ? nullptr : it->second;
}

// ---- ConversionContext --------------------------------------------------------

ConversionContext::ConversionContext(MasterState& s)
    : state(s),
      lines(s.PacketLines),
      packet(s.packet),
      deviceClass(s.PacketDeviceClass),
      packetTime(s.PacketTime),
      packetPath(s.PacketPath),
      referencePath(s.ReferencePath) {}

std::string ConversionContext::PacketTimeStamp() const { return korvalis::PacketTimeStamp(packetTime); }

std::string ConversionContext::HeaderRecord(std::string_view headerName) const {
  return korvalis::HeaderRecord(headerName, packetTime);
}

// continue_ is cleared before the packet is moved. Further calls return at once, so a packet is
// not moved twice, and the first message stands.
void ConversionContext::Reject(const std::string& message) {
  if (!continue_) return;
  continue_ = false;
  RejectPacket(state, packetPath, referencePath, message);
}

void ConversionContext::RejectInvalidFormat() { Reject(kInvalidFormatMessage); }

void ConversionContext::MoveToErrorDir(const std::string& reason) {
  if (!continue_) return;
  continue_ = false;
  korvalis::MoveToErrorDir(state, packetPath, referencePath, reason);
}

// Keeps the lines containing marker, in their order. If none is left, NoTestFlag is set and the
// packet is rejected, so the caller must stop on false.
bool ConversionContext::FilterLinesByMarker(std::string_view marker) {
  std::vector<std::string> kept;
  for (std::string& line : lines) {
    if (line.find(marker) != std::string::npos) kept.push_back(std::move(line));
  }
  lines = std::move(kept);
  if (lines.empty()) {
    state.NoTestFlag = true;
    RejectInvalidFormat();
    return false;
  }
  return true;
}

// Edits and filters in one pass. The edit sees each line that has a type, even one about to be
// dropped, and the type is taken before the edit, so changing the first character does not alter
// what is kept. Unlike FilterLinesByMarker, an empty result is no rejection.
bool ConversionContext::FilterRecords(std::string_view keptTypes, const RecordEdit& edit) {
  // The kept lines move up as the walk goes: lines[0, kept) are kept, lines
  // from i on are still to come, the ones between are dropped.
  std::size_t kept = 0;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    const char type = RecordType(lines[i]);
    if (type != '\0' && edit) {
      if (!edit(lines[i], type) || !continue_) {
        // An edit that has already ended the packet keeps its own message; a plain false becomes
        // the invalid-format rejection.
        if (continue_) RejectInvalidFormat();
        // Closes the gap of dropped and moved-out lines: with kept = 2 and i = 5, elements 2 to 4
        // go and the failing line stands at index 2, followed by the unvisited ones.
        lines.erase(lines.begin() + static_cast<std::ptrdiff_t>(kept), lines.begin() + static_cast<std::ptrdiff_t>(i));
        return false;
      }
    }
    if (type != '\0' && keptTypes.find(type) != std::string_view::npos) {
      // The test avoids moving a string onto itself while nothing has been dropped yet.
      if (kept != i) lines[kept] = std::move(lines[i]);
      ++kept;
    }
  }
  lines.resize(kept);
  return continue_;
}

// ---- the stage ------------------------------------------------------------

bool RunConversion(MasterState& state) {
  // A QC part of a split packet carries its QC state in itself.
  TakeQcCarryLine(state.PacketLines, state.packet);

  // Must come before the lookup: these classes have no row in the table and need only their
  // delimiters put right.
  if (IsDelimiterRepairClass(state.PacketDeviceClass)) {
    RepairDelimiters(state.PacketLines);
    return true;
  }
  const std::string className = ConversionClassOf(state.PacketDeviceClass);
  // A class outside the table is still looked up under its own name, so a conversion registered
  // for it is found.
  const auto conversion = FindDeviceConversion(className.empty() ? state.PacketDeviceClass : className);
  if (!conversion) {
    if (className.empty()) return true;
    // A class that needs a conversion this build lacks: its packets would
    // pass unconverted and end as "kein Test". They wait instead.
    state.ConversionStopText = "F\xFCr die Ger\xE4teklasse " + className +
                               " ist keine Umwandlung vorhanden !\r\nDie Daten bleiben im Datenordner.";
    // The packet is not rejected or moved here; ConversionStopText carries the reason for the
    // stop.
    return false;
  }

  ConversionContext ctx(state);
  try {
    // HeaderName is called inside the try as well, so an exception from it also rejects the
    // packet.
    const auto headerName = conversion->HeaderName(className.empty() ? state.PacketDeviceClass : className);
    // Skip rule: a part written by the split is already in record form.
    if (headerName && !state.PacketLines.empty() &&
        state.PacketLines.front().rfind(std::string(kHeaderPrefix) + *headerName, 0) == 0) {
      return true;
    }
    conversion->Convert(ctx);
  } catch (...) {
    // Does nothing if the conversion had ended the packet before it threw.
    ctx.RejectInvalidFormat();
  }
  return ctx.Continues();
}

// ---- routines of the conversions ----------------------------------------------

std::string NormalizeDeviceDateTime(std::string_view defaultText, std::string_view order, std::string_view part1,
                                    std::string_view part2, std::string_view part3, std::string_view timeText) {
  const std::string def = TrimSpaces(defaultText);
  const std::string ord = TrimSpaces(order);
  std::string time = TrimSpaces(timeText);

  DateParts clock;
  if (time.empty()) time = "09:11:00";
  if (time.size() == 5) time += ":00";
  // An unreadable time does not spoil a good date; it is replaced by the same fixed time that
  // stands in for an empty one.
  if (!ParseTime(time, 0, clock)) ParseTime("09:11:00", 0, clock);

  const int p1 = WholeNumberOr0(TrimSpaces(part1));
  const int p2 = WholeNumberOr0(TrimSpaces(part2));
  const int p3 = WholeNumberOr0(TrimSpaces(part3));

  // A default of the zero date (30.12.1899 00:00:00) counts as none.
  std::optional<DateParts> fallback = ParseDateTime(def);
  if (fallback && fallback->year == 1899 && fallback->month == 12 && fallback->day == 30 && fallback->hour == 0 &&
      fallback->minute == 0 && fallback->second == 0) {
    fallback.reset();
  }
  const DateParts defaultParts = fallback ? *fallback : NowParts();

  // The default is returned with its own time; the device's timeText is not mixed into it.
  if (ord.empty() || p1 == 0 || p2 == 0 || p3 == 0) return Stamp(defaultParts);

  int day = 0, month = 0, year = 0;
  if (ord == "d/m/y") {
    day = p1, month = p2, year = p3;
  } else if (ord == "m/d/y") {
    day = p2, month = p1, year = p3;
  } else if (ord == "y/m/d") {
    day = p3, month = p2, year = p1;
  } else if (ord == "y/d/m") {
    day = p2, month = p3, year = p1;
  } else if (ord == "d/y/m") {
    day = p1, month = p3, year = p2;
  } else if (ord == "m/y/d") {
    day = p3, month = p1, year = p2;
  }
  // Short years land in 1980 to 2079: 85 becomes 1985, while 24 becomes 1924 and then 2024.
  if (year < 1900) year += 1900;
  if (year < 1980) year += 100;

  // An impossible date such as 31 February takes the current date and time, not the default. An
  // order outside the six above ends here too, since day and month are still 0.
  if (!IsValidDate(year, month, day)) return Stamp(NowParts());
  clock.day = day;
  clock.month = month;
  clock.year = year;
  return Stamp(clock);
}

// "12^3" counts as 12 and is accepted. "^3" is refused, because the empty text is replaced before
// the cut at the caret, not after it.
bool IsSampleId(std::string_view text) {
  std::string id = TrimSpaces(text);
  if (id.empty()) id = "Sample #";
  const size_t caret = id.find('^');
  if (caret != std::string::npos) id.resize(caret);

  std::string_view digits = id;
  bool negative = false;
  if (!digits.empty() && (digits[0] == '+' || digits[0] == '-')) {
    negative = digits[0] == '-';
    digits.remove_prefix(1);
  }
  bool number = !digits.empty() && digits.size() <= 10;
  long long value = 0;
  for (char c : digits) {
    if (c < '0' || c > '9') {
      number = false;
      break;
    }
    value = value * 10 + (c - '0');
  }
  // A negative number is refused, "-0" accepted. A number outside the 32-bit range, such as
  // "3000000000", falls through to the prefix test and fails there.
  if (number && value <= (negative ? 2147483648LL : 2147483647LL)) return !negative || value == 0;

  return AsciiLower(id.substr(0, 8)) == "sample #";
}

// ParseDateTime can read this form back, so the text also serves as a packet time.
std::string NowText() {
  const DateTime now = GetClock().Now();
  char text[80];
  std::snprintf(text, sizeof text, "%02d.%02d.%04d %02d:%02d:%02d", now.day, now.month, now.year, now.hour,
                now.minute, now.second);
  return text;
}

}  // namespace korvalis
