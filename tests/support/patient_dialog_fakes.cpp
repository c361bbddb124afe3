/*
 * Each showing records the fields and sex choice before the next queued answer alters them; an
 * empty queue changes nothing.
 */
#include "tests/support/patient_dialog_fakes.h"

namespace korvalis {

void ScriptedPatientDialog::ShowModal() {
  ++showCount;
  shownFields.push_back(fields);
  shownSexIndex.push_back(sexIndex);
  if (answers.empty()) return;
  Answer answer = std::move(answers.front());
  answers.pop_front();
  if (answer.edit) answer.edit(fields);
  if (answer.sexIndex >= 0) sexIndex = answer.sexIndex;
}

}  // namespace korvalis
