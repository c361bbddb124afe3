/*
 * Settles which patient a packet belongs to and prepares its result lines for the writers. A
 * packet with several P records is handed to the split and goes no further here. Otherwise the
 * lines are reduced and parsed into st.packet, then the dialog or the BDT request may replace the
 * patient, and the lines are normalised last. That order matters, because the dialog shows the
 * parsed values and the P record receives the final name.
 */
#include "evaluation/patient_assignment.h"

#include <charconv>

#include "evaluation/archives.h"
#include "evaluation/patient_dialog.h"
#include "evaluation/result_record.h"
#include "evaluation/split.h"
#include "evaluation/validation.h"
#include "toolkit/dates.h"
#include "toolkit/text.h"

namespace korvalis {
namespace {

// Every label is right-aligned to 24 characters, then ": ".
std::string Label(const char* text) { return PadSpaces(text, 24) + ": "; }

// Needs both the start-up mode and the packet's own BDT1 switch. When it holds, the request wins
// over the dialog, which is then not shown even with de1 on.
bool RequestPatientApplies(const MasterState& st) { return st.BdtRequestMode && st.switches.BDT1; }

}  // namespace

std::vector<std::string> PatientSummaryLines(const MasterState& st) {
  const TPacketState& p = st.packet;
  return {
      Label("Analyser") + p.DeviceName1 + "   ID: " + p.DeviceName2 + " " + p.DeviceName3,
      Label("ermittelter Zeitpunkt") + p.HeaderDisplayTime,
      Label("laborbezogene Patient-ID") + p.PatientId,
      Label("Patient Name") + p.PatientName,
      Label("Patient Vorname") + p.PatientFirstName,
      Label("Patient Geburt") + p.BirthDate,
      Label("Paket-Daten") + p.SampleId + "   " + p.SampleIdPart2 + "   " + p.CollectionTime,
      Label("Art der Daten") + p.Measurement1 + "   " + p.Measurement2,
  };
}

int ReduceResultLines(MasterState& st) {
  const std::vector<std::string> copy = std::move(st.ergebnisse);
  // A moved-from vector has unspecified contents, so it is cleared before lines are added again.
  st.ergebnisse.clear();
  int firstResult = -1;
  int lastL = -1;
  int results = 0;
  for (const std::string& line : copy) {
    if (line.empty()) continue;
    const char type = line[0];
    if (type != 'H' && type != 'L' && type != 'O' && type != 'P' && type != 'R') continue;
    st.ergebnisse.push_back(line);
    const int pos = static_cast<int>(st.ergebnisse.size()) - 1;
    if (type == 'O' && firstResult < 0) firstResult = pos + 1;
    if (type == 'L') lastL = pos;
    if (type == 'R') ++results;
  }
  // Positions in the kept lines: the filter searches these, so a dropped line
  // before the first O record must not shift the window.
  st.FirstResultLine = firstResult < 0 ? 0 : firstResult;
  // For the kept lines H, P, O, R, R, L the window is 3 to 4, counted from 0. Without an L record
  // it ends at the last kept line, and with no lines at all it is 0 to -1, which is empty.
  st.LastResultLine = lastL < 0 ? static_cast<int>(st.ergebnisse.size()) - 1 : lastL - 1;
  return results;
}

void RunPatientDialog(MasterState& st, PatientDialog& dialog) {
  TPacketState& p = st.packet;
  const bool autonr = st.settings.autonr;
  // Done before the summary is built, so that the summary and the input field show the same id.
  if (autonr && TrimSpaces(p.PatientId).empty()) p.PatientId = MakeTimeId();

  std::vector<std::string> summary = PatientSummaryLines(st);
  summary.insert(summary.end(), st.ergebnisse.begin(), st.ergebnisse.end());
  dialog.SetSummary(summary);

  // The choice is read back as the patient's sex: left at the previous
  // patient's, it would send a woman's results out as a man's with a man's
  // normal values. A packet that knows the sex says so.
  if (p.SexCode == "1") dialog.SetSexIndex(kSexMale);
  if (p.SexCode == "2") dialog.SetSexIndex(kSexFemale);

  if (dialog.ProposeAgain() && TrimSpaces(p.PatientName).empty()) {
    const LastPatient& last = st.lastPatient;
    p.PatientName = last.name;
    p.PatientFirstName = last.firstName;
    p.BirthDate = last.birthDate;
    // With automatic numbers the packet keeps its own id, so two packets of one proposed patient
    // do not come to share the last one.
    if (!autonr) p.PatientId = last.patientId;
    int sex = 0;
    const std::string& text = last.sexIndex;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), sex);
    // The whole text must be a number: "2" is taken, while "" or "2x" leaves the dialog's choice
    // as it is.
    if (!text.empty() && ec == std::errc() && end == text.data() + text.size()) dialog.SetSexIndex(sex);
  }

  dialog.SetFields({p.PatientName, p.PatientFirstName, p.BirthDate, p.PatientId});
  dialog.ShowModal();

  const PatientDialogFields f = dialog.Fields();
  p.PatientId = f.EingabeLaborID;
  p.PatientName = f.eingabename;
  p.PatientFirstName = f.EingabeVorname;
  p.BirthDate = RemoveDots(f.EingabeGeburt);
  // The index is stored as the sex code, so kSexMale and kSexFemale have to match the codes "1"
  // and "2" tested above.
  p.SexCode = std::to_string(dialog.SexIndex());
  // The birth date is remembered without its dots, so the next proposal offers "05021990" and not
  // "05.02.1990".
  st.lastPatient = {p.PatientName, p.PatientFirstName, p.BirthDate, p.PatientId, p.SexCode};
}

void TakeRequestPatient(MasterState& st) {
  // The device's id must not stand beside the request's name. BdtRequestPatientId is not copied
  // here, and SexCode keeps its parsed value.
  st.packet.PatientId.clear();
  st.packet.PatientName = st.BdtSurname;
  st.packet.PatientFirstName = st.BdtFirstName;
  st.packet.BirthDate = RemoveDots(st.BdtBirthDate);
}

void NormalizeResultLines(MasterState& st) {
  // Only the dialog or the request can have changed the name; in other cases P.6 keeps the text it
  // came with.
  const bool setName = st.switches.de1 || RequestPatientApplies(st);
  for (std::string& line : st.ergebnisse) {
    if (line.empty()) continue;
    switch (line[0]) {
      case 'H':
        line = ReplaceChar(line, '^', ' ');
        if (line.size() >= 4) line[3] = '^';  // keeps the delimiter definition "\^&"
        break;
      case 'O':
        line = ReplaceChar(line, '^', ' ');
        break;
      case 'P': {
        std::string rebuilt;
        // Field 1 is the record letter, so n == 6 is P.6. The record comes out with exactly 26
        // fields, and anything behind them is dropped.
        for (int n = 1; n <= 26; ++n) {
          rebuilt += (n == 6 && setName) ? st.packet.PatientName + "^" + st.packet.PatientFirstName
                                         : GetField(line, n);
          if (n < 26) rebuilt += '|';
        }
        line = rebuilt;
        break;
      }
      case 'R': {
        // The unit is saved before the carets go and put back afterwards, since "10^3/uL" would
        // otherwise turn into "103/uL".
        const std::string unit = GetField(line, 5);
        line = RemoveChar(line, '^');
        SetField(line, 5, unit);
        break;
      }
      default:
        break;
    }
  }
}

namespace {

// dialog nullptr: the installed one, asked for only when it is to be shown.
StageResult AssignPatientsWith(MasterState& st, PatientDialog* dialog) {
  // Has to come before the reduction and the parsing, because the state holds one patient only.
  if (PatientRecordCount(st) > 1) return SplitByPatient(st);

  ReduceResultLines(st);
  if (!ParseRecords(st)) {
    // A rejection that succeeds ends this packet only; one that fails stops the evaluation, with
    // the pair left in place.
    return RejectPacket(st, st.PacketPath, st.ReferencePath, "Fehler im Datenaufbau (G)") ? StageResult::PacketDone
                                                                                          : StageResult::Stop;
  }
  if (st.switches.de1 && !RequestPatientApplies(st)) RunPatientDialog(st, dialog ? *dialog : GetPatientDialog());
  if (RequestPatientApplies(st)) TakeRequestPatient(st);
  NormalizeResultLines(st);
  return StageResult::Continue;
}

}  // namespace

StageResult AssignPatients(MasterState& st) { return AssignPatientsWith(st, nullptr); }
StageResult AssignPatients(MasterState& st, PatientDialog& dialog) { return AssignPatientsWith(st, &dialog); }

}  // namespace korvalis
