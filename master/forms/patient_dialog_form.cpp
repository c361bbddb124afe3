/*
 * Builds the dialog in which the user completes a packet's patient data, and steers the keyboard
 * through it. The caller sets the fields, the sex and the summary, runs ShowModal and then reads
 * the entries back from the widgets, which hold them after closing too. An event filter sees the
 * keys before the controls do and leads Enter from the name over first name, birth date and sex to
 * the lab ID. Closing goes through TasteEndeClick, which ends the dialog when FormCloseQuery
 * agrees. The firstbig setting lives in the MasterState, held by reference, so that state must
 * outlive the dialog.
 */
#include "master/forms/patient_dialog_form.h"

#include <QApplication>
#include <QButtonGroup>
#include <QCheckBox>
#include <QFontDatabase>
#include <QFrame>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPixmap>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollBar>
#include <QToolButton>
#include <QVBoxLayout>
#include <QValidator>

#include "evaluation/patient_assignment.h"
#include "evaluation/result_record.h"
#include "master/forms/main_window_form.h"
#include "master/forms/start_forms.h"
#include "platform/qt/qt_text.h"
#include "toolkit/choice.h"
#include "toolkit/dates.h"
#include "toolkit/latin1.h"
#include "toolkit/text.h"

namespace korvalis {
namespace {

// The memo shows this many columns of its fixed-pitch font: the summary's
// labels with their values and a whole result line.
constexpr int kSummaryColumns = 96;
// The memo's minimum height in lines; a longer summary scrolls.
constexpr int kSummaryRows = 16;

// Only what survives the way into the latin-1 texts of the evaluation; a
// character outside latin-1 would arrive as "?". `forbidden` is refused too.
class Latin1Validator : public QValidator {
 public:
  // The parent owns the validator, so the edits that create one never delete it themselves.
  Latin1Validator(QString forbidden, QObject* parent) : QValidator(parent), forbidden_(std::move(forbidden)) {}
  State validate(QString& input, int&) const override {
    // One bad character makes the whole input Invalid, and the line edit then refuses the change.
    // "ü" (0xFC) passes, the euro sign (0x20AC) does not; an empty text is acceptable.
    for (QChar c : input)
      if (c.unicode() > 0xFF || forbidden_.contains(c)) return Invalid;
    return Acceptable;
  }

 private:
  // Empty for the names and the birth date, "|" for the lab ID.
  QString forbidden_;
};

// Qt reports the main key as Key_Return and the one on the number pad as Key_Enter; both must
// count.
bool IsEnter(const QKeyEvent* key) { return key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter; }

// The "&" in the caption marks the Alt shortcut, which moves the focus to the buddy widget.
QLabel* BuddyLabel(const char* caption, QWidget* buddy, QWidget* parent) {
  auto* label = new QLabel(ToQString(Latin1(caption)), parent);
  label->setBuddy(buddy);
  return label;
}

}  // namespace

TFORMVerarbeiten::TFORMVerarbeiten(MasterState& master, QWidget* parent) : QDialog(parent), master_(master) {
  setObjectName("FORMVerarbeiten");
  setWindowTitle("KORVALIS: Daten zum Patient zuordnen");
  setModal(true);
  setWindowFlag(Qt::WindowContextHelpButtonHint, false);

  PanelHandeingabe = new QFrame(this);
  PanelHandeingabe->setFrameShape(QFrame::StyledPanel);
  eingabename = new QLineEdit(PanelHandeingabe);
  EingabeVorname = new QLineEdit(PanelHandeingabe);
  EingabeGeburt = new QLineEdit(PanelHandeingabe);
  eingabegeschlecht = new QGroupBox(" Geschlecht ", PanelHandeingabe);
  sexChoices = new QButtonGroup(this);
  auto* sexLayout = new QHBoxLayout(eingabegeschlecht);
  const char* sexCaptions[3] = {"unbekannt", "männlich", "weiblich"};
  for (int i = 0; i < 3; ++i) {
    auto* choice = new QRadioButton(ToQString(Latin1(sexCaptions[i])), eingabegeschlecht);
    choice->setObjectName(QString("eingabegeschlecht%1").arg(i));
    // The button's id is the sex index itself; SexIndex, SetSexIndex and the arrow keys rely on
    // the ids 0 to 2 having no gaps.
    sexChoices->addButton(choice, i);
    sexLayout->addWidget(choice);
    choice->installEventFilter(this);
    // eingabegeschlechtClick
    connect(choice, &QRadioButton::clicked, this, [this] { EingabeLaborID->setFocus(Qt::OtherFocusReason); });
  }
  // Tab enters the group at its choice only; the arrows move between the choices.
  connect(sexChoices, &QButtonGroup::buttonToggled, this, [](QAbstractButton* choice, bool on) {
    // The signal comes for the choice switched off as well as for the one switched on. Going from
    // 1 to 2 makes 1 reachable by click only and gives 2 the tab stop.
    choice->setFocusPolicy(on ? Qt::StrongFocus : Qt::ClickFocus);
  });
  // The handler above runs on changes alone, so the choices need this common starting policy.
  for (QAbstractButton* choice : sexChoices->buttons()) choice->setFocusPolicy(Qt::ClickFocus);
  // Must come after the connect and the loop above: the toggle it causes gives the default choice
  // its tab stop.
  SexChoice(kSexMale)->setChecked(true);

  auto* panel = new QGridLayout(PanelHandeingabe);
  panel->addWidget(BuddyLabel("Patient &Name", eingabename, PanelHandeingabe), 0, 0);
  panel->addWidget(eingabename, 0, 1);
  panel->addWidget(BuddyLabel("&Vorname", EingabeVorname, PanelHandeingabe), 1, 0);
  panel->addWidget(EingabeVorname, 1, 1);
  panel->addWidget(BuddyLabel("&Geburtstag", EingabeGeburt, PanelHandeingabe), 2, 0);
  panel->addWidget(EingabeGeburt, 2, 1);
  panel->addWidget(eingabegeschlecht, 3, 0, 1, 2);
  // Measured in the widget's own font, so the field still has room for 28 wide letters when the
  // font grows.
  const int nameWidth = eingabename->fontMetrics().horizontalAdvance(QString(28, 'M'));
  for (QLineEdit* edit : {eingabename, EingabeVorname}) edit->setMinimumWidth(nameWidth);

  EingabeLaborID = new QLineEdit(this);
  EingabeLaborID->setMinimumWidth(EingabeLaborID->fontMetrics().horizontalAdvance(QString(16, 'M')));
  // The lab ID keys the repeat numbers, whose lines "|" separates.
  EingabeLaborID->setValidator(new Latin1Validator("|", EingabeLaborID));
  for (QLineEdit* edit : {eingabename, EingabeVorname, EingabeGeburt})
    edit->setValidator(new Latin1Validator(QString(), edit));
  nochmal = new QCheckBox(ToQString(Latin1("Daten beim nächsten Paket wieder vorschlagen")), this);
  FirstBig = new QCheckBox(ToQString(Latin1("ersten Buchstaben groß schreiben")), this);
  FirstBig->setChecked(master_.settings.firstbig);  // what the close stores if no packet ever comes
  // clicked comes from the user and not from setChecked, so refreshing the box in FormActivate
  // does not write the setting back.
  connect(FirstBig, &QCheckBox::clicked, this, [this](bool on) { master_.settings.firstbig = on; });  // FirstBigClick
  TasteEnde = new QPushButton(ToQString(Latin1("&übernehmen")), this);
  TasteEnde->setToolTip(ToQString(Latin1("  Daten übernehmen  ")));
  // Enter in a field must never press a button behind the user's back.
  TasteEnde->setAutoDefault(false);
  TasteEnde->setDefault(false);
  connect(TasteEnde, &QPushButton::clicked, this, &TFORMVerarbeiten::TasteEndeClick);
  SpeedButton1 = new QToolButton(this);
  SpeedButton1->setText("Felder leeren");
  SpeedButton1->setAutoRaise(true);
  SpeedButton1->setFocusPolicy(Qt::NoFocus);  // a speed button: the focus stays where the user typed
  connect(SpeedButton1, &QToolButton::clicked, this, &TFORMVerarbeiten::SpeedButton1Click);

  auto* right = new QVBoxLayout;
  right->addWidget(BuddyLabel("Patient-&Labor-ID", EingabeLaborID, this));
  right->addWidget(EingabeLaborID);
  right->addWidget(nochmal);
  right->addWidget(FirstBig);
  auto* buttons = new QHBoxLayout;
  buttons->addWidget(TasteEnde);
  buttons->addWidget(SpeedButton1);
  buttons->addStretch();
  right->addLayout(buttons);
  right->addStretch();

  memokopf = new QPlainTextEdit(this);
  memokopf->setReadOnly(true);
  memokopf->setLineWrapMode(QPlainTextEdit::NoWrap);
  // The bar is permanently shown, so its width can be counted firmly into the minimum width below.
  memokopf->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  QFont fixed = QFontDatabase::systemFont(QFontDatabase::FixedFont);
  fixed.setStyleHint(QFont::TypeWriter);
  memokopf->setFont(fixed);
  const QFontMetrics fm(fixed);
  // 96 letter widths plus the scroll bar, the frame on both sides and 8 spare pixels; the height
  // is 16 lines plus frame and spare pixels in the same way.
  memokopf->setMinimumSize(fm.horizontalAdvance(QString(kSummaryColumns, 'M')) +
                               memokopf->verticalScrollBar()->sizeHint().width() + 2 * memokopf->frameWidth() + 8,
                           fm.lineSpacing() * kSummaryRows + 2 * memokopf->frameWidth() + 8);

  auto* top = new QHBoxLayout;
  top->addWidget(PanelHandeingabe);
  top->addLayout(right);
  top->addStretch();
  auto* layout = new QVBoxLayout(this);
  layout->addLayout(top);
  // The stretch of 1 gives the memo the extra height when the dialog is enlarged.
  layout->addWidget(memokopf, 1);

  // The sex choices received the filter when they were created. Keys in the check boxes and the
  // memo are not filtered and take their normal way.
  for (QWidget* w : {static_cast<QWidget*>(eingabename), static_cast<QWidget*>(EingabeVorname),
                     static_cast<QWidget*>(EingabeGeburt), static_cast<QWidget*>(EingabeLaborID),
                     static_cast<QWidget*>(TasteEnde)})
    w->installEventFilter(this);

  // SpeedButton1 is left out because it takes no focus. The three sex choices are listed, though
  // Tab stops just at the checked one.
  QWidget* order[] = {eingabename, EingabeVorname, EingabeGeburt, SexChoice(0), SexChoice(1), SexChoice(2),
                      EingabeLaborID, nochmal, FirstBig, TasteEnde, memokopf};
  // Each call places one widget behind its predecessor, so the pairs must be linked from front to
  // back; 11 entries give 10 pairs.
  for (std::size_t i = 0; i + 1 < std::size(order); ++i) setTabOrder(order[i], order[i + 1]);

  for (auto [widget, name] : std::initializer_list<std::pair<QWidget*, const char*>>{
           {PanelHandeingabe, "PanelHandeingabe"}, {eingabename, "eingabename"}, {EingabeVorname, "EingabeVorname"},
           {EingabeGeburt, "EingabeGeburt"}, {eingabegeschlecht, "eingabegeschlecht"},
           {EingabeLaborID, "EingabeLaborID"}, {nochmal, "nochmal"}, {FirstBig, "FirstBig"}, {TasteEnde, "TasteEnde"},
           {SpeedButton1, "SpeedButton1"}, {memokopf, "memokopf"}})
    widget->setObjectName(name);

  // Comes last, when fonts, minimum widths and layouts are set and the size hint takes them into
  // account.
  resize(sizeHint());
}

TFORMVerarbeiten::~TFORMVerarbeiten() {
  // Takes back the registration only if it is still this form's, so a dialog installed later stays
  // in place.
  if (InstalledPatientDialog() == this) InstallPatientDialog(nullptr);
}

// Returns null for an id outside 0 to 2, which the arrow keys in eventFilter rely on. The cast
// holds because the group contains radio buttons alone.
QRadioButton* TFORMVerarbeiten::SexChoice(int index) const {
  return static_cast<QRadioButton*>(sexChoices->button(index));
}

void TFORMVerarbeiten::SetSummary(const std::vector<std::string>& lines) {
  QStringList text;
  for (const std::string& line : lines) text << ToQString(line);
  memokopf->setPlainText(text.join('\n'));
}

bool TFORMVerarbeiten::ProposeAgain() const { return nochmal->isChecked(); }

int TFORMVerarbeiten::SexIndex() const {
  const int id = sexChoices->checkedId();
  // checkedId() is -1 when nothing is checked; male is then the answer, as in the constructor.
  return id < 0 ? kSexMale : id;
}

void TFORMVerarbeiten::SetSexIndex(int index) {
  // An index out of range leaves the current choice as it is. setChecked sends no clicked signal,
  // so the focus does not jump to the lab ID.
  if (QRadioButton* choice = index >= kSexUnknown && index <= kSexFemale ? SexChoice(index) : nullptr)
    choice->setChecked(true);
}

void TFORMVerarbeiten::SetFields(const PatientDialogFields& f) {
  // setText does not consult the validators; they act on what the user types or pastes.
  eingabename->setText(ToQString(f.eingabename));
  EingabeVorname->setText(ToQString(f.EingabeVorname));
  EingabeGeburt->setText(ToQString(f.EingabeGeburt));
  EingabeLaborID->setText(ToQString(f.EingabeLaborID));
}

PatientDialogFields TFORMVerarbeiten::Fields() const {
  // The values are matched to the struct by position, so their order must follow its members. The
  // texts are untrimmed.
  return {FromQString(eingabename->text()), FromQString(EingabeVorname->text()), FromQString(EingabeGeburt->text()),
          FromQString(EingabeLaborID->text())};
}

// The result of exec() tells nothing here, since TasteEndeClick ends the dialog with Accepted and
// there is no cancel.
void TFORMVerarbeiten::ShowModal() { exec(); }

void TFORMVerarbeiten::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  // A spontaneous show comes from the window system, for example on restoring a minimised window;
  // centring and focus must not be reset then.
  if (!event->spontaneous()) {
    CenterOnScreen(this);
    FormActivate();
  }
}

void TFORMVerarbeiten::FormActivate() {
  // The setting may have changed since the form was built, so the box is brought up to date at
  // each show.
  FirstBig->setChecked(master_.settings.firstbig);
  PanelHandeingabe->setVisible(true);
  // The keys (a barcode scanner's too) must reach the dialog, not the window behind it.
  activateWindow();
  // With bc1 set, entry starts in the lab ID with its old text selected, so the next input
  // replaces it; otherwise it starts at the name.
  if (master_.switches.bc1) {
    EingabeLaborID->setFocus(Qt::OtherFocusReason);
    EingabeLaborID->selectAll();
  } else {
    eingabename->setFocus(Qt::OtherFocusReason);
  }
}

// Returning true swallows the key, so neither the control nor QDialog handles it a second time.
bool TFORMVerarbeiten::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() != QEvent::KeyPress) return QDialog::eventFilter(watched, event);
  const auto* key = static_cast<QKeyEvent*>(event);
  // FormKeyDown first: the form sees every key before its controls.
  const int choice = sexChoices->id(qobject_cast<QAbstractButton*>(watched));
  // choice is -1 for anything outside the group, including TasteEnde, which is a button too but
  // not a member.
  if (choice >= 0 && IsEnter(key)) {
    EingabeLaborID->setFocus(Qt::OtherFocusReason);
    return true;
  }
  if (choice >= 0) {
    const int step = key->key() == Qt::Key_Left || key->key() == Qt::Key_Up       ? -1
                     : key->key() == Qt::Key_Right || key->key() == Qt::Key_Down ? 1
                                                                                  : 0;
    if (step != 0) {
      // At either end there is no next button: Left on 0 asks for -1, Right on 2 asks for 3, and
      // both give null. The key is swallowed all the same, so the radio buttons' own arrow
      // handling does not run.
      if (QRadioButton* next = SexChoice(choice + step)) {
        // setChecked instead of a click, because a click would send the focus on to the lab ID.
        next->setChecked(true);
        next->setFocus(Qt::OtherFocusReason);
      }
      return true;
    }
  }
  if (watched == eingabename || watched == EingabeVorname) {
    auto* edit = static_cast<QLineEdit*>(watched);
    // Runs for every key, Enter and Tab included, so even a name of one letter is corrected when a
    // key leaves the field.
    Capitalise(edit);
    if (IsEnter(key)) {
      (edit == eingabename ? EingabeVorname : EingabeGeburt)->setFocus(Qt::OtherFocusReason);
      return true;
    }
  } else if (watched == EingabeGeburt && IsEnter(key)) {
    EingabegeburtKeyDown();
    return true;
  } else if ((watched == EingabeLaborID || watched == TasteEnde) && IsEnter(key)) {
    // Enter is handled here because the button is neither default nor auto-default.
    TasteEndeClick();
    return true;
  }
  return QDialog::eventFilter(watched, event);
}

// Before the key takes effect: a first letter a..z becomes upper case and
// the caret goes to the end, so the letter typed next lands behind it.
void TFORMVerarbeiten::Capitalise(QLineEdit* edit) {
  if (!master_.settings.firstbig) return;
  QString text = edit->text();
  // "anna" becomes "Anna", but "ömer" stays, as only a to z count. Once the letter is upper case
  // this returns early, so later keys leave the caret where the user put it.
  if (text.isEmpty() || text[0] < QChar('a') || text[0] > QChar('z')) return;
  text[0] = text[0].toUpper();
  edit->setText(text);
  edit->end(false);
}

void TFORMVerarbeiten::EingabegeburtKeyDown() {
  // A valid date is replaced by its normalised form and the focus moves on to the sex; without a
  // result the user gets a message and stays in the date field.
  if (const std::optional<std::string> date = NormalizeBirthDate(FromQString(EingabeGeburt->text()))) {
    EingabeGeburt->setText(ToQString(*date));
    // The current choice, not "maennlich": a proposed sex must survive Enter.
    SexChoice(SexIndex())->setFocus(Qt::OtherFocusReason);
    return;
  }
  ShowChoiceDialog(Latin1("Datum ungültig !"), "", "weiter", ChoiceRight);
  EingabeGeburt->setFocus(Qt::OtherFocusReason);
}

void TFORMVerarbeiten::TasteEndeClick() {
  // done() closes directly and does not come back through reject(), so the checks run once per
  // attempt.
  if (FormCloseQuery()) done(QDialog::Accepted);
}

// QDialog turns Esc and the close box into reject(). Without this override both would close the
// dialog past the checks.
void TFORMVerarbeiten::reject() { TasteEndeClick(); }

void TFORMVerarbeiten::SpeedButton1Click() {
  // Clears the four text fields; the sex, the check boxes and the summary stay as they are.
  for (QLineEdit* edit : {eingabename, EingabeVorname, EingabeGeburt, EingabeLaborID}) edit->clear();
}

bool TFORMVerarbeiten::FormCloseQuery() {
  // The question appears only when both fields are blank after trimming. A lab ID such as "4711"
  // without a name passes.
  if (TrimSpaces(FromQString(eingabename->text())).empty() && TrimSpaces(FromQString(EingabeLaborID->text())).empty()) {
    const int answer = ShowChoiceDialog(Latin1("Sie haben noch keinen Patienten ausgewählt !\r\nTrotzdem weiter ?"),
                                        "Ja", "Nein", ChoiceRight);
    // Anything but "Ja" on the left keeps the dialog open.
    if (answer != ChoiceLeft) return false;
  }
  // Checked even after "Ja", so an invalid date holds the dialog open in that case too.
  const std::optional<std::string> date = NormalizeBirthDate(FromQString(EingabeGeburt->text()));
  if (!date) {
    ShowChoiceDialog(Latin1("Geburtsdatum muß gültig (oder leer) sein !"), "", "ok", ChoiceRight);
    EingabeGeburt->setFocus(Qt::OtherFocusReason);
    return false;
  }
  // Written back before closing, because Fields() reads the date from the widget afterwards.
  EingabeGeburt->setText(ToQString(*date));
  return true;
}

void ConnectPatientDialog(TFKorvalisMain& mainWindow, TFORMVerarbeiten& form) {
  InstallPatientDialog(&form);
  // The hook keeps a reference to the form, so the form must live as long as the hook can be
  // called.
  mainWindow.Logic().hooks.FirstBig = [&form] { return form.FirstBig->isChecked(); };
}

void FillWithSamplePacket(TFORMVerarbeiten& form, MasterState& state) {
  // One patient, one order and two results. The doubled backslashes are C++ escapes for a single
  // one.
  state.ergebnisse = {"H|\\^&|||COBAS^C111^2.1.0|||||||||20240305093000",
                      "P|1||4711||Mustermann^Erika||19501224|F",
                      "O|1||12^auto||^^^GLU\\^^^CHOL|R||||||N||||||||||20240305093000|||F",
                      "R|1|^^^GLU|95|mg/dl|70 bis 110|N||F||||20240305093512",
                      "R|2|^^^CHOL|212|mg/dl|bis 200|H||F||||20240305093540",
                      "L|1|N"};
  // The order matters: the lines are reduced first, then parsed, and state.packet is read for the
  // fields after that.
  ReduceResultLines(state);
  ParseRecords(state);
  std::vector<std::string> summary = PatientSummaryLines(state);
  // Below the summary stand the lines as the two steps above left them in ergebnisse.
  summary.insert(summary.end(), state.ergebnisse.begin(), state.ergebnisse.end());
  form.SetSummary(summary);
  const TPacketState& p = state.packet;
  form.SetFields({p.PatientName, p.PatientFirstName, p.BirthDate, p.PatientId});
  // Set by hand to match the "F" in the patient line; it is not taken from the parsed packet.
  form.SetSexIndex(kSexFemale);
}

bool RenderPatientDialog(const std::string& pngPath) {
  // Declared before the form, which refers to it, and therefore destroyed after it.
  MasterState state;
  TFORMVerarbeiten form(state);
  FillWithSamplePacket(form, state);
  form.show();
  // show() does not wait as exec() would; pending events are worked off here so that the dialog is
  // laid out before it is grabbed.
  QApplication::processEvents();
  const bool saved = form.grab().save(QString::fromStdString(pngPath), "PNG");
  // hide() goes past the closing checks, whose questions would wait for a user.
  form.hide();
  return saved;
}

}  // namespace korvalis
