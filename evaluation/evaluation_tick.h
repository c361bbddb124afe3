#pragma once
// The evaluation timer's tick: takes the next complete packet pair of the data
// folder through conversion, validation, archive, split or patient assignment,
// test-list filter and the LDT and BDT writers, or rejects it, or stops the
// evaluation when it cannot go on.
#include <functional>
#include <string>

#include "evaluation/master_state.h"

namespace korvalis {

// The stages the tick calls at their steps. Default() binds the program's real
// stages; tests may replace one to stand in for it.
struct EvaluationStages {
  // Conversion: false when the conversion ended the packet.
  std::function<bool(MasterState&)> convert;
  // Validation into state.ergebnisse; PacketDone when a check
  // rejected the packet.
  std::function<StageResult(MasterState&)> validate;
  // After the archive copy: PacketDone when the flags of the validation rejected the packet.
  std::function<StageResult(MasterState&)> rejectAfterValidation;
  // Patients: split of a packet with several patients (PacketDone), or the
  // one-patient path (Continue; PacketDone when it rejected the packet; Stop).
  std::function<StageResult(MasterState&)> patients;
  // The test-list filter; sets the number of R records passed on.
  std::function<StageResult(MasterState&, int& passed)> filter;
  // ExportLdt; false stops the evaluation.
  std::function<bool(MasterState&)> exportLdt;
  // Send-only mode, before any output: the BDT file's name is free; false
  // stops (may be empty: nothing to check).
  std::function<bool(MasterState&)> prepareBdtOutput;
  // WriteBdtRecords, then (send-only mode) the BDT file; false stops.
  std::function<bool(MasterState&)> writeBdtRecords;
  std::function<bool(MasterState&)> writeSendOnlyBdtFile;

  static EvaluationStages Default();
};

// TimerAuswertungTimer: one tick. Returns at once while another tick runs.
void TimerAuswertungTimer(MasterState& state);
void TimerAuswertungTimer(MasterState& state, const EvaluationStages& stages);

// True for a packet's ReferenceFile name: an extension ".tx" + one digit.
bool IsReferenceFileName(const std::string& name);

}  // namespace korvalis
