// CELL-DYN 3200 and 1800 haematology analysers: one comma-separated record per
// sample, text fields in double quotes, some fields with commas of their own.
#include <algorithm>
#include <array>
#include <cstdint>

#include "evaluation/conversion_frame.h"
#include "evaluation/devices/device_conversion.h"
#include "evaluation/devices/record_builder.h"
#include "evaluation/devices/urine_reports.h"
#include "evaluation/master_state.h"
#include "evaluation/result_record.h"
#include "toolkit/text.h"

namespace korvalis {
namespace {

// Turns the analysers' comma-separated records into a header, P, O and R records. Convert cuts the
// packet into records and sends each through Prepare3200 or Prepare1800, which hide the commas
// inside text fields, turn the separating commas into '|' and then bring the hidden ones back.
// GetField can address fields by number only after that, so the sample check and the two
// AppendRecords functions work on the prepared text. Their output is collected in a local list and
// reaches ctx.lines after the last record has passed, so one bad record keeps the whole packet's
// results out.
constexpr const char* kNoSampleMessage = "Datei hat ung\xFCltiges Format (kP) !";

// Positions count from 1 and include the quotes: a window of 41 and 14 covers characters 41 to 54.
struct Window {
  std::size_t pos, length;
};

// Commas inside the window are data: every occurrence of the window's text
// gets them as 0xB0, which keeps all positions.
void Protect(std::string& line, Window w) {
  // A line that ends before the window starts is left alone. Prepare1800 relies on this, because
  // it applies its windows before it checks the length, and substr throws for a start beyond the
  // end.
  if (w.pos < 1 || w.pos > line.size()) return;
  const std::string original = line.substr(w.pos - 1, w.length);
  if (original.find(',') == std::string::npos) return;
  line = ReplaceEvery(line, original, ReplaceChar(original, ',', kSpezialCr));
}

// Each unwanted byte becomes one space and none is removed, so the fixed windows still fit
// afterwards. The 3200 keeps its quotes here because they are needed to recognise the
// one-character field further down.
std::string Blanked(std::string line, bool quotesToo) {
  for (char& c : line)
    if (c == '~' || c == '\x7F' || (quotesToo && c == '"')) c = ' ';
  return line;
}

// The inner replacement has to run first. "a,b" followed by a protected comma and "c" becomes
// "a|b,c"; in the other order the restored comma would be turned into a separator as well.
std::string Separated(const std::string& line) { return ReplaceChar(ReplaceChar(line, ',', '|'), kSpezialCr, ','); }

// false when the line is too short.
bool Prepare3200(std::string line, std::string& prepared) {
  line = Blanked(std::move(line), false);
  // The last window ends at character 213, so each fixed position used below lies inside a line
  // that passes this check.
  if (line.size() < 224) return false;
  for (Window w : {Window{41, 14}, Window{56, 30}, Window{87, 18}}) Protect(line, w);
  // A one-character field that holds a comma: quote, comma, quote, comma, quote.
  if (At(line, 106, 3).find(',') != std::string::npos) {
    // Characters 87 to 110 include the one-character field with the quotes and separators around
    // it. Of the three commas in the pattern the outer two separate fields and the middle one is
    // data, so only the middle one becomes 0xB0. Seven characters stay seven, and the windows from
    // 110 on still fit.
    const std::string original = At(line, 87, 24);
    const std::string changed = ReplaceEvery(original, "\",\",\",\"", "\",\"\xB0\",\"");
    if (changed != original) line = ReplaceEvery(line, original, changed);
  }
  for (Window w : {Window{110, 12}, Window{123, 24}, Window{148, 5}, Window{175, 12}, Window{188, 7},
                   Window{196, 18}})
    Protect(line, w);
  // The quotes go last, because the windows count them and removing them shortens the line.
  prepared = RemoveChar(Separated(line), '"');
  return true;
}

// Each step swaps byte for byte, so the prepared text is as long as the received record, and the
// final test against 413 measures that record. The quotes turn into spaces here instead of being
// removed.
bool Prepare1800(std::string line, std::string& prepared) {
  for (Window w : {Window{66, 18}, Window{85, 18}, Window{119, 24}, Window{160, 18}}) Protect(line, w);
  prepared = Separated(Blanked(std::move(line), true));
  return prepared.size() >= 413;
}

// "A12-3" gives 123; a field without any digit gives 1000, so O.4 is not left empty.
std::string SampleIdOf(const std::string& field) {
  const std::string digits = DigitsOnly(field);
  return digits.empty() ? "1000" : digits;
}

// ---- CELL-DYN 3200 ----------------------------------------------------------

constexpr std::array<const char*, 63> kNames3200 = {
    "WBC-C",          "NEU-C",          "LYM-C",          "MONO-C",          "EOS-C",          "BASO-C",
    "RBC-C",          "HGB-V",          "HCT-V",          "MCV-V",           "MCH-V",          "MCHC-V",
    "RDW-V",          "PLT-C",          "MPV-V",          "PCT-V",           "PDW-V",          "NEU%-V",
    "LYM%-V",         "MONO%-V",        "EOS%-V",         "BASO%-V",         "Moving-Average-F", "DFLT-F",
    "Blast-F",        "Variant-Lym-F",  "DFLT-F-NQ",      "DFLT-F-EQ",       "DFLT-F-LQ",      "IG-F",
    "Band-F",         "DFLT-F-MQ",      "DFLT-F-BQ",      "IG-Band-F",       "FWBC-F",         "WBC-Count-F",
    "Nucleated-RBC-F", "DLTA-F",        "NWBC-F",         "RBC-MORPH-F",     "RRBC-F",         "ATYPDEP-F",
    "Platelet-Rec-F", "Spare-RBC-F",    "LRI-F",          "URI-F",           "Spare-Field-65", "Spare-Field-66",
    "Spare-Field-67", "Spare-Field-68", "Spare-Field-69", "Spare-Field-70",  "Spare-Field-71", "Spare-Field-72",
    "NOC-Concent",    "WOC-Concent",    "Limits-Set",     "Sample-Mode",     "Spare-Field-77", "NOC-Flow-Error-F",
    "WOC-Flow-Error-F", "RBC-Flow-Error-F", "Sample-Error-F"};

// mm/dd/yyyy + hh:mm as yyyymmddhhmm00.
std::string ResultTime3200(const std::string& t) {
  // Date and time arrive joined without a gap, so the hour starts at character 11:
  // "03/12/202410:25" gives 20240312102500.
  return At(t, 7, 4) + At(t, 1, 2) + At(t, 4, 2) + At(t, 11, 2) + At(t, 14, 2) + "00";
}

std::string SamplingTime3200(const std::string& t) {
  // Fifteen characters are a full date (10) plus a time (5), and "03/12/202410:25" reads
  // "12.03.2024, 10:25 Uhr". Any other length, empty included, is passed on as received instead of
  // being cut into pieces.
  if (t.size() != 15) return t;
  return At(t, 4, 2) + "." + At(t, 1, 2) + "." + At(t, 7, 4) + ", " + At(t, 11, 2) + ":" + At(t, 14, 2) + " Uhr";
}

void AppendRecords3200(const std::string& f, int number, std::vector<std::string>& out) {
  auto F = [&f](int n) { return GetField(f, n); };
  std::string birth = F(11);
  // "03/12/1960" becomes 19600312. A value of any other length goes into P.8 unchanged.
  if (birth.size() == 10) birth = birth.substr(6, 4) + birth.substr(0, 2) + birth.substr(3, 2);
  out.push_back(RecordBuilder("P", 9)
                    .Set(2, std::to_string(number))
                    .Set(4, F(9))
                    .Set(6, F(8))
                    .Set(8, birth)
                    .Set(9, F(10))
                    .Text());
  out.push_back(RecordBuilder("O", 32)
                    .Set(2, "1")
                    .Set(4, SampleIdOf(F(4)))
                    .Set(30, F(18))
                    .Set(31, "Angaben zum Patient: " + F(7))
                    .Set(32, "Probenabnahme: " + SamplingTime3200(F(16) + F(17)))
                    .Text());
  // Result n takes name n - 1 and field n + 18: WBC-C is field 19, Spare-Field-65 is result 47 and
  // field 65, Sample-Error-F is field 81. A name inserted or dropped in the middle would shift
  // every later name to the wrong field.
  for (int n = 1; n <= 63; ++n) {
    RecordBuilder r("R", n == 1 ? 12 : 4);
    r.Set(2, std::to_string(n)).Set(3, std::string("^^^") + kNames3200[static_cast<std::size_t>(n - 1)]);
    r.Set(4, F(n + 18));
    // Fields 9, 11 and 12 are written on the first result only, which is why that record alone is
    // built with 12 fields.
    if (n == 1) r.Set(9, "F").Set(11, F(13)).Set(12, ResultTime3200(F(14) + F(15)));
    out.push_back(r.Text());
  }
}

// ---- CELL-DYN 1800 ----------------------------------------------------------

enum class Form { OneDecimal, TwoDecimals, Integer, Text };

// The field number counts in the prepared record, and the form tells ValueOf how to rebuild the
// value from its bare digits.
struct Result1800 {
  const char* name;
  int field;
  Form form;
  const char* unit;
};

// The R records are numbered in the order of these rows, so moving a row renumbers the results.
// The field numbers have gaps: 18, 22, 34 and 38 to 60 are not reported.
constexpr std::array<Result1800, 31> kResults1800 = {{
    {"WBC-C", 17, Form::OneDecimal, "K/\xB5L"},     {"LYM-C", 19, Form::OneDecimal, "K/\xB5L"},
    {"MID-C", 20, Form::OneDecimal, "K/\xB5L"},     {"GRAN-C", 21, Form::OneDecimal, "K/\xB5L"},
    {"RBC-C", 23, Form::TwoDecimals, "M/\xB5L"},    {"HGB-V", 24, Form::OneDecimal, "g/dL"},
    {"HCT-V", 25, Form::OneDecimal, "%"},           {"MCV-V", 26, Form::OneDecimal, "fL"},
    {"MCH-V", 27, Form::OneDecimal, "pg"},          {"MCHC-V", 28, Form::OneDecimal, "g/dL"},
    {"RDW-V", 29, Form::OneDecimal, "%"},           {"PLT-C", 30, Form::Integer, "K/\xB5L"},
    {"MPV-V", 31, Form::OneDecimal, "fL"},          {"PCT-V", 32, Form::TwoDecimals, "%"},
    {"PDW-V", 33, Form::OneDecimal, "10(GSD)"},     {"LYM%", 35, Form::OneDecimal, "%"},
    {"MID%", 36, Form::OneDecimal, "%"},            {"GRAN%", 37, Form::OneDecimal, "%"},
    {"LRI-Flag", 61, Form::Integer, ""},            {"URI-Flag", 62, Form::Integer, ""},
    {"WBC-LM-Time", 63, Form::Integer, "ms"},       {"WBC-UM-Time", 64, Form::Integer, "ms"},
    {"RBC-LM-Time", 65, Form::Integer, "ms"},       {"RBC-UM-Time", 66, Form::Integer, "ms"},
    {"R-RBC-LM-Time", 67, Form::Integer, "ms"},     {"R-RBC-UM-Time", 68, Form::Integer, "ms"},
    {"Limits-Set", 69, Form::Integer, ""},          {"S-Mode", 70, Form::Text, ""},
    {"RBC-M-Fault-Flag", 71, Form::Integer, ""},    {"WBC-M-Fault-Flag", 72, Form::Integer, ""},
    {"Sample-Error", 73, Form::Integer, ""},
}};

// Everything but digits is dropped first, and a field without digits counts as 0. A number beyond
// 32 bits throws, which ends the conversion of the packet.
std::int32_t NumberOf(const std::string& text) {
  std::string digits = DigitsOnly(text);
  if (digits.empty()) digits = "0";
  std::int32_t n = 0;
  if (!ParseDeviceInt32(digits, n)) throw PacketLineFailure("value beyond 32 bits");
  return n;
}

std::string ValueOf(const std::string& field, Form form) {
  if (form == Form::Text) return field.empty() ? "0" : field;
  const std::string digits = std::to_string(NumberOf(field));
  if (form == Form::Integer) return digits;
  const std::size_t decimals = form == Form::OneDecimal ? 1 : 2;
  // The padding guarantees one digit before the comma. With one decimal "075" becomes 75 and then
  // "7,5"; with two decimals "5" is padded to "005" and gives "0,05". Without it the subtraction
  // below would wrap around for short numbers.
  const std::string padded = PadZeros(digits, static_cast<int>(decimals + 1));
  return padded.substr(0, padded.size() - decimals) + "," + padded.substr(padded.size() - decimals);
}

// The two-digit year gets its century from the packet time stamp, and a year later than the
// stamp's own falls into the century before. With a stamp of 2024, "12/03/60" gives 19600312,
// while year 24 still gives 2024. The day comes first here, unlike on the 3200.
std::string BirthDate1800(const std::string& field, const std::string& stamp) {
  if (field.size() == 4) return {};
  std::int32_t year = 0;
  if (!ParseDeviceInt32(At(field, 7, 2), year)) throw PacketLineFailure("birth year is no number");
  int century = std::stoi(stamp.substr(0, 2));
  if (year > std::stoi(stamp.substr(2, 2))) --century;
  return std::to_string(century) + At(field, 7, 2) + At(field, 4, 2) + At(field, 1, 2);
}

void AppendRecords1800(const ConversionContext& ctx, const std::string& f, int number,
                       std::vector<std::string>& out) {
  auto F = [&f](int n) { return GetField(f, n); };
  out.push_back(RecordBuilder("P", 9)
                    .Set(2, std::to_string(number))
                    .Set(4, F(9))
                    .Set(6, F(10))
                    .Set(8, BirthDate1800(F(12), ctx.PacketTimeStamp()))
                    .Set(9, F(11))
                    .Text());
  out.push_back(RecordBuilder("O", 33).Set(2, "1").Set(4, SampleIdOf(F(4))).Set(30, F(16)).Text());
  // The date takes eight characters here, so in the joined text the hour starts at 9 and the
  // minute at 12.
  const std::string t = F(7) + F(8);
  const std::string resultTime = NormalizeDeviceDateTime(ctx.packetTime, ctx.state.settings.rfdatum1, At(t, 1, 2),
                                                         At(t, 4, 2), At(t, 7, 2), At(t, 9, 2) + ":" + At(t, 12, 2));
  int n = 1;
  for (const Result1800& row : kResults1800) {
    RecordBuilder r("R", n == 1 ? 12 : 10);
    r.Set(2, std::to_string(n)).Set(3, std::string("^^^") + row.name).Set(4, ValueOf(F(row.field), row.form));
    r.Set(5, row.unit).Set(9, "F");
    if (n == 1) r.Set(11, F(6)).Set(12, resultTime);
    out.push_back(r.Text());
    ++n;
  }
}

// ---- both -------------------------------------------------------------------

// The records of a line: one SPEZIAL line may hold several, each ended by its
// CR; a stretch without the marker belongs to the record before it (what
// comes before the first record, to the first).
std::vector<std::string> RecordsOf(const std::string& line, std::string_view marker) {
  std::vector<std::string> out;
  std::string lead;
  std::size_t at = 0;
  while (at < line.size()) {
    std::size_t end = line.find(kSpezialCr, at);
    // The CR stays with the piece it ends, so joining pieces again loses nothing.
    end = end == std::string::npos ? line.size() : end + 1;
    const std::string piece = line.substr(at, end - at);
    if (piece.find(marker) != std::string::npos) {
      // The control bytes between two records (an LF after the CR) would
      // shift the next record off its windows.
      out.push_back(out.empty() ? lead + piece : piece.substr(std::min(piece.find_first_not_of('~'), piece.size())));
      lead.clear();
    } else if (out.empty()) {
      lead += piece;
    } else {
      out.back() += piece;
    }
    at = end;
  }
  return out;
}

class CellDyn : public DeviceConversion {
 public:
  std::optional<std::string> HeaderName(const std::string& deviceClass) const override {
    return std::string(Is3200(deviceClass) ? "CD3200" : "CD1800");
  }

  void Convert(ConversionContext& ctx) override {
    const bool is3200 = Is3200(ctx.deviceClass);
    const std::string marker = is3200 ? "CD3200" : "CD1800";
    if (!ctx.FilterLinesByMarker(marker)) return;

    // Every record of the packet (back-to-back frames, several in one
    // SPEZIAL line) becomes its own P group; the split cuts them apart.
    std::vector<std::string> records;
    for (const std::string& line : ctx.lines) {
      // A 3200 line is taken as one record; only 1800 lines are searched for several.
      if (is3200) {
        records.push_back(line);
      } else {
        for (std::string& r : RecordsOf(line, marker)) records.push_back(std::move(r));
      }
    }

    std::vector<std::string> out;
    for (std::size_t i = 0; i < records.size(); ++i) {
      std::string prepared;
      const bool longEnough = is3200 ? Prepare3200(records[i], prepared) : Prepare1800(records[i], prepared);
      if (!longEnough) return Fail(ctx, kInvalidFormatMessage);
      // This happens before the sample check, so the raw record is also set for a packet that is
      // rejected there.
      if (i == 0) ctx.state.RawDeviceRecord = prepared;
      // The type field is compared as text, so its width matters: "0" in field 6 for the 3200,
      // "00" in field 5 for the 1800.
      const bool sample = GetField(prepared, 1).empty() &&
                          (is3200 ? GetField(prepared, 6) == "0" : GetField(prepared, 5) == "00");
      if (!sample) return Fail(ctx, kNoSampleMessage);
      if (i == 0) out.push_back(ctx.HeaderRecord(GetField(prepared, 2) + "^SN" + GetField(prepared, 3)));
      const int number = static_cast<int>(i) + 1;
      try {
        if (is3200) {
          AppendRecords3200(prepared, number, out);
        } else {
          AppendRecords1800(ctx, prepared, number, out);
        }
      } catch (const PacketLineFailure&) {
        // The flag must be set before the exception leaves, since nothing after the throw runs
        // here; the records collected so far are dropped with it.
        ctx.state.NoTestFlag = true;
        throw;
      }
    }
    ctx.lines.insert(ctx.lines.end(), out.begin(), out.end());
    FinishReport(ctx, ctx.state.RawDeviceRecord);
  }

 private:
  // Any class other than CELL-DYN3200 is handled as an 1800, so a further model needs its own case
  // here.
  static bool Is3200(const std::string& deviceClass) { return ConversionClassOf(deviceClass) == "CELL-DYN3200"; }
  static void Fail(ConversionContext& ctx, const std::string& message) {
    ctx.state.NoTestFlag = true;
    ctx.Reject(message);
  }
};

}  // namespace

KORVALIS_REGISTER_DEVICE_CONVERSION(CellDyn, "CELL-DYN3200", "CELL-DYN1800");

}  // namespace korvalis
