// Haematology counters that send one fixed-column "D1U" record per sample:
// K-1000 and Sysmex-KX-21N share one layout, the KX-300 has a longer one. The
// record is cut into numbered tests (Test1, Test2, ...); the user's test list
// gives them their names and units.
#include <string>
#include <string_view>

#include "evaluation/conversion_frame.h"
#include "evaluation/devices/device_conversion.h"
#include "evaluation/master_state.h"
#include "toolkit/d1u_record.h"
#include "toolkit/text.h"

namespace korvalis {
namespace {

inline constexpr const char* kNoMeasurementMessage = "Datei ist keine Messung!";

// Characters from..to (1-based) of the record; what lies beyond its end reads
// as nothing, so a short record never reads outside itself.
std::string Chars(std::string_view record, std::size_t from, std::size_t to) {
  if (from == 0 || from > record.size() || to < from) return {};
  return std::string(record.substr(from - 1, to - from + 1));
}

std::string WithoutLeadingZeros(std::string text) {
  while (text.size() >= 2 && text[0] == '0') text.erase(0, 1);
  return text;
}

// Field n (from 1) set to the text as it is, the rest of the line untouched;
// a line with fewer fields gets empty ones up to it.
void PutField(std::string& line, int n, std::string_view text) {
  std::size_t start = 0;
  for (int field = 1; field < n; ++field) {
    const std::size_t bar = line.find('|', start);
    if (bar == std::string::npos) {
      line += std::string(static_cast<std::size_t>(n - field), '|');
      line += text;
      return;
    }
    start = bar + 1;
  }
  const std::size_t end = line.find('|', start);
  line.replace(start, end == std::string::npos ? std::string::npos : end - start, text);
}

enum class Family { K1000, Kx300 };

// Where the decimal point goes: before the 3rd or the 4th character, or none.
int PointBefore(Family family, int test) {
  if (family == Family::K1000) {
    if (test == 17) return 3;
    if (test == 21 || test == 23) return 0;
    return 4;
  }
  if (test == 2) return 3;
  if (test == 8) return 0;
  return 4;
}

// The rest of an R record after "R|n|^^^Testn|" from four value characters
// and their flag.
std::string ValueFields(Family family, int test, std::string value, std::string_view flag) {
  if (value.size() < 2 || value[1] < '0' || value[1] > '9') value = "....";
  const int point = PointBefore(family, test);
  if (point != 0 && value.size() >= static_cast<std::size_t>(point - 1)) {
    value.insert(static_cast<std::size_t>(point - 1), ".");
  }
  while (value.size() >= 2 && value[1] != '.' && value[0] == '0') value.erase(0, 1);

  const bool kx = family == Family::Kx300;
  if (flag == "0") return value + "|||||F";
  if (flag == "1") return value + "|||H||F";
  if (flag == "2") return value + "|||L||F";
  if (flag == "3") return value + (kx ? "|||O||F|||||||||||OUT of assured linearity" : "|||O||F");
  if (flag == "4") {
    return value + (kx ? "|||||S|||||||||||Das Ergebnis ist nicht zuverl\xE4ssig!|Low reliability"
                       : "|||||S|||||||||||Das Ergebnis ist m\xF6glicherweise nicht zuverl\xE4ssig!");
  }
  return ".....|||||X";
}

std::string ResultStart(int test) {
  const std::string n = std::to_string(test);
  return "R|" + n + "|^^^Test" + n + "|";
}

std::string SampleNumber(std::string_view record, std::size_t from, std::size_t to) {
  return WithoutLeadingZeros(TrimSpaces(Chars(record, from, to)));
}

// P and O of both families: with BDT output the patient comes from the
// practice software, otherwise the sample number stands in for it.
void AddPatientAndOrder(ConversionContext& ctx, const std::string& sample) {
  ctx.lines.push_back(ctx.state.switches.BDT1 ? "P|1" : "P|1||" + sample + "|||");
  ctx.lines.push_back("O|1||Sample #^" + sample);
}

std::string DeviceStamp(const ConversionContext& ctx, std::string_view record) {
  return NormalizeDeviceDateTime(ctx.packetTime, ctx.state.settings.rfdatum1, Chars(record, 4, 5),
                                 Chars(record, 6, 7), Chars(record, 8, 9), "");
}

std::string FlagWord(std::string_view c) {
  if (c == "0") return "normal";
  if (c == "1") return "abnormal";
  return " ";
}

class K1000Records : public DeviceConversion {
 public:
  void Convert(ConversionContext& ctx) override {
    if (!IsValidD1URecord(ctx.referencePath) || ctx.lines.size() <= 3 || ctx.lines[2].size() < 119) {
      ctx.state.NoTestFlag = true;
      ctx.RejectInvalidFormat();
      return;
    }
    const std::string d = ctx.lines[2];
    const std::string stamp = DeviceStamp(ctx, d);
    const std::string sample = SampleNumber(d, 11, 22);
    // The test list names the RDW test after this mark ("C": RDW-CV).
    ctx.packet.K1000RdwMark = Chars(d, 29, 29);

    ctx.lines.clear();
    ctx.lines.push_back(std::string(kHeaderPrefix) + (ctx.deviceClass == "K-1000" ? "K-1000^" : "KX-21N^") +
                        "|||||||||" + stamp);
    AddPatientAndOrder(ctx, sample);

    const int tests = d.size() == 129 ? 35 : 33;
    for (int n = 1; n <= tests; ++n) {
      std::string fields;
      if (n <= 3) {
        fields = Chars(d, static_cast<std::size_t>(n), static_cast<std::size_t>(n));
      } else if (n <= 6) {
        const std::size_t from = 4 + 2 * static_cast<std::size_t>(n - 4);
        fields = Chars(d, from, from + 1);
      } else if (n == 7) {
        fields = Chars(d, 10, 10);
      } else if (n == 8) {
        fields = Chars(d, 11, 22);
      } else if (n == 9 || n == 11 || n == 13) {
        const std::size_t at = 23 + static_cast<std::size_t>(n - 9);
        fields = FlagWord(Chars(d, at, at));
      } else if (n <= 15) {
        const std::size_t at = n == 15 ? 29 : 24 + static_cast<std::size_t>(n - 10);
        fields = Chars(d, at, at);
      }
      if (n <= 15) {
        fields += "|||||F";
        if (n == 1) fields += "|||" + stamp;
      } else {
        const std::size_t from = 30 + 5 * static_cast<std::size_t>(n - 16);
        fields = ValueFields(Family::K1000, n, Chars(d, from, from + 3), Chars(d, from + 4, from + 4));
      }
      ctx.lines.push_back(ResultStart(n) + fields);
    }
    ctx.lines.push_back("L|1|N");
  }
};

class Kx300Records : public DeviceConversion {
 public:
  void Convert(ConversionContext& ctx) override {
    if (ctx.lines.size() < 4) return RejectNoTest(ctx, kInvalidFormatMessage);
    const std::string d = ctx.lines[2];
    if (d.rfind("D1U", 0) != 0) return RejectNoTest(ctx, kNoMeasurementMessage);
    if (d.size() < 119) return RejectNoTest(ctx, kInvalidFormatMessage);

    const bool longForm = d.size() == 169 || d.size() == 174;
    const std::size_t shift = longForm ? 40 : 0;
    const std::string stamp = DeviceStamp(ctx, d);
    const std::string sample = SampleNumber(d, 13 + shift, 27 + shift);
    const std::string resultTime =
        Chars(d, longForm ? 44 : 4, longForm ? 51 : 11) + (stamp.size() >= 14 ? stamp.substr(8, 6) : "");

    ctx.lines.clear();
    ctx.lines.push_back(std::string(kHeaderPrefix) + "KX-300^|||||||||" + stamp);
    AddPatientAndOrder(ctx, sample);

    const int tests = d.size() == 174 ? 20 : 19;
    for (int n = 1; n <= tests; ++n) {
      const std::size_t from = 35 + shift + 5 * static_cast<std::size_t>(n - 1);
      std::string line =
          ResultStart(n) + ValueFields(Family::Kx300, n, Chars(d, from, from + 3), Chars(d, from + 4, from + 4));
      // The result time belongs in field 12, also behind a remark.
      if (n == 1) PutField(line, 12, resultTime);
      ctx.lines.push_back(std::move(line));
    }
    ctx.lines.push_back("L|1|N");
  }

 private:
  static void RejectNoTest(ConversionContext& ctx, const std::string& message) {
    ctx.state.NoTestFlag = true;
    ctx.Reject(message);
  }
};

}  // namespace

KORVALIS_REGISTER_DEVICE_CONVERSION(K1000Records, "K-1000", "Sysmex-KX-21N");
KORVALIS_REGISTER_DEVICE_CONVERSION(Kx300Records, "KX-300");

}  // namespace korvalis
