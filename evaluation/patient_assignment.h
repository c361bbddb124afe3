#pragma once
// The one-patient path of the tick's patient stage: the result lines reduced to H, P, O, R and
// L records, read into the packet state, the patient from the dialog or the
// BDT request, and the normalisation for the writers.
#include <string>
#include <vector>

#include "evaluation/master_state.h"

namespace korvalis {

class PatientDialog;

// The patient stage as a whole: more than one P record splits (SplitByPatient); one P
// record goes the one-patient path with the installed patient dialog
// (Continue, or PacketDone after "Fehler im Datenaufbau (G)").
StageResult AssignPatients(MasterState& state);
StageResult AssignPatients(MasterState& state, PatientDialog& dialog);

// The pieces of the one-patient path.
// Keeps only the non-empty lines beginning with H, L, O, P or R and sets
// FirstResultLine / LastResultLine as positions in the kept lines (the list
// the test-list filter reads). Returns the number of R records.
int ReduceResultLines(MasterState& state);
// Fills, shows and reads back the patient dialog; the patient becomes the
// new LastPatient.
void RunPatientDialog(MasterState& state, PatientDialog& dialog);
// The patient of the BDT request.
void TakeRequestPatient(MasterState& state);
// The result lines in the form the writers expect.
void NormalizeResultLines(MasterState& state);

// The summary lines above the result lines in the dialog's memo.
std::vector<std::string> PatientSummaryLines(const MasterState& state);

}  // namespace korvalis
