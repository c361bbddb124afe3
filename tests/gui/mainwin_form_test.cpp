// TFKorvalisMain offscreen: a view over the state, its timers, the window bus
// and the close.
#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QListWidget>
#include <QMouseEvent>
#include <QMenuBar>
#include <QScrollBar>
#include <QTableWidget>
#include <QTimer>

#include "master/forms/main_window_form.h"
#include "master/forms/notice_form.h"
#include "master/startup.h"
#include "platform/files.h"
#include "platform/qt/qt_text.h"
#include "platform/registry_store.h"
#include "platform/serial_port.h"
#include "platform/window_bus.h"
#include "tests/support/test_support.h"
#include "toolkit/ini.h"

namespace korvalis {
namespace {

using test::PollUntil;

// Gives a test its own program folder, an ini file and a COM1 entry in the registry store. A test
// changes the ini or the folder first and then builds TFKorvalisMain from start, because the
// constructor already works with them.
class MainWindowFormTest : public test::PlatformFixture {
 protected:
  MainWindowFormTest() : app_(argc_, argv_) {
    // Ends with a slash, so the tests append file names directly, as in prog + "kill1.job".
    prog = temp.Sub("prog") + "/";
    start.ProgramPath = prog + "korvalis";
    start.ProgramFolder = prog;
    start.DataDir = prog;
    start.IniFileName = prog + "korvalis.ini";
    for (const char* key : {"0201", "0203", "0205", "0215", "0216", "8300", "8312"})
      IniWrite(start.IniFileName, "8220", key, "x");
    IniWrite(start.IniFileName, "geraet", "com1", "COBAS");
    IniWrite(start.IniFileName, "mode", "com1", "9600,n,8,1,x 10 ASTM 30000 100");
    RegistryStore store;
    store.WriteString(kSerialCommKey, "\\Device\\Serial0", "COM1");
  }

  // Waits for done while Qt delivers timers and events. The events are processed before each look
  // at done, since the form changes through them; false means the time ran out.
  bool Spin(const std::function<bool()>& done, int timeoutMs = 10000) {
    return PollUntil(
        [&] {
          QCoreApplication::processEvents();
          return done();
        },
        timeoutMs);
  }

  // The form up and activated, as the program shows it.
  void Show(TFKorvalisMain& form) {
    // TimerAuswertungOn turns true at the activation, which comes through the event loop after
    // show(), so the wait leaves the test a form whose timers have started.
    form.show();
    ASSERT_TRUE(Spin([&] { return form.Master().TimerAuswertungOn; }));
  }

  // Finds a control by its object name. A missing one is reported by that name, which a bare null
  // pointer would not tell.
  template <typename T>
  T* Find(TFKorvalisMain& form, const char* name) {
    T* child = form.findChild<T*>(name);
    EXPECT_NE(child, nullptr) << name;
    return child;
  }

  QString Text(TFKorvalisMain& form, const char* name) { return Find<QLabel>(form, name)->text(); }

  // The form's timers are told apart by interval alone, 1555 and 2000 ms here; a stopped timer
  // does not count.
  bool TimerRunning(TFKorvalisMain& form, int interval) {
    for (QTimer* t : form.findChildren<QTimer*>())
      if (t->interval() == interval && t->isActive()) return true;
    return false;
  }

  // Declared before app_ because members are built in this order and QApplication keeps references
  // to argc and argv as long as it lives.
  int argc_ = 1;
  char name_[24] = "mainwin_form_test";
  char* argv_[2] = {name_, nullptr};
  QApplication app_;
  std::string prog;
  MasterStartState start;
};

TEST_F(MainWindowFormTest, ShowsTheStateAndStartsBothTimersAtItsFirstActivation) {
  TFKorvalisMain form(start);
  ASSERT_TRUE(form.StartedOk());
  EXPECT_EQ(form.windowTitle(), "  Korvalis  ");
  EXPECT_EQ(Text(form, "LabelCom"), "com1");
  EXPECT_EQ(Text(form, "Label1"), "COBAS");
  EXPECT_EQ(Text(form, "LabelAction"), " passiv ");
  EXPECT_EQ(Text(form, "Label11"), "Sammeldatei inaktiv");
  // Building the form must not start a timer yet; both are checked again after Show.
  EXPECT_FALSE(TimerRunning(form, 1555));
  EXPECT_FALSE(TimerRunning(form, 2000));
  EXPECT_GE(form.width(), 284);

  auto* machweiter = Find<QAction>(form, "machweiter");
  EXPECT_TRUE(machweiter->isChecked());
  EXPECT_EQ(machweiter->shortcut(), QKeySequence("Ctrl+W"));
  EXPECT_EQ(Find<QAction>(form, "TasteLegende")->shortcut(), QKeySequence("Ctrl+L"));
  // While this action is checked the setup is locked: Setup1 is disabled, and so is iscom1 until
  // the action is triggered further down.
  EXPECT_TRUE(Find<QAction>(form, "tasteverriegeln")->isChecked());
  EXPECT_FALSE(Find<QAction>(form, "Setup1")->isEnabled());
  auto* gitter = Find<QTableWidget>(form, "gitter");
  // Row 0 holds the titles, so the counts of port 1 stand in row 1.
  EXPECT_EQ(gitter->item(0, 0)->text(), "ready");
  EXPECT_EQ(gitter->item(0, 7)->text(), "t-out");

  Show(form);
  EXPECT_TRUE(TimerRunning(form, 1555));
  EXPECT_TRUE(TimerRunning(form, 2000));
  // The protocol is the third blank-separated part of the mode entry the fixture wrote.
  EXPECT_EQ(Text(form, "labelp1"), "ASTM");
  EXPECT_TRUE(FileExists(prog + "register.dat"));
  EXPECT_FALSE(Find<QCheckBox>(form, "iscom1")->isEnabled());  // setup locked

  Find<QAction>(form, "tasteverriegeln")->trigger();
  EXPECT_TRUE(Find<QCheckBox>(form, "iscom1")->isEnabled());
  const int narrow = form.width();
  Find<QAction>(form, "TasteLegende")->trigger();
  EXPECT_GE(form.width(), 560);
  EXPECT_GT(form.width(), narrow);

  // A supervision tick writes the counts into the grid.
  form.SupervisionLogic().SatelliteStatusMessage(1, 3);
  form.SupervisionLogic().SatelliteStatusMessage(1, 5);
  // Statuses 3 and 5 are counted in columns 2 and 4, one less than the status. The grid follows at
  // a later tick, hence the wait.
  ASSERT_TRUE(Spin([&] { return gitter->item(1, 2)->text() == "1" && gitter->item(1, 4)->text() == "1"; }, 5000));
}

TEST_F(MainWindowFormTest, OldFilesGoInStepsOnceTheWindowIsShown) {
  IniWrite(start.IniFileName, "stuff", "clear", "21");
  temp.Sub("prog/ablage");
  test::CreateEmptyFiles(prog + "ablage", 1000, [](int n) { return "old" + std::to_string(n) + ".dat"; });
  // The 64-bit factor is needed: 30 days are 2,592,000,000 ms, more than a 32-bit int holds.
  const DateTime longAgo = AddMilliseconds(clock.Now(), -30 * std::int64_t{86400000});
  // Ages files 0, 333, 666 and 999, four spread over the whole list, so 996 of the 1000 must
  // remain.
  for (int n = 0; n < 1000; n += 333) ASSERT_TRUE(SetFileModTime(prog + "ablage/old" + std::to_string(n) + ".dat", longAgo));
  const auto left = [&] { return ListFiles(prog + "ablage", "old*").size(); };

  TFKorvalisMain form(start);
  ASSERT_TRUE(form.StartedOk());
  EXPECT_EQ(left(), 1000u) << "nothing goes before the window is shown";
  Show(form);
  ASSERT_TRUE(Spin([&] { return left() == 996u; }));
}

// At its default size, with and without the legend, every label lies inside
// the window whole, the grid's titles are not cut and the event list needs no
// horizontal scroll bar.
TEST_F(MainWindowFormTest, EveryControlFitsInsideTheWindowAtItsDefaultSize) {
  TFKorvalisMain form(start);
  Show(form);
  // A long event line is the hard case for the scroll bar check. It goes straight into the state,
  // so ViewChanged has to tell the form.
  form.Master().Memo1.push_back("10:15 - Mustermann-Schulze, Erika-Friederike - 12 Tests > LDT bereitgestellt");
  form.Master().hooks.ViewChanged();
  // Without the legend comes first, because the action is triggered once and the legend then stays
  // on.
  for (const bool legend : {false, true}) {
    SCOPED_TRACE(legend ? "with the legend" : "without the legend");
    if (legend) Find<QAction>(form, "TasteLegende")->trigger();
    // Layout changes take effect through events; sizes read before this could still be the old
    // ones.
    QCoreApplication::processEvents();
    const QRect window = form.centralWidget()->rect();
    for (QLabel* label : form.centralWidget()->findChildren<QLabel*>()) {
      // isVisibleTo leaves out labels that are hidden even when the form is shown, such as those
      // of a legend switched off.
      if (!label->isVisibleTo(&form) || label->text().isEmpty()) continue;
      const QRect at(label->mapTo(form.centralWidget(), QPoint(0, 0)), label->size());
      EXPECT_TRUE(window.contains(at)) << label->text().toStdString() << " at " << at.x() << "," << at.y() << " "
                                       << at.width() << "x" << at.height();
      // A label can lie inside the window and still cut its text; sizeHint is the width the text
      // needs.
      EXPECT_GE(label->width(), label->sizeHint().width()) << label->text().toStdString();
    }
    auto* gitter = Find<QTableWidget>(form, "gitter");
    const QFontMetrics metrics(gitter->font());
    for (int c = 0; c < gitter->columnCount(); ++c)
      EXPECT_GT(gitter->columnWidth(c), metrics.horizontalAdvance(gitter->item(0, c)->text()))
          << gitter->item(0, c)->text().toStdString();
    if (legend) {
      const QRect grid(gitter->mapTo(form.centralWidget(), QPoint(0, 0)), gitter->size());
      EXPECT_TRUE(window.contains(grid));
    }
    EXPECT_FALSE(Find<QListWidget>(form, "Memo1")->horizontalScrollBar()->isVisible());
  }
}

TEST_F(MainWindowFormTest, StatusMessagesArriveOverTheBusAndALimeLampRefusesTheClose) {
  TFKorvalisMain form(start);
  Show(form);
  // A second bus on the same runtime folder plays the satellite, so the messages reach the form
  // from outside.
  WindowBus satellite(runtimeDir);
  ASSERT_NE(form.BusHandle(), 0u);
  EXPECT_EQ(GetWindowBus().GetClassName(form.BusHandle()), "TFKorvalisMain");

  ASSERT_TRUE(satellite.PostMessage(form.BusHandle(), WM_SATELLITE_STATUS, 1, 9));
  ASSERT_TRUE(satellite.PostMessage(form.BusHandle(), WM_SATELLITE_STATUS, 1, 3));
  // Posted messages arrive through the event loop. By the time the lamp is lime, both must have
  // been handled, which the two memo lines confirm.
  ASSERT_TRUE(Spin([&] { return form.SupervisionView().Shape1 == UiColor::Lime; }));
  auto* memo = Find<QListWidget>(form, "Memo1");
  ASSERT_EQ(memo->count(), 2);
  EXPECT_EQ(memo->item(0)->text(), "Init-Fehler bei Port1");
  EXPECT_EQ(memo->item(1)->text(), "Wiederholung in ca. 2 sec ...");

  // A refused close beeps once and writes no kill1.job, so the close work has not begun.
  EXPECT_FALSE(form.close());
  EXPECT_TRUE(form.isVisible());
  EXPECT_EQ(ui.beeps, 1);
  EXPECT_FALSE(FileExists(prog + "kill1.job"));

  // Status 5 turns the lamp maroon, which lifts the refusal.
  ASSERT_TRUE(satellite.PostMessage(form.BusHandle(), WM_SATELLITE_STATUS, 1, 5));
  ASSERT_TRUE(Spin([&] { return form.SupervisionView().Shape1 == UiColor::Maroon; }));
  // WM_CLOSE over the bus closes it the ordinary way.
  ASSERT_TRUE(satellite.PostMessage(form.BusHandle(), WM_CLOSE, 0, 0));
  ASSERT_TRUE(Spin([&] { return !form.isVisible(); }));
  EXPECT_EQ(test::ReadFile(prog + "kill1.job"), "wm_quit\r\n");
  EXPECT_TRUE(FileExists(prog + "results.log"));
}

TEST_F(MainWindowFormTest, ANewEventLineKeepsTheLinesShownAndTheSelection) {
  TFKorvalisMain form(start);
  Show(form);
  auto* memo = Find<QListWidget>(form, "Memo1");
  AddEventLine(form.Master(), "10:00:01 - X0100001");
  AddEventLine(form.Master(), "10:00:02 - X0100002");
  ASSERT_EQ(memo->count(), 2);
  // The item's address tells an appended list from one rebuilt with the same texts.
  QListWidgetItem* first = memo->item(0);
  memo->setCurrentRow(0);

  AddEventLine(form.Master(), "TimeOut von Port1");
  ASSERT_EQ(memo->count(), 3);
  EXPECT_EQ(memo->item(0), first);  // appended, not rebuilt
  EXPECT_EQ(memo->currentRow(), 0);
  EXPECT_EQ(memo->item(2)->text(), "TimeOut von Port1");

  // A cleared list is shown cleared.
  form.Master().Memo1 = {"neu"};
  // Memo1 was replaced without AddEventLine, so Refresh must notice that the shown lines no longer
  // belong to it.
  form.Refresh();
  ASSERT_EQ(memo->count(), 1);
  EXPECT_EQ(memo->item(0)->text(), "neu");
}

TEST_F(MainWindowFormTest, ACloseAskedForInsideASupervisionTickWaitsForItsEnd) {
  TFKorvalisMain form(start);
  Show(form);
  bool asked = false;
  // Starts as true, so the test fails if the hook never reaches its end.
  bool closedInside = true;
  // The pump runs inside the tick, and SupervisionBusy picks that moment. asked is set before
  // close(), so pumping again does not ask twice.
  pump.onPump = [&](int) {
    if (asked || !form.SupervisionView().SupervisionBusy) return;
    asked = true;
    form.close();
    closedInside = !form.isVisible() || FileExists(prog + "kill1.job");
  };
  ASSERT_TRUE(Spin([&] { return asked; }, 5000));
  EXPECT_FALSE(closedInside);
  // Nobody asks a second time: the close put off during the tick must happen by itself.
  ASSERT_TRUE(Spin([&] { return !form.isVisible(); }));
  EXPECT_FALSE(form.SupervisionView().SupervisionBusy);
  EXPECT_EQ(test::ReadFile(prog + "kill1.job"), "wm_quit\r\n");
}

TEST_F(MainWindowFormTest, AMissingLdtFolderEndsTheProgramBeforeTheWindowShows) {
  // An ordinary file stands where a folder is needed, so blocker/ldt cannot be created below it.
  test::WriteFile(prog + "blocker", "");
  IniWrite(start.IniFileName, "dir", "ldt", prog + "blocker/ldt");
  TFKorvalisMain form(start);
  EXPECT_FALSE(form.StartedOk());
  EXPECT_EQ(form.ExitCode(), 1);
  // The program's loop gets the end; the close work never runs.
  QTimer guard;
  // If the form does not end the loop itself, the guard does after 10 seconds with 99, and the
  // test fails instead of hanging.
  guard.setSingleShot(true);
  QObject::connect(&guard, &QTimer::timeout, [] { QCoreApplication::exit(99); });
  guard.start(10000);
  // An exit() called before exec() has no effect in Qt, so the end has to reach the loop once it
  // runs.
  EXPECT_EQ(QApplication::exec(), 1);
  EXPECT_FALSE(FileExists(prog + "kill1.job"));
}

TEST_F(MainWindowFormTest, TheNewPacketNoticeClosesItselfAfterItsTime) {
  TFORMMeldung notice;
  EXPECT_EQ(notice.size(), QSize(344, 85));
  EXPECT_EQ(notice.findChild<QLabel*>("Label1")->text(), QString::fromUtf8("Neues Datenpaket von Laborgerät empfangen."));
  EXPECT_EQ(notice.Timer1->interval(), 3000);
  // The three seconds begin with show(), not with the construction.
  EXPECT_FALSE(notice.Timer1->isActive());
  notice.show();
  EXPECT_TRUE(notice.Timer1->isActive());
  notice.Timer1->start(1);  // the time itself is the timer's business
  ASSERT_TRUE(Spin([&] { return !notice.isVisible(); }));
  EXPECT_FALSE(notice.Timer1->isActive());
}

TEST_F(MainWindowFormTest, AClickOnLabel11MakesTheCollectiveFile) {
  // With these two entries the label offers the collective file; without them it reads
  // "Sammeldatei inaktiv", as in the first test.
  IniWrite(start.IniFileName, "settings", "LDT_SD", "1");
  IniWrite(start.IniFileName, "dir", "ldtSD", prog + "sd/labor.ldt");
  TFKorvalisMain form(start);
  ASSERT_TRUE(form.StartedOk());
  const std::string exportDir = form.Master().LdtExportDir;
  test::WriteFile(exportDir + "X0100001.LDT", test::ReadFile(test::FixtureDir() + "/ldt/glu_default.ldt"));
  // The answer must be waiting before the click, because the question comes up while the click is
  // handled.
  ui.choiceAnswers.push_back(0);  // "JA"
  QLabel* label = Find<QLabel>(form, "Label11");
  const QPointF at(label->width() / 2.0, label->height() / 2.0);
  // Only a release in the middle of the label is sent, so it is the release that starts the work.
  QMouseEvent release(QEvent::MouseButtonRelease, at, label->mapToGlobal(at), Qt::LeftButton, Qt::NoButton,
                      Qt::NoModifier);
  QCoreApplication::sendEvent(label, &release);
  EXPECT_TRUE(FileExists(prog + "sd/labor.ldt"));
  // Once its contents are in the collective file, the single file has to leave the export folder.
  EXPECT_FALSE(FileExists(exportDir + "X0100001.LDT"));
  EXPECT_EQ(Text(form, "Label11"), "Sammeldatei LDT erzeugen");
}

}  // namespace
}  // namespace korvalis
