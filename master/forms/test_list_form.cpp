/*
 * Shows the test list of a MasterState in a grid and turns double clicks, keys, menu entries and
 * dragged rows into calls to TestListEditor, which does the editing. The cells are not edited in
 * place: after a command, Refresh copies the list and the logic's other values into the widgets
 * again. The logic counts rows and columns from 1 while the table counts from 0, so calls add 1.
 * Questions to the user go back through FormPrompts. ShowTestListEditor uses the registered form
 * if it edits the same state and otherwise a temporary one.
 */
#include "master/forms/test_list_form.h"

#include <QCheckBox>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QInputDialog>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QShowEvent>
#include <QTableWidget>
#include <QTextEdit>
#include <QVBoxLayout>
#include <QWindow>
#include <algorithm>

#include "platform/qt/qt_text.h"
#include "toolkit/latin1.h"

namespace korvalis {
namespace {

// Does not own the form; the destructor clears it.
TFORMFilterCOM1* g_form = nullptr;

// Grid columns 1 to 5 of the list are the table's columns 0 to 4; the
// vertical header is column 0, the grey handle rows are dragged by.
constexpr int kColumns = 5;
constexpr int kHandleWidth = 22;
constexpr int kColumnWidths[kColumns] = {52, 110, 130, 130, 150};
const char* const kTitles[kColumns] = {"Auswahl", "Test", "Alias-Name", "Einheit", "Normwerte"};

// The order must match kTitles and kColumnWidths; column 4 falls to the default branch.
const std::string& CellText(const TTestListEntry& row, int column) {
  switch (column) {
    case 0: return row.mark;
    case 1: return row.ident;
    case 2: return row.alias;
    case 3: return row.unit;
    default: return row.norm;
  }
}

}  // namespace

// Qt's input box and open-file dialog, unless the form was given others.
class TFORMFilterCOM1::FormPrompts : public TestListPrompts {
 public:
  explicit FormPrompts(TFORMFilterCOM1& form) : form_(form) {}

  // Cancel returns the value passed in, so to the caller it looks the same as confirming without a
  // change.
  std::string InputBox(const std::string& caption, const std::string& prompt, const std::string& value) override {
    if (form_.override_) return form_.override_->InputBox(caption, prompt, value);
    QInputDialog box(&form_);
    box.setWindowTitle(ToQString(caption));
    box.setLabelText(ToQString(prompt));
    box.setTextValue(ToQString(value));
    box.setOkButtonText("OK");
    box.setCancelButtonText("Abbrechen");
    return box.exec() == QDialog::Accepted ? FromQString(box.textValue()) : value;
  }

  // Cancel gives an empty string instead of a file name.
  std::string OpenFileName(const std::string& title, const std::string& folder, const std::string& fileName,
                           const std::string& defaultExt) override {
    if (form_.override_) return form_.override_->OpenFileName(title, folder, fileName, defaultExt);
    QFileDialog dialog(&form_, ToQString(title), ToQString(folder), ToQString(fileName));
    dialog.setFileMode(QFileDialog::ExistingFile);
    dialog.setDefaultSuffix(ToQString(defaultExt));
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return "";
    return FromQString(dialog.selectedFiles().first());
  }

 private:
  TFORMFilterCOM1& form_;
};

TFORMFilterCOM1::TFORMFilterCOM1(MasterState& state, const std::string& programFolder, QWidget* parent)
    : QDialog(parent), state_(state) {
  setObjectName("FORMFilterCOM1");
  setWindowTitle("KORVALIS  Setup  Test-Liste  COM1");
  // The prompts come first because the logic is given a reference to them. The widgets must exist
  // before Refresh, which fills them from the state and the logic.
  prompts_ = std::make_unique<FormPrompts>(*this);
  logic_ = std::make_unique<TestListEditor>(state_, programFolder, *prompts_);
  BuildWidgets();
  BuildPopupMenu();
  logic_->FormCreate();
  Refresh();
}

TFORMFilterCOM1::~TFORMFilterCOM1() {
  // The temporary form of ShowTestListEditor is not registered, and its end must not clear the
  // pointer to another form.
  if (g_form == this) g_form = nullptr;
}

void TFORMFilterCOM1::BuildWidgets() {
  QFont font("Tahoma");
  font.setPixelSize(11);
  setFont(font);

  gitter = new QTableWidget(0, kColumns, this);
  gitter->setObjectName("gitter");
  QStringList titles;
  for (const char* title : kTitles) titles << title;
  gitter->setHorizontalHeaderLabels(titles);
  gitter->horizontalHeader()->setSectionResizeMode(QHeaderView::Interactive);
  gitter->horizontalHeader()->setStretchLastSection(false);
  gitter->horizontalHeader()->setHighlightSections(false);
  for (int c = 0; c < kColumns; ++c) gitter->setColumnWidth(c, kColumnWidths[c]);
  QHeaderView* handle = gitter->verticalHeader();
  handle->setFixedWidth(kHandleWidth);
  handle->setSectionsMovable(true);
  handle->setHighlightSections(false);
  handle->setDefaultSectionSize(18);
  handle->setSectionResizeMode(QHeaderView::Fixed);
  handle->setStyleSheet("QHeaderView::section { background-color: silver; border: 1px solid gray; }");
  handle->setCursor(Qt::DragMoveCursor);
  connect(handle, &QHeaderView::sectionMoved, this, &TFORMFilterCOM1::OnRowMoved);
  gitter->setEditTriggers(QAbstractItemView::NoEditTriggers);
  gitter->setSelectionMode(QAbstractItemView::SingleSelection);
  gitter->setSelectionBehavior(QAbstractItemView::SelectRows);
  gitter->setContextMenuPolicy(Qt::CustomContextMenu);
  gitter->setTabKeyNavigation(false);  // Tab goes on to the next control
  // Sends the grid's key presses to eventFilter before the table or the dialog sees them.
  gitter->installEventFilter(this);
  connect(gitter, &QTableWidget::cellDoubleClicked, this,
          [this](int row, int column) { Command([&] { logic_->gitterDblClick(row + 1, column + 1); }); });
  connect(gitter, &QWidget::customContextMenuRequested, this,
          [this](const QPoint& pos) { PopupMenu1->popup(gitter->viewport()->mapToGlobal(pos)); });

  memo1 = new QTextEdit(this);
  memo1->setObjectName("memo1");
  memo1->setReadOnly(true);
  memo1->setStyleSheet("QTextEdit { background-color: rgb(255, 255, 225); }");

  TasteEditor = new QPushButton("&Editor", this);
  TasteEditor->setObjectName("TasteEditor");
  TasteEditor->setCheckable(true);
  TasteEditor->setToolTip("  Editor aktivieren   ");
  TasteEditor->setAutoDefault(false);  // Enter belongs to the grid, never to this button
  // toggled is also emitted when Refresh sets the button, and refreshing_ keeps that from reaching
  // the logic as a click.
  connect(TasteEditor, &QPushButton::toggled, this, [this](bool down) {
    if (refreshing_) return;
    logic_->TasteEditorClick(down);
    ApplySelectionMode();
  });

  Label2 = new QLabel(this);
  Label2->setObjectName("Label2");

  Para1 = new QCheckBox("Para1", this);
  Para1->setObjectName("Para1");
  // clicked comes from the user alone, so Refresh can call setChecked without a guard.
  connect(Para1, &QCheckBox::clicked, this, [this](bool checked) { logic_->Para1Click(checked); });

  auto* side = new QVBoxLayout;
  side->addWidget(memo1, 1);
  auto* buttons = new QHBoxLayout;
  buttons->addWidget(TasteEditor);
  buttons->addWidget(Label2, 1);
  side->addLayout(buttons);
  side->addWidget(Para1);
  auto* sideWidget = new QWidget(this);
  sideWidget->setLayout(side);
  sideWidget->setFixedWidth(250);
  side->setContentsMargins(0, 0, 0, 0);

  auto* layout = new QHBoxLayout(this);
  layout->setContentsMargins(8, 8, 8, 8);
  layout->addWidget(gitter, 1);
  layout->addWidget(sideWidget);

  setTabOrder(gitter, TasteEditor);
  setTabOrder(TasteEditor, Para1);
  setTabOrder(Para1, memo1);

  // The columns add up to 572; with a frame of 1 pixel the grid needs 22 + 2 + 18 + 572 = 614.
  // Margins, gap and the 250 wide side panel bring the window to 886, wide enough to show all
  // columns without scrolling.
  int gridWidth = kHandleWidth + 2 * gitter->frameWidth() + 18;  // 18: the vertical scroll bar
  for (int w : kColumnWidths) gridWidth += w;
  resize(8 + gridWidth + 6 + 250 + 8, 540);
}

void TFORMFilterCOM1::BuildPopupMenu() {
  PopupMenu1 = new QMenu(this);
  PopupMenu1->setObjectName("PopupMenu1");
  // The row is looked up when the entry is chosen, not when the menu is built. Going through
  // Command gives the menu the same refresh and cursor handling as the keys.
  auto add = [this](const char* name, const std::string& text, auto command) {
    QAction* action = PopupMenu1->addAction(ToQString(text));
    action->setObjectName(name);
    connect(action, &QAction::triggered, this, [this, command] { Command([&] { command(CurrentRow()); }); });
  };
  add("Zeilemarkieren1", "Zeilen-Markierung EIN / AUS", [this](int row) { logic_->Zeilemarkieren1Click(row); });
  PopupMenu1->addSeparator();
  add("Zeileeinfgen1", Latin1("Zeile einfügen"), [this](int row) { logic_->Zeileeinfgen1Click(row); });
  add("Zeilelschen1", Latin1("Zeile löschen"), [this](int row) { logic_->Zeilelschen1Click(row); });
  add("Tabellelschen1", Latin1("Tabelle löschen"), [this](int) { logic_->Tabellelschen1Click(); });
  PopupMenu1->addSeparator();
  add("OriginalWerteladen1", "Original-Testtabelle laden", [this](int) { logic_->OriginalWerteladen1Click(); });
}

// The row as the logic counts it; 0 when the table has no current row.
int TFORMFilterCOM1::CurrentRow() const { return gitter->currentRow() + 1; }

template <typename F>
void TFORMFilterCOM1::Command(F&& command) {
  // The position is noted before the command, as the refresh may remove rows. With five rows and
  // the last one current, deleting it leaves row 4 to be clamped to 3, the new last row. In a
  // table that was empty, -1 becomes 0, so a first inserted row is current at once.
  const int row = gitter->currentRow();
  const int column = gitter->currentColumn();
  command();
  Refresh();
  const int rows = gitter->rowCount();
  if (rows > 0) gitter->setCurrentCell(std::clamp(row, 0, rows - 1), std::max(column, 0));
}

void TFORMFilterCOM1::ApplySelectionMode() {
  const bool cells = logic_->EditorDown();
  gitter->setSelectionBehavior(cells ? QAbstractItemView::SelectItems : QAbstractItemView::SelectRows);
  const int row = gitter->currentRow();
  // Switching to whole rows moves the current cell to the first column, while switching to single
  // cells keeps the column. Setting it again makes the selection follow the new behaviour.
  if (row >= 0) gitter->setCurrentCell(row, cells ? std::max(gitter->currentColumn(), 0) : 0);
  gitter->viewport()->update();
}

// Brings the widgets in line with the list and the logic. Existing items are reused and changed
// only where the text differs.
void TFORMFilterCOM1::Refresh() {
  refreshing_ = true;
  const std::vector<TTestListEntry>& rows = state_.TestList.rows;
  gitter->setRowCount(static_cast<int>(rows.size()));
  for (int r = 0; r < static_cast<int>(rows.size()); ++r) {
    // Without an item of its own the header would show the row number on the drag handle.
    if (!gitter->verticalHeaderItem(r)) gitter->setVerticalHeaderItem(r, new QTableWidgetItem(QString()));
    for (int c = 0; c < kColumns; ++c) {
      const QString text = ToQString(CellText(rows[static_cast<size_t>(r)], c));
      QTableWidgetItem* item = gitter->item(r, c);
      if (!item) {
        item = new QTableWidgetItem;
        // Leaves out the editable flag, so cells can be selected but not typed into.
        item->setFlags(Qt::ItemIsSelectable | Qt::ItemIsEnabled);
        gitter->setItem(r, c, item);
      }
      if (item->text() != text) item->setText(text);
    }
  }
  // As in any grid, some row is always the current one.
  if (gitter->currentRow() < 0 && gitter->rowCount() > 0) gitter->setCurrentCell(0, 0);
  Label2->setText(ToQString(logic_->Label2()));
  Para1->setChecked(logic_->Para1Checked());
  // The logic may change the editor mode by itself. The button's toggled handler returns early
  // during a refresh, so the selection mode has to be applied here.
  if (TasteEditor->isChecked() != logic_->EditorDown()) {
    TasteEditor->setChecked(logic_->EditorDown());
    ApplySelectionMode();
  }
  const QString help = ToQString(logic_->HelpText());
  // Setting the text again would scroll the help back to its start, so this happens only when it
  // has changed.
  if (memo1->toPlainText() != help) memo1->setPlainText(help);
  refreshing_ = false;
}

int TFORMFilterCOM1::ShowModal(QWidget* parent) {
  if (parent && parent->window()) {
    // windowHandle() is null until a native window exists, and winId() creates it. The transient
    // parent keeps the dialog above the calling window although that window need not be its Qt
    // parent. A null parent skips all this.
    winId();  // a native window, so that it can name its parent
    if (QWindow* own = windowHandle()) own->setTransientParent(parent->window()->windowHandle());
  }
  setModal(true);
  return exec();
}

void TFORMFilterCOM1::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  // Restoring from the minimised state must not start FormShow again.
  if (event->spontaneous()) return;
  logic_->FormShow();
  Refresh();
}

void TFORMFilterCOM1::done(int result) {
  // FormClose belongs to a form on screen; a call on a hidden form skips it.
  if (isVisible()) {
    logic_->FormClose();
    Refresh();
  }
  QDialog::done(result);
}

bool TFORMFilterCOM1::eventFilter(QObject* watched, QEvent* event) {
  if (watched == gitter && event->type() == QEvent::KeyPress) {
    const auto* key = static_cast<QKeyEvent*>(event);
    // Combinations with Ctrl or Alt are left to Qt. Shift is not tested, so Shift+Delete deletes a
    // row as well.
    if (key->modifiers() & (Qt::ControlModifier | Qt::AltModifier)) return QDialog::eventFilter(watched, event);
    switch (key->key()) {
      case Qt::Key_Return:
      case Qt::Key_Enter:
        Command([&] { logic_->gitterDblClick(CurrentRow(), gitter->currentColumn() + 1); });
        // Returning true ends the key's way here, so Enter does not reach the dialog's handling of
        // buttons.
        return true;
      case Qt::Key_Insert:
        Command([&] { logic_->Zeileeinfgen1Click(CurrentRow()); });
        return true;
      case Qt::Key_Delete:
        Command([&] { logic_->Zeilelschen1Click(CurrentRow()); });
        return true;
      default:
        break;
    }
  }
  return QDialog::eventFilter(watched, event);
}

void TFORMFilterCOM1::OnRowMoved(int, int oldVisualIndex, int newVisualIndex) {
  // The header only moved the row on screen: put it back and move the row
  // of the list, so the grid shows the list in its order again.
  QHeaderView* handle = gitter->verticalHeader();
  {
    // moveSection emits sectionMoved itself and would call this method again without end.
    const QSignalBlocker block(handle);
    // Undoing each move keeps screen positions equal to table rows, on which the + 1 below relies.
    // Dragging row 1 to 3 first moves the header back from 3 to 1, then tells the logic 2 and 4,
    // and row 3 becomes current.
    handle->moveSection(newVisualIndex, oldVisualIndex);
  }
  logic_->gitterRowMoved(oldVisualIndex + 1, newVisualIndex + 1);
  Refresh();
  gitter->setCurrentCell(newVisualIndex, std::max(gitter->currentColumn(), 0));
}

TFORMFilterCOM1* FORMFilterCOM1() { return g_form; }
void SetFORMFilterCOM1(TFORMFilterCOM1* form) { g_form = form; }

void ShowTestListEditor(QWidget* parent, MasterState& state) {
  // The addresses are compared, not the contents: a registered form over another MasterState would
  // edit the wrong list.
  if (TFORMFilterCOM1* form = FORMFilterCOM1(); form && &form->State() == &state) {
    form->ShowModal(parent);
    return;
  }
  // Lives on the stack, which works because ShowModal returns only after the dialog is closed.
  TFORMFilterCOM1 form(state, "", nullptr);
  form.ShowModal(parent);
}

}  // namespace korvalis
