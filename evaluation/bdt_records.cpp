/*
 * Builds the BDT record of one packet as a list of KBV lines and writes it to the file the
 * practice software picks up. PrepareBdtOutput chooses the target, WriteBdtRecords fills
 * state.BdtLineList through a Writer, and FinishBdtOutput fills in the record length and writes
 * the bytes. FinishBdtOutput refuses an empty target, so the preparation must have succeeded
 * first. The Writer works directly on the shared state: order lines among the results set the
 * sample and comment fields of the packet, which later lines then use. The results appear as
 * template lines, a formatted table or running text, with structured test fields added on request.
 */
#include "evaluation/bdt_records.h"

#include <cerrno>
#include <charconv>
#include <cstdio>

#include "evaluation/archives.h"
#include "evaluation/kbv.h"
#include "evaluation/ldt_writer.h"
#include "evaluation/result_record.h"
#include "model/bdt_request.h"
#include "model/monthly_log.h"
#include "platform/files.h"
#include "platform/services.h"
#include "toolkit/choice.h"
#include "toolkit/dates.h"
#include "toolkit/folders.h"
#include "toolkit/latin1.h"
#include "toolkit/text.h"

namespace korvalis {

namespace {

// Doubles as a marker: PassedOn recognises an unsent test by comparing the output of StatusText
// with this text.
constexpr const char* kNotSent = "Test nicht gesendet";

// A KBV line as the list holds it: without its CR LF.
std::string Line(std::string_view field, std::string_view content) {
  std::string line = KbvLine(field, content);
  // Relies on KbvLine ending in exactly these two bytes; FinishBdtOutput adds them again when it
  // joins the list.
  line.resize(line.size() - 2);
  return line;
}

// A line is three characters of length, four of field number, then the content: "0143101Meier"
// gives "3101" here and "Meier" from ContentOf. Shorter lines give an empty string.
std::string FieldOf(const std::string& line) { return line.size() > 3 ? line.substr(3, 4) : ""; }
std::string ContentOf(const std::string& line) { return line.size() > 7 ? line.substr(7) : ""; }

bool StartsWith(std::string_view text, std::string_view prefix) { return text.substr(0, prefix.size()) == prefix; }
bool HasAnyOf(std::string_view text, std::string_view chars) { return text.find_first_of(chars) != std::string_view::npos; }

// A field number of the settings as four digits.
std::string FieldNumber(const std::string& text) { return PadZeros(text, 4); }

// The whole trimmed text must be an int: "8" and " 8 " pass, while "", "8a" and a number too large
// for int fail. Head relies on this before it calls std::stoi, which would throw on such text.
bool IsNumber(const std::string& text) {
  int value = 0;
  const std::string t = TrimSpaces(text);
  const auto [ptr, ec] = std::from_chars(t.data(), t.data() + t.size(), value);
  return !t.empty() && ec == std::errc() && ptr == t.data() + t.size();
}

// Expects the code in upper case. "F" yields no text, and an unknown code is passed through
// unchanged.
std::string StatusText(const std::string& status) {
  if (status == "X") return kNotSent;
  if (status == "S") return "unsicherer Wert";
  // The byte is a Latin-1 letter. The escape ends before the "h", which is no hex digit; a
  // following a to f would be swallowed by it.
  if (status == "R") return "Z\xE4hlfehler";
  if (status == "G") return "grenzwertig";
  if (status == "C") return "Korrekturwert";
  if (status == "F") return "";
  return status;
}

// "abnormal" is also a marker: Formatted and FreeText keep this flag even when s.treshold is off,
// so the word must match there.
std::string FlagText(const std::string& flag) {
  if (flag == "L") return "-";
  if (flag == "LL") return "--";
  if (flag == "H") return "+";
  if (flag == "HH") return "++";
  if (flag == "O" || flag == "A") return "abnormal";
  return flag;
}

// "(Kommentar zu p: r; x; y)" and its shorter forms; empty without parameter
// and remark.
std::string RemarkText(const std::string& r) {
  const std::string parameter = GetField(r, 19);
  const std::string remark = GetField(r, 20);
  if (parameter.empty() && remark.empty()) return "";
  std::string text;
  if (!parameter.empty() && !remark.empty()) text = "(Kommentar zu " + parameter + ": " + remark;
  else if (!remark.empty()) text = "(Kommentar: " + remark;
  else text = "(Parameter: " + parameter;
  // Fields 21 and 22 only extend a text begun by field 19 or 20; alone they yield nothing. With
  // "WBC", "r", "x" and an empty field 22 the result is "(Kommentar zu WBC: r; x)".
  for (int n : {21, 22}) {
    const std::string more = GetField(r, n);
    if (!more.empty()) text += "; " + more;
  }
  return text + ")";
}

// Holds references, so each change lands in the MasterState at once. WriteBdtRecords fills the
// members by position, so their order here must match the braces there. item is the field number
// under which free text lines are written.
struct Writer {
  MasterState& state;
  const TMasterSettings& s;
  TPacketState& p;
  std::vector<std::string>& list;
  std::string item;

  // A text line; a text longer than one line can carry goes on in the next.
  void Text(const std::string& text) {
    std::string rest = text;
    // The body runs at least once, so an empty text still yields one line without content. The cut
    // falls at a fixed length, even inside a word.
    do {
      list.push_back(Line(item, rest.substr(0, kKbvMaxContent)));
      rest = rest.size() > kKbvMaxContent ? rest.substr(kKbvMaxContent) : "";
    } while (!rest.empty());
  }
  // Empty content writes no line, so callers can hand over optional values unchecked.
  void Field(const std::string& field, const std::string& content) {
    if (!content.empty()) list.push_back(Line(field, content));
  }

  // Results with status X are left out unless s.k8480 is set.
  bool PassedOn(const std::string& r) const {
    return StatusText(AsciiUpper(GetField(r, 9))) != kNotSent || s.k8480;
  }
  std::string Limit(const std::string& r, NormLimitKind kind) const {
    return NormLimit(GetField(r, 6), kind, RemoveDots(p.BirthDate), p.SexCode, s.normdiff1, s.kindbis,
                     state.PacketDeviceClass);
  }
  // The flag text, compared anew with the normal range while the range check
  // holds and the value is a number.
  std::string Flag(const std::string& r, const std::string& value, bool textValue) const {
    std::string flag = FlagText(AsciiUpper(GetField(r, 7)));
    // The new comparison replaces the device's flag completely: when RangeFlag returns no value,
    // an "H" from the device becomes empty. Text values such as "<5" keep the device's flag.
    if (state.RangeCheckFlag && !textValue) {
      flag = RangeFlag(value, Limit(r, NormLimitKind::Lower), Limit(r, NormLimitKind::Upper)).value_or("");
    }
    return flag;
  }

  // Splits an order line into the packet fields. The sample "4711^02" becomes SampleId "4711" and
  // SampleIdPart2 "02"; without a caret the second part is empty. Each order overwrites the fields
  // of the one before, comments included, so no remark carries over to the next sample.
  void TakeOrder(const std::string& o) {
    const std::string sample = GetField(o, 4);
    const std::size_t caret = sample.find('^');
    p.SampleId = sample.substr(0, caret);
    p.SampleIdPart2 = caret == std::string::npos ? "" : sample.substr(caret + 1);
    std::string* parts[] = {&p.Measurement1, &p.Measurement2, &p.Measurement3, &p.Measurement4};
    const std::string measurement = GetField(o, 16);
    std::size_t from = 0;
    // Missing parts become empty: "a^b" gives "a", "b", "", "". Text after a fourth caret is
    // dropped.
    for (std::string* part : parts) {
      const std::size_t to = from > measurement.size() ? std::string::npos : measurement.find('^', from);
      *part = from > measurement.size() ? "" : measurement.substr(from, to == std::string::npos ? to : to - from);
      // One past the end means used up. The end itself would not do, because after "a^" an empty
      // part still starts there, and substr throws for a start beyond the size.
      from = to == std::string::npos ? measurement.size() + 1 : to + 1;
    }
    p.Comment1 = GetField(o, 30);
    p.Comment2 = GetField(o, 31);
    p.Comment3 = GetField(o, 32);
  }
  std::string CommentText() const {
    // The second and third comment appear only when the first one is filled.
    if (p.Comment1.empty()) return "";
    std::string text = "(Kommentar: " + p.Comment1;
    if (!p.Comment2.empty()) text += "; " + p.Comment2;
    if (!p.Comment3.empty()) text += "; " + p.Comment3;
    return text + ")";
  }

  // Without a request the list is started afresh with the record type and the marker line that
  // FinishBdtOutput needs. In request mode the lines already in the list are kept and extended, so
  // the request must be in it before this call.
  void Head() {
    if (!state.BdtRequestMode) {
      list.clear();
      list.push_back(Line("8000", s.fk8000));
      list.push_back(kBdtMarkerLine);
    }
    Field("9218", s.fk9218);
    if (!state.BdtRequestMode) {
      // A blank patient number becomes "1". With ident0auf "8" it is then padded to "00000001",
      // and the prefix s.praxis goes in front unpadded.
      std::string id = TrimSpaces(p.PatientId).empty() ? std::string("1") : p.PatientId;
      if (IsNumber(s.ident0auf)) id = PadZeros(id, std::stoi(TrimSpaces(s.ident0auf)));
      list.push_back(Line(FieldNumber(s.ident), s.praxis + id));
    }
    Field("8402", s.fk8402);
    Field("6200", p.ReportDate);
    Field("6201", p.ReportTimeSeconds);
    if (IsNumber(s.header)) list.push_back(Line(FieldNumber(s.header), s.headertext));
  }

  // When the device reports another patient than the request, the patient number in the request's
  // lines is replaced by "1", so the report is not filed under the requested patient. The numbers
  // are compared as text: "0012" and "12" count as different.
  void PatientNumberCheck() {
    if (!state.BdtRequestMode || !s.PIDKontrolle || state.BdtRequestPatientId == p.DevicePatientId) return;
    for (std::string& line : list) {
      const std::string f = FieldOf(line);
      if (f == "3000" || f == "3600") line = Line(f, "1");
    }
  }

  // The request's patient lines become the quality-control patient; the
  // notice tells that the report belongs there.
  std::string QualityControl() {
    if (!p.QcFlag) return "";
    const std::string level = "Quali-Level-" + p.QcLevels;
    std::string notice;
    const std::string ident = FieldNumber(s.ident);
    // Must run before the lines are rewritten below; afterwards each of these fields would hold
    // the level and no mismatch could be found.
    for (const std::string& line : list) {
      const std::string f = FieldOf(line);
      if ((f == "3102" || f == "3202" || f == "3302") && ContentOf(line) != level) notice = level;
    }
    // Only a mismatch resets the patient number to "1"; a request already made out to this level
    // keeps its own.
    if (!notice.empty()) {
      for (std::string& line : list)
        if (FieldOf(line) == ident) line = Line(ident, "1");
    }
    // Each level has its own fixed birth date; any level other than "1", "2" or "3" gets the last
    // one.
    const char* birth = p.QcLevels == "1"   ? "11111911"
                        : p.QcLevels == "2" ? "11111922"
                        : p.QcLevels == "3" ? "11111933"
                                            : "11111944";
    for (std::string& line : list) {
      const std::string f = FieldOf(line);
      if (f == "3101" || f == "3201" || f == "3301") line = Line(f, p.QcPatientText);
      else if (f == "3102" || f == "3202" || f == "3302") line = Line(f, level);
      else if (f == "3103" || f == "3203" || f == "3303") line = Line(f, birth);
    }
    return notice;
  }

  // Takes only results whose name has four characters and begins with "Z"; their values are ready
  // text with underscores for blanks. With s.bdtmitz, "Z012" puts "012" in front of the value. The
  // status is not consulted here, and TestCount counts the lines.
  void Template() {
    p.TestCount = 0;
    for (const std::string& r : state.ergebnisse) {
      if (!StartsWith(r, "R")) continue;
      const std::string ident = GetField(r, 3);
      if (ident.size() != 4 || ident[0] != 'Z') continue;
      ++p.TestCount;
      const std::string value = ReplaceChar(GetField(r, 4), '_', ' ');
      Text(s.bdtmitz ? ident.substr(1) + "     " + value : "  " + value);
    }
  }

  // Writes one line per result in columns of width s.abstand, with the remark on a line of its
  // own. The text from BdtPreText is not written here but by WriteBdtRecords before the call.
  void Formatted() {
    p.TestCount = 0;
    for (const std::string& line : state.ergebnisse) {
      if (StartsWith(line, "O")) {
        TakeOrder(line);
        if (s.cnr) Text(GetField(line, 4) + " - " + GetField(line, 16));
        if (s.kom13 && !p.Comment1.empty()) Text(CommentText());
      } else if (StartsWith(line, "R") && PassedOn(line)) {
        const std::string ident = PadRight(GetField(line, 3), s.abstand);
        std::string value = GetField(line, 4);
        // Decided on the value as delivered, before it is changed. A sign such as in "<5" or "-5"
        // makes it text, which is neither cut to its numeric part nor compared with the normal
        // range.
        const bool textValue = HasLetter(value) || HasAnyOf(value, "*+-<>?");
        value = DropLeadingZero(value);
        const std::string number = textValue ? value : NumericPrefix(value);
        const std::string shown = PadSpaces(number, s.abstand);
        const std::string unit = PadRight(MicroSignUnit(GetField(line, 5)), s.abstand);
        std::string flag = Flag(line, number, textValue);
        // With s.treshold off, signs such as "+" or "--" are dropped and only "abnormal" remains.
        if (!s.treshold && flag != "abnormal") flag.clear();
        const std::string status = StatusText(AsciiUpper(GetField(line, 9)));
        Text(TrimSpaces(ident + shown + " " + unit + " " + flag + " " + status));
        ++p.TestCount;
        const std::string remark = RemarkText(line);
        if (!remark.empty()) Text(remark);
      }
    }
    if (!state.BdtPostText.empty()) Text(state.BdtPostText);
  }

  // Joins the results into one running text: A with 5 and B with 7, without unit, flag, status or
  // remark, give "A: 5, B: 7". The commas matter, because CutFreeText breaks the lines there.
  void FreeText() {
    std::string text = state.BdtPreText.empty() ? "" : state.BdtPreText + " ";
    for (const std::string& line : state.ergebnisse) {
      if (StartsWith(line, "O")) {
        TakeOrder(line);
        const std::string sample = s.cnr ? GetField(line, 4) + " - " + GetField(line, 16) : "";
        if (s.kom13 && !p.Comment1.empty()) text += sample + " " + CommentText() + ": ";
        else if (s.cnr) text += sample + ": ";
      } else if (StartsWith(line, "R") && PassedOn(line)) {
        std::string value = GetField(line, 4);
        if (!HasLetter(value)) value = NumericPrefix(value);
        const std::string unit = MicroSignUnit(GetField(line, 5));
        // Uses the device's flag as delivered, while Formatted and Structured go through Flag,
        // which may work it out anew.
        std::string flag = FlagText(AsciiUpper(GetField(line, 7)));
        if (flag != "abnormal" && !s.treshold) flag.clear();
        const std::string status = StatusText(AsciiUpper(GetField(line, 9)));
        if (!text.empty()) text = TrimSpaces(text) + ",";
        text = TrimSpaces(text + " " + GetField(line, 3) + ": " + value + " " + unit + " " + flag + " " + status +
                          " " + RemarkText(line));
        // Works on the whole text collected so far. An empty unit in front of a flag leaves two
        // blanks, which become one here.
        text = ReplaceAll(ReplaceAll(text, ":00", ":0"), "  ", " ");
      }
    }
    if (!state.BdtPostText.empty()) text += ", " + state.BdtPostText;
    for (const std::string& part : CutFreeText(text)) Text(part);
  }

  // Writes one group of fields per result, with the test name under both 8410 and 8411. Field
  // leaves out whatever is empty, so groups differ in length.
  void Structured() {
    for (const std::string& r : state.ergebnisse) {
      if (!StartsWith(r, "R") || !PassedOn(r)) continue;
      const std::string ident = GetField(r, 3);
      std::string value = GetField(r, 4);
      const bool textValue = HasLetter(value) || HasAnyOf(value, "*+-<>?") || value == "--.--";
      value = DropLeadingZero(value);
      if (!textValue) value = NumericPrefix(value);
      const std::string lower = Limit(r, NormLimitKind::Lower);
      const std::string upper = Limit(r, NormLimitKind::Upper);
      Field("8410", ident);
      Field("8411", ident);
      Field("8420", value);
      Field("8421", MicroSignUnit(GetField(r, 5)));
      Field("8432", p.ReportDate);
      Field("8439", p.ReportTime);
      // The check keeps a lone "-" out when neither limit is known; with only an upper limit of 5
      // the text is "-5".
      if (!lower.empty() || !upper.empty()) Field("8460", lower + "-" + upper);
      Field("8461", lower);
      Field("8462", upper);
      Field("8422", Flag(r, value, textValue));
      Field("8418", StatusText(AsciiUpper(GetField(r, 9))));
    }
  }
};

std::string NameOf(const std::string& path) {
  const std::size_t slash = path.find_last_of("/\\");
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

void CannotWriteNotice(const std::string& target) {
  ShowChoiceDialog(Latin1("Fehler !\r\nKann BDT-Datei\r\n") + target + "\r\n" + "nicht anlegen !", "", "Abbruch",
                   ChoiceRight);
}

// A bare file name yields ".", so the folder check then looks at the current directory.
std::string FolderOf(const std::string& path) {
  const std::size_t slash = path.find_last_of("/\\");
  return slash == std::string::npos ? std::string(".") : path.substr(0, slash + 1);
}

}  // namespace

// Cuts at the last comma within the first 60 characters and drops that comma: 70 characters with a
// comma at index 40 give lines of 40 and 29 characters before trimming.
std::vector<std::string> CutFreeText(std::string text) {
  std::vector<std::string> lines;
  while (text.size() > 60) {
    const std::size_t comma = text.substr(0, 60).rfind(',');
    // Without a comma in reach the whole rest becomes one line, even if commas follow later; Text
    // splits it at the KBV limit if needed.
    if (comma == std::string::npos) {
      lines.push_back(TrimSpaces(text));
      text.clear();
      break;
    }
    lines.push_back(TrimSpaces(text.substr(0, comma)));
    text.erase(0, comma + 1);
  }
  text = TrimSpaces(text);
  if (!text.empty()) lines.push_back(text);
  return lines;
}

// The order is fixed: Head may clear the list, and the two patient checks change lines that must
// already be there. They come before the results so that only header and request lines are
// touched.
bool WriteBdtRecords(MasterState& state) {
  Writer w{state, state.settings, state.packet, state.BdtLineList, FieldNumber(state.settings.bdt_item)};
  w.Head();
  w.PatientNumberCheck();
  const std::string notice = w.QualityControl();
  if (state.switches.Form1 || state.TemplateModeFlag) {
    // The misfiled-control notice goes out only in the form and template layouts. FreeText puts
    // BdtPreText into its own text, so it is not written separately for that layout.
    if (!notice.empty()) w.Text("Dies ist ein Quali-Report und sollte beim Patienten: \"" + notice + "\" stehen");
    if (!state.BdtPreText.empty()) w.Text(state.BdtPreText);
    if (state.TemplateModeFlag) {
      w.Template();
      // Leaves before Structured, so a template report never carries structured test fields.
      return true;
    }
    w.Formatted();
  } else {
    w.FreeText();
  }
  if (state.settings.LABperGDT) w.Structured();
  return true;
}

bool PrepareBdtOutput(MasterState& state) {
  std::string target = state.settings.BDTSenden;
  const std::string checkHeader =
      Latin1("Fehler !\r\nBitte überprüfen Sie das BDT-Importverzeichnis Ihrer Praxissoftware!\r\n");
  // Cleared first, so after any failed check below FinishBdtOutput finds no target and writes
  // nothing.
  state.BdtSendTarget.clear();
  if (target.size() > 2 && target.ends_with(".*")) {
    // Only the star is cut off: "out/lab.*" gives the stem "out/lab.", to which a number is added.
    const std::string stem = target.substr(0, target.size() - 1);
    target = FirstFreeNumberedName(stem);
    if (target.empty()) {
      // Every number is taken: the practice software has read none of them,
      // and none may be written over.
      ShowChoiceDialog(checkHeader + NameOf(stem + "999") + "\r\n" + Latin1("wird nicht überschrieben !"), "",
                       "Abbruch", ChoiceRight);
      return false;
    }
  } else if (FileExists(target)) {
    ShowChoiceDialog(checkHeader + NameOf(target) + "\r\n" + Latin1("wird nicht überschrieben !"), "", "Abbruch",
                     ChoiceRight);
    return false;
  }
  // The blank test is needed on its own: for an empty target FolderOf returns ".", which would
  // pass as an existing folder.
  if (TrimSpaces(target).empty() || !FolderExists(FolderOf(target))) {
    CannotWriteNotice(target);
    return false;
  }
  state.BdtSendTarget = target;
  return true;
}

bool FinishBdtOutput(MasterState& state) {
  const std::string& target = state.BdtSendTarget;
  if (target.empty()) return false;
  // Must come before the lines are joined, so that the length is part of the bytes written.
  const RecordLength length = FillRecordLength(state.BdtLineList, [](std::size_t, const std::string&) { return true; });
  if (length.markerFound && length.bytesBelowMarker > 0) {
    std::string bytes;
    for (const std::string& line : state.BdtLineList) bytes += line + "\r\n";
    // Never over a file the practice software has not read yet.
    if (!WriteFileDurableNew(target, bytes)) {
      // errno is read directly after the failed write; any call in between could change it and
      // hide a full disk.
      ReportWriteFailure(state, target, errno);
      return false;
    }
  }
  const TPacketState& p = state.packet;
  // Template counts lines and Formatted counts tests, hence the two wordings.
  const std::string tail =
      std::to_string(p.TestCount) + (state.TemplateModeFlag ? " Zeilen > BDT gesendet" : " Tests > BDT gesendet");
  ReportOutput(state, LogLineStamp(GetClock().Now()), target, tail, OutputDisplayName(p));
  return true;
}

}  // namespace korvalis
