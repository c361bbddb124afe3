// smart and CUBE point-of-care analysers: each sample printed as a column of
// labelled lines, a blank line ending the sample; the whole print-out as one
// SPEZIAL line.
#include <algorithm>

#include "evaluation/conversion_frame.h"
#include "evaluation/devices/device_conversion.h"
#include "evaluation/devices/record_builder.h"
#include "evaluation/devices/urine_reports.h"
#include "evaluation/master_state.h"
#include "evaluation/result_record.h"
#include "toolkit/text.h"

namespace korvalis {
namespace {

// Turns a print-out of labelled lines into ASTM-style records, sample by sample. Convert makes one
// text of numbered fields and passes each field to ReadSmart or ReadCube, depending on the device
// class. These fill a Sample that starts empty for every patient, and AppendSample writes it out
// as soon as the date line and the empty field after it end the sample. Rows may therefore come in
// a different order within a sample, but the date has to be last.
struct Sample {
  bool tested = false;  // a test line of the class's table was met
  std::string test, value, unit, range, time, date, patientId, patientName, sex, sampleNumber, hct;
  std::string operatorId, batch, serial, eagValue, eagUnit;  // CUBE
  // These tell a row that was missing from one printed without a value; only the latter gets a
  // record.
  bool hasHct = false, hasEag = false;
};

bool Contains(const std::string& text, std::string_view part) { return text.find(part) != std::string::npos; }

// The device prints surname and first names: surname "^" first names.
std::string NameOf(const std::string& field) {
  // Word 1 is the label: "Name Meier Anna Lena" becomes Meier^Anna Lena, and a surname alone gets
  // no "^".
  const std::string surname = GetWord(field, 2);
  const std::string first = TrimSpaces(GetWord(field, 3) + " " + GetWord(field, 4));
  return first.empty() ? surname : surname + "^" + first;
}

void SetTest(Sample& s, const std::string& name, const std::string& field) {
  // A sample holds one test, so a second test row overwrites the name, value and unit of the
  // first.
  s.tested = true;
  s.test = name;
  s.value = GetWord(field, 2);
  s.unit = GetWord(field, 3);
}

// The rows both classes share, before their test rows.
void ReadPatient(Sample& s, const std::string& upper, const std::string& field) {
  // The label is compared in upper case, while the values come from the field as printed.
  if (upper == "NAME") s.patientName = NameOf(field);
  if (upper == "ID") s.patientId = GetWord(field, 2);
  if (upper == "SEX") s.sex = GetWord(field, 2);
  if (upper == "SAMPLE") s.sampleNumber = GetWord(field, 2);
  if (upper == "HCT") {
    s.hasHct = true;
    s.hct = GetWord(field, 2);
  }
}

void ReadRangeAndTime(Sample& s, const std::string& upper, const std::string& field) {
  // Word 3 is the dash between the limits and is passed over: "Range 0 - 5" gives "0 ; 5".
  if (upper == "RANGE") s.range = GetWord(field, 2) + " ; " + GetWord(field, 4);
  // Convert has turned all colons into blanks, so hour and minute arrive as two words and are
  // joined again here.
  if (upper == "TIME") s.time = GetWord(field, 2) + ":" + GetWord(field, 3);
  if (upper == "DATE") s.date = ReplaceChar(GetWord(field, 2), '-', '.');
}

void ReadSmart(Sample& s, const std::string& field) {
  const std::string w1 = GetWord(field, 1);
  const std::string upper = AsciiUpper(w1);
  ReadPatient(s, upper, field);
  if (upper == "CRP") SetTest(s, "CRP", field);
  if (w1 == "INR(PT)") SetTest(s, "INR(PT)", field);
  // Comparing by containment also accepts labels with more text around the name. The plain CRP row
  // above needs an exact match and so does not take hsCRP.
  if (Contains(upper, "HSCRP")) SetTest(s, "hsCRP", field);
  if (w1 == "D-Dimer") SetTest(s, "D-Dimer", field);
  if (w1 == "Lp(a)") SetTest(s, "Lp(a)", field);
  // The literal is split because "A" is a hex digit and would otherwise be read as part of the
  // \xB5 escape.
  if (Contains(upper, "ALB")) SetTest(s, "\xB5" "Alb", field);
  if (Contains(upper, "HCY")) SetTest(s, "HCY", field);
  if (Contains(upper, "FT")) SetTest(s, "FT", field);
  if (Contains(upper, "TROP")) SetTest(s, "Trop-l", field);
  if (Contains(upper, "FER")) SetTest(s, "Fer", field);
  ReadRangeAndTime(s, upper, field);
}

void ReadCube(Sample& s, const std::string& field) {
  const std::string w1 = GetWord(field, 1);
  const std::string upper = AsciiUpper(w1);
  ReadPatient(s, upper, field);
  // Unlike most smart rows, the CUBE's test names must match in upper and lower case.
  if (w1 == "CRP") SetTest(s, "CRP", field);
  if (w1 == "PT(INR)") SetTest(s, "PT(INR)", field);
  if (w1 == "hsCRP") SetTest(s, "hsCRP", field);
  if (w1 == "CysC(GFR)") SetTest(s, "CysC(GFR)", field);
  // Kept apart from SetTest because it accompanies another test: it gets a record of its own and
  // must not replace that result.
  if (w1 == "eAG") {
    s.hasEag = true;
    s.eagValue = GetWord(field, 2);
    s.eagUnit = GetWord(field, 3);
  }
  ReadRangeAndTime(s, upper, field);
  if (upper == "OPERAT") s.operatorId = GetWord(field, 2);
  const std::string upper2 = AsciiUpper(GetWord(field, 2));
  // The label has two words here, so the value is word 3: "Lot No 123" gives 123.
  if (upper == "LOT" && upper2 == "NO") s.batch = GetWord(field, 3);
  if (upper == "SER" && upper2 == "NO") s.serial = GetWord(field, 3);
}

void AppendSample(const Sample& s, bool cube, int counter, std::vector<std::string>& out) {
  out.push_back(RecordBuilder("P", 9)
                    .Set(2, std::to_string(counter))
                    .Set(4, s.patientId)
                    .Set(6, s.patientName)
                    .Set(9, s.sex)
                    .Text());
  out.push_back(RecordBuilder("O", 34).Set(2, "1").Set(4, "sample #^auto").Set(16, s.sampleNumber).Text());
  // A sample without a test line of the table has no result of its own.
  if (s.tested) {
    // Day first, with a four-digit year: "05.03.2024" and "14:07" become 20240305140700.
    const std::string resultTime =
        At(s.date, 7, 4) + At(s.date, 4, 2) + At(s.date, 1, 2) + At(s.time, 1, 2) + At(s.time, 4, 2) + "00";
    // The CUBE's record is longer because batch and serial number go into fields 20 and 21; the
    // smart's ends with the time in field 12.
    RecordBuilder r("R", cube ? 21 : 12);
    r.Set(2, "1").Set(3, "^^^" + s.test).Set(4, s.value).Set(5, s.unit).Set(6, s.range).Set(9, "F");
    r.Set(12, resultTime);
    if (cube) r.Set(11, s.operatorId).Set(20, s.batch).Set(21, s.serial);
    out.push_back(r.Text());
  }
  // The numbers 2 for HCT and 3 for eAG are fixed, even when a record before them is absent.
  if (s.hasHct) out.push_back(RecordBuilder("R", 9).Set(2, "2").Set(3, "^^^HCT").Set(4, s.hct).Set(9, "F").Text());
  if (cube && s.hasEag) {
    out.push_back(
        RecordBuilder("R", 9).Set(2, "3").Set(3, "^^^eAG").Set(4, s.eagValue).Set(5, s.eagUnit).Set(9, "F").Text());
  }
}

class SmartCube : public DeviceConversion {
 public:
  std::optional<std::string> HeaderName(const std::string& deviceClass) const override {
    return ClassOf(deviceClass);
  }

  void Convert(ConversionContext& ctx) override {
    const std::string className = ClassOf(ctx.deviceClass);
    const bool cube = className == "CUBE";
    if (!ctx.FilterLinesByMarker("Name")) return;
    // Replacing the colons frees the labels from them, so that "Name:" compares equal to NAME. It
    // also splits the time into two words.
    const std::string text = ReplaceChar(ReportAsFields(ctx.lines.front()), ':', ' ');
    const int count = static_cast<int>(std::count(text.begin(), text.end(), '|')) + 1;
    auto field = [&text](int n) { return GetField(text, n); };

    std::vector<std::string> out = {ctx.HeaderRecord(className)};
    // Declared outside the sample loop because each sample goes on where the one before it
    // stopped.
    int i = 1;
    for (int counter = 1;; ++counter) {
      Sample s;
      // Stays true when the fields run out without a closing date, so the sample read so far is
      // still written and the loop then ends.
      bool last = true;
      for (; i <= count; ++i) {
        const std::string f = field(i);
        cube ? ReadCube(s, f) : ReadSmart(s, f);
        if (AsciiUpper(GetWord(f, 1)) == "DATE" && field(i + 1).empty()) {
          // Looks three fields past the empty one: if nothing is there, no further sample is
          // expected.
          last = field(i + 4).empty();
          ++i;  // the empty field begins the next sample
          break;
        }
      }
      AppendSample(s, cube, counter, out);
      if (last || i > count) break;
    }
    ctx.lines.insert(ctx.lines.end(), out.begin(), out.end());
    FinishReport(ctx, text);
  }

 private:
  static std::string ClassOf(const std::string& deviceClass) { return ConversionClassOf(deviceClass); }
};

}  // namespace

// One class serves both names; Convert picks the row table from the device class of the packet.
KORVALIS_REGISTER_DEVICE_CONVERSION(SmartCube, "smart", "CUBE");

}  // namespace korvalis
