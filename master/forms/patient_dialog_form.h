#pragma once
// TFORMVerarbeiten: the patient dialog. The evaluation fills it, shows it
// modally once per packet and reads it back (evaluation/patient_dialog.h).
// Created at start and living until the end; there is no cancel: every way
// of closing runs the same checks.
#include <QDialog>
#include <string>

#include "evaluation/master_state.h"
#include "evaluation/patient_dialog.h"

class QButtonGroup;
class QCheckBox;
class QFrame;
class QGroupBox;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QRadioButton;
class QToolButton;

namespace korvalis {

class TFKorvalisMain;

class TFORMVerarbeiten : public QDialog, public PatientDialog {
  Q_OBJECT

 public:
  // Reads the per-packet `bc1` copy and `firstbig` of the state, and writes
  // `firstbig` when the check box is clicked.
  explicit TFORMVerarbeiten(MasterState& master, QWidget* parent = nullptr);
  ~TFORMVerarbeiten() override;

  // PatientDialog
  void SetSummary(const std::vector<std::string>& lines) override;
  bool ProposeAgain() const override;
  int SexIndex() const override;
  void SetSexIndex(int index) override;
  void SetFields(const PatientDialogFields& fields) override;
  PatientDialogFields Fields() const override;
  void ShowModal() override;

  // Every way of closing: the button, Enter in the lab ID, Esc, the close box.
  void reject() override;

  QFrame* PanelHandeingabe = nullptr;
  QLineEdit* eingabename = nullptr;
  QLineEdit* EingabeVorname = nullptr;
  QLineEdit* EingabeGeburt = nullptr;
  QGroupBox* eingabegeschlecht = nullptr;
  QButtonGroup* sexChoices = nullptr;  // ids 0 unbekannt, 1 maennlich, 2 weiblich
  QLineEdit* EingabeLaborID = nullptr;
  QCheckBox* nochmal = nullptr;
  QCheckBox* FirstBig = nullptr;
  QPushButton* TasteEnde = nullptr;
  QToolButton* SpeedButton1 = nullptr;
  QPlainTextEdit* memokopf = nullptr;

 protected:
  void showEvent(QShowEvent* event) override;  // FormActivate
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void FormActivate();
  void Capitalise(QLineEdit* edit);
  void EingabegeburtKeyDown();
  void TasteEndeClick();
  void SpeedButton1Click();
  bool FormCloseQuery();
  QRadioButton* SexChoice(int index) const;

  MasterState& master_;
};

// Installs the form as the evaluation's patient dialog and lets the main
// window's close work store its "FirstBig".
void ConnectPatientDialog(TFKorvalisMain& mainWindow, TFORMVerarbeiten& form);

// The dialog filled as the evaluation fills it for a sample packet of one
// patient with two results (the state gets the packet).
void FillWithSamplePacket(TFORMVerarbeiten& form, MasterState& state);

// The dialog filled with the sample packet as the evaluation fills it, written
// as a PNG picture; false when it could not be written. Needs a QApplication.
bool RenderPatientDialog(const std::string& pngPath);

}  // namespace korvalis
