// Flexor clinical chemistry analyser: one record per sample in braces,
// opened by "{R;" (results) or "{X;" (results with extended data), a sample
// header and one segment per test, each beginning with "R" or "L".
#include <algorithm>
#include <array>
#include <utility>

#include "evaluation/conversion_frame.h"
#include "evaluation/devices/device_conversion.h"
#include "evaluation/devices/record_builder.h"
#include "evaluation/devices/urine_reports.h"
#include "evaluation/master_state.h"
#include "evaluation/result_record.h"
#include "toolkit/text.h"

namespace korvalis {
namespace {

// Looked for in this order; each letter found adds its text.
constexpr std::array<std::pair<char, const char*>, 37> kErrorLetters = {{
    {'G', "general hardware error"},
    {'R', "insufficient reagent"},
    {'#', "insufficient sample"},
    {'L', "lamp error/ISE electrode not calibrated"},
    {'U', "underrange/underrange ISE electrode"},
    {'O', "overrange/overrange ISE electrode"},
    {'u', "underrange reference counter/underrange reference ISE electrode"},
    {'o', "overrange reference counter/overrange reference ISE electrode"},
    {'T', "cuvette temperature error/ISE temperature error"},
    {'r', "rerun"},
    {'*', "alinear error"},
    {'M', "absorbance limit violation"},
    {'D', "reagent absorbance deviation error"},
    {'W', "westgard violation"},
    {'A', "calibrator limit violation"},
    {'C', "control limit violation"},
    {'N', "reference limit violation"},
    {'a', "reagent absorbance limit violation"},
    {'I', "general ISE unit error"},
    {'X', "concentration limit error"},
    {'P', "prozone error"},
    {'E', "result near cut-off"},
    {'F', "test not performed because of disabled analyzer part"},
    {'+', "Reference high error"},
    {'-', "Reference low error"},
    {'Y', "Reference panic high error"},
    {'y', "Reference panic low error"},
    {'V', "Cutoff positive"},
    {'v', "Cutoff negative"},
    {'K', "Calibration out of high range"},
    {'k', "Calibration out of low range"},
    {'Z', "Dup-diff error"},
    {'B', "Barcode not matching"},
    {'b', "Barcode not scanned"},
    {'H', "Calculation result division by zero"},
    {'h', "Calculation result condition not satisfied"},
    {'m', "Absorbance low limit error"},
}};

// Compared whole and case-sensitively: "E" gives "stat", while "e" or "EN" gives an empty text.
std::string KindText(const std::string& letter) {
  if (letter == "N") return "Normal";
  if (letter == "E") return "stat";
  if (letter == "P") return "pediatric";
  if (letter == "B") return "Blank";
  return {};
}

void AddRemark(std::string& remark, const std::string& text) {
  if (!remark.empty()) remark += "; ";
  remark += text;
}

// Batch and expiry come first, then the error texts in table order, not in the order the device
// sent the letters. Case counts, a repeated letter adds its text once, and a letter missing from
// the table adds nothing: batch "12" with errors "rGG" gives "reagent_batch_no: 12; general
// hardware error; rerun".
std::string RemarkOf(const std::string& batch, const std::string& expiry, const std::string& errors) {
  std::string remark;
  if (!batch.empty()) AddRemark(remark, "reagent_batch_no: " + batch);
  if (!expiry.empty()) AddRemark(remark, "reagent_expiry_date: " + expiry);
  for (const auto& [letter, text] : kErrorLetters)
    if (errors.find(letter) != std::string::npos) AddRemark(remark, text);
  return remark;
}

// Without a comma the two words change places, with one they keep their order: "Anna Meier" and
// "Meier,Anna" both give "Meier^Anna". Words after the second are dropped.
std::string NameOf(const std::string& field) {
  if (field.find(',') == std::string::npos) return GetWord(field, 2) + "^" + GetWord(field, 1);
  const std::string name = ReplaceChar(field, ',', ' ');
  return GetWord(name, 1) + "^" + GetWord(name, 2);
}

// The first "|R|" or "|L|" from `from` on: the index of its bar.
std::size_t NextSegment(const std::string& text, std::size_t from) {
  // npos is the largest size_t, so min picks whichever mark was found and yields npos only when
  // neither is there.
  return std::min(text.find("|R|", from), text.find("|L|", from));
}

// Convert turns the first kept line into H, P and O records and one R record per segment.
class Flexor : public DeviceConversion {
 public:
  // Must stay the same text as the one Convert passes to HeaderRecord, since the frame recognises
  // a converted packet by it.
  std::optional<std::string> HeaderName(const std::string&) const override { return std::string("Flexor"); }

  void Convert(ConversionContext& ctx) override {
    // Decides three things below: the opening letter searched for, the number of fixed fields per
    // segment, and whether R.21 and R.22 are filled.
    bool extended = false;
    for (const std::string& line : ctx.lines) extended = extended || line.find("{X;") != std::string::npos;
    const bool kept = KeepDeviceLines(ctx, [](std::string_view line) {
      return line.find("{R;") != std::string_view::npos || line.find("{X;") != std::string_view::npos;
    });
    if (!kept) return;

    std::string record = ctx.lines.front();
    // Cuts the brace and whatever precedes it, so the opening letter becomes field 1 and H(2) is
    // the first field after it.
    const std::size_t start = record.find(extended ? 'X' : 'R');
    record.erase(0, start == std::string::npos ? 0 : start);
    // GetField and NextSegment both work on bars, so the device's semicolons must be replaced
    // before either is used.
    for (char& c : record) {
      if (c == '~' || c == '\x7F') c = ' ';
      if (c == ';') c = '|';
    }
    auto H = [&record](int n) { return GetField(record, n); };

    ctx.lines.push_back(ctx.HeaderRecord("Flexor"));
    const std::string birth = H(6);
    ctx.lines.push_back(RecordBuilder("P", 9)
                            .Set(2, "1")
                            .Set(4, H(4))
                            .Set(6, NameOf(H(5)))
                            .Set(8, At(birth, 7, 4) + At(birth, 4, 2) + At(birth, 1, 2))
                            .Set(9, H(7))
                            .Text());
    // dd.mm.yyyy and hh:nn join to ddmmyyyyhhnn, which is then regrouped as yyyymmddhhnn.
    const std::string stamp12 = RemoveChar(H(9), '.') + RemoveChar(H(10), ':');
    const std::string stamp = At(stamp12, 5, 4) + At(stamp12, 3, 2) + At(stamp12, 1, 2) + At(stamp12, 9, 4);
    // A sample number keeps its digits alone: "A-0123" becomes "0123", and one without any digit
    // becomes "1000".
    const std::string digits = DigitsOnly(H(2));
    // An unknown kind letter leaves the field empty rather than taking over
    // the packet before's.
    ctx.lines.push_back(RecordBuilder("O", 16)
                            .Set(2, "1")
                            .Set(4, digits.empty() ? "1000" : digits)
                            .Set(8, stamp)
                            .Set(16, KindText(H(3)))
                            .Text());

    // A segment has its fixed fields (8, with the extended data 11 and the
    // detail text): a field that holds just "R" or "L" inside it starts none.
    int n = 0;
    for (std::size_t bar = NextSegment(record, 0); bar != std::string::npos;) {
      // The record's closing brace is no part of its last field.
      const std::size_t close = record.find('}', bar + 1);
      // Runs to the brace, not to the next segment, so S can also see fields of later segments.
      // S(1) is the letter "R" or "L".
      const std::string segment =
          record.substr(bar + 1, close == std::string::npos ? std::string::npos : close - bar - 1);
      auto S = [&segment](int k) { return GetField(segment, k); };
      // Turns the end position within the segment into an index in record; the search for the next
      // segment starts there.
      const std::size_t fixedEnd = bar + 1 + FieldEnd(segment, extended ? 11 : 8) - 1;
      std::string reagent, detail;
      std::size_t next = NextSegment(record, fixedEnd);
      if (extended) {
        reagent = "Reagent abs.: " + RemoveChar(S(9), ' ') + "; Raw: " + RemoveChar(S(10), ' ') + " " +
                  RemoveChar(S(11), ' ');
        const std::size_t detailStart = S(12).empty() ? bar + 1 : record.find(S(12), fixedEnd);
        const std::size_t end = std::min(next, record.find('}', fixedEnd));
        // With no detail text, S(12) is already the next segment's letter, found just behind end,
        // so detail stays empty. Without this check the length would wrap around and take the rest
        // of the record.
        if (detailStart != std::string::npos && detailStart < end)
          detail = record.substr(detailStart, end == std::string::npos ? std::string::npos : end - detailStart);
        // Bars go back to semicolons, as they would otherwise split R.22 into further fields.
        detail = "Detail-Info: " + ReplaceChar(detail, '|', ';');
      }
      ++n;
      RecordBuilder r("R", 22);
      // The letter is part of the test code: "R" and "GLU" give "^^^RGLU", so the same test under
      // "L" stays distinct.
      r.Set(2, std::to_string(n)).Set(3, "^^^" + S(1) + S(2)).Set(4, S(5)).Set(5, S(8)).Set(7, S(7));
      // Only the first result carries H(8) and the time; "00" supplies the seconds missing from
      // stamp.
      if (n == 1) r.Set(11, H(8)).Set(12, stamp + "00");
      r.Set(20, RemarkOf(S(3), S(4), S(6))).Set(21, reagent).Set(22, detail);
      ctx.lines.push_back(r.Text());
      bar = next;
    }
    // Also reached when the record has no segment; then no R record has been added.
    FinishReport(ctx, record);
  }
};

}  // namespace

KORVALIS_REGISTER_DEVICE_CONVERSION(Flexor, "Flexor");

}  // namespace korvalis
