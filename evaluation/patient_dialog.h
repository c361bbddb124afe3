#pragma once
// What the evaluation asks of the patient dialog: it fills the summary memo
// and the four text fields (and, for a proposed last patient, the sex
// choice), shows the dialog modally and reads the fields back. The dialog
// has no cancel: it closes only with its fields checked (the birth date empty
// or "dd.mm.yyyy"). The form implements this; tests script it.
#include <string>
#include <vector>

namespace korvalis {

// Sex choice `eingabegeschlecht`: 0 unbekannt, 1 maennlich, 2 weiblich.
inline constexpr int kSexUnknown = 0;
inline constexpr int kSexMale = 1;
inline constexpr int kSexFemale = 2;

struct PatientDialogFields {
  std::string eingabename;     // surname
  std::string EingabeVorname;  // first name
  std::string EingabeGeburt;   // birth date
  std::string EingabeLaborID;  // lab patient id / request number
};

// The patient of the last dialog, proposed again for a packet without a name
// while `nochmal` is ticked. Empty at start; lives for the master's run.
struct LastPatient {
  std::string name;
  std::string firstName;
  std::string birthDate;  // ddmmyyyy
  std::string patientId;
  std::string sexIndex;   // "0", "1" or "2"
};

class PatientDialog {
 public:
  virtual ~PatientDialog() = default;
  // `memokopf`: cleared, then the given lines.
  virtual void SetSummary(const std::vector<std::string>& lines) = 0;
  // Check box `nochmal` ("Daten beim naechsten Paket wieder vorschlagen").
  virtual bool ProposeAgain() const = 0;
  // The sex choice keeps its value from one showing to the next.
  virtual int SexIndex() const = 0;
  virtual void SetSexIndex(int index) = 0;  // an index outside 0..2 changes nothing
  virtual void SetFields(const PatientDialogFields& fields) = 0;
  virtual PatientDialogFields Fields() const = 0;
  // Shows the dialog modally; returns when it has closed.
  virtual void ShowModal() = 0;
};

// The dialog the evaluation uses: the master installs its form at start.
// Without one the program ends at once with a message: an evaluation that
// silently took the packet's data as they came would pass off a patient
// nobody has looked at.
PatientDialog& GetPatientDialog();
// nullptr uninstalls; the installed dialog or nullptr.
void InstallPatientDialog(PatientDialog* dialog);
PatientDialog* InstalledPatientDialog();

}  // namespace korvalis
