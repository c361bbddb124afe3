/*
 * Turns the lines of one received packet into st.ergebnisse and decides whether the packet may go
 * on. ValidatePacket walks st.PacketLines once, edits each record on a copy and leaves its verdict
 * in flags of MasterState. RejectAfterValidation reads those flags, so it has to run after
 * ValidatePacket. The patient checks don't wait for it: they reject at once and cut the walk
 * short. Result and order records look ahead to the comment records behind them and take over
 * their text, which is why C records are not passed on themselves.
 */
#include "evaluation/validation.h"

#include <string_view>
#include <utility>
#include <vector>

#include "evaluation/archives.h"
#include "evaluation/conversion_frame.h"
#include "evaluation/result_record.h"
#include "platform/services.h"
#include "toolkit/choice.h"
#include "toolkit/text.h"

namespace korvalis {
namespace {

constexpr const char* kRepeatAndDiscard =
    "\r\n\r\nBitte wiederholen Sie die Messung.\r\n\r\nDie Daten werden verworfen!\r\n";

bool IsFrameDigit(char c) { return c >= '0' && c <= '7'; }

// A record with its frame number removed.
std::string WithoutFrameDigit(const std::string& line) {
  // Only one leading digit from 0 to 7 goes: "3R|1|" becomes "R|1|", while "8R|1|" stays as it is.
  if (!line.empty() && IsFrameDigit(line[0])) return line.substr(1);
  return line;
}

bool IsRecord(const std::string& line) { return line.find('|') != std::string::npos; }

// The record at index i is a comment record; its text is returned.
bool CommentAt(const std::vector<std::string>& lines, std::size_t i, std::string& text) {
  // A line that passes IsRecord holds a bar and so is not empty, which makes rec[0] valid below.
  // On false, text keeps its old value.
  if (i >= lines.size() || !IsRecord(lines[i])) return false;
  std::string_view rec = lines[i];
  if (IsFrameDigit(rec[0])) rec.remove_prefix(1);
  if (rec.empty() || rec[0] != 'C') return false;
  // "4C|1|I|hoch^pruefen" gives "hoch - pruefen".
  text = CommentText(rec);
  return true;
}

char UpperAscii(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }
std::string Upper(std::string s) {
  for (char& c : s) c = UpperAscii(c);
  return s;
}

// A rejection during the validation ends the packet; when its files could not
// be moved, the evaluation stops instead.
StageResult Reject(MasterState& st, const char* message) {
  // Set before the move, so the flag stands even when RejectPacket fails and the result is Stop.
  st.NoTestFlag = true;
  return RejectPacket(st, st.PacketPath, st.ReferencePath, message) ? StageResult::PacketDone : StageResult::Stop;
}

// The patient-id check against the BDT request and the customer's barcode and
// sex checks. Continue, or how the rejected packet ends.
StageResult CheckPatientRecord(MasterState& st, std::string& rec) {
  const TMasterSettings& s = st.settings;
  if (st.BdtRequestMode && s.PIDKontrolle_NoT) {
    st.packet.DevicePatientId = GetField(rec, 4);
    if (st.packet.DevicePatientId != st.BdtRequestPatientId) {
      return Reject(st, "Patienten-ID falsch !");
    }
  }
  if (s.Tessmar && s.mwon) {
    if (st.PacketDeviceClass == "ABX-Pentra-400") SetField(rec, 4, st.packet.PatientId);
    // The placeholder keeps barcode[0] valid for an empty field; its letter P is neither M nor W,
    // so such a packet ends as a wrong barcode.
    if (GetField(rec, 4).empty()) SetField(rec, 4, "Pat-ID_fehlt!");
    const std::string barcode = GetField(rec, 4);
    const std::string letter(1, UpperAscii(barcode[0]));
    const std::string deviceSex = Upper(GetField(rec, 9));
    if (letter != "M" && letter != "W") {
      GetUi().Beep();
      ShowChoiceDialog("Fehler !\r\nDer Barcode ist falsch.\r\nBarcode = " + barcode + kRepeatAndDiscard, "", "OK");
      return Reject(st, "Falscher Barcode!");
    }
    // "F" from the device counts as "W". An empty or unknown sex is no contradiction and is
    // replaced by the barcode's letter below.
    if ((letter == "M" && (deviceSex == "W" || deviceSex == "F")) || (letter == "W" && deviceSex == "M")) {
      GetUi().Beep();
      ShowChoiceDialog(std::string("Fehler !\r\nDas Laborger\xE4t meldet Geschlecht = ") + deviceSex + "\r\n" +
                           "aber im Barcode steht Geschlecht = " + letter + kRepeatAndDiscard,
                       "", "OK");
      return Reject(st, "Falsches Geschlecht!");
    }
    SetField(rec, 9, letter);
  }
  return StageResult::Continue;
}

void EditResultRecord(const MasterState& st, const std::vector<std::string>& lines, std::size_t i,
                      std::string& rec) {
  const bool para1 = st.settings.Para1;
  if (para1 && st.switches.F1) {
    // Fifteen more bars make room for the high field numbers: a record of 7 fields then reaches
    // field 22.
    rec += kFifteenBars;
    const std::string testText = TrimSpaces(ReplaceChar(GetField(rec, 3), '^', ' '));
    // For "^^^GLU mmol" testText is "GLU mmol": field 3 becomes "^^^GLU" and field 19 "GLU-mmol".
    SetField(rec, 3, "^^^" + GetWord(testText, 1));
    SetField(rec, 19, ReplaceChar(testText, ' ', '-'));
  }
  std::string comment;
  if (CommentAt(lines, i + 1, comment)) {
    if (!para1) rec += kFifteenBars;
    SetField(rec, 20, comment);
    // The lookups are nested because only an unbroken run of comments belongs to this result; a
    // fourth one is left out.
    if (CommentAt(lines, i + 2, comment)) {
      SetField(rec, 21, comment);
      if (CommentAt(lines, i + 3, comment)) SetField(rec, 22, comment);
    }
  }
}

void EditOrderRecord(const std::vector<std::string>& lines, std::size_t i, std::string& rec) {
  std::string comment;
  // Each comment takes the first empty field from 30 to 32, and is dropped when all three are
  // filled. The loop ends at the first record that is no comment.
  for (std::size_t k = 1; k <= 3 && CommentAt(lines, i + k, comment); ++k) {
    rec += kFifteenBars;
    for (int field = 30; field <= 32; ++field) {
      if (GetField(rec, field).empty()) {
        SetField(rec, field, comment);
        break;
      }
    }
  }
}

}  // namespace

std::string CommentText(std::string_view commentRecord) {
  return ReplaceAll(GetField(commentRecord, 4), "^", " - ");
}

StageResult ValidatePacket(MasterState& st, ValidationCounts* counts) {
  ValidationCounts c;
  st.AbortFlag = false;
  st.StructureErrorFlag = false;
  st.NoTestFlag = false;
  st.ergebnisse.clear();

  const std::vector<std::string>& lines = st.PacketLines;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (!IsRecord(lines[i])) continue;
    std::string rec = WithoutFrameDigit(lines[i]);
    const char type = rec.empty() ? ' ' : rec[0];
    bool stop = false;
    switch (type) {
      case 'P':
        if (const StageResult r = CheckPatientRecord(st, rec); r != StageResult::Continue) {
          if (counts) *counts = c;
          return r;
        }
        ++c.P;
        break;
      case 'R':
        EditResultRecord(st, lines, i, rec);
        ++c.R;
        break;
      case 'O':
        EditOrderRecord(lines, i, rec);
        ++c.O;
        if (!st.packet.QcFlag) {
          st.SampleOkFlag = IsSampleId(FieldView(rec, 4));
          // Leaving the loop here keeps this O record out of the result lines, and an L record
          // further down is not counted, so AbortFlag is set as well.
          stop = !st.SampleOkFlag;
        }
        break;
      case 'L':
        ++c.L;
        // Outside ASTM2 the closing record must carry "N" in field 3; another code there means
        // that the device broke off.
        if (st.PortProtocolClass != "ASTM2" && FieldView(rec, 3) != "N") {
          st.AbortFlag = true;
          stop = true;
        }
        break;
      default:
        break;
    }
    if (stop) break;
    if (type != 'C') st.ergebnisse.push_back(std::move(rec));
  }

  // Must come before the structure check, or a control packet without a P record would count as
  // badly built.
  if (st.packet.QcFlag && c.P == 0) c.P = 1;
  if (c.L == 0) st.AbortFlag = true;
  if (c.P == 0 || c.O == 0) st.StructureErrorFlag = true;
  if (c.R == 0) st.NoTestFlag = true;
  if (counts) *counts = c;
  return StageResult::Continue;
}

StageResult RejectAfterValidation(MasterState& st) {
  if (!(st.AbortFlag || st.StructureErrorFlag || st.NoTestFlag || !st.SampleOkFlag)) return StageResult::Continue;
  // Several flags can be set at once, and the first match names the cause. A bad sample id alone
  // falls through to "kein Test !".
  const char* message = st.StructureErrorFlag ? "Fehler im Datenaufbau"
                        : st.AbortFlag        ? "Abbruch durch Analyseger\xE4t !"
                                              : "kein Test !";
  if (!RejectPacket(st, st.PacketPath, st.ReferencePath, message)) return StageResult::Stop;
  return StageResult::PacketDone;
}

int PatientRecordCount(const MasterState& st) {
  int p = 0;
  for (const std::string& line : st.ergebnisse)
    if (!line.empty() && line[0] == 'P') ++p;
  if (st.packet.QcFlag && p == 0) p = 1;
  return p;
}

}  // namespace korvalis
