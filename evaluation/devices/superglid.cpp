// The glucose and lactate analysers SUPERGL and SUPERID: comma-separated
// record lines, taken two at a time. Every line gives one result; a line that
// names another sample than the one before starts a patient and order of its
// own, so the split by patient later cuts the packet.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "evaluation/conversion_frame.h"
#include "evaluation/devices/device_conversion.h"
#include "evaluation/master_state.h"
#include "evaluation/result_record.h"
#include "platform/clock.h"
#include "platform/services.h"
#include "toolkit/text.h"

namespace korvalis {
namespace {

// A record line with "|" for ",", and CR, LF and DEL as blanks.
std::string Prepared(std::string line) {
  for (char& c : line) {
    if (c == '\r' || c == '\n' || c == '\x7F') c = ' ';
    if (c == ',') c = '|';
  }
  return line;
}

// Field 6 is the patient id unless it is a code of exactly 3 or 4 digits.
bool Field6IsPatientId(const std::string& line) {
  const std::string raw = GetFieldRaw(line, 6);
  const std::string id = GetField(line, 6);
  const std::size_t digits = DigitsOnly(id).size();
  return (!raw.empty() && raw[0] == ' ') || id.size() > 4 || (digits != 3 && digits != 4);
}

std::string PatientRecord(const std::string& line) {
  return Field6IsPatientId(line) ? "P|1||" + GetField(line, 6) : "P|1";
}

std::string OrderRecord(const std::string& line) {
  const std::string kind = GetField(line, 4);
  if (kind != "P" && kind != "S") return "O|1||Quality";
  const std::string code = GetField(line, 6);
  if (!code.empty() && !Field6IsPatientId(line)) return "O|1||" + code;
  const std::string sample = GetField(line, 5);
  return "O|1||" + (sample.empty() ? std::string("1000") : sample);
}

// The beginning of the R record by test code; the second line of a pair knows
// only the short codes.
std::string TestStart(const std::string& code, bool secondLine, bool idcc, const std::string& line) {
  auto is = [&](const char* shortCode, const char* longCode) {
    return code == shortCode || (!secondLine && code == longCode);
  };
  if (is("001", "100")) return "R|1|^^^Glukose|";
  if (is("002", "200")) return idcc ? "R|1|^^^CRP|" : "R|1|^^^Laktat|";
  if (is("003", "300")) {
    if (!idcc) return "R|1|^^^Haemoglobin|";
    return secondLine ? "R|1|^^^HBA1C" + GetField(line, 11).substr(0, 1) + "|" : "R|1|^^^HBA1C|";
  }
  if (idcc && is("006", "600")) return "R|1|^^^Haemoglobin|";
  return "R|1|^^^" + code + "|";
}

// dd.mm.yy or dd.mm.yyyy and hh:mm as yyyymmddhhmm00; a two-digit year is of
// the current century.
std::string ResultTime(const std::string& line) {
  std::string date = GetField(line, 8);
  if (date.size() == 8) date.insert(6, std::to_string(GetClock().Now().year / 100));
  std::string stamp;
  if (date.size() >= 10) stamp = date.substr(6, 4) + date.substr(3, 2) + date.substr(0, 2);
  stamp += GetField(line, 9) + "00";
  if (stamp.size() > 10) stamp.erase(10, 1);
  return stamp;
}

std::string ResultRecordOf(const std::string& line, bool secondLine, bool idcc) {
  const std::string flag = GetField(line, 12);
  return TestStart(GetField(line, 7), secondLine, idcc, line) + GetField(line, 10) + "|" + GetField(line, 11) +
         "||" + (flag == "1" ? "H|||||" : flag == "2" ? "L|||||" : "|||||") + ResultTime(line);
}

// A whole number as written back: optional sign, digits, 32 bits.
std::string WholeNumber(const std::string& text) {
  std::size_t i = 0;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  if (i == text.size() || text.size() - i > 10) throw PacketLineFailure("QC level is no number");
  std::int64_t n = 0;
  for (; i < text.size(); ++i) {
    if (text[i] < '0' || text[i] > '9') throw PacketLineFailure("QC level is no number");
    n = n * 10 + (text[i] - '0');
  }
  if (negative) n = -n;
  if (n > 2147483647LL || n < -2147483648LL) throw PacketLineFailure("QC level out of range");
  return std::to_string(n);
}

class SuperGlId : public DeviceConversion {
 public:
  std::optional<std::string> HeaderName(const std::string&) const override { return ""; }

  void Convert(ConversionContext& ctx) override {
    TPacketState& packet = ctx.packet;
    packet.QcFlag = false;
    packet.QcLevels.clear();
    packet.QcPatientText.clear();
    packet.QcBatch.clear();
    if (!ctx.FilterLinesByMarker(",")) return;

    std::vector<std::string> work = std::move(ctx.lines);
    ctx.lines.clear();
    std::size_t next = 0;
    bool headerWritten = false;
    std::string sample;  // field 6 of the line that began the current sample
    std::string lastFirst;
    while (next < work.size()) {
      const std::string first = work[next];
      const std::string second = next + 1 < work.size() ? work[next + 1] : std::string();
      const bool last = work.size() - next < 3;
      next = last ? work.size() : next + 2;

      if (first.size() < 60 || (work.size() - next >= 2 && second.size() < 60)) {
        ctx.state.NoTestFlag = true;
        ctx.RejectInvalidFormat();
        return;
      }
      ctx.state.RawDeviceRecord = first;
      ctx.state.RawDeviceRecord2 = second;
      const std::string a = Prepared(first);
      const std::string b = Prepared(second);
      lastFirst = a;

      const std::string kind = GetField(a, 4);
      std::string header = std::string(kHeaderPrefix) + GetField(a, 1);
      const std::string stamp = ctx.PacketTimeStamp();
      if (kind == "P") header += "^" + GetField(a, 5) + "|||||||||" + stamp;
      if (kind == "S") header += "^Sonderprobe|||||||||" + stamp;
      if (kind == "Q") {
        header += "^Q-Kontrolle|||||||||" + stamp;
        packet.QcFlag = true;
      }
      if (!headerWritten) {
        ctx.lines.push_back(header);
        AddSample(ctx, a, sample);
      } else if (GetField(a, 6) != sample) {
        AddSample(ctx, a, sample);
      }
      if (!last) headerWritten = true;

      const bool idcc = GetField(a, 1) == "IDCC";
      ctx.lines.push_back(ResultRecordOf(a, false, idcc));
      if (second.empty()) continue;
      if (GetField(b, 6) != sample) AddSample(ctx, b, sample);
      ctx.lines.push_back(ResultRecordOf(b, true, idcc));
    }
    ctx.lines.push_back("L|1|N");
    GetPump().ProcessMessages();

    if (packet.QcFlag) {
      packet.QcPatientText = "SuperGL";
      packet.QcLevels = WholeNumber(GetField(lastFirst, 5));
      packet.QcBatch = "kA";
    }
  }

 private:
  static void AddSample(ConversionContext& ctx, const std::string& line, std::string& sample) {
    ctx.lines.push_back(PatientRecord(line));
    ctx.lines.push_back(OrderRecord(line));
    sample = GetField(line, 6);
  }
};

}  // namespace

KORVALIS_REGISTER_DEVICE_CONVERSION(SuperGlId, "SUPERGL", "SUPERID");

}  // namespace korvalis
