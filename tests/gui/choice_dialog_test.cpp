/*
 * Drives the modal choice dialog with synthetic keys and clicks and checks the number
 * RunChoiceDialog returns: 0 for the left panel, 1 for the right, 255 for Esc. That call blocks
 * until the dialog closes, so a test hands Run a script, which a zero timer starts from inside the
 * dialog's own event loop. The script works on the dialog named by the global pointer
 * BVMessageDlg, which must be null again after an outermost call. Colours, layout, position and a
 * dialog opened on top of another are checked from inside such scripts too.
 */
#include "platform/qt/choice_dialog.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QScreen>
#include <QTest>
#include <QTimer>
#include <functional>
#include <vector>

namespace korvalis {
namespace {

class ChoiceDialog : public ::testing::Test {
 protected:
  // Widgets need a QApplication and a process may have only one, so the first test makes it and
  // later ones find it through instance(). argc and argv are static because QApplication refers to
  // them for its whole life.
  ChoiceDialog() {
    if (QApplication::instance() == nullptr) {
      static int argc = 1;
      static char name[] = "test_choice_dialog";
      static char* argv[] = {name, nullptr};
      new QApplication(argc, argv);  // lives for the whole test process
    }
  }

  // Runs the dialog modally; `script` acts on it once it is open. A script
  // that leaves it open fails the test instead of hanging it.
  int Run(const std::string& text, const std::string& left, const std::string& right, int preselected,
          const std::function<void(TBVMessageDlg&)>& script, int cx = 0, int cy = 0) {
    // Set after the script has returned. Without it a dialog that closed before its script ran
    // would pass with no expectation checked.
    bool ran = false;
    // Must be queued before RunChoiceDialog, which does not return while the dialog is open.
    QTimer::singleShot(0, [&] {
      TBVMessageDlg* dlg = BVMessageDlg.data();
      if (dlg == nullptr) {
        ADD_FAILURE() << "no dialog open";
        return;
      }
      EXPECT_TRUE(dlg->isVisible());
      script(*dlg);
      ran = true;
      // Asks the guarded pointer again instead of dlg, which may point at a dialog that went away
      // during the script.
      if (BVMessageDlg && BVMessageDlg->isVisible()) {
        ADD_FAILURE() << "the script left the dialog open";
        BVMessageDlg->done(QDialog::Rejected);
      }
    });
    const int result = RunChoiceDialog(text, left, right, preselected, cx, cy);
    EXPECT_TRUE(ran);
    EXPECT_TRUE(BVMessageDlg.isNull());  // released: nothing left to point at
    return result;
  }

  // Takes the typed text apart from the key code, so a test can send the key Ü with the text ü.
  // Only a press is sent, no release.
  static void Key(TBVMessageDlg& dlg, int key, const QString& text = QString()) {
    QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier, text);
    QApplication::sendEvent(&dlg, &press);
  }

  // Selection shows as a font colour and a raised frame together; a panel with just one of them
  // does not count as selected.
  static bool ShowsSelected(QLabel* panel) {
    return panel->palette().color(QPalette::WindowText) == FromWindowsColor(TBVMessageDlg::SelectedFontColor) &&
           panel->frameStyle() == (QFrame::Panel | QFrame::Raised);
  }
};

// Each row ends with Return, Enter or Esc, since Run fails a dialog that is left open.
TEST_F(ChoiceDialog, KeysDecideTheResult) {
  struct Case {
    const char* name;
    std::string left, right;
    int preselected;
    std::vector<int> keys;
    int result;
  };
  // In the "toggle keys" row the selection starts at 0 and goes 1, 0, 1, 0 through Space, PageUp,
  // PageDown and Up, so Return gives 0.
  const std::vector<Case> cases = {
      {"notice Enter", "", "OK", 1, {Qt::Key_Return}, 1},
      {"notice Esc", "", "OK", 1, {Qt::Key_Escape}, 255},
      {"notice ignores arrows and End", "", "OK", 1, {Qt::Key_Left, Qt::Key_Down, Qt::Key_End, Qt::Key_Space, Qt::Key_Enter}, 1},
      {"notice never answers its empty left panel", "", "OK", 0, {Qt::Key_Return}, 1},
      {"J selects left", "JA", "NEIN", 1, {Qt::Key_J, Qt::Key_Return}, 0},
      {"N selects right", "JA", "NEIN", 0, {Qt::Key_N, Qt::Key_Return}, 1},
      {"hot keys do not close", "JA", "NEIN", 1, {Qt::Key_J, Qt::Key_N, Qt::Key_J, Qt::Key_Return}, 0},
      {"same first letter: no hot keys", "Ja", "Jein", 1, {Qt::Key_J, Qt::Key_Return}, 1},
      {"same first letter: arrows toggle", "Ja", "Jein", 1, {Qt::Key_Left, Qt::Key_Return}, 0},
      {"toggle keys", "OK", "Abbruch", 0, {Qt::Key_Space, Qt::Key_PageUp, Qt::Key_PageDown, Qt::Key_Up, Qt::Key_Return}, 0},
      {"toggle once", "OK", "Abbruch", 0, {Qt::Key_Right, Qt::Key_Return}, 1},
      {"Esc after a choice", "JA", "NEIN", 1, {Qt::Key_J, Qt::Key_Escape}, 255},
      {"other keys change nothing", "JA", "NEIN", 1, {Qt::Key_X, Qt::Key_F5, Qt::Key_Home, Qt::Key_Return}, 1},
  };
  for (const auto& c : cases) {
    const int result = Run("Frage ?", c.left, c.right, c.preselected, [&](TBVMessageDlg& dlg) {
      for (int key : c.keys) QTest::keyClick(&dlg, static_cast<Qt::Key>(key));
    });
    EXPECT_EQ(result, c.result) << c.name;
  }
}

TEST_F(ChoiceDialog, HotKeySelectsWithoutClosingAndShowsIt) {
  Run("Speichern ?", "JA", "NEIN", 1, [](TBVMessageDlg& dlg) {
    EXPECT_TRUE(ShowsSelected(dlg.panelright));
    EXPECT_FALSE(ShowsSelected(dlg.panelleft));
    EXPECT_EQ(dlg.LeftHotkey, 'J');
    EXPECT_EQ(dlg.RightHotkey, 'N');
    QTest::keyClick(&dlg, Qt::Key_J);
    EXPECT_TRUE(dlg.isVisible());
    EXPECT_EQ(dlg.Selection, 0);
    EXPECT_EQ(dlg.LastKey, 'J');
    EXPECT_TRUE(ShowsSelected(dlg.panelleft));
    // The panel that loses the selection has to lose its colour as well, or both would look
    // chosen.
    EXPECT_EQ(dlg.panelright->palette().color(QPalette::WindowText),
              FromWindowsColor(TBVMessageDlg::UnselectedFontColor));
    QTest::keyClick(&dlg, Qt::Key_Escape);
    EXPECT_EQ(dlg.LastKey, 27);
  });
}

// The literals are split after the escapes because b and e are hex digits and would be read as
// part of them.
TEST_F(ChoiceDialog, UmlautCaptionHasItsHotKey) {
  // "Übernehmen" / "Abbruch": the key Ü (typed as ü) selects the left panel.
  const int result = Run("Werte \xFC" "bernehmen ?", "\xDC" "bernehmen", "Abbruch", 1, [](TBVMessageDlg& dlg) {
    // The hot key is held as the latin-1 capital, 0xDC, while the key event carries the small
    // letter, 0xFC; both must match.
    EXPECT_EQ(dlg.LeftHotkey, '\xDC');
    Key(dlg, Qt::Key_Udiaeresis, QString::fromLatin1("\xFC"));
    EXPECT_EQ(dlg.Selection, 0);
    QTest::keyClick(&dlg, Qt::Key_Return);
  });
  EXPECT_EQ(result, 0);
}

TEST_F(ChoiceDialog, ClicksChooseOnlyPanelsWithCaptions) {
  EXPECT_EQ(Run("Frage ?", "JA", "NEIN", 1, [](TBVMessageDlg& dlg) {
              // Moves the selection to the left first, so the result 1 can come only from the
              // click on the right panel.
              QTest::keyClick(&dlg, Qt::Key_Left);
              QTest::mouseClick(dlg.panelright, Qt::LeftButton);
              EXPECT_EQ(dlg.LastKey, 0);
            }),
            1);
  EXPECT_EQ(Run("Frage ?", "JA", "NEIN", 1, [](TBVMessageDlg& dlg) { QTest::mouseClick(dlg.panelleft, Qt::LeftButton); }),
            0);
  EXPECT_EQ(Run("Hinweis", "", "OK", 1, [](TBVMessageDlg& dlg) {
              QTest::mouseClick(dlg.panelleft, Qt::LeftButton);  // empty: nothing happens
              EXPECT_TRUE(dlg.isVisible());
              QTest::mouseClick(dlg.Label1, Qt::LeftButton);  // the body is only a drag handle
              EXPECT_TRUE(dlg.isVisible());
              QTest::keyClick(&dlg, Qt::Key_Return);
            }),
            1);
}

TEST_F(ChoiceDialog, LayoutColoursAndPosition) {
  const QRect screen = QGuiApplication::primaryScreen()->geometry();
  // Height of a one-line message, kept to compare with the wrapped message of the second dialog.
  int oneLineHeight = 0;
  Run("Kurz", "", "OK", 1, [&](TBVMessageDlg& dlg) {
    oneLineHeight = dlg.height();
    EXPECT_EQ(dlg.width(), 372);
    EXPECT_TRUE(dlg.windowFlags() & Qt::FramelessWindowHint);
    EXPECT_TRUE(dlg.isModal());
    // The text height decides the rest: a label 20 high gives a dialog of 83, panels from 43 to 76
    // and 7 pixels below them.
    EXPECT_EQ(dlg.height(), dlg.Label1->height() + 63);
    EXPECT_EQ(dlg.Label1->geometry(), QRect(16, 16, 340, dlg.Label1->height()));
    EXPECT_EQ(dlg.Label2->pos(), QPoint(17, 17));
    EXPECT_EQ(dlg.panelleft->geometry(), QRect(20, dlg.height() - 40, 160, 33));
    EXPECT_EQ(dlg.panelright->geometry(), QRect(184, dlg.height() - 40, 160, 33));
    EXPECT_TRUE(dlg.Shape1->isVisible());
    EXPECT_EQ(dlg.Shape1->size(), QSize(373, dlg.height() + 1));
    // Windows colour values are blue-green-red.
    EXPECT_EQ(dlg.Shape1->palette().color(QPalette::Window), QColor(0x28, 0x37, 0x39));
    EXPECT_EQ(dlg.Label2->palette().color(QPalette::WindowText), QColor(0xF8, 0xA8, 0x01));
    EXPECT_EQ(dlg.Label1->palette().color(QPalette::WindowText), QColor(Qt::white));
    EXPECT_EQ(FromWindowsColor(TBVMessageDlg::SelectedFontColor), QColor(0x80, 0xD1, 0xFD));
    // A centre of (0, 0) centres the window on the screen.
    EXPECT_EQ(dlg.x(), screen.left() + (screen.width() - 372) / 2);
    EXPECT_EQ(dlg.y(), screen.top() + (screen.height() - dlg.height()) / 2);
    QTest::keyClick(&dlg, Qt::Key_Return);
  });

  Run("Erste Zeile\r\nZweite Zeile\r\nDritte Zeile mit einem langen Text, der umbrochen werden muss", "JA", "NEIN", 1,
      [&](TBVMessageDlg& dlg) {
        // Two more lines of about 20 pixels are the least that the three paragraphs must add; the
        // long third one wraps further.
        EXPECT_GT(dlg.height(), oneLineHeight + 2 * 20);  // taller by the wrapped text
        EXPECT_EQ(dlg.panelright->y(), dlg.height() - 40);
        EXPECT_EQ(dlg.Label1->text().count(QLatin1Char('\r')), 0);
        QTest::keyClick(&dlg, Qt::Key_Return);
      });

  Run("Mitte", "JA", "NEIN", 1, [](TBVMessageDlg& dlg) {
    // cx and cy name the centre of the window, not its corner: 500 less half of 372 puts the left
    // edge at 314.
    EXPECT_EQ(dlg.x() + 372 / 2, 500);
    EXPECT_EQ(dlg.y() + dlg.height() / 2, 300);
    QTest::keyClick(&dlg, Qt::Key_Escape);
  }, 500, 300);
}

TEST_F(ChoiceDialog, MarkupInTheMessageIsShownAsText) {
  Run("Paket <STX> ohne <ETX> & <b>Ende</b>", "", "OK", 1, [](TBVMessageDlg& dlg) {
    // With automatic format detection the label could take the tags for markup and hide them.
    EXPECT_EQ(dlg.Label1->textFormat(), Qt::PlainText);
    EXPECT_EQ(dlg.Label1->text(), QStringLiteral("Paket <STX> ohne <ETX> & <b>Ende</b>"));
    QTest::keyClick(&dlg, Qt::Key_Return);
  });
}

TEST_F(ChoiceDialog, NestedDialogsKeepTheOuterOne) {
  // A timer tick that asks while another dialog is open.
  int inner = -1;
  const int outer = Run("Au\xDF" "en", "JA", "NEIN", 1, [&](TBVMessageDlg& outerDlg) {
    TBVMessageDlg* outerPtr = &outerDlg;
    // Queued before the inner call for the same reason as in Run: that call blocks until Esc
    // arrives.
    QTimer::singleShot(0, [&] {
      EXPECT_NE(BVMessageDlg.data(), outerPtr);
      QTest::keyClick(BVMessageDlg.data(), Qt::Key_Escape);
    });
    // Called directly, not through Run, which expects a null BVMessageDlg at its end; here the
    // pointer must go back to the outer dialog.
    inner = RunChoiceDialog("Innen", "", "OK", 1, 0, 0);
    EXPECT_EQ(BVMessageDlg.data(), outerPtr);
    QTest::keyClick(&outerDlg, Qt::Key_J);
    QTest::keyClick(&outerDlg, Qt::Key_Return);
  });
  EXPECT_EQ(inner, 255);
  EXPECT_EQ(outer, 0);
}

}  // namespace
}  // namespace korvalis
