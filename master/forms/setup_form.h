#pragma once
// TFORMSetup: the setup dialog, four pages over SetupDialogLogic. Created once
// at start and shown modally by the main window's "&Setup".
#include <QDialog>
#include <functional>
#include <memory>
#include <vector>

#include "master/setup_dialog.h"

class QButtonGroup;
class QCheckBox;
class QComboBox;
class QGridLayout;
class QLayout;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QSpinBox;
class QTabWidget;
class QWidget;

namespace korvalis {

class TFKorvalisMain;

class TFORMSetup : public QDialog {
  Q_OBJECT

 public:
  explicit TFORMSetup(SetupContext context, QWidget* parent = nullptr);
  ~TFORMSetup() override;

  // "conf": opens the test-list editor modally; without it the button does nothing.
  std::function<void()> OpenTestListEditor;

  QTabWidget* Pages() const { return PageControl1; }
  const SetupFormState& State() const { return state_; }

  void done(int result) override;  // every way of closing: FormCloseQuery first

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  QWidget* BuildAllgemeines();
  QWidget* BuildSchnittstelle();
  QWidget* BuildBdtTexte();
  QWidget* BuildNormwerte();
  // The row with the page's "&Beenden".
  QLayout* Beenden(QWidget* page);
  // A labelled edit in a row of the grid, shown from and read into `member`.
  QLineEdit* Field(QGridLayout* grid, int row, const QString& label, const char* name,
                   std::string SetupFormState::*member);
  // Copies between the controls and the state around every handler.
  void ToState();
  void FromState();
  void Run(void (SetupDialogLogic::*handler)(SetupFormState&));

  SetupDialogLogic logic_;
  SetupFormState state_;
  bool closing_ = false;

  QTabWidget* PageControl1 = nullptr;
  struct TextControl;
  struct CheckControl;
  struct ChoiceControl;
  std::vector<TextControl> texts_;
  std::vector<CheckControl> checks_;
  std::vector<ChoiceControl> choices_;

  QSpinBox* PortCom = nullptr;
  QSpinBox* alterkind = nullptr;
  QRadioButton* iscom1 = nullptr;
  QComboBox* lg1 = nullptr;
  QComboBox* boxgeraeteklasse1 = nullptr;
  QLabel* Label1 = nullptr;
  QLabel* Anzeige9211 = nullptr;
  QCheckBox* isNormwerteAbhaengig = nullptr;
  QWidget* PanelKind = nullptr;
  std::vector<QWidget*> portWidgets_;  // enabled with "Port1" of the main window
};

// The setup form over the main window's state, wired to its "&Setup".
std::unique_ptr<TFORMSetup> CreateSetupForm(TFKorvalisMain& main);

}  // namespace korvalis
