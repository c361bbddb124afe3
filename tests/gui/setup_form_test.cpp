// TFORMSetup offscreen: a real window with its pages, keys and closing, and
// the setup reached from the main window's "&Setup".
#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QSpinBox>
#include <QTabWidget>
#include <QTest>
#include <QTimer>
#include <functional>
#include <set>

#include "evaluation/evaluation_tick.h"
#include "master/forms/main_window_form.h"
#include "master/forms/render.h"
#include "master/forms/setup_form.h"
#include "master/startup.h"
#include "model/settings.h"
#include "platform/files.h"
#include "platform/qt/qt_text.h"
#include "platform/registry_store.h"
#include "platform/serial_port.h"
#include "tests/support/test_support.h"
#include "toolkit/choice.h"
#include "toolkit/ini.h"
#include "toolkit/latin1.h"

namespace korvalis {
namespace {

using test::PollUntil;

// Questions() compares whole texts with this one, so it must match the dialog's question to the
// letter, blank before the question mark included.
const std::string kAsk = "Setup-Werte speichern ?";

// One application per test: its end frees what the fonts took.
class Application {
 protected:
  // QApplication keeps references to argc and argv. Declared ahead of app_, they are built before
  // it and destroyed after it.
  int argc_ = 1;
  char name_[16] = "test_setup_form";
  char* argv_[2] = {name_, nullptr};
  QApplication app_{argc_, argv_};
};

// Sets up an ini file and the master state read from it, without a main window. PlatformFixture is
// the first base, so its part exists before the application starts and outlasts it.
class SetupFormTest : public test::PlatformFixture, public Application {
 protected:
  SetupFormTest() {
    data = temp.Sub("daten") + "/";
    ini = data + "korvalis.ini";
    WriteFirstStartValues(ini, data);
    // These fields get a value on top of the first-start values; 0101, the remaining field of the
    // same page, is not among them.
    for (const char* key : {"0201", "0203", "0205", "0215", "0216", "8300", "8312"}) IniWrite(ini, "8220", key, "x");
    // Chosen so that the controls can be told from the later preset 9600,n,8,1: "e" has to check
    // boxpari1_even, 7 boxbit1_7, 2 boxstopp1_2, and ASTM has to appear in boxgeraeteklasse1.
    IniWrite(ini, "mode", "com1", "9600,e,7,2,x 10 ASTM 30000 100");
    IniWrite(ini, "geraet", "com1", "COBAS");
    IniWrite(ini, "settings", "LDT1", "1");
    master.DataDir = data;
    // Reads the ini file as it is now, so the writes above have to come first; the export folder
    // is then derived from the settings just read.
    master.settings = ReadMasterSettings(ini, data);
    master.LdtExportDir = LdtExportDirOf(master.settings);
  }

  // Nothing runs exec() here, so the events are pumped before each check of the condition. Returns
  // false if it does not hold within the timeout.
  bool Spin(const std::function<bool()>& done, int timeoutMs = 10000) {
    return PollUntil(
        [&] {
          QCoreApplication::processEvents();
          return done();
        },
        timeoutMs);
  }

  // The form works on the fixture's own state: what a click changes can be read back from master
  // and window, and a test may alter window before showing the form.
  std::unique_ptr<TFORMSetup> Form() {
    return std::make_unique<TFORMSetup>(SetupContext{master, sup, window, ini});
  }
  // Keyboard focus and shortcuts need an active window, and activation arrives as an event, hence
  // the wait. A failed ASSERT leaves only this helper; the calling test goes on with the failure
  // recorded.
  void ShowActive(TFORMSetup& form) {
    form.show();
    form.activateWindow();
    ASSERT_TRUE(Spin([&] { return form.isActiveWindow(); }));
  }
  template <typename T>
  static T* Find(QWidget& form, const char* name) {
    // findChild searches all levels below the form and matches type and name together, so a
    // control of the right name but another type also gives null and is reported here.
    T* child = form.findChild<T*>(name);
    EXPECT_NE(child, nullptr) << name;
    return child;
  }
  // The named control that holds the focus (a spin box's inner edit counts as the spin box).
  static QString Focused() {
    // Climbs from the focus widget to the nearest ancestor with a name of its own. Names starting
    // with "qt_" belong to Qt's internal parts: from the inner edit of PortCom the walk goes up
    // one step and returns "PortCom". Without a focus widget the result is empty.
    for (QWidget* w = QApplication::focusWidget(); w; w = w->parentWidget())
      if (!w->objectName().isEmpty() && !w->objectName().startsWith("qt_")) return w->objectName();
    return "";
  }
  // ui.shown keeps growing during a test, so this is a running total; callers compare it with a
  // counter that they raise by one per closing.
  int Questions() const {
    int n = 0;
    for (const auto& s : ui.shown) n += s.text == kAsk;
    return n;
  }

  // As members of the fixture these outlive the form, which is a local of the test body.
  std::string data, ini;
  MasterState master;
  SupervisionState sup;
  MainWindowState window;
};

TEST_F(SetupFormTest, PagesCaptionAndTheLookOfTheFields) {
  auto form = Form();
  EXPECT_EQ(form->windowTitle(), " Korvalis    Setup");
  EXPECT_TRUE(form->isModal());
  QTabWidget* pages = form->Pages();
  ASSERT_EQ(pages->count(), 4);
  const QStringList titles = {"Allgemeines", "Schnittstelle", "BDT-Vor-/Nachtext", "Normwerte"};
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(pages->tabText(i), titles[i]);
    // The button names count from 1, the pages from 0: page 0 holds SpeedButton1, page 3 holds
    // SpeedButton4.
    auto* button = pages->widget(i)->findChild<QPushButton*>(QString("SpeedButton%1").arg(i + 1));
    ASSERT_NE(button, nullptr);
    EXPECT_EQ(button->text(), "&Beenden");
    EXPECT_EQ(button->toolTip(), "  Setup beenden  ");
  }
  EXPECT_EQ(pages->currentIndex(), 1);  // Schnittstelle at the first opening

  const QColor lightBlue = Find<QLineEdit>(*form, "Edit0201")->palette().color(QPalette::Base);
  EXPECT_EQ(lightBlue.blue(), 240);
  for (const char* key : {"0201", "0203", "0205", "0215", "0216", "8300", "0101", "8312"}) {
    auto* edit = Find<QLineEdit>(*form, (std::string("Edit") + key).c_str());
    EXPECT_EQ(edit->toolTip(), QString("8220.") + key);
    // Compares two truth values: the listed fields must have the colour of Edit0201, while for
    // 0101 the right side is false and the colour must differ.
    EXPECT_EQ(edit->palette().color(QPalette::Base) == lightBlue, std::string(key) != "0101") << key;
  }
  EXPECT_EQ(Find<QSpinBox>(*form, "PortCom")->minimum(), 1);
  EXPECT_EQ(Find<QSpinBox>(*form, "PortCom")->maximum(), 9);
  EXPECT_EQ(Find<QSpinBox>(*form, "alterkind")->minimum(), 0);
  EXPECT_EQ(Find<QSpinBox>(*form, "alterkind")->maximum(), 21);
  auto* protocols = Find<QComboBox>(*form, "boxgeraeteklasse1");
  EXPECT_TRUE(protocols->isEditable());
  ASSERT_EQ(protocols->count(), 10);
  EXPECT_EQ(protocols->itemText(9), "ENQEOT");
  auto* baud = Find<QComboBox>(*form, "boxbaud1");
  EXPECT_FALSE(baud->isEditable());
  // Whatever rate is picked must give a port line that passes the check: the entry "9600", for
  // example, is tried as "9600,n,8,1,x 10 ASTM 30000 100".
  for (int i = 0; i < baud->count(); ++i)
    EXPECT_TRUE(ValidatePortLine(FromQString(baud->itemText(i)) + ",n,8,1,x 10 ASTM 30000 100"));
  EXPECT_EQ(Find<QPushButton>(*form, "TasteStandard")->toolTip(),
            ToQString(Latin1("empfohlene Standardeinstellungen für die gewählte Geräteklasse setzen")));
  EXPECT_EQ(Find<QCheckBox>(*form, "_is8490")->text(), ToQString(Latin1("Geräte-Name und Operator zu LDT &übergeben")));

  // Every page fits a 1024x768 screen, and no caption is wider than its control.
  form->show();
  // Sizes are measured page by page after pumping events, because a page that has not been shown
  // may not have been laid out yet. The frame may be 728 pixels high at most, which leaves 40 of
  // the 768 free.
  for (int i = 0; i < 4; ++i) {
    pages->setCurrentIndex(i);
    QApplication::processEvents();
    EXPECT_LE(form->frameGeometry().width(), 1024);
    EXPECT_LE(form->frameGeometry().height(), 768 - 40);
    QWidget* page = pages->widget(i);
    for (QWidget* w : page->findChildren<QWidget*>()) {
      // isVisibleTo asks whether the control would show if its page did, so controls inside a
      // hidden panel are left out.
      if (!w->isVisibleTo(page)) continue;
      auto* label = qobject_cast<QLabel*>(w);
      // A label that wraps may be narrower than its size hint, since it breaks its text into more
      // lines.
      if (label && label->wordWrap()) continue;
      if (label || qobject_cast<QAbstractButton*>(w) || qobject_cast<QGroupBox*>(w)) {
        EXPECT_GE(w->width(), w->sizeHint().width()) << page->objectName().toStdString() << " "
                                                     << w->objectName().toStdString();
      }
    }
  }
  // Hiding does not go through closing, so the save question is not asked.
  form->hide();
}

TEST_F(SetupFormTest, FillsOncePerShowingAndShowsTheStateInItsControls) {
  auto form = Form();
  form->show();
  EXPECT_EQ(Find<QLabel>(*form, "Label1")->text(), "9600,e,7,2,x 10 ASTM 30000 100");
  EXPECT_TRUE(Find<QRadioButton>(*form, "boxpari1_even")->isChecked());
  EXPECT_TRUE(Find<QRadioButton>(*form, "boxbit1_7")->isChecked());
  EXPECT_TRUE(Find<QRadioButton>(*form, "boxstopp1_2")->isChecked());
  EXPECT_EQ(Find<QComboBox>(*form, "boxgeraeteklasse1")->currentText(), "ASTM");
  EXPECT_EQ(Find<QComboBox>(*form, "lg1")->currentText(), "COBAS");
  EXPECT_EQ(Find<QComboBox>(*form, "lg1")->count(), 49);
  EXPECT_TRUE(Find<QCheckBox>(*form, "isLDT1")->isChecked());
  // isHidden tells whether the panel itself was hidden. isVisible would be false anyway while
  // another page is in front, and so would prove nothing.
  EXPECT_TRUE(Find<QWidget>(*form, "PanelKind")->isHidden());

  // A change in the dialog survives the window losing and getting the focus
  // and a nested dialog; only the next showing fills again.
  auto* timeout = Find<QLineEdit>(*form, "EditXTimeout1");
  timeout->setText("77");
  // Sent directly to the form, so the test does not depend on a window system to move the focus. A
  // form that filled itself on activation would put 100 back over the 77.
  QEvent deactivate(QEvent::WindowDeactivate), activate(QEvent::WindowActivate);
  QApplication::sendEvent(form.get(), &deactivate);
  QApplication::sendEvent(form.get(), &activate);
  QDialog nested(form.get());
  // Must be queued before exec(), which returns only when the dialog ends; the timer fires inside
  // that nested loop and accepts it.
  QTimer::singleShot(0, &nested, [&] { nested.accept(); });
  nested.exec();
  EXPECT_EQ(timeout->text(), "77");
  form->hide();  // no question: hiding is no closing
  EXPECT_EQ(Questions(), 0);
  form->show();
  // The 77 was never saved, so the new showing fills from the state again and brings back the 100
  // from the ini line.
  EXPECT_EQ(timeout->text(), "100");
  form->hide();

  // Standard settings through the button: the controls show the preset.
  form->show();
  Find<QComboBox>(*form, "lg1")->setCurrentText("ABX-ESAT");
  // The preset follows the device chosen in lg1, so that has to be set first. For ABX-ESAT the
  // line changes from e,7,2 to n,8,1 and the class from ASTM to ASTM2; Para1 and the port's entry
  // in iscomPresent must be on afterwards.
  Find<QPushButton>(*form, "TasteStandard")->click();
  EXPECT_EQ(Find<QLabel>(*form, "Label1")->text(), "9600,n,8,1,x 10 ASTM2 30000 100");
  EXPECT_TRUE(Find<QRadioButton>(*form, "boxpari1_none")->isChecked());
  EXPECT_EQ(Find<QComboBox>(*form, "boxgeraeteklasse1")->currentText(), "ASTM2");
  EXPECT_TRUE(master.settings.Para1);
  EXPECT_TRUE(window.iscomPresent[1]);
  // The normal-value handler through its box.
  Find<QCheckBox>(*form, "isNormwerteSenden")->click();
  // Checked before the next click for a reason: click() on a disabled box does nothing, so the
  // second box has to be released by the first.
  EXPECT_TRUE(Find<QCheckBox>(*form, "isNormwerteAbhaengig")->isEnabled());
  Find<QCheckBox>(*form, "isNormwerteAbhaengig")->click();
  EXPECT_FALSE(Find<QWidget>(*form, "PanelKind")->isHidden());
  form->hide();

  // Without "Port1" of the main window the port's controls are off.
  window.iscom1Enabled = false;
  // The form takes over the state when it is shown, so the flag has to change while it is hidden.
  form->show();
  for (const char* name : {"iscom1", "lg1", "LabelLG1", "TF1", "Label1", "rfdatum", "isF1", "isDE1", "isLDT1",
                           "isbdt1", "isform1"})
    EXPECT_FALSE(Find<QWidget>(*form, name)->isEnabled()) << name;
  EXPECT_TRUE(Find<QWidget>(*form, "TasteSet")->isEnabled());
  form->hide();
}

// Goes through the ways of closing with one and the same form, so it also shows that a closed form
// can be opened again and will ask anew.
TEST_F(SetupFormTest, EveryWayOfClosingAsksOnceAndTheDialogCloses) {
  auto form = Form();
  const std::vector<std::pair<const char*, std::function<void(TFORMSetup&)>>> ways = {
      {"Esc", [](TFORMSetup& f) { QTest::keyClick(&f, Qt::Key_Escape); }},
      {"close box", [](TFORMSetup& f) { f.close(); }},
      {"Beenden 1", [](TFORMSetup& f) { f.findChild<QPushButton*>("SpeedButton1")->click(); }},
      {"Beenden 2", [](TFORMSetup& f) { f.findChild<QPushButton*>("SpeedButton2")->click(); }},
      {"Beenden 3", [](TFORMSetup& f) { f.findChild<QPushButton*>("SpeedButton3")->click(); }},
      {"Beenden 4", [](TFORMSetup& f) { f.findChild<QPushButton*>("SpeedButton4")->click(); }},
  };
  int questions = 0;
  for (const auto& [name, close] : ways) {
    SCOPED_TRACE(name);
    // The round before has closed the form, so it is shown and activated again; Esc goes through
    // its key handling.
    ShowActive(*form);
    ui.choiceAnswers = {ChoiceRight};  // "Nein"
    close(*form);
    // Checked without pumping events: the form must be gone by the time the closing call returns.
    EXPECT_FALSE(form->isVisible());
    EXPECT_EQ(Questions(), ++questions);
  }
  // The page last shown stays for the next opening.
  form->Pages()->setCurrentIndex(3);
  form->show();
  EXPECT_EQ(form->Pages()->currentIndex(), 3);
  ui.choiceAnswers = {ChoiceLeft};
  form->close();
  // The default "<missing>" tells a key that is absent from the file from one that holds "0".
  EXPECT_EQ(IniRead(ini, "settings", "DE1", "<missing>"), "0");  // "Ja" saved
}

TEST_F(SetupFormTest, AltShortcutsReachTheirControls) {
  auto form = Form();
  ShowActive(*form);
  // One shortcut: the page to open, the key pressed with Alt, and the names that must have had the
  // focus after as many presses as there are names.
  struct Case {
    int page;
    Qt::Key key;
    std::set<QString> reached;  // two captions share B on a page: both in turn
  };
  const std::vector<Case> cases = {
      {0, Qt::Key_1, {"Edit0201"}},       {0, Qt::Key_2, {"Edit0203"}},
      {0, Qt::Key_3, {"Edit0205"}},       {0, Qt::Key_4, {"Edit0215"}},
      {0, Qt::Key_5, {"Edit0216"}},       {0, Qt::Key_6, {"Edit8300"}},
      {0, Qt::Key_7, {"Edit0101"}},       {0, Qt::Key_8, {"Edit8312"}},
      {0, Qt::Key_D, {"EditDateiAlter"}},
      {1, Qt::Key_C, {"PortCom"}},        {1, Qt::Key_B, {"boxbaud1", "SpeedButton2"}},
      {1, Qt::Key_P, {"boxpari1"}},       {1, Qt::Key_A, {"boxbit1"}},
      {1, Qt::Key_S, {"boxstopp1"}},      {1, Qt::Key_K, {"boxtype1"}},
      {1, Qt::Key_R, {"boxgeraeteklasse1"}}, {1, Qt::Key_O, {"EditXTimeout1"}},
      {1, Qt::Key_N, {"EditTimeoutTotal1"}}, {1, Qt::Key_1, {"lg1"}},
      {2, Qt::Key_V, {"eingabevortext"}}, {2, Qt::Key_N, {"eingabenachtext"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "page " << c.page << " key " << QKeySequence(c.key).toString().toStdString());
    form->Pages()->setCurrentIndex(c.page);
    QApplication::processEvents();
    std::set<QString> reached;
    // When two captions on a page share a key, Qt does not press either but moves the focus from
    // one to the other. Alt+B on page 1 is therefore sent twice, and the set takes boxbaud1 and
    // SpeedButton2 in whichever order they come.
    for (std::size_t i = 0; i < c.reached.size(); ++i) {
      // Keys normally go to the focus widget; the form takes them when nothing has the focus.
      QTest::keyClick(QApplication::focusWidget() ? QApplication::focusWidget() : form.get(), c.key, Qt::AltModifier);
      QString name = Focused();
      // A radio group's shortcut focuses its chosen button.
      if (name.contains('_') && name.startsWith("box")) name = name.section('_', 0, 0);
      reached.insert(name);
    }
    EXPECT_EQ(reached, c.reached);
    EXPECT_TRUE(form->isVisible());
  }
  EXPECT_EQ(Questions(), 0);  // a shared B only focuses "Beenden"
  // "&übergeben" on the check box.
  form->Pages()->setCurrentIndex(0);
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_Udiaeresis, Qt::AltModifier);
  EXPECT_EQ(Focused(), "_is8490");

  // Where B is "&Beenden" alone, Alt+B presses it: the question, and the dialog closes.
  int questions = 0;
  // Page 1 is left out because B is shared there and would only move the focus.
  for (int page : {0, 2, 3}) {
    SCOPED_TRACE(page);
    form->Pages()->setCurrentIndex(page);
    // The dialog closed in the round before, so it has to be shown and active again before the key
    // is sent.
    ShowActive(*form);
    ui.choiceAnswers = {ChoiceRight};
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_B, Qt::AltModifier);
    // A shortcut presses a Qt button by an animated click whose release comes from a timer, so the
    // dialog closes only after events have been pumped for a while.
    EXPECT_TRUE(Spin([&] { return !form->isVisible(); }, 5000));
    EXPECT_EQ(Questions(), ++questions);
  }
}

TEST_F(SetupFormTest, TabOrderFollowsTheLayoutOfEachPage) {
  auto form = Form();
  ShowActive(*form);
  // One list per page, starting at the control that gets the focus first. A radio group counts as
  // a single stop under its group name, because Tab enters it at the chosen button and then leaves
  // it.
  const std::vector<std::vector<QString>> orders = {
      {"Edit0201", "Edit0203", "Edit0205", "Edit0215", "Edit0216", "Edit8300", "Edit0101", "Edit8312",
       "EditDateiAlter", "AnzeigePfadLDT", "isbeidessenden", "isautonummer", "_isIgnoreAlert", "_istreshold",
       "_isCRC", "_is8411", "_is8480", "_is8490", "_is8490a", "SpeedButton1"},
      {"iscom1", "PortCom", "boxbaud1", "boxpari1", "boxbit1", "boxstopp1", "boxtype1", "boxgeraeteklasse1",
       "EditXTimeout1", "EditTimeoutTotal1", "TasteSet", "lg1", "TasteStandard", "rfdatum", "isF1", "TF1", "isDE1",
       "isLDT1", "isbdt1", "isform1", "SpeedButton2"},
      {"eingabevortext", "eingabenachtext", "SpeedButton3"},
      {"isNormwerteSenden", "isNormwerteAbhaengig", "SpeedButton4"},
  };
  // Tab passes over disabled controls, so the second box must be enabled to appear in the order.
  // setChecked emits no clicked signal, hence the explicit setEnabled.
  Find<QCheckBox>(*form, "isNormwerteSenden")->setChecked(true);
  Find<QCheckBox>(*form, "isNormwerteAbhaengig")->setEnabled(true);
  for (int page = 0; page < 4; ++page) {
    SCOPED_TRACE(page);
    form->Pages()->setCurrentIndex(page);
    QApplication::processEvents();
    const std::vector<QString>& expected = orders[static_cast<std::size_t>(page)];
    form->findChild<QWidget*>(expected[0])->setFocus(Qt::TabFocusReason);
    std::vector<QString> seen;
    for (std::size_t i = 0; i < expected.size(); ++i) {
      // The name is noted before Tab is pressed, so the list begins with the control focused
      // above, and where the last Tab leads is not checked.
      QString name = Focused();
      // Cuts the button off a radio group's name: "boxpari1_even" becomes "boxpari1". The test for
      // "box" keeps names such as "_is8490a" whole, which would otherwise be cut to nothing.
      if (name.startsWith("box") && name.contains('_')) name = name.section('_', 0, 0);
      seen.push_back(name);
      QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    }
    EXPECT_EQ(seen, expected);
  }
  form->hide();
}

TEST_F(SetupFormTest, ConfOpensTheTestListEditorThroughItsHook) {
  auto form = Form();
  form->show();
  Find<QPushButton>(*form, "TF1")->click();  // no editor yet: nothing happens
  int opened = 0;
  // Stands in for the editor and changes the master settings while the form is open.
  form->OpenTestListEditor = [&] {
    ++opened;
    master.settings.Para1 = true;  // as the editor's check box would
  };
  Find<QPushButton>(*form, "TF1")->click();
  EXPECT_EQ(opened, 1);
  EXPECT_TRUE(form->isVisible());
  ui.choiceAnswers = {ChoiceLeft};
  form->close();
  // Para1 was changed behind the form's back, so saving must write the value the hook left and not
  // one the form took when it was filled.
  EXPECT_EQ(IniRead(ini, "settings", "Para1", ""), "1");
}

TEST_F(SetupFormTest, EveryPageBecomesAPicture) {
  auto form = Form();
  const std::string out = temp.Sub("bilder");
  // The result is the number of pages drawn. The folder has to exist: the call at the end names a
  // missing one and must return -1.
  ASSERT_EQ(RenderPages(*form, *form->Pages(), QString::fromStdString(out), "setup"), 4);
  for (const char* name : {"setup-1-allgemeines.png", "setup-2-schnittstelle.png", "setup-3-bdt-vor-nachtext.png",
                           "setup-4-normwerte.png"}) {
    // File names are made of the prefix, the page number from 1 and the tab title in lower case
    // without its slash: "BDT-Vor-/Nachtext" gives "setup-3-bdt-vor-nachtext.png".
    QImage image(QString::fromStdString(out + "/" + name));
    EXPECT_FALSE(image.isNull()) << name;
    EXPECT_GT(image.width(), 400) << name;
  }
  // Drawing must leave no trace: no question asked, the first-opening page 1 in front again, and
  // the form hidden as before.
  EXPECT_EQ(Questions(), 0);
  EXPECT_EQ(form->Pages()->currentIndex(), 1);
  EXPECT_FALSE(form->isVisible());
  EXPECT_EQ(RenderPages(*form, *form->Pages(), QString::fromStdString(temp.File("missing/folder")), "setup"), -1);
}

// Prepares a program folder, which is also the data folder, for starting the whole main window.
// The window itself is made in the test body, after everything here has been written.
class SetupFromMainWindowTest : public test::PlatformFixture, public Application {
 protected:
  SetupFromMainWindowTest() {
    prog = temp.Sub("prog") + "/";
    start.ProgramPath = prog + "korvalis";
    start.ProgramFolder = prog;
    start.DataDir = prog;
    start.IniFileName = prog + "korvalis.ini";
    WriteFirstStartValues(start.IniFileName, prog);
    for (const char* key : {"0201", "0203", "0205", "0215", "0216", "8300", "8312"})
      IniWrite(start.IniFileName, "8220", key, "x");
    // Starts without a device and with class TEST, so that the device and class checked after the
    // setup can only come from the dialog.
    IniWrite(start.IniFileName, "geraet", "com1", "nil");
    IniWrite(start.IniFileName, "mode", "com1", "9600,n,8,1,x 10 TEST 30000 100");
    IniWrite(start.IniFileName, "settings", "LDT1", "1");
    IniWrite(start.IniFileName, "settings", "beides", "1");
    // COM1 is entered in the registry store before the main window exists, so that it is there
    // from the start.
    RegistryStore store;
    store.WriteString(kSerialCommKey, "\\Device\\Serial0", "COM1");
  }
  std::string prog;
  MasterStartState start;
};

TEST_F(SetupFromMainWindowTest, SetupChangesTheClassAndTheNextTickConvertsWithIt) {
  TFKorvalisMain main(start);
  auto setup = CreateSetupForm(main);
  main.show();
  // Start-up goes on in the event loop after show(), so events are pumped until the evaluation
  // timer is on.
  ASSERT_TRUE(PollUntil([&] {
    QCoreApplication::processEvents();
    return main.Master().TimerAuswertungOn;
  }));
  main.findChild<QAction*>("tasteverriegeln")->trigger();  // unlock

  bool ran = false;
  // Queued before Setup1 is triggered, because that call returns only once the modal dialog has
  // closed. The steps then run inside the dialog's own loop.
  QTimer::singleShot(0, [&] {
    // A failed ASSERT leaves only this lambda, so ran stays false and the check after the trigger
    // stops the test.
    ASSERT_TRUE(setup->isVisible());
    EXPECT_TRUE(main.Master().SetupOpenFlag);  // ticks do nothing meanwhile
    setup->findChild<QComboBox*>("lg1")->setCurrentText("ABX-ASTM");
    setup->findChild<QPushButton*>("TasteStandard")->click();
    setup->findChild<QPushButton*>("SpeedButton2")->click();
    ran = true;
  });
  // Must be in place before the trigger. The answers are used in order, and what a side means
  // depends on the question: right is "weiter" in the first one here, but "Nein" in the save
  // question.
  ui.choiceAnswers = {ChoiceRight, ChoiceLeft};  // "weiter", then "Ja"
  main.findChild<QAction*>("Setup1")->trigger();
  ASSERT_TRUE(ran);
  EXPECT_FALSE(setup->isVisible());
  EXPECT_FALSE(main.Master().SetupOpenFlag);
  EXPECT_EQ(main.Master().settings.geraet_com1, "ABX-ASTM");
  // Only the class differs from the ini line written at the start: TEST has become ASTM2, while
  // rate, format and times are the same.
  EXPECT_EQ(main.Master().settings.mode_com1, "9600,n,8,1,x 10 ASTM2 30000 100");
  EXPECT_EQ(main.findChild<QLabel*>("Label1")->text(), "ABX-ASTM");
  EXPECT_EQ(main.findChild<QLabel*>("labelp1")->text(), "ASTM2");
  EXPECT_TRUE(main.findChild<QCheckBox*>("iscom1")->isChecked());
  EXPECT_EQ(IniRead(start.IniFileName, "geraet", "com1", ""), "ABX-ASTM");
  EXPECT_FALSE(ui.WasShown("Der Setup-Dialog ist in dieser Version noch nicht vorhanden."));

  // The next tick converts the analyser's packet with the new class.
  const std::string bytes = test::ReadFile(test::FixtureDir() + "/astm/abx_astm.rd1");
  // An empty fixture would make the later failures look like a fault of the conversion, so the
  // test stops here.
  ASSERT_FALSE(bytes.empty());
  test::WriteFile(prog + "X0100001.rd1", bytes);
  test::WriteFile(prog + "X0100001.tx1", bytes);
  // Called directly instead of waiting for the timer, so exactly this tick is tested. The dialog
  // must be closed by now, since ticks do nothing while SetupOpenFlag is set.
  TimerAuswertungTimer(main.Master());
  const std::vector<std::string> ldt = ListFiles(main.Master().LdtExportDir, "*.LDT");
  ASSERT_EQ(ldt.size(), 1u);
  const std::string text = test::ReadFile(main.Master().LdtExportDir + ldt[0]);
  // WBC in the text shows that a result of the packet came through, not merely that a file was
  // made.
  EXPECT_NE(text.find("8410WBC"), std::string::npos);
  // The input must be gone after its conversion; if it stayed, a later tick would find it again.
  EXPECT_FALSE(FileExists(prog + "X0100001.tx1"));
}

}  // namespace
}  // namespace korvalis
