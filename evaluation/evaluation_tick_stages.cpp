// The program's stages bound to the tick. Kept apart from the tick itself so
// that a test which stands in for the stages does not need all of them.
#include "evaluation/bdt_records.h"
#include "evaluation/conversion_frame.h"
#include "evaluation/evaluation_tick.h"
#include "evaluation/ldt_writer.h"
#include "evaluation/patient_assignment.h"
#include "evaluation/test_list_filter.h"
#include "evaluation/validation.h"

namespace korvalis {

EvaluationStages EvaluationStages::Default() {
  EvaluationStages stages;
  stages.convert = [](MasterState& s) { return RunConversion(s); };
  stages.validate = [](MasterState& s) { return ValidatePacket(s); };
  stages.rejectAfterValidation = [](MasterState& s) { return RejectAfterValidation(s); };
  stages.patients = [](MasterState& s) { return AssignPatients(s); };
  stages.filter = [](MasterState& s, int& passed) { return ApplyTestListFilter(s, passed); };
  stages.exportLdt = [](MasterState& s) { return ExportLdt(s); };
  stages.prepareBdtOutput = [](MasterState& s) { return PrepareBdtOutput(s); };
  stages.writeBdtRecords = [](MasterState& s) { return WriteBdtRecords(s); };
  stages.writeSendOnlyBdtFile = [](MasterState& s) { return FinishBdtOutput(s); };
  return stages;
}

void TimerAuswertungTimer(MasterState& state) {
  static const EvaluationStages stages = EvaluationStages::Default();
  TimerAuswertungTimer(state, stages);
}

}  // namespace korvalis
