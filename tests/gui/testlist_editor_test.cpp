// TFORMFilterCOM1 offscreen with scripted message boxes and input boxes: the
// load, the commands of the grid, the close with its save or reload, and the
// form as a window (size, tab order, the shortcut of "&Editor").
#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QHeaderView>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QTableWidget>
#include <QTest>
#include <QTextEdit>
#include <QTimer>
#include <deque>
#include <optional>
#include <string>
#include <vector>

#include "evaluation/test_list_filter.h"
#include "master/forms/test_list_form.h"
#include "platform/files.h"
#include "platform/qt/qt_text.h"
#include "tests/support/test_support.h"
#include "toolkit/ini.h"
#include "toolkit/latin1.h"

namespace korvalis {
namespace {

using test::PollUntil;

// Takes the place of the form's input box and file dialog, so nothing waits for a user. Replies
// come from "answers" and "file", which a test fills beforehand. Each call also records its
// arguments, so the test can check afterwards what was asked and how often.
class ScriptedPrompts : public TestListPrompts {
 public:
  struct Asked {
    std::string caption, prompt, value;
  };
  std::string InputBox(const std::string& caption, const std::string& prompt, const std::string& value) override {
    asked.push_back({caption, prompt, value});
    // A queued nullopt and an exhausted queue both count as cancel and hand back the preset value.
    // Only the nullopt is taken off, because pop_front on an empty deque is undefined.
    if (answers.empty() || !answers.front()) {
      if (!answers.empty()) answers.pop_front();
      return value;  // cancelled
    }
    // Copied before pop_front, which destroys the element.
    const std::string answer = *answers.front();
    answers.pop_front();
    return answer;
  }
  std::string OpenFileName(const std::string& title, const std::string& folder, const std::string& fileName,
                           const std::string& defaultExt) override {
    // The reply is not used up: every call returns the same "file" until a test changes it.
    opened.push_back({title, folder, fileName, defaultExt});
    return file;
  }
  std::deque<std::optional<std::string>> answers;  // nullopt: cancel
  std::vector<Asked> asked;
  std::string file;
  std::vector<std::vector<std::string>> opened;
};

// Holds the form together with the state it edits, and drives it through named child widgets,
// actions and key strokes. The form is built only when first asked for, so a test can write its
// files and settings beforehand. Tests then compare what the grid shows, what "state" holds and
// what the ini file contains.
class TestListEditorTest : public test::PlatformFixture {
 protected:
  TestListEditorTest() : app_(argc_, argv_) {
    // The folders end in a slash because file paths are made by plain concatenation, as for "list"
    // below.
    prog = temp.Sub("prog") + "/";
    data = temp.Sub("daten") + "/";
    SetDataFolders(state, data);
    list = data + "pendrel1.ini";
  }
  // The file name outlives the fixture, so it is cleared to keep one test's temporary path out of
  // the next. The form goes first.
  ~TestListEditorTest() override {
    form.reset();
    TestListIniFileName.clear();
  }

  // Builds the form on the first call and again after form.reset(). Anything that is read at
  // creation, such as the list file, must be in place before the first helper that ends up here,
  // and that includes Shows() and Find().
  TFORMFilterCOM1& Form() {
    if (!form) {
      form = std::make_unique<TFORMFilterCOM1>(state, prog);
      form->SetPrompts(&prompts);
    }
    return *form;
  }
  // Shown the way the setup shows it, without blocking the test.
  TFORMFilterCOM1& Shown() {
    Form().show();
    return *form;
  }
  // Looks a child up by its object name. A missing child fails the test but does not end it,
  // because ASSERT cannot be used in a function that returns a value. The null pointer then
  // reaches the caller.
  template <typename T>
  T* Find(const char* name) {
    T* child = Form().findChild<T*>(name);
    EXPECT_NE(child, nullptr) << name;
    return child;
  }
  QTableWidget* Grid() { return Find<QTableWidget>("gitter"); }
  void Trigger(const char* action) { Find<QAction>(action)->trigger(); }
  // "row" counts from 1 like the ini keys: Key(3, ...) makes grid row 2 current and sends the key
  // there.
  void Key(int row, Qt::Key key) {
    Grid()->setCurrentCell(row - 1, 0);
    QTest::keyClick(Grid(), key);
  }
  // Columns 1 to 5 of every row as the grid shows them.
  std::vector<std::vector<std::string>> Shows() {
    std::vector<std::vector<std::string>> out;
    for (int r = 0; r < Grid()->rowCount(); ++r) {
      std::vector<std::string> row;
      for (int c = 0; c < 5; ++c) row.push_back(FromQString(Grid()->item(r, c)->text()));
      out.push_back(row);
    }
    return out;
  }
  // Reads the list in "state", not the grid. Together with Shows() it proves that both agree.
  std::vector<std::string> Idents() {
    std::vector<std::string> out;
    for (const TTestListEntry& e : state.TestList.rows) out.push_back(e.ident);
    return out;
  }
  std::string Label2() { return FromQString(Find<QLabel>("Label2")->text()); }
  // Writes idents only: {"A", "B"} gives count=2, I1=A, I2=B. Marks, aliases and units stay
  // absent, so loading has to supply their defaults.
  void WriteList(const std::string& path, const std::vector<std::string>& idents) {
    std::string text = "[items]\r\ncount=" + std::to_string(idents.size()) + "\r\n";
    for (size_t n = 1; n <= idents.size(); ++n) text += "I" + std::to_string(n) + "=" + idents[n - 1] + "\r\n";
    test::WriteFile(path, text);
  }
  // Texts of the message boxes in the order shown. Beeps and choice boxes are left out, so these
  // indexes can differ from those of ui.shown.
  std::vector<std::string> Questions() {
    std::vector<std::string> out;
    for (const auto& s : ui.shown)
      if (s.what == ScriptedUi::Shown::What::Message) out.push_back(s.text);
    return out;
  }

  // The order of these members matters. QApplication keeps references to argc and argv, so both
  // must be initialised before app_ and outlive it. The form comes last and is therefore destroyed
  // first, while the application and "prompts", whose address it was given, still exist.
  int argc_ = 1;
  char name_[24] = "testlist_editor_test";
  char* argv_[2] = {name_, nullptr};
  QApplication app_;
  std::string prog, data, list;
  MasterState state;
  ScriptedPrompts prompts;
  std::unique_ptr<TFORMFilterCOM1> form;
};

TEST_F(TestListEditorTest, LoadsTheListAtCreation) {
  Form();
  EXPECT_EQ(TestListIniFileName, list) << "named before the first read";
  EXPECT_EQ(Form().windowTitle(), "KORVALIS  Setup  Test-Liste  COM1");
  ASSERT_EQ(state.TestList.TestListCount(), 50) << "no file: 50 entries";
  EXPECT_EQ(Shows().front(), (std::vector<std::string>{"X", "", "", "", ""}));
  EXPECT_EQ(Label2(), "50 Tests");
  QStringList titles;
  for (int c = 0; c < 5; ++c) titles << Grid()->horizontalHeaderItem(c)->text();
  EXPECT_EQ(titles, (QStringList{"Auswahl", "Test", "Alias-Name", "Einheit", "Normwerte"}));

  // The first form has already read the list. Dropping it makes the Form() call inside Shows()
  // build a new one, which reads the file and setting written here.
  form.reset();
  test::WriteFile(list, "[items]\r\ncount=2\r\nI1=HGB\r\nI2=wbc\r\nA2=Leuko\r\nC2=-\r\nU2=G/l\r\n");
  state.settings.Para1 = true;
  // Row 1 has neither C1 nor A1, so it gets the mark "X" and its ident as alias. Row 2 takes all
  // its values from the file, and "wbc" keeps its case.
  EXPECT_EQ(Shows(), (std::vector<std::vector<std::string>>{{"X", "HGB", "HGB", "", ""},
                                                            {"-", "wbc", "Leuko", "G/l", ""}}));
  EXPECT_EQ(Label2(), "2 Tests");
  EXPECT_TRUE(Find<QCheckBox>("Para1")->isChecked());
}

TEST_F(TestListEditorTest, InsertsAnEmptyRowAtTheCurrentRow) {
  WriteList(list, {"A", "B", "C", "D", "E"});
  Shown();
  // One answer for two questions: the first Insert is refused, and the second falls back to the
  // scripted default, which confirms.
  ui.messageAnswers = {MessageResult::No};
  Key(3, Qt::Key_Insert);
  EXPECT_EQ(state.TestList.TestListCount(), 5) << "Nein inserts nothing";

  Key(3, Qt::Key_Insert);
  // The new row goes before the current one: with row 3 current, "C" moves from 3 to 4.
  EXPECT_EQ(Idents(), (std::vector<std::string>{"A", "B", "", "C", "D", "E"}));
  EXPECT_EQ(Shows()[2], (std::vector<std::string>{"", "", "", "", ""})) << "the new row has an empty mark";
  EXPECT_EQ(Label2(), "6 Tests");
  EXPECT_TRUE(Form().Logic().TestListModified());
  ASSERT_EQ(ui.shown.size(), 2u);
  EXPECT_EQ(ui.shown[1].text, Latin1("Sie möchten eine Zeile einfügen ?"));
  EXPECT_EQ(ui.shown[1].buttons, MessageButtons::OkNo);
}

TEST_F(TestListEditorTest, DeletesARowOnlyAfterBothConfirmations) {
  WriteList(list, {"A", "B", "C"});
  Shown();
  // The first key press uses up one No. The second takes Ok for the first question and No for the
  // second, which makes three questions and no deletion.
  ui.messageAnswers = {MessageResult::No, MessageResult::Ok, MessageResult::No};
  Key(2, Qt::Key_Delete);
  Key(2, Qt::Key_Delete);
  EXPECT_EQ(Idents(), (std::vector<std::string>{"A", "B", "C"}));
  EXPECT_EQ(Questions(), (std::vector<std::string>{Latin1("Sie möchten diese Zeile löschen ?"),
                                                   Latin1("Sie möchten diese Zeile löschen ?"),
                                                   Latin1("Sie möchten diese Zeile wirklich löschen ?")}));
  EXPECT_FALSE(Form().Logic().TestListModified());

  // The answers are used up, so both questions are confirmed by default. Row 2 is still current,
  // so "B" goes.
  Trigger("Zeilelschen1");  // the popup menu's item does the same
  EXPECT_EQ(Idents(), (std::vector<std::string>{"A", "C"}));
  EXPECT_EQ(Label2(), "2 Tests");
}

TEST_F(TestListEditorTest, ClearedTableIsRestoredByNein) {
  WriteList(list, {"A", "B"});
  Shown();
  Trigger("Tabellelschen1");
  // Clearing does not leave an empty grid but ten blank rows with the mark "-".
  EXPECT_EQ(Shows(), std::vector<std::vector<std::string>>(10, {"-", "", "", "", ""}));
  EXPECT_EQ(Label2(), "10 Tests");
  EXPECT_TRUE(ui.shown.empty()) << "no question";

  ui.messageAnswers = {MessageResult::No};
  Form().close();
  EXPECT_FALSE(Form().isVisible());
  ASSERT_EQ(ui.shown.size(), 2u);
  EXPECT_EQ(ui.shown[0].what, ScriptedUi::Shown::What::Beep);
  EXPECT_EQ(ui.shown[1].text, "Setup sichern ?");
  EXPECT_EQ(ui.shown[1].buttons, MessageButtons::YesNo);
  // "Nein" reads the file again, which the clearing never touched.
  EXPECT_EQ(Idents(), (std::vector<std::string>{"A", "B"}));
  EXPECT_EQ(Label2(), "2 Tests");
}

TEST_F(TestListEditorTest, BaseListSavedWithJaGoesToPendrel1) {
  WriteList(list, {"A", "B", "C", "D", "E"});
  const std::string base = prog + "cellcounter.bl";
  WriteList(base, {"WBC", "HGB"});
  const std::string baseBytes = test::ReadFile(base);
  Shown();
  prompts.file = base;
  ui.messageAnswers = {MessageResult::No};
  Trigger("OriginalWerteladen1");
  EXPECT_TRUE(prompts.opened.empty()) << "Nein ends the command";
  Trigger("OriginalWerteladen1");
  ASSERT_EQ(prompts.opened.size(), 1u);
  EXPECT_EQ(prompts.opened[0], (std::vector<std::string>{"Basisliste Laborwerte (BL) laden ...", prog, "*.bl", "bl"}));
  EXPECT_EQ(Questions()[0], Latin1("Original-Testtabelle wiederherstellen !\r\nBetätigen Sie dazu den OK-Button."));
  EXPECT_EQ(Idents(), (std::vector<std::string>{"WBC", "HGB"}));

  Form().close();  // "Ja" is the scripted default
  EXPECT_EQ(test::ReadFile(base), baseBytes) << "never written back to the base list";
  EXPECT_EQ(TestListIniFileName, list);
  EXPECT_EQ(IniRead(list, "items", "count", ""), "2");
  EXPECT_EQ(IniRead(list, "items", "I1", ""), "WBC");
  // The base list has no A2. The alias was filled from the ident on loading and is now written
  // out.
  EXPECT_EQ(IniRead(list, "items", "A2", ""), "HGB");
  EXPECT_EQ(IniRead(list, "items", "I5", ""), "E") << "keys above count stay";
}

TEST_F(TestListEditorTest, DoubleClickTogglesTheMarkInRowSelection) {
  // Four spellings of the mark. Case and surrounding blanks do not count, so "x" and " X " are on
  // and turn to "-". Empty and "-" are off and turn to "X".
  test::WriteFile(list, "[items]\r\ncount=4\r\nC1=x\r\nC2= X \r\nC3=\r\nC4=-\r\n");
  Shown();
  for (int r = 0; r < 4; ++r) {
    // The unit column: in row selection the mark counts.
    const QPoint at = Grid()->visualItemRect(Grid()->item(r, 3)).center();
    // The view accepts a double click only on the item pressed last, so a single click comes
    // first. Both go to the viewport, whose coordinates visualItemRect uses.
    QTest::mouseClick(Grid()->viewport(), Qt::LeftButton, {}, at);
    QTest::mouseDClick(Grid()->viewport(), Qt::LeftButton, {}, at);
  }
  std::vector<std::string> marks;
  for (const TTestListEntry& e : state.TestList.rows) marks.push_back(e.mark);
  EXPECT_EQ(marks, (std::vector<std::string>{"-", "-", "X", "X"}));
  EXPECT_TRUE(prompts.asked.empty());
  // The last double click left row 4 current, so its "X" goes back to "-".
  Trigger("Zeilemarkieren1");
  EXPECT_EQ(state.TestList.rows[3].mark, "-");
}

TEST_F(TestListEditorTest, EditorButtonLetsCellsBeEdited) {
  test::WriteFile(list, "[items]\r\ncount=2\r\nI1=HGB\r\nA1=\r\nI2=GLU\r\nA2=Glucose\r\n");
  Shown();
  QPushButton* button = Find<QPushButton>("TasteEditor");
  EXPECT_EQ(button->text(), "&Editor");
  EXPECT_EQ(button->toolTip(), "  Editor aktivieren   ");
  Form().activateWindow();
  // A shortcut works only in the active window, and activation arrives through the event loop.
  // Without this wait the Alt+E below could be lost.
  ASSERT_TRUE(PollUntil([&] {
    QCoreApplication::processEvents();
    return QApplication::activeWindow() == &Form();
  }));
  QTest::keyClick(&Form(), Qt::Key_E, Qt::AltModifier);
  ASSERT_TRUE(PollUntil([&] {
    QCoreApplication::processEvents();
    return button->isChecked();
  }));
  EXPECT_TRUE(Form().Logic().EditorDown());
  EXPECT_EQ(Grid()->selectionBehavior(), QAbstractItemView::SelectItems);

  // Edits one cell, with row and column counted from 1. The assignment replaces the whole queue,
  // so no leftover answer reaches a later edit. The cell must be current before Return opens its
  // input box.
  auto edit = [&](int row, int column, std::optional<std::string> answer) {
    prompts.answers = {answer};
    Grid()->setCurrentCell(row - 1, column - 1);
    QTest::keyClick(Grid(), Qt::Key_Return);
  };
  edit(1, 2, "HB");  // the empty alias takes the new ident
  edit(2, 2, "GLUC");  // an alias of its own stays
  edit(2, 3, std::nullopt);  // cancelled
  edit(2, 4, "mg|dl");       // a "|" would split the record
  edit(1, 5, "0;4.5;0;6");
  edit(2, 5, "BIS 110");
  // The cancelled alias and the refused unit leave their cells as they were. Both norm texts stand
  // although one of them draws a notice, and "BIS" is stored in lower case.
  EXPECT_EQ(Shows(), (std::vector<std::vector<std::string>>{{"X", "HB", "HB", "", "0;4.5;0;6"},
                                                            {"X", "GLUC", "Glucose", "", "bis 110"}}));
  // One input box per edit: a refused value is not asked for again.
  ASSERT_EQ(prompts.asked.size(), 6u);
  EXPECT_EQ(prompts.asked[0].caption, Latin1("Eingabe Laborgerät-Testident"));
  EXPECT_EQ(prompts.asked[0].prompt, "genaue Bezeichnung angeben (Leerzeichen trennt)");
  EXPECT_EQ(prompts.asked[0].value, "HGB");
  EXPECT_EQ(prompts.asked[2].caption, "Eingabe Alias-Name");
  // Names the ident set two edits earlier, no longer "GLU".
  EXPECT_EQ(prompts.asked[2].prompt, "Test: GLUC");
  EXPECT_EQ(prompts.asked[3].caption, "Eingabe Einheit");
  EXPECT_EQ(prompts.asked[4].caption, "Eingabe Normwerte");
  EXPECT_EQ(prompts.asked[4].prompt, "Test: HB (Hinweise im Infofeld beachten)");
  std::vector<std::string> notices;
  for (const auto& s : ui.shown) {
    if (s.what == ScriptedUi::Shown::What::Choice) notices.push_back(s.text + " [" + s.right + "]");
  }
  EXPECT_EQ(notices, (std::vector<std::string>{Latin1("Das Zeichen \"|\" ist in der Test-Liste nicht erlaubt ! [Abbruch]"),
                                               Latin1("Angabe Normwerte ungültig ! [Abbruch]")}));

  // Closing releases the button.
  ui.messageAnswers = {MessageResult::No};
  Form().close();
  EXPECT_FALSE(button->isChecked());
  EXPECT_EQ(Grid()->selectionBehavior(), QAbstractItemView::SelectRows);
}

TEST_F(TestListEditorTest, DraggedRowChangesTheFilterOrder) {
  WriteList(list, {"WBC", "HGB", "PLT"});
  Shown();
  // Moves the header section as a drag with the mouse would: the first row goes to the third
  // place.
  Grid()->verticalHeader()->moveSection(0, 2);
  EXPECT_EQ(Idents(), (std::vector<std::string>{"HGB", "PLT", "WBC"}));
  EXPECT_EQ(Shows()[2][1], "WBC");
  // The move alone would leave logical row 0 at place 2. Finding 2 there means the rows themselves
  // were reordered and the header was put back.
  EXPECT_EQ(Grid()->verticalHeader()->logicalIndex(2), 2) << "the grid shows the list in its own order";
  EXPECT_TRUE(Form().Logic().TestListModified());

  state.PacketNumber = 1;
  state.ergebnisse = {"H|\\^&", "P|1", "O|1", "R|1|WBC|6.8|", "R|2|HGB|13.6|", "L|1|N"};
  // Indexes into "ergebnisse" from 0, both inclusive: 3 is the WBC line and 4 the HGB line.
  state.FirstResultLine = 3;
  state.LastResultLine = 4;
  int passed = 0;
  ASSERT_EQ(ApplyTestListFilter(state, passed), StageResult::Continue);
  // The results follow the new list order, HGB before WBC. PLT has no result and adds no line, and
  // the records keep their own numbers, so "R|2" now precedes "R|1".
  EXPECT_EQ(state.ergebnisse,
            (std::vector<std::string>{"H|\\^&", "P|1", "O|1", "R|2|HGB|13.6|", "R|1|WBC|6.8|", "L|1|N"}));
}

TEST_F(TestListEditorTest, Para1IsTakenOnlyWithJa) {
  WriteList(list, {"A"});
  Shown();
  QCheckBox* box = Find<QCheckBox>("Para1");
  box->click();
  Form().close();
  EXPECT_TRUE(state.settings.Para1);

  Shown();
  // The same form and box as before: the setting is true, and this click clears only the box.
  box->click();
  ui.messageAnswers = {MessageResult::No};
  Form().close();
  EXPECT_TRUE(state.settings.Para1) << "Nein keeps the setting";
  EXPECT_FALSE(box->isChecked()) << "and the box keeps its state";
  Shown();
  EXPECT_TRUE(box->isChecked()) << "until the next showing";
}

TEST_F(TestListEditorTest, EscapeAndTheSetupsWayCloseThroughTheQuestion) {
  WriteList(list, {"A"});
  Shown();
  Trigger("Zeilemarkieren1");  // the first row is the current one
  QTest::keyClick(&Form(), Qt::Key_Escape);
  EXPECT_FALSE(Form().isVisible());
  EXPECT_TRUE(ui.WasShown("Setup sichern ?"));
  // The default "Ja" saved the toggled mark, so Escape takes the same way as a normal close.
  EXPECT_EQ(IniRead(list, "items", "C1", ""), "-");

  // The setup's button "conf" shows the run's editor modally.
  SetFORMFilterCOM1(&Form());
  QWidget setup;
  setup.show();
  bool wasModal = false;
  // ShowTestListEditor returns only after the form is closed. The checks are queued first so that
  // they run inside its event loop, and the close in them is what lets the call end.
  QTimer::singleShot(0, [&] {
    wasModal = Form().isVisible() && Form().isModal();
    Trigger("Zeilemarkieren1");
    Form().close();
  });
  ShowTestListEditor(&setup, state);
  // The fixture destroys the form later, so the registered pointer must not stay behind.
  SetFORMFilterCOM1(nullptr);
  EXPECT_TRUE(wasModal);
  EXPECT_EQ(IniRead(list, "items", "C1", ""), "X");
}

TEST_F(TestListEditorTest, AFailedSaveIsReportedAndTheListKept) {
  temp.Sub("daten/pendrel1.ini");  // a folder where the file must go
  Shown();
  Trigger("Tabellelschen1");
  Form().close();
  EXPECT_TRUE(ui.WasShown("Die Test-Liste konnte nicht gespeichert werden:\r\n" + list));
  // The ten cleared rows are still in memory after the failed save.
  EXPECT_EQ(state.TestList.TestListCount(), 10);
}

TEST_F(TestListEditorTest, HelpTextFromFilterRtfWhenItCanBeRead) {
  Shown();
  QTextEdit* memo = Find<QTextEdit>("memo1");
  EXPECT_TRUE(memo->toPlainText().startsWith("Hinweise zur Test-Liste"));
  EXPECT_TRUE(memo->toPlainText().contains("[3/1.613]mmol/l"));
  Form().close();

  // In RTF, \'fc and \'df are character codes and the "e" after them is plain text, giving
  // "Grüße"; \par ends the line. The form is not rebuilt, so the text must be read at each
  // showing.
  test::WriteFile(data + "filter.rtf", "{\\rtf1\\ansi{\\fonttbl{\\f0 Arial;}}\\f0 Gr\\'fc\\'dfe\\par Zeile 2}");
  Shown();
  EXPECT_EQ(memo->toPlainText(), QString::fromUtf8("Grüße\nZeile 2"));
  Form().close();

  test::WriteFile(data + "filter.rtf", "kein RTF");
  // This destroys the widget behind "memo", so the text box is looked up again below.
  form.reset();
  Shown();
  EXPECT_TRUE(Find<QTextEdit>("memo1")->toPlainText().startsWith("Hinweise zur Test-Liste"));
}

TEST_F(TestListEditorTest, IsAUsableWindow) {
  Shown();
  const QSize size = Form().size();
  EXPECT_LE(size.width(), 1024);
  EXPECT_LE(size.height(), 740);
  for (QWidget* child : Form().findChildren<QWidget*>()) {
    // Hidden children have no place to check, and windows of their own, such as a popup menu, may
    // lie outside the form.
    if (!child->isVisible() || child->isWindow()) continue;
    const QRect inForm(child->mapTo(&Form(), QPoint(0, 0)), child->size());
    EXPECT_TRUE(Form().rect().contains(inForm)) << child->metaObject()->className() << " "
                                                << child->objectName().toStdString();
  }
  QTableWidget* grid = Grid();
  for (int c = 0; c < 5; ++c) {
    // The right edge of every column must lie inside the viewport, so that nothing has to be
    // scrolled sideways.
    EXPECT_LE(grid->columnViewportPosition(c) + grid->columnWidth(c), grid->viewport()->width()) << c;
  }
  EXPECT_EQ(grid->verticalHeader()->width(), 22);
  EXPECT_EQ(grid->horizontalHeader()->sectionResizeMode(0), QHeaderView::Interactive);

  // Tab order: grid, editor button, check box, help text.
  std::vector<QString> order;
  QWidget* w = grid;
  // The focus chain is a ring that also holds widgets Tab skips, so these are filtered out. The
  // walk ends back at the grid, and the limit of 20 stops it if the grid is not reached again.
  do {
    if (w->focusPolicy() & Qt::TabFocus) order.push_back(w->objectName());
    w = w->nextInFocusChain();
  } while (w != grid && order.size() < 20);
  EXPECT_EQ(order, (std::vector<QString>{"gitter", "TasteEditor", "Para1", "memo1"}));

  QStringList items;
  for (QAction* a : Find<QMenu>("PopupMenu1")->actions()) items << (a->isSeparator() ? "-" : a->text());
  EXPECT_EQ(items, (QStringList{"Zeilen-Markierung EIN / AUS", "-", QString::fromUtf8("Zeile einfügen"),
                                QString::fromUtf8("Zeile löschen"), QString::fromUtf8("Tabelle löschen"), "-",
                                "Original-Testtabelle laden"}));
}

}  // namespace
}  // namespace korvalis
