#pragma once
// The test-list editor's logic: the commands of its grid, its show and close,
// over the test list of the master state. The Qt form TFORMFilterCOM1 shows
// it; tests drive it with scripted input boxes.
#include <string>

#include "evaluation/master_state.h"
#include "model/test_list.h"

namespace korvalis {

// The input boxes and the open-file dialog the editor needs.
class TestListPrompts {
 public:
  virtual ~TestListPrompts() = default;
  // The answer; `value` when the box is cancelled.
  virtual std::string InputBox(const std::string& caption, const std::string& prompt, const std::string& value) = 0;
  // The chosen file, or empty.
  virtual std::string OpenFileName(const std::string& title, const std::string& folder, const std::string& fileName,
                                   const std::string& defaultExt) = 0;
};

class TestListEditor {
 public:
  TestListEditor(MasterState& state, std::string programFolder, TestListPrompts& prompts);

  // Program start: the list from pendrel1.ini in the data folder.
  void FormCreate();
  // Each showing: the check box from the setting, the help text from
  // "filter.rtf" when it can be read.
  void FormShow();
  // Each closing: saves the list after "Ja", reloads it after "Nein".
  void FormClose();

  // Commands of the grid. Rows count from 1; columns are those of the grid:
  // 0 the drag handle, 1 mark, 2 test, 3 alias, 4 unit, 5 normal values.
  void gitterDblClick(int row, int column);
  void Zeilemarkieren1Click(int row);
  void Zeileeinfgen1Click(int row);
  void Zeilelschen1Click(int row);
  void Tabellelschen1Click();
  void OriginalWerteladen1Click();
  void TasteEditorClick(bool down);
  void Para1Click(bool checked);
  // A row dragged from one place to another.
  void gitterRowMoved(int fromRow, int toRow);

  const TTestList& List() const { return state_.TestList; }
  bool EditorDown() const { return editorDown_; }
  bool Para1Checked() const { return para1Checked_; }
  bool TestListModified() const { return modified_; }
  std::string Label2() const;
  const std::string& HelpText() const { return helpText_; }
  std::string TestListFile() const;  // pendrel1.ini in the data folder

 private:
  void Load();
  bool ValidRow(int row) const { return row >= 1 && row <= state_.TestList.TestListCount(); }
  TTestListEntry& Row(int row) { return state_.TestList.rows[static_cast<size_t>(row - 1)]; }
  // The answer of an input box; refused (the cell keeps its text) when it holds a "|".
  bool Ask(const std::string& caption, const std::string& prompt, std::string& cell);

  MasterState& state_;
  std::string programFolder_;
  TestListPrompts& prompts_;
  bool editorDown_ = false;
  bool para1Checked_ = false;
  bool modified_ = false;
  std::string helpText_;
};

// The editor's built-in help text (latin-1, lines separated by "\n").
const std::string& TestListHelpText();

}  // namespace korvalis
