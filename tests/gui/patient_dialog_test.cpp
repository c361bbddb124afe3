// TFORMVerarbeiten offscreen, driven by real key events: the key flow, the
// capitalisation, the closing checks, and the road of what the user types
// through the evaluation tick into the LDT file.
#include <gtest/gtest.h>

#include <QApplication>
#include <QButtonGroup>
#include <QCheckBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollBar>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "evaluation/evaluation_tick.h"
#include "evaluation/patient_dialog.h"
#include "master/forms/main_window_form.h"
#include "master/forms/patient_dialog_form.h"
#include "master/startup.h"
#include "platform/files.h"
#include "platform/qt/qt_text.h"
#include "tests/support/mainwin_fixture.h"
#include "tests/support/test_support.h"
#include "tests/support/tick_fixture.h"
#include "toolkit/choice.h"
#include "toolkit/ini.h"
#include "toolkit/latin1.h"

namespace korvalis {
namespace {

// A fixed today keeps the completed birth years stable: seen from 2026 the tests expect 010203 to
// be 2003, 310150 to be 1950 and even 01.01.2099 to become 1999.
const DateTime kToday{2026, 12, 27, 10, 0, 0, 0};

// The first call builds the application and later calls return the same one, since a process may
// have only one. The fixture calls it before it makes a widget.
QApplication& App() {
  static int argc = 1;
  static char name[] = "test_patient_dialog";
  static char* argv[] = {name, nullptr};
  static QApplication* app = new QApplication(argc, argv);  // lives for the whole test process
  return *app;
}

QString Q(const char* utf8) { return QString::fromUtf8(utf8); }

// Runs one script per showing of the dialog, from inside its modal loop. A
// showing without a script, or a script that leaves the dialog open, fails
// the test instead of hanging it.
class Showings : public QObject {
 public:
  // As an event filter it learns of each showing from the dialog's own Show event, whether a test
  // or the evaluation tick opened the dialog.
  explicit Showings(QDialog& dialog) : dialog_(dialog) { dialog.installEventFilter(this); }

  std::deque<std::function<void()>> scripts;
  int count = 0;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (watched == &dialog_ && event->type() == QEvent::Show) {
      ++count;
      std::function<void()> script;
      if (!scripts.empty()) {
        // Taken off the queue before it runs, so a script still queued afterwards means a showing
        // that never came.
        script = std::move(scripts.front());
        scripts.pop_front();
      }
      // The Show event comes before the modal loop turns, so the script waits for a zero timer. It
      // is captured by value because the local is gone by then, and the dialog as context drops
      // the call if the dialog is destroyed first.
      QTimer::singleShot(0, &dialog_, [this, script] {
        if (script) {
          script();
        } else {
          ADD_FAILURE() << "a showing nobody expected";
        }
        if (dialog_.isVisible()) {
          ADD_FAILURE() << "the script left the dialog open";
          dialog_.done(QDialog::Accepted);
        }
      });
    }
    // False lets the dialog handle the event itself; the filter only watches.
    return false;
  }

 private:
  QDialog& dialog_;
};

class PatientDialogForm : public test::TickFixture {
 protected:
  // The order matters: the application before any widget, the form on the fixture's state, then
  // the filter on that form. The installation at the end makes it the dialog that the evaluation
  // tick opens.
  PatientDialogForm() : TickFixture(kToday) {
    App();
    form = std::make_unique<TFORMVerarbeiten>(state);
    showings = std::make_unique<Showings>(*form);
    InstallPatientDialog(form.get());
  }
  ~PatientDialogForm() override {
    // showings goes first because it refers to the form. The form's destructor must then clear the
    // installed pointer, or a later test could reach a dead dialog.
    showings.reset();
    form.reset();
    EXPECT_EQ(InstalledPatientDialog(), nullptr) << "the form uninstalls itself";
  }

  // Public: the tables of cases call them.
 public:
  // Shows the dialog modally with the script running inside.
  void Show(std::function<void()> script) {
    // Queued before ShowModal, which blocks until the script has closed the dialog. A script left
    // over shows that the dialog never opened.
    showings->scripts.push_back(std::move(script));
    form->ShowModal();
    EXPECT_TRUE(showings->scripts.empty());
  }

  // The form's own focus widget is known even while its window is not the active one, which
  // QApplication::focusWidget() would need.
  QWidget* Focus() const { return form->focusWidget(); }

  // Sends the key to the control that has the focus at that moment, so a row of Enter presses
  // walks through the form as it would for a user.
  void Press(Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
    ASSERT_NE(Focus(), nullptr);
    QTest::keyClick(Focus(), key, modifiers);
  }
  void Enter() { Press(Qt::Key_Return); }

  // Each character as a key press into whatever has the focus at the time.
  void Type(const QString& text) {
    // The key code is the capital's and the text is the character itself: ü goes out as key 0xDC
    // with the text ü. This also carries characters outside ASCII.
    for (QChar c : text) {
      ASSERT_NE(Focus(), nullptr);
      QTest::sendKeyEvent(QTest::Click, Focus(), static_cast<Qt::Key>(c.toUpper().unicode()), QString(c),
                          Qt::NoModifier);
    }
  }

  // The group's button ids serve as sex indexes: 0 is "unbekannt", 1 "männlich", 2 "weiblich".
  QRadioButton* Sex(int index) const { return static_cast<QRadioButton*>(form->sexChoices->button(index)); }

  // The texts of the choice dialogs shown so far, with their buttons.
  std::vector<std::string> Notices() const {
    // Message and captions are joined into one text, so a single comparison covers both; a notice
    // without a left button ends in "[|weiter]".
    std::vector<std::string> out;
    for (const ScriptedUi::Shown& s : ui.shown)
      if (s.what == ScriptedUi::Shown::What::Choice) out.push_back(s.text + " [" + s.left + "|" + s.right + "]");
    return out;
  }

  std::unique_ptr<TFORMVerarbeiten> form;
  std::unique_ptr<Showings> showings;
};

// The dialogs' texts are latin-1, while these literals are not, so the umlauts would not compare
// equal without the conversion.
const std::string kNoPatient = Latin1("Sie haben noch keinen Patienten ausgewählt !\r\nTrotzdem weiter ? [Ja|Nein]");
const std::string kBadDate = Latin1("Datum ungültig ! [|weiter]");
const std::string kBadBirthOnClose = Latin1("Geburtsdatum muß gültig (oder leer) sein ! [|ok]");

// ---- the form on its own ----------------------------------------------------------

TEST_F(PatientDialogForm, CapitalisesTheFirstLetterBeforeTheNextKey) {
  // before is set as text, keys are pressed, and after is what the field must then hold, in
  // latin-1.
  struct Case {
    const char* name;
    bool firstbig;
    const char* before;
    std::function<void(PatientDialogForm&)> keys;
    const char* after;
  };
  // In the first row m goes in small; the key u first turns it into M and is then added, which
  // gives Mu. With no second key the m stays small.
  const std::vector<Case> cases = {
      {"m, u", true, "", [](PatientDialogForm& t) { t.Type("mu"); }, "Mu"},
      {"one letter stays small until the next key", true, "", [](PatientDialogForm& t) { t.Type("m"); }, "m"},
      {"Enter counts as a key", true, "", [](PatientDialogForm& t) { t.Type("m"); t.Enter(); }, "M"},
      {"an umlaut stays", true, "", [](PatientDialogForm& t) { t.Type(Q("äu")); }, "\xE4u"},
      {"a digit stays", true, "", [](PatientDialogForm& t) { t.Type("1a"); }, "1a"},
      {"switched off", false, "", [](PatientDialogForm& t) { t.Type("mu"); }, "mu"},
      {"the caret goes to the end", true, "meier",
       [](PatientDialogForm& t) {
         // With the caret left at 0 the x would land in front; "Meierx" shows that capitalising
         // the text moves the caret to its end.
         static_cast<QLineEdit*>(t.Focus())->setCursorPosition(0);
         t.Type("x");
       },
       "Meierx"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Set before Show, because the form takes the setting over when it is shown.
    state.settings.firstbig = c.firstbig;
    form->SetFields({"", "", "", "99"});
    // Surname and first name follow the same rule, so each row runs once for either field.
    for (QLineEdit* field : {form->eingabename, form->EingabeVorname}) {
      Show([&] {
        field->setText(ToQString(c.before));
        field->setFocus();
        c.keys(*this);
        EXPECT_EQ(FromQString(field->text()), c.after);
        form->done(QDialog::Accepted);
      });
    }
  }
}

TEST_F(PatientDialogForm, EnterLeadsFromTheNameToClosing) {
  form->SetFields({"", "", "", ""});
  form->SetSexIndex(kSexFemale);
  Show([&] {
    EXPECT_EQ(Focus(), form->eingabename);
    Type("meier");
    Enter();
    EXPECT_EQ(Focus(), form->EingabeVorname);
    Type("eva");
    Enter();
    EXPECT_EQ(Focus(), form->EingabeGeburt);
    Type("010203");
    Enter();
    // Leaving the field with Enter completes six digits to a date with dots and a four-digit year.
    EXPECT_EQ(form->EingabeGeburt->text(), "01.02.2003");
    // The focus goes to the current choice, which stays.
    EXPECT_EQ(Focus(), Sex(kSexFemale));
    EXPECT_TRUE(Sex(kSexFemale)->isChecked());
    Enter();
    EXPECT_EQ(Focus(), form->EingabeLaborID);
    Type("A17");
    Enter();
    // Enter in the last field closes the dialog through the checks; with a name and a valid date
    // they raise no notice.
    EXPECT_FALSE(form->isVisible());
  });
  const PatientDialogFields f = form->Fields();
  EXPECT_EQ(f.eingabename, "Meier");
  EXPECT_EQ(f.EingabeVorname, "Eva");
  EXPECT_EQ(f.EingabeGeburt, "01.02.2003");
  EXPECT_EQ(f.EingabeLaborID, "A17");
  EXPECT_EQ(form->SexIndex(), kSexFemale);
  EXPECT_TRUE(ui.shown.empty());
}

TEST_F(PatientDialogForm, AnInvalidDateKeepsItsTextAndTheFocus) {
  form->SetFields({"Meier", "", "", ""});
  Show([&] {
    form->EingabeGeburt->setFocus();
    // A real day, but not in an accepted form: day and month need two digits here, as in
    // 01.02.2003 or 010203.
    Type("1.2.1980");
    Enter();
    EXPECT_EQ(Notices(), std::vector<std::string>{kBadDate});
    EXPECT_EQ(form->EingabeGeburt->text(), "1.2.1980");
    EXPECT_EQ(Focus(), form->EingabeGeburt);
    EXPECT_TRUE(form->isVisible());
    // Closing with it is refused too.
    QTest::mouseClick(form->TasteEnde, Qt::LeftButton);
    EXPECT_TRUE(form->isVisible());
    // Closing has its own wording for the same bad date, so the last notice tells which of the two
    // checks spoke.
    EXPECT_EQ(Notices().back(), kBadBirthOnClose);
    EXPECT_EQ(Focus(), form->EingabeGeburt);
    form->EingabeGeburt->clear();  // empty is valid
    QTest::mouseClick(form->TasteEnde, Qt::LeftButton);
    EXPECT_FALSE(form->isVisible());
  });
  EXPECT_EQ(form->Fields().EingabeGeburt, "");
}

TEST_F(PatientDialogForm, WithoutNameAndLabIdItAsksFirst) {
  // The blanks in name and lab id count as empty and a first name alone is not enough. The
  // impossible date is there to show which check comes first.
  form->SetFields({" ", "Eva", "31.02.1950", "  "});
  Show([&] {
    // "Nein" (the default) and Esc keep the dialog open; the date is not looked at.
    ui.choiceAnswers = {ChoiceRight, ChoiceEscape};
    // Each click uses up one queued answer. "Nein" and Esc both end the attempt, so the question
    // is noted twice and the date notice not at all.
    QTest::mouseClick(form->TasteEnde, Qt::LeftButton);
    QTest::mouseClick(form->TasteEnde, Qt::LeftButton);
    EXPECT_TRUE(form->isVisible());
    EXPECT_EQ(Notices(), (std::vector<std::string>{kNoPatient, kNoPatient}));
    // The right button, "Nein", is preselected, so a hasty Enter keeps the dialog open.
    EXPECT_EQ(ui.shown[0].preselected, ChoiceRight);
    // "Ja" goes on to the date check.
    ui.choiceAnswers = {ChoiceLeft};
    QTest::mouseClick(form->TasteEnde, Qt::LeftButton);
    EXPECT_TRUE(form->isVisible());
    EXPECT_EQ(Notices().back(), kBadBirthOnClose);
    // Typed without Enter in the field, so closing itself must complete it to 31.01.1950.
    form->EingabeGeburt->setText("310150");
    // The earlier "Ja" is not remembered: every attempt without name and lab id asks again and
    // needs its own answer.
    ui.choiceAnswers = {ChoiceLeft};
    QTest::mouseClick(form->TasteEnde, Qt::LeftButton);
    EXPECT_FALSE(form->isVisible());
  });
  EXPECT_EQ(form->Fields().EingabeGeburt, "31.01.1950");
}

TEST_F(PatientDialogForm, EscAndTheCloseBoxRunTheChecks) {
  struct Case {
    const char* name;
    std::function<void(PatientDialogForm&)> close;
  };
  const std::vector<Case> cases = {
      {"Esc", [](PatientDialogForm& t) { t.Press(Qt::Key_Escape); }},
      {"close box", [](PatientDialogForm& t) { t.form->close(); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Both rows share one ui, so the notices of the first row must go before the second row's are
    // compared.
    ui.shown.clear();
    form->SetFields({"Meier", "", "99.99.99", ""});
    Show([&] {
      c.close(*this);
      EXPECT_TRUE(form->isVisible());
      EXPECT_EQ(Notices(), std::vector<std::string>{kBadBirthOnClose});
      // Accepted though it lies after kToday: the year is taken back a century, which gives 1999
      // below.
      form->EingabeGeburt->setText("01.01.2099");
      c.close(*this);
      EXPECT_FALSE(form->isVisible());
    });
    // Fields() returns the corrected date, so the closing check changes the text as well as
    // judging it.
    EXPECT_EQ(form->Fields().EingabeGeburt, "01.01.1999");
  }
}

TEST_F(PatientDialogForm, LabIdFocusedAndSelectedWhenTheBarcodeSwitchIsOn) {
  state.switches.bc1 = true;
  form->SetFields({"Meier", "Eva", "", "4711"});
  Show([&] {
    // With the switch on, the showing starts in the lab id instead of the name, with the old
    // number selected.
    EXPECT_EQ(Focus(), form->EingabeLaborID);
    EXPECT_EQ(form->EingabeLaborID->selectedText(), "4711");
    Type("0815");  // the scanner replaces it
    // The lab id is the last field, so the Enter after a scanned number is enough to close the
    // dialog.
    Enter();
    EXPECT_FALSE(form->isVisible());
  });
  EXPECT_EQ(form->Fields().EingabeLaborID, "0815");

  state.switches.bc1 = false;
  // The same form is shown again without new fields; the switch is read at each showing, not when
  // the form is built.
  Show([&] {
    EXPECT_EQ(Focus(), form->eingabename);
    form->done(QDialog::Accepted);
  });
}

TEST_F(PatientDialogForm, FelderLeerenEmptiesTheTextsOnly) {
  form->SetFields({"Meier", "Eva", "01.02.1950", "99"});
  form->SetSexIndex(kSexFemale);
  form->nochmal->setChecked(true);
  Show([&] {
    // Starting in the second field shows that the button neither takes the focus nor sends it back
    // to the first one.
    form->EingabeVorname->setFocus();
    QTest::mouseClick(form->SpeedButton1, Qt::LeftButton);
    EXPECT_EQ(Focus(), form->EingabeVorname);
    EXPECT_TRUE(Sex(kSexFemale)->isChecked());
    form->done(QDialog::Accepted);
  });
  const PatientDialogFields f = form->Fields();
  // The joined text is empty only if all four fields are.
  EXPECT_EQ(f.eingabename + f.EingabeVorname + f.EingabeGeburt + f.EingabeLaborID, "");
  EXPECT_TRUE(form->ProposeAgain());
  EXPECT_EQ(form->SexIndex(), kSexFemale);
}

TEST_F(PatientDialogForm, TheSexChoiceStaysAndAChoiceLeadsToTheLabId) {
  EXPECT_EQ(form->SexIndex(), kSexMale);  // at start
  form->SetFields({"Meier", "", "", ""});
  Show([&] {
    QTest::mouseClick(Sex(kSexFemale), Qt::LeftButton);
    EXPECT_EQ(Focus(), form->EingabeLaborID);
    // Moving the focus to another choice does not check it, so Enter there must leave "weiblich"
    // as it is.
    Sex(kSexUnknown)->setFocus();
    Enter();  // Enter on a choice moves on without changing it
    EXPECT_EQ(Focus(), form->EingabeLaborID);
    EXPECT_TRUE(Sex(kSexFemale)->isChecked());
    // Closes from the lab id: a name is present and an empty birth date is valid.
    Enter();
  });
  Show([&] {
    // No SetSexIndex came in between, so the choice is kept from one showing to the next.
    EXPECT_TRUE(Sex(kSexFemale)->isChecked());
    form->EingabeGeburt->setFocus();
    Enter();  // an empty date is valid: on to the choice, which stays
    EXPECT_EQ(Focus(), Sex(kSexFemale));
    EXPECT_TRUE(Sex(kSexFemale)->isChecked());
    form->done(QDialog::Accepted);
  });
  // An index without a button is ignored, not brought to the nearest one, and the earlier choice
  // stays.
  form->SetSexIndex(7);  // no such choice
  EXPECT_EQ(form->SexIndex(), kSexFemale);
}

TEST_F(PatientDialogForm, FirstBigMirrorsTheSettingAndAClickChangesIt) {
  state.settings.firstbig = false;
  form->SetFields({"Meier", "", "", ""});
  Show([&] {
    EXPECT_FALSE(form->FirstBig->isChecked());
    QTest::mouseClick(form->FirstBig, Qt::LeftButton);
    // The click writes the setting at once, without waiting for the dialog to close.
    EXPECT_TRUE(state.settings.firstbig);
    // Set as text and not typed, so the m stays small until the next key capitalises it.
    form->eingabename->setText("m");
    form->eingabename->setFocus();
    Type("u");
    EXPECT_EQ(form->eingabename->text(), "Mu");  // at once
    form->done(QDialog::Accepted);
  });
  state.settings.firstbig = false;  // changed behind the form's back
  // The box must follow the setting at every showing, or it would still show the click from
  // before.
  Show([&] {
    EXPECT_FALSE(form->FirstBig->isChecked());
    form->done(QDialog::Accepted);
  });
}

TEST_F(PatientDialogForm, TextsCrossAsLatin1AndTheLabIdRefusesTheBar) {
  // The last literal is split because the 1 is a hex digit and would be read into the escape.
  const PatientDialogFields umlauts{"M\xFCller-\xD6zt\xFCrk", "J\xFCrgen \xDF", "01.02.1950", "\xC4" "1"};
  form->SetFields(umlauts);
  Show([&] {
    form->EingabeLaborID->setFocus();
    form->EingabeLaborID->end(false);
    Type(Q("|2€"));  // "|" would split a repeat-number line; "€" is no latin-1 character
    form->eingabename->setFocus();
    form->eingabename->end(false);
    // This letter has no latin-1 code either, so the surname must come back unchanged.
    Type(Q("ł"));
    // Five presses for name, first name, birth date, sex and lab id; the fifth closes the dialog.
    Enter();
    Enter();
    Enter();
    Enter();
    Enter();
  });
  PatientDialogFields got = form->Fields();
  EXPECT_EQ(got.eingabename, umlauts.eingabename);
  EXPECT_EQ(got.EingabeVorname, umlauts.EingabeVorname);
  // Of the three characters typed after Ä1 only the 2 got in.
  EXPECT_EQ(got.EingabeLaborID, "\xC4" "12");
  form->SetSummary({"          Patient Name: M\xFCller"});
  // The summary is latin-1 as well, and its leading blanks must survive because they align the
  // lines.
  EXPECT_EQ(FromQString(form->memokopf->toPlainText()), "          Patient Name: M\xFCller");
}

TEST_F(PatientDialogForm, CaptionsShortcutsAndTabOrder) {
  EXPECT_EQ(form->windowTitle(), "KORVALIS: Daten zum Patient zuordnen");
  EXPECT_EQ(form->eingabegeschlecht->title(), " Geschlecht ");
  EXPECT_EQ(Sex(0)->text(), "unbekannt");
  EXPECT_EQ(Sex(1)->text(), Q("männlich"));
  EXPECT_EQ(Sex(2)->text(), "weiblich");
  EXPECT_EQ(form->nochmal->text(), Q("Daten beim nächsten Paket wieder vorschlagen"));
  EXPECT_FALSE(form->nochmal->isChecked());
  EXPECT_EQ(form->FirstBig->text(), Q("ersten Buchstaben groß schreiben"));
  EXPECT_EQ(form->TasteEnde->text(), Q("&übernehmen"));
  EXPECT_EQ(form->TasteEnde->toolTip(), Q("  Daten übernehmen  "));
  EXPECT_EQ(form->SpeedButton1->text(), "Felder leeren");
  EXPECT_TRUE(form->SpeedButton1->autoRaise());
  EXPECT_TRUE(form->memokopf->isReadOnly());
  EXPECT_EQ(form->memokopf->lineWrapMode(), QPlainTextEdit::NoWrap);
  EXPECT_EQ(form->memokopf->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);
  EXPECT_TRUE(QFontInfo(form->memokopf->font()).fixedPitch());
  // A default button would catch the Enter pressed in a field and close the dialog instead of
  // moving on.
  for (QPushButton* button : form->findChildren<QPushButton*>()) {
    EXPECT_FALSE(button->autoDefault()) << button->text().toStdString();
    EXPECT_FALSE(button->isDefault()) << button->text().toStdString();
  }
  // A label with a buddy passes its Alt letter on to that control, so these pairs say where each
  // shortcut leads.
  std::vector<std::pair<std::string, QWidget*>> labels;
  for (QLabel* label : form->findChildren<QLabel*>())
    if (label->buddy()) labels.emplace_back(label->text().toStdString(), label->buddy());
  EXPECT_EQ(labels, (std::vector<std::pair<std::string, QWidget*>>{{"Patient &Name", form->eingabename},
                                                                   {"&Vorname", form->EingabeVorname},
                                                                   {"&Geburtstag", form->EingabeGeburt},
                                                                   {"Patient-&Labor-ID", form->EingabeLaborID}}));

  form->SetFields({"Meier", "", "", ""});
  form->SetSexIndex(kSexMale);
  Show([&] {
    // Shortcuts reach the active window only; the form asks to become it.
    ASSERT_TRUE(test::PollUntil([&] {
      QCoreApplication::processEvents();
      return QApplication::activeWindow() == form.get();
    }));
    struct Shortcut {
      Qt::Key key;
      QWidget* target;
    };
    // The order makes each jump start in another field than its target; the showing begins in the
    // name, so N does not come first.
    for (const Shortcut& s : std::vector<Shortcut>{{Qt::Key_L, form->EingabeLaborID},
                                                   {Qt::Key_N, form->eingabename},
                                                   {Qt::Key_G, form->EingabeGeburt},
                                                   {Qt::Key_V, form->EingabeVorname}}) {
      Press(s.key, Qt::AltModifier);
      EXPECT_EQ(Focus(), s.target) << QKeySequence(s.key).toString().toStdString();
    }
    // Tab runs through the fields in order, entering the sex group at its choice.
    form->eingabename->setFocus();
    std::vector<QWidget*> order{form->eingabename};
    // Nine presses pass the eight other stops and return to the name. The read-only summary is a
    // stop; SpeedButton1 is not.
    for (int i = 0; i < 9; ++i) {
      Press(Qt::Key_Tab);
      order.push_back(Focus());
    }
    EXPECT_EQ(order, (std::vector<QWidget*>{form->eingabename, form->EingabeVorname, form->EingabeGeburt, Sex(kSexMale),
                                            form->EingabeLaborID, form->nochmal, form->FirstBig, form->TasteEnde,
                                            form->memokopf, form->eingabename}));
    Press(Qt::Key_Udiaeresis, Qt::AltModifier);  // "&übernehmen": Qt shows the press, then clicks
    EXPECT_TRUE(form->TasteEnde->isDown());
    // The click follows the press by a timer, so events must be processed until the dialog has
    // closed.
    EXPECT_TRUE(test::PollUntil([&] {
      QCoreApplication::processEvents();
      return !form->isVisible();
    }));
  });
}

TEST_F(PatientDialogForm, EveryControlAndTheSummaryFitTheDefaultSize) {
  FillWithSamplePacket(*form, state);
  Show([&] {
    const QRect inside = form->rect();
    for (QWidget* w : form->findChildren<QWidget*>()) {
      // Leaves out hidden and unnamed widgets and those Qt makes for itself, whose names begin
      // with "qt_".
      if (!w->isVisible() || w->objectName().isEmpty() || w->objectName().startsWith("qt_")) continue;
      const QRect r(w->mapTo(form.get(), QPoint(0, 0)), w->size());
      EXPECT_TRUE(inside.contains(r)) << w->objectName().toStdString();
      // Lying inside the form is not enough; a control narrower than its minimum hint would cut
      // its own contents.
      EXPECT_GE(w->width(), w->minimumSizeHint().width()) << w->objectName().toStdString();
    }
    // Every summary line and result line shows unwrapped and uncut.
    const QFontMetrics fm(form->memokopf->font());
    const QStringList lines = form->memokopf->toPlainText().split('\n');
    // Eight summary lines and six result lines from the sample packet.
    EXPECT_EQ(lines.size(), 8 + 6);
    // Measured against the viewport, because the vertical scroll bar is always there and takes
    // part of the memo's width.
    for (const QString& line : lines)
      EXPECT_LE(fm.horizontalAdvance(line), form->memokopf->viewport()->width()) << line.toStdString();
    EXPECT_FALSE(form->memokopf->horizontalScrollBar()->isVisible());
    EXPECT_EQ(form->eingabename->text(), "Mustermann");
    form->done(QDialog::Accepted);
  });
  const std::string png = temp.File("patient_dialog.png");
  ASSERT_TRUE(RenderPatientDialog(png));
  // A PNG file begins with the byte 0x89 and then the letters PNG, so the comparison starts at
  // offset 1.
  EXPECT_EQ(test::ReadFile(png).substr(1, 3), "PNG");
}

TEST_F(PatientDialogForm, TheMainWindowsCloseStoresFirstBig) {
  const MasterStartState start = test::ProgramFolderStart(temp.Sub("prog") + "/");
  IniWrite(start.IniFileName, "stuff", "firstbig", "0");
  TFKorvalisMain main(start);
  ASSERT_TRUE(main.StartedOk());
  // Built on the main window's state and not the fixture's, so a click on FirstBig reaches the
  // settings that FormClose writes.
  TFORMVerarbeiten dialog(main.Master());
  ConnectPatientDialog(main, dialog);
  EXPECT_EQ(InstalledPatientDialog(), &dialog);
  EXPECT_FALSE(dialog.FirstBig->isChecked()) << "the stored value, also before any packet";
  // Called directly, so the storing can be checked twice on one window: before the click it must
  // leave 0, after it 1.
  main.Logic().FormClose();
  EXPECT_EQ(IniRead(start.IniFileName, "stuff", "firstbig", ""), "0");

  QTest::mouseClick(dialog.FirstBig, Qt::LeftButton);
  EXPECT_TRUE(main.Master().settings.firstbig);
  main.Logic().FormClose();
  EXPECT_EQ(IniRead(start.IniFileName, "stuff", "firstbig", ""), "1");
  // ConnectPatientDialog put the local dialog in the place of the fixture's form; the form goes
  // back before the local dialog is destroyed.
  InstallPatientDialog(form.get());
}

// ---- through the evaluation tick ------------------------------------------------

class PatientDialogTick : public PatientDialogForm {
 protected:
  PatientDialogTick() {
    state.settings.geraet_com1 = "ABL";  // records as the device sends them
    state.settings.de1 = true;
  }
  // Writes a packet around the given patient record. The .rd1 holds a time line, the records
  // between <STX> and <ETX>, and the .tx1 beside it has the same base name.
  void WritePacket(const std::string& patient) {
    const std::vector<std::string> records = {"H|\\^&|||ABL^1|||||||||20240305093000", patient, "O|1||12",
                                              "R|1|^^^GLU|95|mg/dl", "L|1|N"};
    std::vector<std::string> lines = {"05.03.2024 09:30:10", "<STX>"};
    // Each record gets its number in front, counted from 1, so the patient "P|1" is written as
    // "2P|1".
    for (std::size_t i = 0; i < records.size(); ++i) lines.push_back(std::to_string(i + 1) + records[i]);
    lines.push_back("<ETX>");
    SaveLines(data + "X0100001.rd1", lines);
    test::WriteFile(data + "X0100001.tx1", "raw");
  }
  // The LDT file of the last tick, its field id -> contents.
  std::vector<std::string> Fields(const std::string& id) {
    // An LDT line is three digits of length, four of field id and then the contents:
    // "0143101Meier" gives "Meier" for 3101. Lines under seven characters are skipped, which also
    // keeps substr in range.
    std::vector<std::string> out;
    for (const std::string& f : ListFiles(data + "export/", "*.LDT"))
      for (const std::string& line : SplitLines(test::ReadFile(data + "export/" + f)))
        if (line.size() >= 7 && line.substr(3, 4) == id) out.push_back(line.substr(7));
    return out;
  }
  void ClearExport() {
    for (const std::string& f : ListFiles(data + "export/", "*.LDT")) {
      test::ExpectKbvRules(data + "export/" + f);
      DeleteFile(data + "export/" + f);
    }
  }
};

TEST_F(PatientDialogTick, WhatIsTypedForAPacketWithoutPatientReachesTheLdtFile) {
  state.settings.beides = true;  // patient fields beside the request number
  WritePacket("P|1");
  showings->scripts.push_back([&] {
    EXPECT_NE(form->memokopf->toPlainText().indexOf("Analyser: ABL"), -1);
    // A timer tick while the dialog is open starts no second evaluation.
    TimerAuswertungTimer(state);
    // Still one showing, and the .tx1 checked next is still there, so the inner tick left the
    // packet alone.
    EXPECT_EQ(showings->count, 1);
    EXPECT_TRUE(FileExists(data + "X0100001.tx1"));
    Type(Q("müller"));
    Enter();
    Type("eva");
    Enter();
    Type("240250");
    Enter();
    // The arrow moves the choice along with the focus, unlike setFocus, which would only move the
    // focus.
    Press(Qt::Key_Right);  // männlich -> weiblich
    EXPECT_EQ(Focus(), Sex(kSexFemale));
    Press(Qt::Key_Right);  // the last choice: nothing further
    EXPECT_EQ(Focus(), Sex(kSexFemale));
    Enter();
    EXPECT_EQ(Focus(), form->EingabeLaborID);
    Type("L-7");
    Enter();
  });
  TimerAuswertungTimer(state);
  EXPECT_EQ(showings->count, 1);
  EXPECT_EQ(Fields("3101"), std::vector<std::string>{"M\x81ller"});  // code page 437 in the file
  EXPECT_EQ(Fields("3102"), std::vector<std::string>{"Eva"});
  // Typed as 240250, completed to 24.02.1950 and written to the file without its dots.
  EXPECT_EQ(Fields("3103"), std::vector<std::string>{"24021950"});
  // The choice made with the arrow key arrives as the code 2.
  EXPECT_EQ(Fields("8407"), std::vector<std::string>{"2"});
  EXPECT_EQ(Fields("8310"), std::vector<std::string>{"L-7"});
  // The patient is remembered without dots too, the form in which a later packet gets the date
  // proposed.
  EXPECT_EQ(state.lastPatient.birthDate, "24021950");
}

TEST_F(PatientDialogTick, NochmalProposesTheLastPatientAndAutonrFillsAnEmptyLabId) {
  // The device sends year, month, day and F; the dialog must show 01.02.1950 and "weiblich".
  WritePacket("P|1||||Meier^Eva||19500201|F");
  showings->scripts.push_back([&] {
    EXPECT_EQ(form->eingabename->text(), "Meier");
    EXPECT_EQ(form->EingabeGeburt->text(), "01.02.1950");
    EXPECT_TRUE(Sex(kSexFemale)->isChecked());
    QTest::mouseClick(form->nochmal, Qt::LeftButton);
    // A number that the next packet must not take over, although the other data of this patient is
    // proposed again.
    form->EingabeLaborID->setText("99");
    QTest::mouseClick(form->TasteEnde, Qt::LeftButton);
  });
  TimerAuswertungTimer(state);
  ASSERT_EQ(showings->count, 1);
  // Changed between the ticks, so that "weiblich" in the second showing must come from the
  // remembered patient and not from a choice left in the form.
  form->SetSexIndex(kSexUnknown);

  state.settings.autonr = true;
  // A patient record with empty fields, so the proposed data can come only from the patient
  // before.
  WritePacket("P|1|||||");
  showings->scripts.push_back([&] {
    EXPECT_EQ(form->eingabename->text(), "Meier");
    EXPECT_EQ(form->EingabeVorname->text(), "Eva");
    // Proposed without dots, as it was remembered. Eight digits are valid, so the Enter presses
    // below get past this field.
    EXPECT_EQ(form->EingabeGeburt->text(), "01021950");
    EXPECT_TRUE(Sex(kSexFemale)->isChecked());
    // With autonr a new request number, not the last patient's.
    EXPECT_EQ(form->EingabeLaborID->text().size(), 8);
    EXPECT_NE(form->EingabeLaborID->text(), "99");
    Enter();
    Enter();
    Enter();
    Enter();
    Enter();
  });
  TimerAuswertungTimer(state);
  EXPECT_EQ(showings->count, 2);
  // Whether a date was typed with dots or proposed without them, the packet holds it without.
  EXPECT_EQ(state.packet.BirthDate, "01021950");
  EXPECT_EQ(state.packet.SexCode, "2");
  // The new number must reach the packet and not just the field of the dialog.
  EXPECT_EQ(state.packet.PatientId.size(), 8u);
}

TEST_F(PatientDialogTick, ARequestWithBdtOutputShowsNoDialog) {
  // In request mode with BDT output the patient is known from the request, so there is nothing to
  // ask.
  state.BdtRequestMode = true;
  state.settings.BDT1 = true;
  state.BdtSurname = "Schmidt";
  state.BdtFirstName = "Jan";
  WritePacket("P|1||||Meier^Eva");
  TimerAuswertungTimer(state);
  // Lets anything still queued run first, so a late showing would be counted as well.
  QCoreApplication::processEvents();
  EXPECT_EQ(showings->count, 0);
  // The surname of the request replaces "Meier" from the packet.
  EXPECT_EQ(state.packet.PatientName, "Schmidt");
}

}  // namespace
}  // namespace korvalis
