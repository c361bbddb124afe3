#pragma once
// TFORMFilterCOM1: the test-list editor. A view over the test list of the
// master state; its commands go to TestListEditor. Created once at start (it
// loads the list) and shown modally from the setup.
#include <QDialog>
#include <memory>
#include <string>

#include "evaluation/master_state.h"
#include "master/test_list_editor.h"

class QAction;
class QCheckBox;
class QLabel;
class QMenu;
class QPushButton;
class QTableWidget;
class QTextEdit;

namespace korvalis {

class TFORMFilterCOM1 : public QDialog {
  Q_OBJECT

 public:
  // Loads the list from pendrel1.ini in the data folder (FormCreate).
  // programFolder is where the open-file dialog for base lists starts.
  TFORMFilterCOM1(MasterState& state, const std::string& programFolder, QWidget* parent = nullptr);
  ~TFORMFilterCOM1() override;

  // Shows the editor modally over parent and returns when it is closed.
  int ShowModal(QWidget* parent);
  // Input boxes and the file dialog come from prompts instead of Qt's
  // (tests); nullptr gives Qt's again.
  void SetPrompts(TestListPrompts* prompts) { override_ = prompts; }

  TestListEditor& Logic() { return *logic_; }
  MasterState& State() { return state_; }
  // Shows the list and the editor's state.
  void Refresh();

 protected:
  void showEvent(QShowEvent* event) override;  // FormShow
  void done(int result) override;              // FormClose, for every way of closing
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  class FormPrompts;
  void BuildWidgets();
  void BuildPopupMenu();
  int CurrentRow() const;
  void ApplySelectionMode();
  void OnRowMoved(int logicalIndex, int oldVisualIndex, int newVisualIndex);
  template <typename F>
  void Command(F&& command);

  MasterState& state_;
  std::unique_ptr<FormPrompts> prompts_;
  TestListPrompts* override_ = nullptr;
  std::unique_ptr<TestListEditor> logic_;

  QTableWidget* gitter = nullptr;
  QTextEdit* memo1 = nullptr;
  QPushButton* TasteEditor = nullptr;
  QLabel* Label2 = nullptr;
  QCheckBox* Para1 = nullptr;
  QMenu* PopupMenu1 = nullptr;
  bool refreshing_ = false;
};

// The editor of this run (created at start), or nullptr.
TFORMFilterCOM1* FORMFilterCOM1();
void SetFORMFilterCOM1(TFORMFilterCOM1* form);

// Opens the test-list editor modally over parent: the editor of this run when
// it works on state, else one made for this call.
void ShowTestListEditor(QWidget* parent, MasterState& state);

}  // namespace korvalis
