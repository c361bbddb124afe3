// UReader and CLINITEK_STATUS print their results as text reports: UReader
// one printed line per field, CLINITEK_STATUS one comma-separated record per
// sample ended by CR.
#include <optional>
#include <string>
#include <string_view>

#include "evaluation/devices/urine_reports.h"
#include "evaluation/master_state.h"
#include "evaluation/result_record.h"
#include "toolkit/text.h"

namespace korvalis {
namespace {

constexpr std::string_view kUReaderTitle = "URINALYSIS";

// A field whose first word begins with three equal characters and stands alone.
bool IsSeparator(const std::string& field) {
  // GetWord may return fewer than three characters, so the length is checked before the indexing.
  // "-----" counts as a separator, while "--- 5" does not because a second word follows.
  const std::string word = GetWord(field, 1);
  return word.size() >= 3 && word[0] == word[1] && word[1] == word[2] && GetWord(field, 2).empty();
}

// Date (dd/mm/yyyy or yyyy?mm?dd, dd-mm-yyyy for CLINITEK) as yyyymmdd.
std::string DateDigits(const std::string& date, char dayFirstMark) {
  // Position 3 decides the order: "05/03/2024" has the mark there and gives "20240305". Otherwise
  // the year comes first, and positions 5 and 8 are skipped unread, so their separators may be any
  // character.
  if (At(date, 3, 1) == std::string(1, dayFirstMark)) return At(date, 7, 4) + At(date, 4, 2) + At(date, 1, 2);
  return At(date, 1, 4) + At(date, 6, 2) + At(date, 9, 2);
}

// yyyymmdd followed by h:mm or hh:mm as 14 digits.
std::string StampWithTime(const std::string& text) {
  // The date part must be exactly eight characters, or every later position shifts. "202403059:07"
  // has its colon at position 10 and gets a leading zero, giving "20240305090700"; with "14:07"
  // the colon is at position 11 and the second form applies.
  if (At(text, 10, 1) == ":") return At(text, 1, 8) + "0" + At(text, 9, 1) + At(text, 11, 2) + "00";
  return At(text, 1, 8) + At(text, 9, 2) + At(text, 12, 2) + "00";
}

// Converts only the first line, which must contain the title, since substr throws when find
// returns npos. Each pass of the outer loop writes P, O and R records for one sample, then cuts
// text down to the next title so that field numbers start from 1 again.
void ConvertUReader(ConversionContext& ctx) {
  const std::string first = ctx.lines.front();
  const std::string prepared = ReportAsFields(first.substr(first.find(kUReaderTitle)));
  std::string text = prepared;
  bool separated = false;
  ctx.lines.push_back(ctx.HeaderRecord(ReplaceChar(GetField(text, 1), ' ', '^')));
  while (true) {
    const std::string field4 = GetField(text, 4);
    const auto blank = field4.find(' ');
    // The id is whatever follows the first blank of field 4, so "ID 4711" gives "4711". A field
    // without a blank gives no id and a bare "P|1".
    const std::string patientId = blank == std::string::npos ? "" : TrimSpaces(field4.substr(blank + 1));
    ctx.lines.push_back(patientId.empty() ? "P|1" : "P|1||" + patientId);
    const std::string sample = DigitsOnly(GetField(text, 3));
    ctx.lines.push_back("O|1||" + (sample.empty() ? std::string("1000") : sample));

    // Counts written records, not fields, so skipped fields leave no gap in the numbering.
    int n = 0;
    int separatorField = 0;
    for (int f = 5; f <= 25 && separatorField == 0; ++f) {
      const std::string field = GetField(text, f);
      const std::string name = GetWord(field, 1);
      const std::string value = GetWord(field, 2);
      if (name.empty()) continue;
      if (value.empty()) {
        if (IsSeparator(field)) separatorField = f;
        continue;
      }
      std::string unit = GetWord(field, 3);
      std::string flag;
      // A third word starting with "+" is the flag of a result printed without a unit: "BLD 25 +"
      // gets an empty unit and the flag "+". With a unit present, the flag is looked for in the
      // fourth word.
      if (!unit.empty() && unit[0] == '+') {
        flag = unit;
        unit.clear();
      }
      const std::string word4 = GetWord(field, 4);
      if (!word4.empty() && word4[0] == '+') flag = word4;
      std::string record = TestRecord(++n, name, value, unit, flag);
      // Only the first result of a sample carries the time. TestRecord ends at field 9, so three
      // more bars put the stamp into field 12. A sample without results never reaches the date
      // check.
      if (n == 1) {
        const std::string field2 = GetField(text, 2);
        const std::string date = GetWord(field2, 1);
        if (date.empty()) throw PacketLineFailure("sample without date");
        record += "|||" + StampWithTime(DateDigits(date, '/') + GetWord(field2, 2));
      }
      ctx.lines.push_back(record);
    }
    if (separatorField == 0) break;
    separated = true;
    // The search starts behind the separator, because text still begins with the title of the
    // sample just written and would otherwise be found again without end.
    const auto next = text.find(kUReaderTitle, FieldEnd(text, separatorField));
    if (next == std::string::npos) break;
    text.erase(0, next);
  }
  FinishReport(ctx, separated ? prepared : "");
}

// "h:mm" and the mark of the afternoon ("h:mm PM") on a 24-hour clock:
// PM adds 12 except to 12, and 12 AM is 00.
std::string ClinitekTime(const std::string& time) {
  const auto colon = time.find(':');
  const std::string hours = time.substr(0, colon);
  // At most two digits get through, so stoi below can't fail or overflow.
  if (colon == std::string::npos || hours.empty() || hours.size() > 2 || DigitsOnly(hours) != hours)
    throw PacketLineFailure("hour is no number");
  int hour = std::stoi(hours);
  // colon counts from 0 and At from 1, hence the 2. In "9:07 PM" the colon is at 1 and At reads
  // "07" from position 3. The mark is cut by the real length of minutes, so a text ending early
  // doesn't push substr out of range.
  const std::string minutes = At(time, colon + 2, 2);
  const std::string mark = AsciiUpper(TrimSpaces(time.substr(colon + 1 + minutes.size())));
  if (mark == "PM" && hour < 12) hour += 12;
  if (mark == "AM" && hour == 12) hour = 0;
  return (hour < 10 ? "0" : "") + std::to_string(hour) + ":" + minutes;
}

bool StartsWithCr(const std::string& text) { return !text.empty() && text[0] == kSpezialCr; }

void ConvertClinitek(ConversionContext& ctx) {
  std::string prepared = ctx.lines.front();
  // CR bytes stay in place here, unlike in ReportAsFields, because they mark the end of each
  // sample's record and are searched for below.
  for (char& c : prepared) {
    if (c == '~' || c == '\x7F') c = ' ';
    if (c == ',') c = '|';
  }
  std::string text = prepared;
  bool firstEndFound = false;

  const std::string strip = GetField(text, 10);
  std::string names = strip;
  const auto micro = strip.find("Microalbumin");
  // "Microalbumin" is tested first and drops whatever precedes it in the field; "Multistix" keeps
  // the whole field. With field 4 as "123", "Multistix 10 SG" becomes
  // "CLINITEK^SN123^Multistix^10^SG". The header uses the first sample only.
  if (micro != std::string::npos) {
    names = "CLINITEK^SN" + GetField(text, 4) + "^" + ReplaceChar(strip.substr(micro), ' ', '^');
  } else if (strip.find("Multistix") != std::string::npos) {
    names = "CLINITEK^SN" + GetField(text, 4) + "^" + ReplaceChar(strip, ' ', '^');
  }
  ctx.lines.push_back(ctx.HeaderRecord(names));

  for (bool firstSample = true;; firstSample = false) {
    ctx.lines.push_back("P|1||" + GetField(text, 5) + "||" + GetField(text, 6) + "||" + GetField(text, 8));
    const std::string sample = DigitsOnly(GetField(text, 1));
    ctx.lines.push_back("O|1||" + (sample.empty() ? std::string("1000") : sample) +
                        "||||||||||||||||||||||||||Farbe: " + GetField(text, 11) + "|Klarheit: " + GetField(text, 12));
    bool endFound = false;
    int n = 0;
    // Tests come as name, value and mark, up to 15 of them in fields 13 to 57. A CR at the start
    // of any of the three ends the sample before a record is built from it.
    for (int k = 13; k <= 55; k += 3) {
      const std::string name = GetField(text, k);
      const std::string valueText = GetField(text, k + 1);
      const std::string mark = GetField(text, k + 2);
      if (StartsWithCr(name) || StartsWithCr(GetWord(valueText, 1)) || StartsWithCr(mark)) {
        endFound = true;
        break;
      }
      if (name.empty() || name[0] == 'E') continue;
      std::string value = GetWord(valueText, 1);
      std::string unit = GetWord(valueText, 2);
      // This value is printed as two words, so they are joined without a blank and the unit moves
      // to the third word: "ca 150 mg/L" gives "ca150" and "mg/L".
      if (AsciiUpper(value) == "CA") {
        value += unit;
        unit = GetWord(valueText, 3);
      }
      std::string flag;
      // "3+" yields the flag "+++"; the value itself is left unchanged.
      if (value.size() == 2 && value[1] == '+' && value[0] >= '1' && value[0] <= '4')
        flag = std::string(static_cast<std::size_t>(value[0] - '0'), '+');
      std::string record = TestRecord(++n, name, value, unit, flag);
      int lastField = 9;
      if (n == 1) {
        const std::string date = GetField(text, 2);
        if (date.empty()) throw PacketLineFailure("sample without date");
        record += "||" + GetField(text, 9) + "|" + StampWithTime(DateDigits(date, '-') + ClinitekTime(GetField(text, 3)));
        lastField = 12;
      }
      // The bars fill up to field 20 whichever field the record ends at: 11 after field 9, or 8
      // after field 12 when the time was added.
      if (mark == "*") record += std::string(static_cast<std::size_t>(20 - lastField), '|') + "Messergebnis positiv!";
      ctx.lines.push_back(record);
    }
    if (firstSample) firstEndFound = endFound;
    if (!endFound) break;
    const auto cr = text.find(kSpezialCr);
    text.erase(0, cr + 1);
    // A further sample needs its own closing CR; text left behind the last CR is not converted.
    if (text.find(kSpezialCr) == std::string::npos) break;
  }
  FinishReport(ctx, firstEndFound ? prepared : "");
}

class UReaderConversion : public DeviceConversion {
 public:
  std::optional<std::string> HeaderName(const std::string&) const override { return std::string(kUReaderTitle); }
  void Convert(ConversionContext& ctx) override {
    if (ctx.FilterLinesByMarker(kUReaderTitle)) ConvertUReader(ctx);
  }
};

class ClinitekConversion : public DeviceConversion {
 public:
  std::optional<std::string> HeaderName(const std::string&) const override { return "CLINITEK"; }
  void Convert(ConversionContext& ctx) override {
    const auto isDeviceLine = [](std::string_view l) {
      return l.find("Microalbumin") != std::string_view::npos || l.find("Multistix") != std::string_view::npos;
    };
    // Without a report this is a fault of the line, not an empty measurement:
    // error/ with the end dialog.
    if (!KeepDeviceLines(ctx, isDeviceLine, false)) return;
    // KeepDeviceLines returned true, so at least one line is there for front() to read.
    ConvertClinitek(ctx);
  }
};

}  // namespace

KORVALIS_REGISTER_DEVICE_CONVERSION(UReaderConversion, "UReader");
KORVALIS_REGISTER_DEVICE_CONVERSION(ClinitekConversion, "CLINITEK_STATUS");

}  // namespace korvalis
