// NT-510 tonometer, the steps all NIDEK eye devices share, and the composite
// templates of the eye and lens devices.
#include <cctype>

#include "evaluation/conversion_frame.h"
#include "evaluation/devices/fixed_columns.h"
#include "evaluation/devices/nidek.h"
#include "evaluation/master_state.h"
#include "evaluation/result_record.h"
#include "platform/files.h"
#include "platform/services.h"
#include "toolkit/choice.h"
#include "toolkit/text.h"

namespace korvalis {
namespace {

bool IsLetter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

// Removes the first occurrence of the text and `extra` characters after it.
void RemoveFirst(std::string& line, std::string_view text, std::size_t extra) {
  const std::size_t at = line.find(text);
  if (at != std::string::npos) line.erase(at, text.size() + extra);
}

// The "DA" value of an NT-510: year, month, day, hour and minute.
std::string Nt510DateDigits(std::string value) {
  // A value with AM or PM still holds letters, so NidekDigits returns empty and the user gets the
  // notice asking for 24H.
  value = RemoveChar(RemoveChar(value, '.'), ':');
  return NidekDigits(value);
}

const char* const kNt510Notice =
    "Bitte stellen Sie am NIDEK-Ger\xE4t\r\ndas Datumsformat auf Y/M/D und 24H ein!\r\n\r\n"
    "(Setup Schalter 38 \"DATE FORMAT\")\r\n\r\n";

// A number of readings in characters 3-4 of an eye line.
int ReadingCount(const std::string& line) {
  // Two columns keep the count below 100. A one-digit count may be padded with a blank; an empty
  // or non-numeric one ends the conversion.
  const std::string text = TrimSpaces(Chars(line, 3, 4));
  if (text.empty()) throw PacketLineFailure("reading count is no number");
  int count = 0;
  for (char c : text) {
    if (c < '0' || c > '9') throw PacketLineFailure("reading count is no number");
    count = count * 10 + (c - '0');
  }
  return count;
}

// Readings start at the second word and are numbered by word position minus one; a word starting
// with AV gets M instead. For the right eye "AV15/2.0" gives RmmHg_M with 15 and RkPa_M with 2.0.
// A word without "/" gives only the mmHg result, with the word as its value.
void EyeReadings(const std::string& line, char eye, std::vector<NidekResult>& out) {
  const std::string mmHg = std::string(1, eye) + "mmHg_";
  const std::string kPa = std::string(1, eye) + "kPa_";
  for (int k = 2;; ++k) {
    const std::string word = GetWord(line, k);
    if (word.empty()) break;
    const bool average = word.starts_with("AV");
    const std::string suffix = average ? "M" : std::to_string(k - 1);
    if (word.find('/') != std::string::npos) {
      const std::string fields = ReplaceChar(word, '/', '|');
      std::string pressure = GetField(fields, 1);
      if (average) pressure = pressure.size() > 2 ? pressure.substr(2) : std::string();
      out.push_back({mmHg + suffix, pressure});
      out.push_back({kPa + suffix, GetField(fields, 2)});
    } else {
      out.push_back({mmHg + suffix, word});
    }
  }
  const std::string side = std::string(1, eye);
  // Searched in the whole line, so each error is added at most once per line, behind the readings.
  if (line.find("APL") != std::string::npos) out.push_back({"APL-ERROR_" + side, "APL-ERROR_" + side});
  if (line.find("OVR") != std::string::npos) out.push_back({"OVR-ERROR_" + side, "OVR-ERROR_" + side});
}

std::vector<NidekResult> Nt510Results(const std::vector<std::string>& lines) {
  std::vector<NidekResult> out;
  int right = 0, left = 0;
  for (const std::string& line : lines) {
    if (line.starts_with(" R")) {
      right = ReadingCount(line);
      EyeReadings(line, 'R', out);
    } else if (line.starts_with(" L")) {
      left = ReadingCount(line);
      EyeReadings(line, 'L', out);
    }
  }
  // The right eye is padded to the left eye's count so the readings pair up.
  while (right < left) {
    // Counts 1 right and 3 left add RmmHg_2, RkPa_2, RmmHg_3 and RkPa_3. The counts are those
    // stated in the eye lines; without a right line the padding starts at 1.
    ++right;
    out.push_back({"RmmHg_" + std::to_string(right), "__", false});
    out.push_back({"RkPa_" + std::to_string(right), "___", false});
  }
  return out;
}

// Called for each line in turn, so a later line replaces the value of an earlier one, and the last
// DA line of sufficient length decides dateRead. Shorter lines are passed over.
void ReadHeaderTag(const std::string& line, const NidekClass& nidek, NidekValues& v) {
  const std::string tag = line.substr(0, 2);
  if (tag == "ID" && line.size() > 6) v.deviceId = CharsFrom(line, 3);
  if (tag == "NO" && line.size() > 5) v.sampleNumber = Chars(line, 3, 6);
  if (tag == "IP" && line.size() > 2) v.patientId = CharsFrom(line, 3);
  if (tag == "DA" && line.size() > 17) {
    const std::string digits = nidek.dateDigits(CharsFrom(line, 3));
    v.dateRead = !digits.empty();
    if (v.dateRead) SetNidekMeasurement(v, digits);
  }
}

}  // namespace

// ---- composite templates ------------------------------------------------------

std::string ReshapeReferencedValue(std::string value, CompositeRule rule) {
  auto at = [&](std::size_t i) { return i < value.size() ? value[i] : '\0'; };
  const bool signed_ = at(0) == '-' || at(0) == '+';
  if (rule == CompositeRule::Nidek) {
    // The zero is replaced, not removed, so the width stays: "0.25" gives "_.25" and "-0.50" gives
    // "-_.50".
    if (at(0) == '0') return "_" + value.substr(1);
    if (signed_ && at(1) == '0') return value.substr(0, 1) + "_" + value.substr(2);
    return value;
  }
  // A zero directly before the point is kept here. Up to two leading zeros go and one "_" comes
  // in: "05.25" gives "_5.25", "007" gives "_7", and "0.25" stays as it is. The signed case below
  // does the same behind the sign.
  if (at(0) == '0' && at(1) != '.') {
    value.erase(0, 1);
    if (at(0) == '0' && at(1) != '.') value.erase(0, 1);
    return "_" + value;
  }
  if (signed_ && at(1) == '0' && at(2) != '.') {
    value.erase(1, 1);
    if (at(1) == '0' && at(2) != '.') value.erase(1, 1);
    return value.substr(0, 1) + "_" + value.substr(1);
  }
  return value;
}

std::string FindFileNoCase(const std::string& folder, const std::string& name) {
  const std::string exact = JoinPath(folder, name);
  if (FileExists(exact)) return exact;
  // Only when the exact name is missing: the practice may have written it in
  // another case, which Windows would not have minded.
  if (name.find_first_of("*?") != std::string::npos) return {};
  // Of several hits the first is taken. An empty result is no error yet; ApplyCompositeTemplate
  // throws when it gets the empty path.
  const std::vector<std::string> found = ListFiles(folder, name);
  return found.empty() ? std::string() : JoinPath(folder, found.front());
}

std::string CompositeStyleResult(int n, std::string_view name, std::string_view value, std::string_view stamp) {
  std::string line = "R|" + std::to_string(n) + "|^^^" + std::string(name) + "|" + std::string(value) + "|||||F";
  if (n == 1) line += "|||" + std::string(stamp);
  return line;
}

// Word 1 of a template line names the composite, words 2 to 12 are its parts: quoted text is
// copied, "*" takes an entry of fields, "#" takes device results by test name. Each value from the
// packet is followed by "~", which later tells a filled composite from one made of fixed text only
// and is then removed.
CompositeTemplateOutput ApplyCompositeTemplate(const CompositeTemplateInput& input) {
  std::vector<std::string> templateLines;
  if (input.templatePath.empty() || !LoadLines(input.templatePath, templateLines)) {
    throw PacketLineFailure("composite template cannot be read");
  }
  CompositeTemplateOutput out;
  int n = input.nextNumber;
  for (const std::string& templateLine : templateLines) {
    const std::string name = GetWord(templateLine, 1);
    if (name.empty()) continue;
    std::string value;
    for (int w = 2; w <= 12; ++w) {
      const std::string word = GetWord(templateLine, w);
      if (word.empty()) continue;
      if (word[0] == '"') {
        if (word.size() >= 2) value += word.substr(1, word.size() - 2);
      } else if (word[0] == '*') {
        const auto it = input.fields.find(word.substr(1));
        if (it == input.fields.end() || it->second.empty()) continue;
        // The "_" separates the time from what stands before it; it is added only when there is a
        // time.
        value += (it->first == "R12b" ? "_" : "") + it->second + "~";
      } else if (word[0] == '#') {
        const std::string testName = word.substr(1);
        // Only the device's own records are searched; finished composites go to out.records, so
        // one composite cannot refer to another. Under the Nidek rule all results of the name are
        // strung together.
        for (const std::string& line : *input.building) {
          if (RecordType(line) != 'R') continue;
          const std::string id = GetField(line, 3);
          if (id.size() < 3 || id.substr(3) != testName) continue;
          value += ReshapeReferencedValue(GetField(line, 4), input.rule) + "~";
          if (input.rule == CompositeRule::Cl300) break;
        }
      }
    }
    std::string record = CompositeStyleResult(n, name, value, input.stamp);
    // Counted before the test below, so a dropped composite leaves a gap: starting at 5 with the
    // second of three dropped, the records are 5 and 7 and nextNumber is 8.
    ++n;
    // Only a line that took at least one value of the packet is a result.
    if (record.find('~') == std::string::npos) continue;
    out.records.push_back(RemoveChar(record, '~'));
  }
  out.nextNumber = n;
  return out;
}

// ---- the NIDEK packet ------------------------------------------------------------

std::string NidekDigits(const std::string& stamp) {
  std::string digits;
  for (char c : stamp) {
    if (IsLetter(c)) return {};
    if (c >= '0' && c <= '9') digits += c;
  }
  return digits.size() == 12 ? digits : std::string();
}

// Expects exactly 12 digits, as NidekDigits delivers them, since the parts are cut at fixed
// places. The seconds are set to 00: digits ending in 1407 give "14:07:00".
void SetNidekMeasurement(NidekValues& v, const std::string& digits12) {
  const std::string stamp = digits12 + "00";
  v.measurementStamp = stamp;
  const std::string dmy = YmdToDmy(stamp.substr(0, 8));
  v.measurementDate = dmy.substr(0, 2) + "." + dmy.substr(2, 2) + "." + dmy.substr(4, 4);
  const std::string hms = stamp.substr(8, 6);
  v.measurementTime = hms.substr(0, 2) + ":" + hms.substr(2, 2) + ":" + hms.substr(4, 2);
}

void ConvertNidekPacket(ConversionContext& ctx, const NidekClass& nidek) {
  NidekValues v;
  v.transferTime = NowText();
  v.transferStamp = PacketTimeStamp(v.transferTime);
  v.transferTimeOfDay = GetWord(v.transferTime, 2);

  std::vector<std::string> cleaned;
  for (std::string line : ctx.lines) {
    RemoveFirst(line, "<SOH>", 0);
    for (std::string_view marker : nidek.markers) RemoveFirst(line, marker, 1);
    RemoveFirst(line, "<EOT>", 0);
    // The tag is read from the first two characters, so the markers must be gone by now, and the
    // line must not have been moved away yet.
    ReadHeaderTag(line, nidek, v);
    // Trimmed for the test only: the stored line keeps its leading blank, which is part of tags
    // such as " R" and " L".
    if (!TrimSpaces(line).empty()) cleaned.push_back(std::move(line));
  }
  ctx.lines = cleaned;

  const std::vector<NidekResult> results = nidek.results(ctx.lines);
  // The date line always stays, so an empty list never happens; a packet
  // without any reading is no measurement.
  if (ctx.lines.empty() || results.empty()) {
    ctx.state.NoTestFlag = true;
    ctx.RejectInvalidFormat();
    return;
  }

  // Covers a packet without a DA line as well as an unusable date. It stands behind the rejection,
  // so a packet without readings does not bring up the dialog.
  if (!v.dateRead) {
    v.measurementStamp = v.transferStamp;
    v.measurementDate = GetWord(v.transferTime, 1);
    v.measurementTime = v.transferTimeOfDay;
    GetUi().Beep();
    ShowChoiceDialog(nidek.dateNotice, "", "OK", ChoiceRight, 0, 0);
  }

  std::vector<std::string> building = {std::string(kHeaderPrefix) + v.deviceId + "|||||||||" + v.transferStamp,
                                       "P|1||" + v.patientId, "O|1||sample #^" + v.sampleNumber};
  int n = 1;
  for (const NidekResult& r : results) {
    std::string line = "R|" + std::to_string(n) + "|^^^" + r.name + "|" + r.value + "|||||F";
    // If the first result is padding, the device records carry no measurement stamp at all.
    if (n == 1 && r.mayCarryStamp) line += "|||" + v.measurementStamp;
    building.push_back(std::move(line));
    ++n;
  }

  CompositeTemplateInput input;
  input.templatePath = FindFileNoCase(ctx.state.DataDir, nidek.templateName);
  input.building = &building;
  // Composites continue the device's numbering. At least one result exists here, so they start at
  // 2 or higher and none of them gets the stamp.
  input.nextNumber = n;
  input.stamp = v.measurementStamp;
  input.fields = {{"H5_1", v.deviceId},         {"H14a", v.transferTime},  {"R12a", v.measurementDate},
                  {"R12b", v.measurementTime},  {"O4_2", v.sampleNumber},  {"P4", v.patientId}};
  input.rule = CompositeRule::Nidek;
  const CompositeTemplateOutput composites = ApplyCompositeTemplate(input);

  // The records go behind the cleaned device lines, which stay in ctx.lines. A template that
  // cannot be read has thrown before this point, so no partial set of records is left.
  ctx.lines.insert(ctx.lines.end(), building.begin(), building.end());
  ctx.lines.insert(ctx.lines.end(), composites.records.begin(), composites.records.end());
  ctx.lines.push_back("L|1|N");
  ctx.state.TemplateModeFlag = true;
}

// ---- NT-510 ----------------------------------------------------------------------

namespace {

class Nt510 : public DeviceConversion {
 public:
  void Convert(ConversionContext& ctx) override {
    // Nothing in it depends on the packet, so one static instance serves all calls.
    static const NidekClass nt510{{"DNT"}, Nt510DateDigits, kNt510Notice, Nt510Results, "NT-510.vo"};
    ConvertNidekPacket(ctx, nt510);
  }
};

}  // namespace

KORVALIS_REGISTER_DEVICE_CONVERSION(Nt510, "NT-510");

}  // namespace korvalis
