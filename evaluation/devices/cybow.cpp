// The CYBOW urine-strip readers. CYBOW300 prints each test as text; the three
// others send one code digit per test that a table turns into the result.
#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "evaluation/devices/urine_reports.h"
#include "evaluation/master_state.h"
#include "evaluation/result_record.h"
#include "toolkit/text.h"

namespace korvalis {
namespace {

// Converts urine-strip reports of four readers, which Convert tells apart by the device class.
// CYBOW300 is read as fields of 17 per sample, with values and units in the text; the other three
// are read by character position, and CodeDigit and FindCode turn each digit into value, unit,
// flag and status. The three converters share one pattern: they take the samples from the front of
// a working copy, write P, O and R records for each, cut the sample off and go on until no further
// start is found. An untouched copy is kept for FinishReport, since the working text is used up.
bool Contains(std::string_view text, std::string_view part) { return text.find(part) != std::string_view::npos; }

// Only the first occurrence goes, and a text without the part comes back unchanged, so a missing
// "ID(" or ")" does no harm.
std::string CutFirst(std::string text, std::string_view part) {
  const auto at = text.find(part);
  if (at != std::string::npos) text.erase(at, part.size());
  return text;
}

// ---- CYBOW300 ----------------------------------------------------------------

struct MonthName {
  std::string_view text;
  std::string_view number;
};
// German and English month names stand side by side, in capitals because the name is converted
// with Latin1Upper before the comparison.
constexpr std::array<MonthName, 15> kMonths = {{{"JAN", "01"},
                                                {"FEB", "02"},
                                                {"M\xC4R", "03"},
                                                {"MAR", "03"},
                                                {"APR", "04"},
                                                {"MAI", "05"},
                                                {"JUN", "06"},
                                                {"JUL", "07"},
                                                {"AUG", "08"},
                                                {"SEP", "09"},
                                                {"OKT", "10"},
                                                {"OCT", "10"},
                                                {"NOV", "11"},
                                                {"DEZ", "12"},
                                                {"DEC", "12"}}};

// "MAR/12/2024" and "10:25:40" as 14 digits. A month the table does not know
// would make a date that is none: the packet time stamp stands in then.
std::string Cybow300Stamp(const std::string& date, const std::string& time, const std::string& packetStamp) {
  const auto slash = date.find('/');
  // The month is the three characters before the first slash, so a slash earlier than that leaves
  // no room for a name.
  if (slash == std::string::npos || slash < 3) return packetStamp;
  const std::string name = Latin1Upper(date.substr(slash - 3, 3));
  std::string_view month;
  for (const MonthName& m : kMonths)
    if (m.text == name) month = m.number;
  if (month.empty()) return packetStamp;
  const std::string rest = date.substr(slash + 1);
  // For "MAR/12/2024" the rest is "12/2024", so the text becomes "20240312" followed by
  // "10:25:40". The last line then skips the two colons at 11 and 14 and returns 20240312102540.
  const std::string text = At(rest, 4, 4) + std::string(month) + At(rest, 1, 2) + time;
  return At(text, 1, 8) + At(text, 9, 2) + At(text, 12, 2) + At(text, 15, 2);
}

// Ten tests of one sample, from field 5 on.
void Cybow300Tests(ConversionContext& ctx, const std::string& text, const std::string& stamp) {
  const std::string operatorId = TrimSpaces(CutFirst(CutFirst(GetWord(GetField(text, 17), 1), "OP("), ")"));
  for (int i = 0; i < 10; ++i) {
    const std::string field = GetField(text, 5 + i);
    // Within a test field the columns are fixed: name from 1, flag from 8, value with unit from
    // 15.
    const std::string name = TrimmedAt(field, 1, 3);
    std::string flag = TrimmedAt(field, 8, 4);
    const std::string valuePart = TrimmedAt(field, 15, 12);
    if (valuePart.empty()) throw PacketLineFailure("test without value");
    std::string value, unit;
    const char first = valuePart[0];
    // A value that starts like a number is sorted character by character: digits, commas and
    // points go to the value, the rest to the unit, so "100mg/dL" gives "100" and "mg/dL". Any
    // other text, such as "neg", is the value as a whole.
    if (first == ',' || first == '.' || (first >= '0' && first <= '9')) {
      for (char c : valuePart) ((c == ',' || c == '.' || (c >= '0' && c <= '9')) ? value : unit) += c;
    } else {
      value = valuePart;
    }
    const std::string status = (flag == "+/-" || flag == "-/+") ? "G" : "";
    // A plain minus means no finding and is reported without a flag, while "+/-" keeps its flag
    // and gets the status G.
    if (flag == "-") flag.clear();
    std::string record = TestRecord(i + 1, name, value, unit, flag, status);
    // The first test alone carries operator and time for the sample.
    if (i == 0) record += "||" + operatorId + "|" + stamp;
    ctx.lines.push_back(record);
  }
}

void ConvertCybow300(ConversionContext& ctx) {
  const std::string prepared = ReportAsFields(ctx.lines.front());
  const std::string packetStamp = ctx.PacketTimeStamp();
  std::string text = prepared;

  const std::string field4 = GetField(text, 4);
  const std::string batch = GetWord(GetField(text, 17), 2);
  std::string names = GetWord(field4, 1) + "^" + GetWord(GetField(text, 15), 1) + "^";
  // Seven characters from position 5 include the closing bracket, which completes the text opened
  // here: "LOT(123456)" gives " (CN=123456)". A lot of only zeros is left out of the header.
  if (batch != "LOT(000000)") names += GetWord(field4, 2) + " (CN=" + TrimmedAt(batch, 5, 7);
  ctx.lines.push_back(std::string(kHeaderPrefix) + names + "|||||||||" + packetStamp);

  while (true) {
    const std::string patientId = TrimSpaces(CutFirst(CutFirst(GetField(text, 16), "ID("), ")"));
    ctx.lines.push_back(patientId.empty() ? "P|1" : "P|1||" + patientId);
    const std::string sample = DigitsOnly(GetWord(GetField(text, 4), 3));
    ctx.lines.push_back("O|1||" + (sample.empty() ? std::string("1000") : sample));
    const std::string field1 = GetField(text, 1);
    Cybow300Tests(ctx, text, Cybow300Stamp(GetWord(field1, 1), GetWord(field1, 2), packetStamp));

    // Field 18 is where the next sample's date and time would stand; fewer than 17 characters are
    // taken as the end of the report.
    if (GetField(text, 18).size() < 17) break;
    // Removing the 17 fields of this sample lets the next round use the same field numbers again.
    text.erase(0, FieldEnd(text, 17));
  }
  FinishReport(ctx, prepared);
}

// ---- CYBOW100+, CYBOW-R50, CYBOW-R50S ------------------------------------------

constexpr std::array<std::string_view, 10> kStripTests = {"URO", "GLU", "BIL", "KET", "SG",
                                                          "BLD", "pH",  "PRO", "NIT", "LEU"};

struct CodeRow {
  std::string_view test;
  int code;  // CYBOW-R50 and -R50S numbering; CYBOW100+ counts from 1
  std::string_view value, unit, flag, status;
};

// CYBOW100+ and CYBOW-R50.
constexpr CodeRow kCodes[] = {
    {"URO", 0, "Normal", "", "", ""},     {"URO", 1, "1", "mg/dL", "", ""},
    {"URO", 2, "2", "mg/dL", "", ""},     {"URO", 3, "4", "mg/dL", "", ""},
    {"URO", 4, "8", "mg/dL", "", ""},     {"GLU", 0, "Negative", "", "", ""},
    {"GLU", 1, "100", "mg/dL", "+/-", "G"}, {"GLU", 2, "250", "mg/dL", "+", ""},
    {"GLU", 3, "500", "mg/dL", "++", ""}, {"GLU", 4, "1000", "mg/dL", "+++", ""},
    {"BIL", 0, "Negative", "", "", ""},   {"BIL", 1, "Small", "", "+", ""},
    {"BIL", 2, "Moderate", "", "++", ""}, {"BIL", 3, "Large", "", "+++", ""},
    {"KET", 0, "Negative", "", "", ""},   {"KET", 1, "5", "mg/dL", "+/-", "G"},
    {"KET", 2, "15", "mg/dL", "+", ""},   {"KET", 3, "40", "mg/dL", "++", ""},
    {"KET", 4, "100", "mg/dL", "+++", ""}, {"SG", 0, "1000", "", "", ""},
    {"SG", 1, "1005", "", "", ""},        {"SG", 2, "1010", "", "", ""},
    {"SG", 3, "1015", "", "", ""},        {"SG", 4, "1020", "", "", ""},
    {"SG", 5, "1025", "", "", ""},        {"SG", 6, "1030", "", "", ""},
    {"BLD", 0, "Negative", "", "", ""},   {"BLD", 1, "Trace", "", "+/-", "G"},
    {"BLD", 2, "Small", "", "+", ""},     {"BLD", 3, "Moderate", "", "++", ""},
    {"BLD", 4, "Large", "", "+++", ""},   {"pH", 0, "5", "", "", ""},
    {"pH", 1, "6", "", "", ""},           {"pH", 2, "6,5", "", "", ""},
    {"pH", 3, "7", "", "", ""},           {"pH", 4, "8", "", "", ""},
    {"pH", 5, "9", "", "", ""},           {"PRO", 0, "Negative", "", "", ""},
    {"PRO", 1, "15", "mg/dL", "+/-", "G"}, {"PRO", 2, "30", "mg/dL", "+", ""},
    {"PRO", 3, "100", "mg/dL", "++", ""}, {"PRO", 4, "300", "mg/dL", "+++", ""},
    {"PRO", 5, "1000", "mg/dL", "++++", ""}, {"NIT", 0, "Negative", "", "", ""},
    {"NIT", 1, "Positive", "", "+", ""},  {"LEU", 0, "Negative", "", "", ""},
    {"LEU", 1, "Small", "", "+", ""},     {"LEU", 2, "Moderate", "", "++", ""},
    {"LEU", 3, "Large", "", "+++", ""},   {"ALB", 0, "10", "mg/L", "", ""},
    {"ALB", 1, "30", "mg/L", "", ""},     {"ALB", 2, "80", "mg/L", "", ""},
    {"ALB", 3, "150", "mg/L", "", ""},    {"CRE", 0, "10", "mg/dL", "", ""},
    {"CRE", 1, "50", "mg/dL", "", ""},    {"CRE", 2, "100", "mg/dL", "", ""},
    {"CRE", 3, "200", "mg/dL", "", ""},   {"CRE", 4, "300", "mg/dL", "", ""},
};

// One code gives the result in two unit systems; flag and status are shared. GLU with code 2 is
// 250 mg/dL, 14 mmol/L and "+" for both.
struct SiCodeRow {
  std::string_view test;
  int code;
  std::string_view value, unit, siValue, siUnit, flag, status;
};

constexpr SiCodeRow kSiCodes[] = {
    {"URO", 0, "norm", "", "norm", "", "", ""},
    {"URO", 1, "1", "mg/dL", "16", "\xB5mol/L", "", ""},
    {"URO", 2, "2", "mg/dL", "33", "\xB5mol/L", "+", ""},
    {"URO", 3, "4", "mg/dL", "66", "\xB5mol/L", "++", ""},
    {"URO", 4, "8", "mg/dL", "131", "\xB5mol/L", "+++", ""},
    {"GLU", 0, "neg", "", "neg", "", "", ""},
    {"GLU", 1, "100", "mg/dL", "5,5", "mmol/L", "+/-", "G"},
    {"GLU", 2, "250", "mg/dL", "14", "mmol/L", "+", ""},
    {"GLU", 3, "500", "mg/dL", "28", "mmol/L", "++", ""},
    {"GLU", 4, "1000", "mg/dL", "55", "mmol/L", "+++", ""},
    {"BIL", 0, "neg", "", "neg", "", "", ""},
    {"BIL", 1, "Small", "", "Small", "", "+", ""},
    {"BIL", 2, "Moderate", "", "Moderate", "", "++", ""},
    {"BIL", 3, "Large", "", "Large", "", "+++", ""},
    {"KET", 0, "neg", "", "neg", "", "", ""},
    {"KET", 1, "5", "mg/dL", "0,5", "mmol/L", "+/-", "G"},
    {"KET", 2, "15", "mg/dL", "1,5", "mmol/L", "+", ""},
    {"KET", 3, "40", "mg/dL", "4", "mmol/L", "++", ""},
    {"KET", 4, "100", "mg/dL", "10", "mmol/L", "+++", ""},
    {"SG", 0, "1000", "", "1000", "", "", ""},
    {"SG", 1, "1005", "", "1005", "", "", ""},
    {"SG", 2, "1010", "", "1010", "", "", ""},
    {"SG", 3, "1015", "", "1015", "", "", ""},
    {"SG", 4, "1020", "", "1020", "", "", ""},
    {"SG", 5, "1025", "", "1025", "", "", ""},
    {"SG", 6, "1030", "", "1030", "", "", ""},
    {"BLD", 0, "neg", "", "neg", "", "", ""},
    {"BLD", 1, "Trace", "", "Trace", "", "+/-", "G"},
    {"BLD", 2, "10", "RBC/\xB5L", "10", "RBC/\xB5L", "+", ""},
    {"BLD", 3, "50", "RBC/\xB5L", "50", "RBC/\xB5L", "++", ""},
    {"BLD", 4, "250", "RBC/\xB5L", "250", "RBC/\xB5L", "+++", ""},
    {"pH", 0, "5", "", "5", "", "", ""},
    {"pH", 1, "6", "", "6", "", "", ""},
    {"pH", 2, "6,5", "", "6,5", "", "", ""},
    {"pH", 3, "7", "", "7", "", "", ""},
    {"pH", 4, "8", "", "8", "", "", ""},
    {"pH", 5, "9", "", "9", "", "", ""},
    {"PRO", 0, "neg", "", "neg", "", "", ""},
    {"PRO", 1, "trace", "", "trace", "", "+/-", "G"},
    {"PRO", 2, "30", "mg/dL", "0,3", "g/L", "+", ""},
    {"PRO", 3, "100", "mg/dL", "1", "g/L", "++", ""},
    {"PRO", 4, "300", "mg/dL", "3", "g/L", "+++", ""},
    {"PRO", 5, "1000", "mg/dL", "10", "g/L", "++++", ""},
    {"NIT", 0, "neg", "", "neg", "", "", ""},
    {"NIT", 1, "pos", "", "pos", "", "", ""},
    {"LEU", 0, "neg", "", "neg", "", "", ""},
    {"LEU", 1, "Small", "", "25", "WBC/\xB5L", "+", ""},
    {"LEU", 2, "Moderate", "", "75", "WBC/\xB5L", "++", ""},
    {"LEU", 3, "Large", "", "500", "WBC/\xB5L", "+++", ""},
    {"ALB", 0, "10", "mg/L", "10", "mg/L", "", ""},
    {"ALB", 1, "30", "mg/L", "30", "mg/L", "", ""},
    {"ALB", 2, "80", "mg/L", "80", "mg/L", "", ""},
    {"ALB", 3, "150", "mg/L", "150", "mg/L", "", ""},
    {"CRE", 0, "10", "mg/dL", "0,9", "mmol/L", "", ""},
    {"CRE", 1, "50", "mg/dL", "4,4", "mmol/L", "", ""},
    {"CRE", 2, "100", "mg/dL", "8,8", "mmol/L", "", ""},
    {"CRE", 3, "200", "mg/dL", "17,7", "mmol/L", "", ""},
    {"CRE", 4, "300", "mg/dL", "26,5", "mmol/L", "", ""},
};

// The index is the code digit itself, and the empty first entry keeps the others in step: 1 is
// YELLOW, 8 is OTHER, 9 is not listed.
constexpr std::array<std::string_view, 9> kColours = {"",    "YELLOW", "DK YELLOW", "STRAW", "AMBER",
                                                      "RED", "ORANGE", "GREEN",     "OTHER"};
constexpr std::array<std::string_view, 6> kClarities = {"", "CLEAR", "SL CLOUDY", "CLOUDY", "TURBID", "OTHER"};

// The row type is a parameter so that both code tables can be searched. A code that is not listed
// gives nullptr, which the callers turn into a record without a value.
template <class Row, std::size_t N>
const Row* FindCode(const Row (&table)[N], std::string_view test, int code) {
  for (const Row& row : table)
    if (row.test == test && row.code == code) return &row;
  return nullptr;
}

// The code digit at a 1-based position of the sample.
int CodeDigit(std::string_view sample, std::size_t pos) {
  // A truncated record ends the conversion here instead of giving results with missing codes.
  if (pos < 1 || pos > sample.size()) throw PacketLineFailure("code beyond the record");
  const char c = sample[pos - 1];
  if (c < '0' || c > '9') throw PacketLineFailure("code is no digit");
  return c - '0';
}

bool IsCybow100Start(std::string_view text, std::size_t at) {
  // Counted from the "-", the colon is the 13th character: two for "-R", ten code digits, then the
  // colon. The length is tested first, so the index stays inside the text.
  return at != std::string_view::npos && at + 12 < text.size() && text[at + 12] == ':';
}

// The next sample start after the one at `from`; npos when there is none.
// A "-R" counts only with its ":" where the record has it, so a patient id
// such as MEIER-ROSA starts no sample.
std::size_t NextCybow100Start(std::string_view text, std::size_t from) {
  for (auto at = text.find("-R", from); at != std::string_view::npos; at = text.find("-R", at + 1))
    if (IsCybow100Start(text, at)) return at;
  return std::string_view::npos;
}

std::string Cybow100Time(const std::string& sample) {
  const std::string time = At(sample, 38, 6);
  // "00" at 36 marks the morning, and the time is used as it stands.
  if (At(sample, 36, 2) == "00") return time;
  const std::string hours = At(sample, 38, 2);
  const std::string digits = DigitsOnly(hours);
  if (hours.size() != 2 || digits != hours) throw PacketLineFailure("afternoon hours are no number");
  // In the afternoon hour 12 is already right. Earlier hours get twelve added below: "013005" is
  // read as 13005 and becomes 133005, again with six digits.
  if (std::stoi(hours) >= 12) return time;
  if (time.empty() || DigitsOnly(time) != time) throw PacketLineFailure("afternoon time is no number");
  return std::to_string(std::stol(time) + 120000);
}

void ConvertCybow100(ConversionContext& ctx) {
  const std::string prepared = ReportAsFields(ctx.lines.front());
  // Convert kept only lines whose first "-R" is a real sample start, so the same search finds that
  // start here.
  std::string text = prepared.substr(prepared.find("-R"));
  const std::string raw = text;
  ctx.lines.push_back(ctx.HeaderRecord("CYBOW100+^^"));
  for (int counter = 1;; ++counter) {
    // Positions in a sample count from its "-R": codes 3 to 12, number from 14, patient id from
    // 18, date from 30, morning mark at 36 and time from 38.
    const std::string patientId = TrimmedAt(text, 18, 12);
    ctx.lines.push_back("P|" + std::to_string(counter) + (patientId.empty() ? "" : "||" + patientId));
    ctx.lines.push_back("O|1||" + DigitsOnly(At(text, 14, 4)));
    for (std::size_t k = 0; k < kStripTests.size(); ++k) {
      // This reader counts its codes from 1, the table from 0: a GLU digit of 3 becomes code 2 and
      // gives 250 mg/dL with "+". A digit of 0 becomes -1, finds no row and gives an empty result.
      const CodeRow* row = FindCode(kCodes, kStripTests[k], CodeDigit(text, 3 + k) - 1);
      std::string_view status = row ? row->status : "";
      // The one row where the two devices differ: CYBOW100+ gives its trace
      // of blood without the status.
      if (row && row->test == "BLD" && row->code == 1) status = "";
      std::string record = row ? TestRecord(static_cast<int>(k + 1), kStripTests[k], row->value, row->unit,
                                            row->flag, status)
                               : TestRecord(static_cast<int>(k + 1), kStripTests[k], "", "", "");
      if (k == 0) record += "|||20" + At(text, 30, 6) + Cybow100Time(text);
      ctx.lines.push_back(record);
    }
    const std::size_t next = NextCybow100Start(text, 2);
    if (next == std::string::npos) break;
    text.erase(0, next);
  }
  FinishReport(ctx, raw);
}

// All positions count from 1, but codes is the position just before the first code digit. In the
// kR50S layout each position lies ten further on than in kR50, and si also selects the table, the
// paired records and the form of the sample id.
struct R50Layout {
  bool si;
  std::size_t time, thirdName, strip, codes;
};
constexpr R50Layout kR50{false, 17, 31, 39, 54};
constexpr R50Layout kR50S{true, 27, 41, 49, 64};

// Value and flag of the albumin/creatinine ratio.
std::pair<std::string, std::string> RatioTexts(std::string_view alb, std::string_view cre) {
  // Both values at their lowest step would compute to a ratio of 100, which would say nothing
  // reliable, so a new sample is asked for instead.
  if (alb == "10" && cre == "10") return {"Messung bitte mit neuer Probe wiederholen!", ""};
  // Albumin is in mg/L and creatinine in mg/dL, so the factor 100 gives mg/g: 80 and 100 give 80,
  // which is abnormal; 150 and 50 give 300, which already counts as high.
  const double r = std::stod(std::string(alb)) / std::stod(std::string(cre)) * 100.0;
  if (r <= 30) return {"Normal(<30mg/g)", ""};
  if (r >= 300) return {"High Abnormal(>300mg/g)", "++"};
  return {"Abnormal(30-300 mg/g)", "+"};
}

void ConvertCybowR50(ConversionContext& ctx, const std::string& className, const R50Layout& layout) {
  const std::string prepared = ReportAsFields(ctx.lines.front());
  std::string text = prepared.substr(prepared.find("*T"));
  const std::string raw = text;
  for (int counter = 1;; ++counter) {
    const std::string strip = TrimmedAt(text, layout.strip, 4);
    if (counter == 1) {
      ctx.lines.push_back(ctx.HeaderRecord(className + "^" + strip + "^(" + TrimmedAt(text, layout.thirdName, 2) + ")"));
    }
    ctx.lines.push_back("P|" + std::to_string(counter) + "||" + TrimmedAt(text, 7, 10));
    const std::string number = TrimmedAt(text, 3, 4);
    std::string sampleId = layout.si ? (number.empty() ? "" : "Sample #^" + number) : DigitsOnly(number);
    ctx.lines.push_back("O|1||" + (sampleId.empty() ? std::string("Sample #^auto") : sampleId));

    // A "2MAC" strip has just two code digits, ALB and CRE, in place of the ten tests, and gets
    // the ratio as an extra result.
    const bool mac = strip == "2MAC";
    const std::size_t tests = mac ? 2 : kStripTests.size();
    const std::string stamp = TrimmedAt(text, layout.time, 14);
    int n = 0;
    // Callers number their record n + 1, which is evaluated before the call, and the counter then
    // moves on in here. All results must go through this function, or numbers repeat. The first
    // one of a sample gets the time stamp.
    auto add = [&](std::string record) {
      if (++n == 1) record += "|||" + stamp;
      ctx.lines.push_back(std::move(record));
    };
    std::string alb, cre;
    for (std::size_t k = 0; k < tests; ++k) {
      const std::string_view test = mac ? (k == 0 ? "ALB" : "CRE") : kStripTests[k];
      const int code = CodeDigit(text, layout.codes + 1 + k);
      std::string_view value;
      if (layout.si) {
        const SiCodeRow* row = FindCode(kSiCodes, test, code);
        if (row) {
          // The ratio needs the conventional value: its factor fits those units, and the SI texts
          // for creatinine contain a decimal comma that stod might not read.
          value = row->value;
          add(TestRecord(n + 1, test, row->value, row->unit, row->flag, row->status));
          add(TestRecord(n + 1, std::string(test) + "-S", row->siValue, row->siUnit, row->flag, row->status));
        } else {
          add(TestRecord(n + 1, test, "", "", ""));
          add(TestRecord(n + 1, std::string(test) + "-S", "", "", ""));
        }
      } else {
        const CodeRow* row = FindCode(kCodes, test, code);
        if (row) value = row->value;
        add(row ? TestRecord(n + 1, test, row->value, row->unit, row->flag, row->status)
                : TestRecord(n + 1, test, "", "", ""));
      }
      (k == 0 ? alb : cre) = std::string(value);
    }
    if (mac) {
      // An unlisted code leaves its value empty, and stod in RatioTexts would throw an exception
      // of another type for that.
      if (alb.empty() || cre.empty()) throw PacketLineFailure("ratio without albumin or creatinine");
      const auto [value, flag] = RatioTexts(alb, cre);
      add(TestRecord(n + 1, "A:C", value, "", flag));
    }
    if (layout.si) {
      // Colour and clarity stand before the time stamp in this layout. Both positions must hold a
      // digit, and 0 means that no record is written.
      const int colour = CodeDigit(text, 25);
      const int clarity = CodeDigit(text, 26);
      // Codes the tables do not list still give their record, without a text.
      if (colour > 0)
        add("R|" + std::to_string(n + 1) + "|^^^Color|" +
            std::string(static_cast<std::size_t>(colour) < kColours.size() ? kColours[colour] : "") + "|||||");
      if (clarity > 0)
        add("R|" + std::to_string(n + 1) + "|^^^Turbid|" +
            std::string(static_cast<std::size_t>(clarity) < kClarities.size() ? kClarities[clarity] : "") +
            "|||||");
    }
    // The search starts behind the sample's own "*T", which would otherwise be found again and
    // keep the loop from moving on.
    const std::size_t next = text.find("*T", 2);
    if (next == std::string::npos) break;
    text.erase(0, next);
  }
  FinishReport(ctx, raw);
}

class CybowConversion : public DeviceConversion {
 public:
  std::optional<std::string> HeaderName(const std::string&) const override { return "CYBOW"; }

  void Convert(ConversionContext& ctx) override {
    const std::string className = ConversionClassOf(ctx.deviceClass);
    if (className == "CYBOW300") {
      if (ctx.FilterLinesByMarker("CYBOW")) ConvertCybow300(ctx);
    } else if (className == "CYBOW100+") {
      // The filters do more than pick lines: the converters cut at "-R" or "*T" without testing
      // the search, and substr would throw if the text were missing.
      if (!KeepDeviceLines(ctx, [](std::string_view l) { return IsCybow100Start(l, l.find("-R")); })) return;
      ConvertCybow100(ctx);
    } else if (className == "CYBOW-R50") {
      if (!KeepDeviceLines(ctx, [](std::string_view l) { return Contains(l, "*T") && Contains(l, "CYBOW"); }))
        return;
      ConvertCybowR50(ctx, className, kR50);
    } else if (className == "CYBOW-R50S") {
      if (!KeepDeviceLines(ctx, [](std::string_view l) {
            return Contains(l, "*T") && (Contains(l, "CYBOW") || Contains(l, "UCrom"));
          }))
        return;
      ConvertCybowR50(ctx, className, kR50S);
    }
  }
};

}  // namespace

// Each name needs its branch in Convert; a class without one would pass through unconverted and
// without a message.
KORVALIS_REGISTER_DEVICE_CONVERSION(CybowConversion, "CYBOW300", "CYBOW100+", "CYBOW-R50", "CYBOW-R50S");

}  // namespace korvalis
