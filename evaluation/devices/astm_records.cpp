/*
 * Repairs the record lines of an ASTM packet, field by field, for the device class that sent it. A
 * table gives each class, or group of classes, its kept record types and one edit function per
 * record letter. Convert looks up the row and runs the matching edit over each line, while a Walk
 * object carries values from earlier records to later ones. QC marks found on the way go into the
 * packet, and a snapshot is taken for each sample. A line that cannot be repaired throws
 * PacketLineFailure, which rejects the whole packet. Parts of a split packet bypass the edits.
 */
#include "evaluation/devices/astm_records.h"

#include <algorithm>
#include <array>
#include <cstdint>

#include "evaluation/conversion_frame.h"
#include "evaluation/devices/record_builder.h"
#include "evaluation/master_state.h"
#include "evaluation/packet_state.h"
#include "evaluation/result_record.h"
#include "platform/services.h"
#include "toolkit/choice.h"
#include "toolkit/text.h"

namespace korvalis {
namespace {

// Without a caret, find returns npos and substr then gives the whole text.
std::string UpToCaret(std::string_view text) { return std::string(text.substr(0, text.find('^'))); }

// O field 16 cut for the QC texts: before the first "^", between the first
// and the second, after the second; a "^" at the very end counts as absent.
struct Field16Parts {
  std::string part1, part2, part3;
};

// Only one closing caret is dropped. "N^1^LOT7^" gives "N", "1" and "LOT7"; "N" alone fills part1
// and leaves the others empty. Carets after the second one stay inside part3.
Field16Parts SplitField16(std::string text) {
  if (!text.empty() && text.back() == '^') text.pop_back();
  Field16Parts parts;
  const auto first = text.find('^');
  parts.part1 = text.substr(0, first);
  if (first == std::string::npos) return parts;
  const auto second = text.find('^', first + 1);
  parts.part2 = text.substr(first + 1, second == std::string::npos ? std::string::npos : second - first - 1);
  if (second != std::string::npos) parts.part3 = text.substr(second + 1);
  return parts;
}

bool ParseInt32(std::string_view text, std::int32_t& value) { return ParseDeviceInt32(text, value); }

// yyyymmddhhnn of a device becomes 14 digits.
std::string WithSeconds(std::string stamp) {
  if (stamp.size() == 12) stamp += "00";
  return stamp;
}

// "low - high" becomes "low high". A range that already reads "low high" is
// left alone, so its upper limit survives a second pass.
std::string RangeLowHigh(const std::string& range) {
  if (WordCount(range) == 2) return range;
  // The dash counts as the second word, so "3.5 - 5.1" gives words 1 and 3: "3.5 5.1".
  return GetWord(range, 1) + " " + GetWord(range, 3);
}

// The state of one walk over a packet.
struct Walk {
  // Holds references to the context and its packet, so a Walk must not outlive the Convert call
  // that made it.
  Walk(ConversionContext& c, bool customer) : ctx(c), packet(c.packet), customerMode(customer) {}
  ConversionContext& ctx;
  TPacketState& packet;
  // Set from settings.Tessmar; only the ABX-Pentra-400 functions read it.
  bool customerMode = false;
  // QC texts of the last O record seen while QcFlag was set
  std::string qcText;
  std::string qcLevels;
  std::string qcBatch;
  // what PICCOLO-Xpress carries from P and O to the R records
  std::string patientKind;
  std::string orderTimeStamp;
  std::string orderOperator;
  // ABX-Pentra-400 sex check: the last P record decides
  bool sexOk = false;
};

using Edit = void (*)(std::string& line, Walk& walk);

// One table row. A null edit means that records of that letter pass without a change, and unused
// name slots are empty views that lookups have to skip.
struct ClassRule {
  std::array<std::string_view, 4> names;  // classes sharing the rule
  std::string_view keptTypes;
  bool noTestAfterLineFailure = false;  // no end dialog after a per-line failure
  Edit h = nullptr;
  Edit p = nullptr;
  Edit o = nullptr;
  Edit r = nullptr;
  Edit c = nullptr;
  Edit q = nullptr;
  void (*qcTexts)(Walk& walk) = nullptr;  // after the walk, when QcFlag is set
  bool (*finish)(Walk& walk) = nullptr;   // after the walk; false ends the packet
  // For a part of a split packet, instead of the walk: the state the later
  // stages take from the conversion, made again from the part's records.
  void (*partState)(Walk& walk) = nullptr;
};

// ---- shared edits ----------------------------------------------------------

void SampleAuto(std::string& line, Walk&) { SetField(line, 4, "Sample #^auto"); }

void SampleFromField3WhenEmpty(std::string& line, Walk&) {
  if (GetField(line, 4).empty()) SetField(line, 4, "Sample #^" + GetField(line, 3));
}

// Only a text of exactly 10 characters is cut: "1960-04-23" becomes "19600423". Other lengths,
// including dates already without dashes, stay as they are.
void BirthDateWithoutDashes(std::string& line, Walk&) {
  const std::string date = GetField(line, 8);
  if (date.size() == 10) SetField(line, 8, date.substr(0, 4) + date.substr(5, 2) + date.substr(8, 2));
}

void HeaderStampWithSeconds(std::string& line, Walk&) {
  const std::string stamp = GetField(line, 14);
  if (stamp.size() == 12) SetField(line, 14, stamp + "00");
}

void ResultStampFrom13WhenEmpty(std::string& line, Walk&) {
  if (GetField(line, 12).empty()) SetField(line, 12, GetField(line, 13));
}

// C record of PICCOLO-Xpress and DocUReader: leading "^" of the text removed.
void CommentWithoutLeadingCarets(std::string& line, Walk&) {
  std::string text = GetField(line, 4);
  // Convert catches this exception and rejects the packet as invalid format.
  if (text.empty()) throw PacketLineFailure("C record without text");
  while (text.size() > 1 && text.front() == '^') text.erase(0, 1);
  // The loop keeps the last character, so a text of carets alone ends as "^". It becomes a blank,
  // which leaves the field with some content.
  if (text == "^") text = " ";
  SetField(line, 4, text);
}

// R field 3 of PICCOLO-Xpress and DocUReader: "^^^" + what follows the third "^".
void TestIdAfterThreeCarets(std::string& line, const std::string& emptyText) {
  // An empty field gets a readable placeholder instead of failing: with emptyText "Control" it
  // reads "^^^Control ohne Inhalt".
  const std::string field = GetField(line, 3);
  if (field.empty()) {
    SetField(line, 3, "^^^" + emptyText + " ohne Inhalt");
    return;
  }
  // npos stands for "nothing found yet" and makes the first search start at 0. With "1^2^3^GLU"
  // the third caret is at position 5, so the result is "^^^GLU". Fewer than three carets reject
  // the packet.
  std::size_t pos = std::string::npos;
  for (int i = 0; i < 3; ++i) {
    pos = field.find('^', pos == std::string::npos ? 0 : pos + 1);
    if (pos == std::string::npos) throw PacketLineFailure("test id without three carets");
  }
  SetField(line, 3, "^^^" + field.substr(pos + 1));
}

// ---- ABX-ESAT --------------------------------------------------------------

void EsatHeader(std::string& line, Walk&) {
  if (GetField(line, 5) == "SAT") SetField(line, 5, "ABX-eSAT^" + GetField(line, 12));
  line += "|||";
  // The stamp moves from field 13 to field 14 only when it has 14 characters and field 14 is still
  // empty, so an existing value is not overwritten.
  const std::string stamp = GetField(line, 13);
  if (stamp.size() == 14 && GetField(line, 14).empty()) {
    SetField(line, 13, "");
    SetField(line, 14, stamp);
  }
}

// Same move as in the header, but here from field 13 to field 12, and again only into an empty
// target.
void EsatResult(std::string& line, Walk&) {
  const std::string stamp = GetField(line, 13);
  if (GetField(line, 12).empty() && stamp.size() == 14) {
    SetField(line, 13, "");
    SetField(line, 12, stamp);
  }
}

// The sample name comes from field 5 with its carets turned into blanks, so that they add no
// further components after "Sample #^": "12^3" gives "Sample #^12 3".
void EsatOrder(std::string& line, Walk&) {
  SetField(line, 4, "Sample #^" + TrimSpaces(ReplaceChar(GetField(line, 5), '^', ' ')));
}

// ---- Osmetech, OPTI-R, OPTI-CCATS, OPTI-CCA-TS2 ----------------------------

void OptiOrder(std::string& line, Walk& walk) {
  // Of the classes sharing this edit, only this one is checked for a QC mark. The mark has to be
  // read before the last statement overwrites field 4.
  if (walk.ctx.deviceClass == "OPTI-CCA-TS2") {
    const std::string mark = AsciiUpper(TrimSpaces(UpToCaret(GetField(line, 4))));
    // Assigned, not just raised: every O record decides anew, so an ordinary order after a QC
    // order clears the flag.
    walk.packet.QcFlag = mark == "QC" || mark == "SRC";
    if (walk.packet.QcFlag) {
      walk.qcText = walk.ctx.deviceClass + "-" + mark;
      walk.qcLevels = TrimSpaces(SplitField16(GetField(line, 16)).part2);
      walk.qcBatch = GetField(line, 19);
    }
  }
  SetField(line, 4, "Sample #^auto");
}

// Field 12 is replaced by the stamp of field 13 even when it already holds something; a stamp of
// 12 digits gets "00" as seconds.
void OptiResult(std::string& line, Walk&) {
  SetField(line, 12, WithSeconds(GetField(line, 13)));
  // An empty range is left empty; otherwise the field would be put together from two missing words
  // and the blank between them.
  const std::string range = GetField(line, 6);
  if (!range.empty()) SetField(line, 6, RangeLowHigh(range));
}

void OptiQcTexts(Walk& walk) {
  walk.packet.QcPatientText = walk.qcText;
  walk.packet.QcLevels = walk.qcLevels;
  walk.packet.QcBatch = walk.qcBatch;
}

// ---- AQT90 -----------------------------------------------------------------

void Aqt90Order(std::string& line, Walk& walk) {
  const std::string mark = AsciiUpper(TrimSpaces(UpToCaret(GetField(line, 4))));
  // Anything beginning with "QC" counts here, so "qc1^x" matches after upper-casing. CobasOrder,
  // in contrast, wants exactly "QC" before the caret.
  if (mark.substr(0, 2) == "QC") walk.packet.QcFlag = true;
  if (walk.packet.QcFlag) {
    const Field16Parts parts = SplitField16(GetField(line, 16));
    walk.qcLevels = TrimSpaces(parts.part1);
    walk.qcBatch = parts.part2;
  }
}

void Aqt90QcTexts(Walk& walk) {
  walk.packet.QcPatientText = "AQT90";
  walk.packet.QcLevels = walk.qcLevels;
  walk.packet.QcBatch = walk.qcBatch;
}

// ---- COBAS -----------------------------------------------------------------

void CobasHeader(std::string& line, Walk& walk) {
  // The header is the first of two places that can mark a COBAS packet as QC; CobasOrder checks
  // the other. Either one is enough.
  if (AsciiUpper(GetField(line, 11)) == "QC") walk.packet.QcFlag = true;
  HeaderStampWithSeconds(line, walk);
}

void CobasOrder(std::string& line, Walk& walk) {
  if (AsciiUpper(UpToCaret(GetField(line, 4))) == "QC") walk.packet.QcFlag = true;
  // An ordinary order gets the automatic sample name. A QC order keeps its field 4 and supplies
  // the QC texts instead.
  if (!walk.packet.QcFlag) {
    SetField(line, 4, "Sample #^auto");
    return;
  }
  // With "X^2^L123^9" the level is "2" and part3 is "L123^9", which UpToCaret shortens to the
  // batch "L123".
  const Field16Parts parts = SplitField16(GetField(line, 16));
  walk.qcLevels = parts.part2;
  walk.qcBatch = UpToCaret(parts.part3);
}

void CobasResult(std::string& line, Walk&) {
  SetField(line, 12, WithSeconds(GetField(line, 13)));
  // Carets and backslashes both count as separators, and only the first two words are kept:
  // "3.5^5.1\4^5" becomes "3.5 5.1".
  const std::string range = TrimSpaces(ReplaceChar(ReplaceChar(GetField(line, 6), '^', ' '), '\\', ' '));
  if (!range.empty()) SetField(line, 6, GetWord(range, 1) + " " + GetWord(range, 2));
}

void CobasQcTexts(Walk& walk) {
  walk.packet.QcPatientText = "COBAS";
  walk.packet.QcLevels = walk.qcLevels;
  walk.packet.QcBatch = walk.qcBatch;
}

// ---- GEM3000 ---------------------------------------------------------------

void GemPatient(std::string& line, Walk&) { SetField(line, 6, ReplaceChar(GetField(line, 6), ',', '^')); }

void GemResult(std::string& line, Walk& walk) {
  line += "|||";
  // The result status follows from the value: "X" when field 4 is empty, "F" otherwise.
  SetField(line, 9, GetField(line, 4).empty() ? "X" : "F");
  ResultStampFrom13WhenEmpty(line, walk);
}

// ---- PICCOLO-Xpress --------------------------------------------------------

void PiccoloHeader(std::string& line, Walk& walk) {
  // DocUReader uses this header edit too, so a change here affects both classes.
  if (GetField(line, 12) == "Q") walk.packet.QcFlag = true;
}

void PiccoloPatient(std::string& line, Walk& walk) {
  // Kept beyond the QC check because PiccoloResult puts it into the placeholder for an empty test
  // id.
  walk.patientKind = GetField(line, 16);
  if (walk.patientKind == "Control") walk.packet.QcFlag = true;
}

void PiccoloOrder(std::string& line, Walk& walk) {
  SetField(line, 4, "Sample #^auto");
  line += "|||||||";
  SetField(line, 30, RemoveChar(GetField(line, 5), '^'));
  // Operator and time stand in the order only; they are kept here until PiccoloResult writes them
  // into the first result.
  walk.orderTimeStamp = GetField(line, 7);
  walk.orderOperator = GetField(line, 11);
}

void PiccoloResult(std::string& line, Walk& walk) {
  // Only the result numbered 1 receives operator and time from the order; later results get just
  // the test id repair.
  if (GetField(line, 2) == "1") {
    line += "|||||";
    SetField(line, 11, walk.orderOperator);
    SetField(line, 12, walk.orderTimeStamp);
  }
  TestIdAfterThreeCarets(line, walk.patientKind);
}

void PiccoloQcTexts(Walk& walk) {
  walk.packet.QcPatientText = "PICCOLO-Xpress";
  walk.packet.QcLevels = "1";
  walk.packet.QcBatch = "kA";
}

// ---- DocUReader ------------------------------------------------------------

void DocUPatient(std::string& line, Walk& walk) {
  const std::string level = GetField(line, 4);
  if (level == "L1") walk.qcLevels = "1";
  if (level == "L2") walk.qcLevels = "2";
  if (level == "L3") walk.qcLevels = "3";
  // Matched anywhere in the field, whereas L1 to L3 must fill it completely.
  if (level.find("fstreifen") != std::string::npos) walk.qcLevels = "4";
}

void DocUOrder(std::string& line, Walk& walk) {
  const std::string sample = GetField(line, 3);
  if (sample.substr(0, 2) == "QC") walk.packet.QcFlag = true;
  // "QC-00042" gives the digits "00042", then "42" after the zeros are removed, and field 4
  // becomes "42".
  std::string digits = DigitsOnly(sample);
  if (digits.empty()) throw PacketLineFailure("sample number without digits");
  // For a number of zeros only, find_first_not_of returns npos; the minimum with size - 1 then
  // keeps one digit, so "000" becomes "0".
  digits.erase(0, std::min(digits.find_first_not_of('0'), digits.size() - 1));
  std::int32_t number = 0;
  if (!ParseInt32(digits, number)) throw PacketLineFailure("sample number too large");
  SetField(line, 4, std::to_string(number));
}

void DocUResult(std::string& line, Walk&) {
  TestIdAfterThreeCarets(line, "");
  // In UTF-8, 0xC2 leads the characters U+0080 to U+00BF. Removing it leaves their Latin-1 byte:
  // the micro sign C2 B5 becomes B5.
  line = RemoveChar(line, '\xC2');
}

void DocUQcTexts(Walk& walk) {
  walk.packet.QcPatientText = "DocUReader";
  walk.packet.QcLevels = walk.qcLevels;
  walk.packet.QcBatch = "kA";
}

// ---- ABX-Pentra-400 --------------------------------------------------------

void PentraQuality(std::string&, Walk& walk) {
  // A single Q record discards the whole packet, not just its own line.
  walk.ctx.state.NoTestFlag = true;
  walk.ctx.Reject(kPentraQcMessage);
}

void PentraHeader(std::string& line, Walk&) { SetField(line, 5, "ABX-Pentra-400^" + GetField(line, 5)); }

void PentraPatient(std::string& line, Walk& walk) {
  const std::string sex = GetField(line, 9);
  walk.sexOk = sex == "F" || sex == "M";
}

// The id comes from field 3 of the order. A missing one is replaced by a visible text, so
// PatientId does not stay empty.
void PentraPatientIdOf(const std::string& orderLine, Walk& walk) {
  const std::string id = GetField(orderLine, 3);
  walk.packet.PatientId = id.empty() ? "Pat-ID fehlt" : id;
}

void PentraOrder(std::string& line, Walk& walk) {
  SetField(line, 4, "Sample #^auto");
  if (walk.customerMode) PentraPatientIdOf(line, walk);
}

void PentraResult(std::string& line, Walk&) {
  // The test name is the second component: "12^GLU" becomes "^^^GLU". The edit cannot be repeated,
  // since "^^^GLU" has no second word left.
  SetField(line, 3, "^^^" + GetWord(ReplaceChar(GetField(line, 3), '^', ' '), 2));
  std::int32_t code = 0;
  // A code that is no number rejects the packet, while a number without a known unit leaves field
  // 5 as it came. Code 4 becomes "mmol/L".
  if (!ParseInt32(GetField(line, 5), code)) throw PacketLineFailure("unit code is no number");
  const std::string unit = PentraUnitText(code);
  if (!unit.empty()) SetField(line, 5, unit);
}

// Rejects the packet and tells the user at once by beep and dialog. The false is for PentraFinish
// to pass on.
bool PentraSexMissing(Walk& walk) {
  walk.ctx.state.NoTestFlag = true;
  walk.ctx.Reject(kPentraSexMissingMessage);
  GetUi().Beep();
  ShowChoiceDialog(kPentraSexMissingNotice, "", "OK", ChoiceRight, 0, 0);
  return false;
}

bool PentraFinish(Walk& walk) {
  if (walk.customerMode && !walk.sexOk) return PentraSexMissing(walk);
  return true;
}

// A part holds one patient: its own order gives the id and its own patient
// record the sex, so each part is checked for its patient.
void PentraPartState(Walk& walk) {
  if (!walk.customerMode) return;
  // Only reads the lines. PatientId and sexOk live outside the records, so they must be gathered
  // again for each part.
  for (const std::string& line : walk.ctx.lines) {
    const char type = RecordType(line);
    if (type == 'O') PentraPatientIdOf(line, walk);
    if (type == 'P') {
      // The validation may have put the barcode's "W" there.
      const std::string sex = GetField(line, 9);
      walk.sexOk = sex == "F" || sex == "M" || sex == "W";
    }
  }
  // The result can be dropped here, because a missing sex has already rejected the packet through
  // the context.
  PentraFinish(walk);
}

// ---- ACCESS ----------------------------------------------------------------

void AccessPatient(std::string& line, Walk&) {
  line += "|";
  SetField(line, 4, GetField(line, 3));
}

void AccessResult(std::string& line, Walk&) {
  const std::string stamp = GetField(line, 13);
  if (GetField(line, 12).empty() && !stamp.empty()) SetField(line, 12, stamp);
}

// ---- the table -------------------------------------------------------------

// One row per class (or group of classes sharing the edits).
const std::vector<ClassRule>& Rules() {
  // Built once on the first call and not changed afterwards, so pointers to its rows and views of
  // its names stay valid. A new class needs a row here and its name in the registration at the
  // end.
  static const std::vector<ClassRule> rules = {
      {.names = {"ABX-ASTM"}, .keptTypes = "HLOPR", .o = SampleAuto},
      {.names = {"ABX-ESAT"}, .keptTypes = "CHLOPR", .h = EsatHeader, .o = EsatOrder, .r = EsatResult},
      {.names = {"Osmetech", "OPTI-R", "OPTI-CCATS", "OPTI-CCA-TS2"},
       .keptTypes = "HLOPR",
       .h = HeaderStampWithSeconds,
       .p = BirthDateWithoutDashes,
       .o = OptiOrder,
       .r = OptiResult,
       .qcTexts = OptiQcTexts},
      {.names = {"AQT90"}, .keptTypes = "CHLOPR", .o = Aqt90Order, .qcTexts = Aqt90QcTexts},
      {.names = {"ACL7000"}, .keptTypes = "CHLOPR", .o = SampleFromField3WhenEmpty, .r = ResultStampFrom13WhenEmpty},
      {.names = {"COBAS"},
       .keptTypes = "HLOPR",
       .h = CobasHeader,
       .p = BirthDateWithoutDashes,
       .o = CobasOrder,
       .r = CobasResult,
       .qcTexts = CobasQcTexts},
      {.names = {"GEM3000"}, .keptTypes = "CHLOPR", .p = GemPatient, .o = SampleFromField3WhenEmpty, .r = GemResult},
      {.names = {"PICCOLO-Xpress"},
       .keptTypes = "CHLOPR",
       .noTestAfterLineFailure = true,
       .h = PiccoloHeader,
       .p = PiccoloPatient,
       .o = PiccoloOrder,
       .r = PiccoloResult,
       .c = CommentWithoutLeadingCarets,
       .qcTexts = PiccoloQcTexts},
      {.names = {"DocUReader"},
       .keptTypes = "CHLOPR",
       .noTestAfterLineFailure = true,
       .h = PiccoloHeader,
       .p = DocUPatient,
       .o = DocUOrder,
       .r = DocUResult,
       .c = CommentWithoutLeadingCarets,
       .qcTexts = DocUQcTexts},
      {.names = {"ABX-Pentra-400"},
       .keptTypes = "HLOPR",
       .h = PentraHeader,
       .p = PentraPatient,
       .o = PentraOrder,
       .r = PentraResult,
       .q = PentraQuality,
       .finish = PentraFinish,
       .partState = PentraPartState},
      {.names = {"ACCESS"}, .keptTypes = "HLOPR", .p = AccessPatient, .o = SampleAuto, .r = AccessResult},
  };
  return rules;
}

const ClassRule* FindRule(std::string_view deviceClass) {
  // Empty name slots are skipped, as an empty device class would otherwise match the first unused
  // one.
  for (const ClassRule& rule : Rules())
    for (std::string_view name : rule.names)
      if (!name.empty() && AsciiEqualNoCase(name, deviceClass)) return &rule;
  return nullptr;
}

Edit EditFor(const ClassRule& rule, char type) {
  switch (type) {
    case 'H': return rule.h;
    case 'P': return rule.p;
    case 'O': return rule.o;
    case 'R': return rule.r;
    case 'C': return rule.c;
    case 'Q': return rule.q;
    default: return nullptr;
  }
}

// Clears the per-sample list as well, so a packet rejected halfway does not keep the samples of an
// earlier one.
void ResetQc(TPacketState& packet) {
  packet.QcFlag = false;
  packet.QcPatientText.clear();
  packet.QcLevels.clear();
  packet.QcBatch.clear();
  packet.QcBySample.clear();
}

// The QC state as it stands after a sample's records, in the packet's terms
// (the class's QC texts applied), without changing the packet's own state.
TPacketState::SampleQc SampleQcOf(Walk& walk, const ClassRule& rule) {
  TPacketState& p = walk.packet;
  // The class's qcTexts function writes straight into the packet, so the four fields are saved,
  // overwritten, copied out and put back. The initialisers follow the member order of SampleQc:
  // flag, batch, levels, patient text.
  const TPacketState::SampleQc saved{p.QcFlag, p.QcBatch, p.QcLevels, p.QcPatientText};
  if (p.QcFlag && rule.qcTexts) rule.qcTexts(walk);
  TPacketState::SampleQc qc{p.QcFlag, p.QcBatch, p.QcLevels, p.QcPatientText};
  p.QcFlag = saved.flag;
  p.QcBatch = saved.batch;
  p.QcLevels = saved.levels;
  p.QcPatientText = saved.patientText;
  return qc;
}

}  // namespace

const std::vector<AstmClassInfo>& AstmClasses() {
  // Flattens the table to one entry per class name, so the four OPTI and Osmetech names become
  // four entries with the same kept types.
  static const std::vector<AstmClassInfo> classes = [] {
    std::vector<AstmClassInfo> out;
    for (const ClassRule& rule : Rules())
      for (std::string_view name : rule.names)
        if (!name.empty()) out.push_back({name, rule.keptTypes});
    return out;
  }();
  return classes;
}

const AstmClassInfo* FindAstmClass(std::string_view deviceClass) {
  for (const AstmClassInfo& info : AstmClasses())
    if (AsciiEqualNoCase(info.name, deviceClass)) return &info;
  return nullptr;
}

// Codes count from 1, the array from 0: code 1 is "Ref", code 48 "IU/mL". The byte B5 is the
// Latin-1 micro sign. A hex escape takes in all hex digits after it, so a unit continuing with a
// to f would need a split literal.
std::string PentraUnitText(int code) {
  static const std::array<const char*, 48> units = {
      "Ref",        "mol/L",   "mol/dL",  "mmol/L",  "mmol/dL", "\xB5mol/L", "\xB5mol/dL", "nmol/L",
      "nmol/dL",    "pmol/L",  "pmol/dL", "g/L",     "g/dL",    "mg/L",      "mg/dL",      "\xB5g/L",
      "\xB5g/dL",   "ng/L",    "ng/dL",   "mg/mL",   "\xB5g/mL", "ng/mL",    "pg/mL",      "\xB5kat/L",
      "nkat/L",     "U/L",     "U/dL",    "mU/L",    "mU/dL",   "U/mL",      "mU/mL",      "IU/L",
      "IU/dL",      "mIU/L",   "mIU/dL",  "mIU/mL",  "mval/L",  "mEq/L",     "%",          "s",
      "KU/L",       "kIU/L",   "g/mol",   "mg/g",    "DeltaA",  "DeltaA/min", "Delta%",    "IU/mL"};
  if (code < 1 || code > 48) return {};
  return units[static_cast<std::size_t>(code - 1)];
}

bool IsConvertedPart(const std::vector<std::string>& lines) {
  // rfind with position 0 tests only the start of the line, so it works as a "begins with" check.
  return !lines.empty() && lines.front().rfind("H|", 0) == 0;
}

void AstmRecords::Convert(ConversionContext& ctx) {
  const ClassRule* rule = FindRule(ctx.deviceClass);
  // A class without a row leaves the packet as it is.
  if (!rule) return;
  Walk walk(ctx, ctx.state.settings.Tessmar);

  // A part of a split packet was converted and validated once: its lines stay
  // as they are (a second pass would lose range limits, comments and units).
  if (IsConvertedPart(ctx.lines)) {
    // This path returns before ResetQc, so QC values set for a part are not cleared again.
    TakeQcCarryLine(ctx.lines, ctx.packet);
    if (rule->partState) rule->partState(walk);
    return;
  }

  // Every packet starts without QC, whatever the class and the packet before.
  ResetQc(ctx.packet);

  // Each sample's QC state is taken when the next sample (or the end) comes.
  std::vector<TPacketState::SampleQc> samples;
  // True from a P record until the next P or L. With H P O R P O R L, the first sample is stored
  // at the second P and the second at L.
  bool inSample = false;
  const bool walked = ctx.FilterRecords(rule->keptTypes, [&](std::string& line, char type) {
    if (type == 'P' || type == 'L') {
      // Taken before the edit of the current line runs, so a QC mark in the next patient's P
      // record cannot reach the sample before it.
      if (inSample) samples.push_back(SampleQcOf(walk, *rule));
      inSample = type == 'P';
    }
    const Edit edit = EditFor(*rule, type);
    if (!edit) return true;
    // Only PacketLineFailure is handled here; other exceptions leave Convert.
    try {
      edit(line, walk);
    } catch (const PacketLineFailure&) {
      ctx.RejectInvalidFormat();
      if (rule->noTestAfterLineFailure) ctx.state.NoTestFlag = true;
      return false;
    }
    // An edit may reject the packet without throwing, as PentraQuality does, so the context is
    // asked after each one.
    return ctx.Continues();
  });
  // A stopped walk leaves QcBySample empty and skips the QC texts and the closing check.
  if (!walked || !ctx.Continues()) return;
  // Stores the last sample when the packet ends without an L record; after an L, inSample is
  // already false and nothing is added twice.
  if (inSample) samples.push_back(SampleQcOf(walk, *rule));
  ctx.packet.QcBySample = std::move(samples);

  // Now the texts are written to the packet for good, from the values the walk ended with; the
  // snapshots above had put the packet back each time.
  if (ctx.packet.QcFlag && rule->qcTexts) rule->qcTexts(walk);
  if (rule->finish) rule->finish(walk);
}

// These names have to stay in step with the table in Rules: a class registered here without a row
// would pass through Convert unchanged.
KORVALIS_REGISTER_DEVICE_CONVERSION(AstmRecords, "ABX-ASTM", "ABX-ESAT", "Osmetech", "OPTI-R", "OPTI-CCATS",
                                    "OPTI-CCA-TS2", "AQT90", "ACL7000", "COBAS", "GEM3000", "PICCOLO-Xpress",
                                    "DocUReader", "ABX-Pentra-400", "ACCESS");

}  // namespace korvalis
