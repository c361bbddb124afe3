#include "evaluation/patient_dialog.h"

namespace korvalis {
namespace {

// Without a form: the dialog closes at once and keeps what it was given.
class KeepingPatientDialog : public PatientDialog {
 public:
  void SetSummary(const std::vector<std::string>&) override {}
  bool ProposeAgain() const override { return false; }
  int SexIndex() const override { return sex_; }
  void SetSexIndex(int index) override { sex_ = index; }
  void SetFields(const PatientDialogFields& fields) override { fields_ = fields; }
  PatientDialogFields Fields() const override { return fields_; }
  void ShowModal() override {}

 private:
  int sex_ = kSexMale;
  PatientDialogFields fields_;
};

KeepingPatientDialog& DefaultDialog() {
  static KeepingPatientDialog dialog;
  return dialog;
}

PatientDialog* g_dialog = nullptr;

}  // namespace

PatientDialog& GetPatientDialog() { return g_dialog != nullptr ? *g_dialog : DefaultDialog(); }
void InstallPatientDialog(PatientDialog* dialog) { g_dialog = dialog; }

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
