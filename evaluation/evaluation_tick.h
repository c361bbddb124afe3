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
  // Step 14: false when the conversion ended the packet.
  std::function<bool(MasterState&)> convert;
  // Step 16: validation into state.ergebnisse; PacketDone when a check
  // rejected the packet.
  std::function<StageResult(MasterState&)> validate;
  // Step 18: PacketDone when the flags of the validation rejected the packet.
  std::function<StageResult(MasterState&)> rejectAfterValidation;
  // Step 19: split of a packet with several patients (PacketDone), or the
  // one-patient path (Continue; PacketDone when it rejected the packet; Stop).
  std::function<StageResult(MasterState&)> patients;
  // Step 20: the test-list filter; sets the number of R records passed on.
  std::function<StageResult(MasterState&, int& passed)> filter;
  // Step 22: ExportLdt; false stops the evaluation.
  std::function<bool(MasterState&)> exportLdt;
  // Step 23: WriteBdtRecords, then (send-only mode) the BDT file; false stops.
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
