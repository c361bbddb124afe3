// FujiFilm NC500 dry-chemistry analyser: one comma-separated record per
// sample, beginning with a control byte and "R": a fixed header, then result
// blocks of seven fields each.
#include <algorithm>

#include "evaluation/conversion_frame.h"
#include "evaluation/devices/fixed_columns.h"
#include "evaluation/devices/device_conversion.h"
#include "evaluation/devices/record_builder.h"
#include "evaluation/devices/urine_reports.h"
#include "evaluation/master_state.h"
#include "evaluation/result_record.h"
#include "toolkit/text.h"

namespace korvalis {
namespace {

constexpr const char* kNoMeasurementMessage = "Datei ist keine Messung !";
constexpr const char* kIncompleteMessage = "Datei ist keine korrekte Messung !";
constexpr char kEtx = '\x03';
constexpr std::size_t kHeaderLength = 85;
constexpr int kBlockFields = 7;

// Every record of a line: a transmission of several samples arrives as one
// SPEZIAL line, each record opened by "~R". Text before the first is dropped.
std::vector<std::string> RecordsOf(const std::string& line) {
  std::vector<std::string> out;
  std::size_t at = line.find("~R");
  if (at == std::string::npos) return {line};
  while (at != std::string::npos) {
    const std::size_t next = line.find("~R", at + 2);
    out.push_back(line.substr(at, next == std::string::npos ? std::string::npos : next - at));
    at = next;
  }
  return out;
}

// The record's end as sent (CR, LF and the other control bytes, stored as
// "~") and one comma that closes its last field go, so a last block ends with
// its flag field whatever followed it.
std::string Prepared(std::string record) {
  auto endsInBlank = [&record] {
    const char c = record.back();
    return c == '\r' || c == '\n' || c == '\x7F' || c == kSpezialCr || c == ' ' || c == '~';
  };
  while (!record.empty() && endsInBlank()) record.pop_back();
  if (!record.empty() && record.back() == ',') record.pop_back();
  for (char& c : record) {
    if (c == '\r' || c == '\n' || c == '\x7F' || c == kSpezialCr) c = ' ';
    if (c == ',') c = '|';
  }
  return record;
}

std::string DateOf(const ConversionContext& ctx, const std::string& field) {
  std::string date = CharAt(field, 5) == '-' ? At(field, 9, 2) + "." + At(field, 6, 2) + "." + At(field, 1, 4)
                                             : At(field, 1, 2) + "." + At(field, 4, 2) + "." + At(field, 7, 4);
  const std::string& order = ctx.state.settings.rfdatum1;
  if (!order.empty()) {
    const std::string stamp =
        NormalizeDeviceDateTime(date + " 11:11:11", order, At(date, 1, 2), At(date, 4, 2), At(date, 7, 4), "11:11:11");
    date = stamp.substr(6, 2) + "." + stamp.substr(4, 2) + "." + stamp.substr(0, 4);
  }
  return date;
}

class FujiFilmNc500 : public DeviceConversion {
 public:
  std::optional<std::string> HeaderName(const std::string&) const override { return std::string(); }

  void Convert(ConversionContext& ctx) override {
    ctx.state.NoTestFlag = false;
    const bool kept =
        KeepDeviceLines(ctx, [](std::string_view line) { return line.find(',') != std::string_view::npos; });
    if (!kept) return;

    std::vector<std::string> records;
    for (const std::string& line : ctx.lines)
      for (std::string& r : RecordsOf(line))
        if (r.find(',') != std::string::npos) records.push_back(std::move(r));

    std::vector<std::string> out = {ctx.HeaderRecord("FujiFilm^NC500")};
    std::string raw;
    for (std::size_t i = 0; i < records.size(); ++i) {
      if (CharAt(records[i], 2) != 'R') return Fail(ctx, kNoMeasurementMessage);
      raw = Prepared(records[i]);
      if (!AppendRecord(ctx, raw, static_cast<int>(i) + 1, out)) return Fail(ctx, kIncompleteMessage);
    }
    ctx.lines = std::move(out);
    FinishReport(ctx, raw);
  }

 private:
  static void Fail(ConversionContext& ctx, const std::string& message) {
    ctx.state.NoTestFlag = true;
    ctx.Reject(message);
  }

  // false when the last result block is incomplete.
  static bool AppendRecord(const ConversionContext& ctx, const std::string& record, int number,
                           std::vector<std::string>& out) {
    auto H = [&record](int n) { return GetField(record, n); };
    const std::string sex = H(9) == "0" ? "M" : H(9) == "1" ? "F" : H(9);
    out.push_back(RecordBuilder("P", 9).Set(2, std::to_string(number)).Set(4, H(6)).Set(6, H(7)).Set(9, sex).Text());
    out.push_back(RecordBuilder("O", 4).Set(2, "1").Set(4, H(5) + "^" + H(2)).Text());

    const std::string date = DateOf(ctx, H(3));
    const std::string time = H(4);
    const std::string resultTime =
        At(date, 7, 4) + At(date, 4, 2) + At(date, 1, 2) + At(time, 1, 2) + At(time, 4, 2) + "00";

    // The blocks end by their fields at the end mark.
    const std::string blocks = CharsFrom(record, kHeaderLength + 1);
    if (blocks.empty()) return true;
    const std::string text = blocks + "|" + kEtx;
    const int fields = static_cast<int>(std::count(text.begin(), text.end(), '|')) + 1;
    for (int first = 1, n = 1;; first += kBlockFields, ++n) {
      if (first + kBlockFields > fields) return false;
      auto B = [&text, first](int k) { return GetField(text, first + k - 1); };
      const std::string flagText = At(B(7), 1, 11);
      std::string flag;
      if (!flagText.empty()) {
        if (flagText.find('H') != std::string::npos) flag = "H";
        if (flagText.find('L') != std::string::npos) flag = "L";
      }
      RecordBuilder r("R", 20);
      r.Set(2, std::to_string(n)).Set(3, "^^^" + GetWord(B(1), 1)).Set(4, GetWord(B(3), 1));
      r.Set(5, GetWord(B(3), 2)).Set(6, TrimSpaces(B(5) + " " + B(6))).Set(7, flag).Set(9, "F");
      if (n == 1) r.Set(12, resultTime);
      r.Set(20, TrimSpaces(At(flagText, 2, 10)));
      out.push_back(r.Text());
      if (GetFieldRaw(text, first + kBlockFields).rfind(kEtx, 0) == 0) return true;
    }
  }
};

}  // namespace

KORVALIS_REGISTER_DEVICE_CONVERSION(FujiFilmNc500, "FujiFilm-NC500");

}  // namespace korvalis
