// The Miditron urine analyser: the last line with ";" holds patient, sample,
// date and time, colour and turbidity at fixed places, then the tests, each
// behind its keyword.
#include <optional>
#include <string>
#include <string_view>

#include "evaluation/devices/urine_reports.h"
#include "evaluation/master_state.h"
#include "toolkit/text.h"

namespace korvalis {
namespace {

enum class Reading { Plain, NitFlagAsValue, UnitLast3, UnitWord2 };

struct Keyword {
  std::string_view word;
  std::size_t valueOffset, valueLength;
  std::size_t flagOffset, flagLength;  // flagLength 0: no flag
  Reading reading;
  std::size_t threshold;  // below it the value text is taken whole
};

constexpr Keyword kKeywords[] = {
    {"SG", 2, 5, 0, 0, Reading::Plain, 0},
    {"PH", 2, 3, 0, 0, Reading::Plain, 0},
    {"LEU", 3, 11, 14, 5, Reading::UnitLast3, 4},
    {"NIT", 3, 3, 6, 5, Reading::NitFlagAsValue, 0},
    {"PRO", 3, 11, 14, 5, Reading::UnitWord2, 4},
    {"GLU", 3, 11, 14, 5, Reading::UnitWord2, 5},
    {"KET", 3, 11, 14, 5, Reading::UnitWord2, 4},
    {"UBG", 3, 11, 14, 5, Reading::UnitWord2, 5},
    {"BIL", 3, 11, 14, 5, Reading::UnitWord2, 4},
    {"ERY", 3, 11, 14, 5, Reading::UnitLast3, 4},
    {"NAG", 3, 17, 0, 0, Reading::Plain, 0},
};

// The number as printed: from its first to its last digit, the digits and
// the ".", "," and "-" between them ("1.0 mg/dl" is 1.0, "ca 5-10 /ul" 5-10).
std::string PrintedNumber(std::string_view text) {
  const auto first = text.find_first_of("0123456789");
  if (first == std::string_view::npos) return {};
  const auto last = text.find_last_of("0123456789");
  std::string out;
  for (char c : text.substr(first, last - first + 1))
    if ((c >= '0' && c <= '9') || c == '.' || c == ',' || c == '-') out += c;
  return out;
}

class MiditronConversion : public DeviceConversion {
 public:
  std::optional<std::string> HeaderName(const std::string&) const override { return "Miditron"; }

  void Convert(ConversionContext& ctx) override {
    if (!ctx.FilterLinesByMarker(";")) return;
    const std::string line = ctx.lines.back();
    ctx.lines.clear();
    const std::string record = ReportAsFields(line.substr(line.find(';')));
    // Every place of the long layout lies 3 behind the short one's.
    const std::size_t s = record.find(':') == 31 ? 0 : 3;

    const std::string stamp = "20" + At(record, 27 + s, 2) + At(record, 24 + s, 2) + At(record, 21 + s, 2) +
                              At(record, 30 + s, 2) + At(record, 33 + s, 2) + "00";
    ctx.lines.push_back(ctx.HeaderRecord("Miditron^Junior^II"));
    const std::string patientId = TrimmedAt(record, 4, 10 + s);
    ctx.lines.push_back(patientId.empty() ? "P|1" : "P|1||" + patientId);
    const std::string sample = DigitsOnly(At(record, 15 + s, 5));
    ctx.lines.push_back("O|1||" + (sample.empty() ? std::string("1000") : sample));

    int n = 0;
    auto add = [&](std::string_view name, const std::string& value, const std::string& unit, const std::string& flag) {
      std::string r = TestRecord(++n, name, value, unit, flag);
      if (n == 1) r += "|||" + stamp;
      ctx.lines.push_back(std::move(r));
    };
    // The keywords are looked for behind the fixed part only: a patient id
    // or a colour text may hold one.
    const std::string upper = AsciiUpper(record);
    const std::size_t testsFrom = 71 + s;
    for (const Keyword& k : kKeywords) {
      const auto at = testsFrom < upper.size() ? upper.find(k.word, testsFrom) : std::string::npos;
      if (at == std::string::npos) continue;
      const std::size_t p = at + 1;
      std::string value = TrimmedAt(record, p + k.valueOffset, k.valueLength);
      const std::string flag = k.flagLength ? TrimmedAt(record, p + k.flagOffset, k.flagLength) : "";
      std::string unit;
      if (k.reading == Reading::NitFlagAsValue && value.empty()) value = flag;
      if (k.reading == Reading::UnitLast3 && value.size() >= k.threshold) {
        unit = value.substr(value.size() - 3);
        value = PrintedNumber(value);
      } else if (k.reading == Reading::UnitWord2 && value.size() >= k.threshold) {
        unit = GetWord(value, 2);
        value = PrintedNumber(value);
      }
      add(k.word, value, unit, flag);
    }
    if (At(record, 2, 1) == "D") {
      add("COLOR", TrimmedAt(record, 36 + s, 17), "", "");
      add("TRUEB", TrimmedAt(record, 55 + s, 17), "", "");
    }
    FinishReport(ctx, record);
  }
};

}  // namespace

KORVALIS_REGISTER_DEVICE_CONVERSION(MiditronConversion, "Miditron");

}  // namespace korvalis
