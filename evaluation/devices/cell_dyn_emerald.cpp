// CELL-DYN-Emerald haematology analyser: its print-out of one or more sample
// reports, each beginning with "EMERALD", arrives as one SPEZIAL line.
#include <algorithm>
#include <cstdint>
#include <optional>

#include "evaluation/conversion_frame.h"
#include "evaluation/devices/device_conversion.h"
#include "evaluation/devices/record_builder.h"
#include "evaluation/devices/urine_reports.h"
#include "evaluation/master_state.h"
#include "evaluation/packet_state.h"
#include "evaluation/result_record.h"
#include "platform/services.h"
#include "platform/ui.h"
#include "toolkit/choice.h"
#include "toolkit/text.h"

namespace korvalis {
namespace {

// Cuts the print-out into reports, checks each one and turns the accepted ones into P, O and R
// records behind one common header. Check works on the received text for the mode and on the
// converted text for the line labels; AppendReport then reads the converted text by field and word
// number and relies on those labels having been checked. Each accepted report also yields a QC
// state, and Convert sets the packet's own QC fields only when all of them are QC. Parts of a
// split packet come back through Convert already converted, and there only the QC state is read
// again from the O record.
constexpr std::string_view kMarker = "EMERALD";
constexpr const char* kNoMeasurementMessage = "Datei ist keine Messung !";
constexpr const char* kSexMissingMessage = "Angabe Geschlecht fehlt - Messung verworfen!";
constexpr const char* kStructureMessage = "Fehler Datenstruktur - Messung verworfen!";
constexpr const char* kStructureNotice =
    "Ger\xE4t CELL-DYN-Emerald:\r\n\r\nFehler in der Datenstruktur!\r\nBitte die Sendung der Messung "
    "wiederholen.\r\n\r\nDie Daten werden verworfen!\r\n";
constexpr const char* kSexMissingNotice =
    "Ger\xE4t CELL-DYN-Emerald:\r\n\r\nAngabe Geschlecht fehlt!\r\nBitte wiederholen Sie die "
    "Messung.\r\n\r\nDie Daten werden verworfen!\r\n";

// The level digit of a control batch by its first letter; empty for others.
std::string LevelOf(const std::string& batch) {
  // Only capital letters count: "N1234" gives level 2, "n1234" none.
  if (batch.empty()) return {};
  switch (batch[0]) {
    case 'L': return "1";
    case 'N': return "2";
    case 'H': return "3";
    default: return {};
  }
}

std::string Colonless(const std::string& text) { return TrimSpaces(ReplaceChar(text, ':', ' ')); }

// The n characters from the 1-based position p = (where the text stands, or
// 0 when it does not) + 5, as the device's fixed labels place them.
std::string AfterLabel(const std::string& report, std::string_view label, std::size_t n) {
  // The offset of 5 skips a label of four letters and one separator, so "MODE;NORMAL" gives
  // "NORMAL". Without the label the text is read from character 5 of the report, which is the
  // "ALD" of the leading marker and matches none of the expected words.
  const std::size_t at = report.find(label);
  return At(report, (at == std::string::npos ? 0 : at + 1) + 5, n);
}

// Each printed line becomes a '|' field, and the ';' behind a label becomes a colon and a space,
// so that label and value are separate words: "SEQ;12" turns into "SEQ: 12". This lengthens the
// text, so fixed offsets no longer fit afterwards.
std::string Converted(std::string text) {
  std::string out;
  for (char c : text) {
    if (c == '\r' || c == '\n' || c == '\x7F') {
      out += ' ';
    } else if (c == kSpezialCr) {
      out += '|';
    } else if (c == ';') {
      out += ": ";
    } else {
      out += c;
    }
  }
  return out;
}

// The unit system from the report picks the column, counting from 1: HGB in system 2 gives "g/L".
// An unknown name or a system outside 1 to 3 gives no unit, and the result is still reported.
std::string UnitOf(const std::string& name, int system) {
  struct Row {
    std::initializer_list<const char*> names;
    const char* units[3];
  };
  static const Row rows[] = {
      {{"WBC", "LYM", "MID", "GRA", "PLT"}, {"10^3/\xB5L", "10^9/L", "10^9/L"}},
      {{"RBC"}, {"10^6/\xB5L", "10^12/L", "10^12/L"}},
      {{"HGB", "MCHC"}, {"g/dL", "g/L", "mmol/L"}},
      {{"HCT"}, {"%", "L/L", "L/L"}},
      {{"MCV", "MPV"}, {"fL", "fL", "fL"}},
      {{"MCH"}, {"pg", "pg", "fmol"}},
      {{"RDW"}, {"%", "%CV", "%CV"}},
      {{"PDW", "LYM%", "MID%", "GRA%"}, {"%", "%", "%"}},
  };
  if (system < 1 || system > 3) return {};
  for (const Row& row : rows)
    for (const char* n : row.names)
      if (name == n) return row.units[system - 1];
  return {};
}

// Upper and lower case mean different things here: a small letter gives the single flag, a capital
// the doubled one.
std::string FlagOf(const std::string& mark) {
  if (mark == "l") return "L";
  if (mark == "L") return "LL";
  if (mark == "h") return "H";
  if (mark == "H") return "HH";
  return {};
}

// Why a report cannot be taken: the message for the rejection and the notice
// (empty: none).
struct Refusal {
  std::string message, notice;
};

struct Report {
  std::string text;  // converted: printed lines as "|" fields
  bool qc = false;
  TPacketState::SampleQc qcState;
};

// The line must contain the marker, because erase throws when the search fails. Text before the
// first marker is kept and joins the first report: "xxEMERALDaaEMERALDbb" gives "EMERALDxxaa" and
// "EMERALDbb". Each piece starts with the marker again, which AfterLabel relies on.
std::vector<std::string> CutReports(std::string line) {
  const std::size_t first = line.find(kMarker);
  line.erase(first, kMarker.size());
  std::vector<std::string> out;
  for (std::size_t next = line.find(kMarker); next != std::string::npos; next = line.find(kMarker)) {
    out.push_back(std::string(kMarker) + line.substr(0, next));
    line.erase(0, next + kMarker.size());
  }
  out.push_back(std::string(kMarker) + line);
  return out;
}

class CellDynEmerald : public DeviceConversion {
 public:
  void Convert(ConversionContext& ctx) override {
    TPacketState& p = ctx.packet;
    if (!ctx.lines.empty() && ctx.lines.front().rfind(kHeaderPrefix, 0) == 0) {
      // A part of a split packet: its O record tells a QC report.
      if (ctx.lines.size() >= 3 && ctx.lines[2].find("^QC|") != std::string::npos) {
        p.QcFlag = true;
        p.QcPatientText = ctx.deviceClass;
        p.QcBatch = Colonless(GetWord(GetField(ctx.lines[2], 30), 4));
        const std::string level = LevelOf(p.QcBatch);
        if (!level.empty()) p.QcLevels = level;
      }
      return;
    }

    // The QC fields are cleared before the marker is looked for, so even a packet without a report
    // does not keep the state of an earlier one.
    p.QcFlag = false;
    p.QcLevels.clear();
    p.QcPatientText.clear();
    p.QcBatch.clear();
    p.QcBySample.clear();
    if (!ctx.FilterLinesByMarker(kMarker)) return;

    const std::vector<std::string> raw = CutReports(ctx.lines.front());
    ctx.lines.clear();
    std::vector<std::string> out;
    std::vector<TPacketState::SampleQc> samples;
    std::optional<Refusal> firstRefusal;
    std::string lastConverted;
    int number = 0;
    for (const std::string& report : raw) {
      // A report that cannot be taken is dropped; the others of the
      // transmission still count.
      std::string text;
      bool qc = false;
      if (const auto refusal = Check(ctx, report, text, qc)) {
        if (!refusal->notice.empty()) {
          GetUi().Beep();
          ShowChoiceDialog(refusal->notice, "", "OK", ChoiceRight, 0, 0);
        }
        // Only the first refusal gives the rejection message, although each refused report with a
        // notice shows its own dialog.
        if (!firstRefusal) firstRefusal = refusal;
        continue;
      }
      // Only accepted reports are counted, so the P numbers have no gaps: with the second of three
      // refused, the others become 1 and 2.
      ++number;
      if (out.empty()) {
        out.push_back(ctx.HeaderRecord("CELL-DYN^Emerald^" + Colonless(GetWord(GetField(text, 1), 3))));
      }
      samples.push_back(AppendReport(ctx, text, qc, number, out));
      lastConverted = text;
    }
    if (number == 0) {
      ctx.state.NoTestFlag = true;
      // CutReports returns at least one report, and a count of 0 means each was refused, so
      // firstRefusal is set here.
      ctx.Reject(firstRefusal->message);
      return;
    }

    // The packet counts as QC only when every report is; a mixed one is split
    // and each part carries its own state.
    bool allQc = true;
    // At least one report was accepted at this point, so an empty list cannot pass as all QC and
    // samples.back() is valid. The packet takes batch and level from the last report.
    for (const auto& s : samples) allQc = allQc && s.flag;
    if (allQc) {
      const auto& last = samples.back();
      p.QcFlag = true;
      p.QcBatch = last.batch;
      p.QcLevels = last.levels;
      p.QcPatientText = last.patientText;
    }
    p.QcBySample = std::move(samples);
    ctx.lines = std::move(out);
    FinishReport(ctx, lastConverted);
  }

 private:
  // The report converted into text, or why it is refused.
  static std::optional<Refusal> Check(const ConversionContext& ctx, const std::string& report, std::string& text,
                                      bool& qc) {
    const bool customer = ctx.state.settings.Tessmar;
    text = Converted(report);
    // The mode is read from the received report, not from the converted text: there "MODE: NORMAL"
    // has one more character, and the fixed offset would return " NORMA".
    const bool normal = AfterLabel(report, "MODE", 6) == "NORMAL";
    qc = !normal && AfterLabel(report, "MODE", 2) == "QC";
    if (!normal && !qc) {
      // Both cases are rejected with the same message. When the MODE line stands in its place the
      // report is intact and merely has another mode, so no structure notice is shown.
      const bool modeLine = GetWord(GetField(text, 5), 1) == "MODE:";
      return Refusal{kNoMeasurementMessage, modeLine ? "" : kStructureNotice};
    }
    if (qc && customer) return Refusal{kNoMeasurementMessage, ""};
    if (customer && AfterLabel(report, "TYPE", 8) == "STANDARD") return Refusal{kSexMissingMessage, kSexMissingNotice};
    static const std::pair<int, const char*> labels[] = {{3, "DATE:"}, {4, "TIME:"}, {6, "UNIT:"},     {7, "SEQ:"},
                                                         {9, "PID:"},  {10, "ID:"},  {13, "OPERATOR:"}};
    // AppendReport takes values by field number, so one missing or extra printed line would put
    // each later value under the wrong heading.
    for (const auto& [field, label] : labels)
      if (GetWord(GetField(text, field), 1) != label) return Refusal{kStructureMessage, kStructureNotice};
    return std::nullopt;
  }

  static TPacketState::SampleQc AppendReport(const ConversionContext& ctx, const std::string& text, bool qc,
                                            int number, std::vector<std::string>& out) {
    auto W = [&text](int field, int word) { return GetWord(GetField(text, field), word); };
    const std::string date = ReplaceChar(W(3, 2), '/', '.');
    const std::string time = W(4, 2);
    const std::string resultTime =
        At(date, 7, 4) + At(date, 4, 2) + At(date, 1, 2) + At(time, 1, 2) + At(time, 4, 2) + At(time, 7, 2);
    std::int32_t unitSystem = 0;
    // A unit system that is no number throws and ends the conversion of the whole packet, unlike a
    // refusal in Check, which drops a single report.
    if (!ParseDeviceInt32(W(6, 2), unitSystem)) throw PacketLineFailure("unit system is no number");
    const std::string sequence = DigitsOnly(W(7, 2));
    std::string patientId = W(9, 2);
    std::string patientName = W(10, 2);
    std::string operatorId = W(13, 2);

    // Only a report whose own mode is QC gets the QC treatment.
    TPacketState::SampleQc qcState;
    std::string made, expiry;
    if (qc) {
      patientId = sequence;
      patientName.clear();
      operatorId = W(14, 2);
      qcState.flag = true;
      qcState.batch = W(8, 2);
      qcState.levels = LevelOf(qcState.batch);
      qcState.patientText = ctx.deviceClass;
      // The batch has to stay the fourth word of this text, followed by a colon: Convert reads it
      // back from O.30 that way when a part of a split packet returns.
      made = "Herstellungsdatum der Charge " + qcState.batch + ": " + ReplaceChar(At(W(10, 3), 1, 10), '/', '.') +
             " um " + W(10, 4) + " Uhr";
      expiry = "Verfallsdatum der Charge " + qcState.batch + ": " + ReplaceChar(W(11, 3), '/', '.');
    }

    out.push_back(RecordBuilder("P", 6).Set(2, std::to_string(number)).Set(4, patientId).Set(6, patientName).Text());
    out.push_back(RecordBuilder("O", 31)
                      .Set(2, "1")
                      .Set(4, sequence + "^" + (qc ? "QC" : "NORMAL"))
                      .Set(30, made)
                      .Set(31, expiry)
                      .Text());

    const std::size_t wbc = text.find("WBC");
    // The results start at the first "WBC", which keeps the heading lines out of the loop; without
    // it the whole text is searched.
    const std::string results = wbc == std::string::npos ? text : text.substr(wbc);
    const int fields = static_cast<int>(std::count(results.begin(), results.end(), '|')) + 1;
    int n = 0;
    for (int i = 1; i <= fields; ++i) {
      // The colons separate the columns of a result line, so turning them into '|' lets GetField
      // pick name, value, flag and limits by number.
      const std::string sub = ReplaceChar(GetFieldRaw(results, i), ':', '|');
      const std::string name = GetField(sub, 1);
      if (name.rfind("END", 0) == 0) break;
      // A blank printed line (the one behind the last CR, too) is no result.
      if (name.empty() || name.size() >= 5) continue;
      ++n;
      RecordBuilder r("R", n == 1 ? 12 : 9);
      r.Set(2, std::to_string(n)).Set(3, "^^^" + name).Set(4, GetField(sub, 2));
      r.Set(5, UnitOf(name, unitSystem));
      // A QC report has its two limits in other columns than a normal one. Trimming leaves the
      // field empty when both are missing.
      r.Set(6, TrimSpaces(qc ? GetField(sub, 5) + " " + GetField(sub, 8) : GetField(sub, 6) + " " + GetField(sub, 7)));
      r.Set(7, FlagOf(GetField(sub, 4))).Set(9, "F");
      if (n == 1) r.Set(11, operatorId).Set(12, resultTime);
      out.push_back(r.Text());
    }
    return qcState;
  }
};

}  // namespace

KORVALIS_REGISTER_DEVICE_CONVERSION(CellDynEmerald, "CELL-DYN-Emerald");

}  // namespace korvalis
