#pragma once
// A patient dialog for tests without a display: it records what the
// evaluation gave it and, per showing, applies the next scripted answer.
#include <deque>
#include <functional>
#include <string>
#include <vector>

#include "evaluation/patient_dialog.h"

namespace korvalis {

class ScriptedPatientDialog : public PatientDialog {
 public:
  struct Answer {
    std::function<void(PatientDialogFields&)> edit;  // what the user types
    int sexIndex = -1;                               // -1: leave the choice
  };

  void SetSummary(const std::vector<std::string>& lines) override { summary = lines; }
  bool ProposeAgain() const override { return nochmal; }
  int SexIndex() const override { return sexIndex; }
  void SetSexIndex(int index) override {
    if (index >= kSexUnknown && index <= kSexFemale) sexIndex = index;
  }
  void SetFields(const PatientDialogFields& f) override { fields = f; }
  PatientDialogFields Fields() const override { return fields; }
  void ShowModal() override;

  bool nochmal = false;
  int sexIndex = kSexMale;  // the form starts with "maennlich"
  PatientDialogFields fields;
  std::vector<std::string> summary;
  std::deque<Answer> answers;
  // What the evaluation had filled in when each showing began.
  std::vector<PatientDialogFields> shownFields;
  std::vector<int> shownSexIndex;
  int showCount = 0;
};

}  // namespace korvalis
