/*
 * Builds a setup dialog of four pages and keeps its controls in step with one SetupFormState, on
 * which SetupDialogLogic does the work. The Build methods create the pages and register edits,
 * check boxes and choices in tables that pair a control with a member of the state; a few controls
 * are copied by hand instead. Actions handled by the logic go through Run: ToState reads the
 * controls, the handler changes the state, FromState shows the result. Showing the dialog runs
 * FormActivate the same way, and done() hands the state to FormCloseQuery before the window goes.
 */
#include "master/forms/setup_form.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QFrame>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QShowEvent>
#include <QSpinBox>
#include <QTabWidget>
#include <QVBoxLayout>

#include "master/forms/main_window_form.h"
#include "platform/qt/qt_text.h"
#include "toolkit/device_classes.h"
#include "toolkit/latin1.h"

namespace korvalis {

// Pairs an edit with a pointer to a string member of the state. The pointer names the member, not
// an address, so ToState and FromState can apply it to state_ in one loop and a new field needs no
// copying code of its own.
struct TFORMSetup::TextControl {
  QLineEdit* edit;
  std::string SetupFormState::*member;
};
struct TFORMSetup::CheckControl {
  QCheckBox* box;
  bool SetupFormState::*member;
};
// A drop-down list or a radio group; the state holds the chosen item's text.
struct TFORMSetup::ChoiceControl {
  // Exactly one of combo and group is set in an entry; the copying code tests combo first and uses
  // group when it is null.
  QComboBox* combo;
  QButtonGroup* group;
  std::string SetupFormState::*member;
};

namespace {

// Captions written in the source take the way through Latin1 first, so that ToQString gets the
// same kind of string as it does for the toolkit's item lists.
QString Q(const char* utf8) { return ToQString(Latin1(utf8)); }

// The light blue of the fields the start-up requires.
const QColor kRequired(166, 202, 240);

QLabel* Info(const char* utf8, QWidget* parent) {
  auto* label = new QLabel(Q(utf8), parent);
  label->setWordWrap(true);
  label->setFrameShape(QFrame::StyledPanel);
  label->setMargin(6);
  // Plain text keeps Qt from guessing a format, so the braces, quotes and line breaks of the hints
  // appear as written.
  label->setTextFormat(Qt::PlainText);
  label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  // The other controls decide the width; the text wraps into it.
  label->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
  return label;
}

// Hands the widget back with its own type, so that naming fits into the expression that creates
// it. The object name is what findChild looks for.
template <typename W>
W* Named(W* widget, const char* name) {
  widget->setObjectName(name);
  return widget;
}

}  // namespace

// PageControl1 has to exist before the first Build call, because Beenden numbers its button by the
// pages already added. The controls hold just their initial values at the end of this; the state
// is filled by FormActivate when the dialog is first shown.
TFORMSetup::TFORMSetup(SetupContext context, QWidget* parent) : QDialog(parent), logic_(context) {
  setObjectName("FORMSetup");
  setWindowTitle(" Korvalis    Setup");
  setModal(true);
  auto* layout = new QVBoxLayout(this);
  PageControl1 = Named(new QTabWidget(this), "PageControl1");
  layout->addWidget(PageControl1);
  PageControl1->addTab(BuildAllgemeines(), "Allgemeines");
  PageControl1->addTab(BuildSchnittstelle(), "Schnittstelle");
  PageControl1->addTab(BuildBdtTexte(), "BDT-Vor-/Nachtext");
  PageControl1->addTab(BuildNormwerte(), "Normwerte");
  PageControl1->setCurrentIndex(kSetupPageSchnittstelle);
  // Enter in a field must not press a button behind the user's back.
  for (QPushButton* button : findChildren<QPushButton*>()) button->setAutoDefault(false);
}

// Defined here and not in the header because the vectors' element types are incomplete there, and
// destroying the vectors needs them complete.
TFORMSetup::~TFORMSetup() = default;

QLayout* TFORMSetup::Beenden(QWidget* page) {
  auto* button = new QPushButton("&Beenden", page);
  // The page under construction is not a tab yet, so count() is the number of pages before it: 0
  // on the first page gives SpeedButton1, 3 on the last gives SpeedButton4. Building the pages in
  // another order would rename the buttons.
  button->setObjectName(QString("SpeedButton%1").arg(PageControl1->count() + 1));
  button->setToolTip("  Setup beenden  ");
  // close() reaches done() by way of QDialog's close event and reject(), so this button takes the
  // same path as Escape and the window frame's close button.
  connect(button, &QPushButton::clicked, this, [this] { close(); });  // SpeedButton1Click
  auto* row = new QHBoxLayout;
  row->addStretch(1);
  row->addWidget(button);
  return row;
}

// The grid must already sit in a page's layout when this is called: parentWidget() of a
// free-standing grid is null, and the edit and its caption would be created without a parent. That
// is why the Build methods call addLayout before they add fields. Registering the edit in texts_
// is all it takes to have it copied in both directions.
QLineEdit* TFORMSetup::Field(QGridLayout* grid, int row, const QString& label, const char* name,
                             std::string SetupFormState::*member) {
  QWidget* page = grid->parentWidget();
  auto* edit = Named(new QLineEdit(page), name);
  auto* caption = new QLabel(label, page);
  // The buddy makes the & shortcut in the caption move the focus to the edit.
  caption->setBuddy(edit);
  grid->addWidget(caption, row, 0);
  grid->addWidget(edit, row, 1);
  texts_.push_back({edit, member});
  return edit;
}

QWidget* TFORMSetup::BuildAllgemeines() {
  auto* page = Named(new QWidget, "TabAllgemeines");
  auto* grid = new QGridLayout(page);
  auto* fields = new QGridLayout;
  grid->addLayout(fields, 0, 0);
  struct Practice {
    const char* name;
    const char* label;
    std::string SetupFormState::*member;
    const char* key;
    bool required;
  };
  // The digit after each & is the field's Alt shortcut, so the digits have to stay different
  // within the page. An entry with required false keeps the normal background; here that is
  // Edit0101 alone.
  const Practice practice[] = {
      {"Edit0201", "&1 BSNR:", &SetupFormState::Edit0201, "0201", true},
      {"Edit0203", "&2  Arztname (Praxisbezeichnung):", &SetupFormState::Edit0203, "0203", true},
      {"Edit0205", "&3  Straße:", &SetupFormState::Edit0205, "0205", true},
      {"Edit0215", "&4  PLZ:", &SetupFormState::Edit0215, "0215", true},
      {"Edit0216", "&5  Ort:", &SetupFormState::Edit0216, "0216", true},
      {"Edit8300", "&6 Name Labor:", &SetupFormState::Edit8300, "8300", true},
      {"Edit0101", "&7 KBV-Prüfnummer:", &SetupFormState::Edit0101, "0101", false},
      {"Edit8312", "&8 Kenn-Nummer für eigenes Labor:", &SetupFormState::Edit8312, "8312", true},
  };
  int row = 0;
  for (const Practice& f : practice) {
    QLineEdit* edit = Field(fields, row++, Q(f.label), f.name, f.member);
    // The tool tip joins the prefix and the key, so the first field shows "8220.0201".
    edit->setToolTip(QString("8220.") + f.key);
    if (f.required) {
      // Changing just the Base colour of a copy of the edit's palette leaves its text and
      // selection colours as they are.
      QPalette palette = edit->palette();
      palette.setColor(QPalette::Base, kRequired);
      edit->setPalette(palette);
    }
  }
  auto* dated = Named(new QLabel("nach Stand 28.04.2005 Dokument B03 Version 3.26 Freigabe 15.05.2005", page),
                      "LabelStand");
  QFont small = dated->font();
  small.setPointSizeF(small.pointSizeF() * 0.85);
  dated->setFont(small);
  // The eight fields took rows 0 to 7, so the label goes to row 8 across both columns. Row 9 stays
  // empty and gets all the stretch, which keeps the fields together at the top when the check
  // boxes beside them need more height.
  fields->addWidget(dated, row++, 0, 1, 2);
  fields->setRowStretch(row, 1);

  // Below both columns: the clean-up age and the folders.
  auto* lower = new QGridLayout;
  grid->addLayout(lower, 1, 0, 1, 2);
  // The lower grid counts its own rows, so the count starts again at 0.
  row = 0;
  Field(lower, row++, Q("Mindestalter automatisch zu löschender Hilfs&dateien in Tagen:"), "EditDateiAlter",
        &SetupFormState::EditDateiAlter);

  struct Display {
    const char* name;
    const char* label;
    std::string SetupFormState::*member;
    bool readOnly;
  };
  // These fields are registered like the others, so ToState also reads the read-only ones back.
  // They return what FromState last put there. The export folder is the one entry the user can
  // type into.
  const Display displays[] = {
      {"Anzeige9211", "LDT-Version:", &SetupFormState::Anzeige9211, true},
      {"Anzeige9106", "Zeichensatz:", &SetupFormState::Anzeige9106, true},
      {"AnzeigeLogDatei", "Log-Datei:", &SetupFormState::AnzeigeLogDatei, true},
      {"AnzeigePfadDaten", "Verzeichnis Programm und Daten:", &SetupFormState::AnzeigePfadDaten, true},
      {"AnzeigePfadLDT", "Export-Verzeichnis LDT-Daten:", &SetupFormState::AnzeigePfadLDT, false},
  };
  for (const Display& d : displays) {
    QLineEdit* edit = Field(lower, row++, Q(d.label), d.name, d.member);
    edit->setReadOnly(d.readOnly);
    // With click focus, Tab passes over the read-only fields, while a click still lets the user
    // select and copy a long path.
    if (d.readOnly) edit->setFocusPolicy(Qt::ClickFocus);
  }

  auto* boxes = new QVBoxLayout;
  grid->addLayout(boxes, 0, 1);
  struct Check {
    const char* name;
    const char* caption;
    const char* hint;
    bool SetupFormState::*member;
  };
  // A null hint means no tool tip; the loop below tests for it before converting the text.
  const Check checks[] = {
      {"isbeidessenden", "entgegen Regel  (409)  Anforderungs-Ident UND Patientendaten übertragen ",
       "für ältere (bestehende) Applicationen", &SetupFormState::isbeidessenden},
      {"isautonummer", "Anforderungsnummer automatisch vergeben, wenn fehlend", nullptr,
       &SetupFormState::isautonummer},
      {"_isIgnoreAlert", "Datenpakete auch bei Alarm-Meldungen übertragen", "betrifft nur ARGOS-Format (MICROS-AH) ",
       &SetupFormState::_isIgnoreAlert},
      {"_istreshold", "Low-High-Markierungen setzen", "  übertragene Schwellwert-Überschreitungen markieren  ",
       &SetupFormState::_istreshold},
      {"_isCRC", "CRC Kontrolle nutzen", "  Zusatz bei einigen Formaten - herstellerspezifisch  ",
       &SetupFormState::_isCRC},
      {"_is8411", "Test-Ident zusätzlich als Testbezeichnung übertragen", nullptr, &SetupFormState::_is8411},
      {"_is8480", "\"Wert nicht gesendet\" übertragen", nullptr, &SetupFormState::_is8480},
      {"_is8490", "Geräte-Name und Operator zu LDT &übergeben", nullptr, &SetupFormState::_is8490},
      {"_is8490a", "Werte Typ \"a\" übertragen", nullptr, &SetupFormState::_is8490a},
  };
  for (const Check& c : checks) {
    auto* box = Named(new QCheckBox(Q(c.caption), page), c.name);
    if (c.hint) box->setToolTip(Q(c.hint));
    boxes->addWidget(box);
    checks_.push_back({box, c.member});
  }
  boxes->addStretch(1);
  grid->addLayout(Beenden(page), 2, 0, 1, 2);
  return page;
}

// Lays out the port page in two columns under a hint: the line settings on the left, the device
// class and output switches on the right. Just the widgets put into portWidgets_ follow the
// state's portControlsEnabled; the baud rate, the radio groups, the timeouts and the two buttons
// "set" and "Standardeinstellung setzen" stay usable whatever its value.
QWidget* TFORMSetup::BuildSchnittstelle() {
  auto* page = Named(new QWidget, "TabSchnittstelle");
  auto* outer = new QVBoxLayout(page);
  outer->addWidget(Named(Info("Nehmen Sie links die Einstellungen vor; die Taste SET speichert sie für den COM-Port. "
                              "Mit \"COM:\" wählen Sie den Port, mit dem gearbeitet wird.\n"
                              "Technische Hinweise: Der FIFO der benutzten Ports muss ausgeschaltet sein, und jeder "
                              "Port braucht einen eigenen Interrupt.",
                              page),
                         "InfoSchnittstelle"));
  auto* columns = new QHBoxLayout;
  outer->addLayout(columns);

  // Left: the port line editor.
  auto* left = new QVBoxLayout;
  columns->addLayout(left);
  auto* portRow = new QHBoxLayout;
  iscom1 = Named(new QRadioButton("Port1", page), "iscom1");
  iscom1->setChecked(true);
  // A radio button without siblings can be clicked off, so the click turns it on again. The
  // buttons of the groups below do not count as siblings, as they have other parents. clicked is
  // not emitted by setChecked, so the handler does not call itself.
  connect(iscom1, &QRadioButton::clicked, this, [this] { iscom1->setChecked(true); });  // only port 1 exists
  portWidgets_.push_back(iscom1);
  PortCom = Named(new QSpinBox(page), "PortCom");
  // setValue clamps to this range: a state holding 12 would be shown as 9, and the next ToState
  // would store 9.
  PortCom->setRange(1, 9);
  auto* comLabel = new QLabel("&COM:", page);
  comLabel->setBuddy(PortCom);
  auto* baud = Named(new QComboBox(page), "boxbaud1");
  // The item text itself is the stored value; the position in the list is not kept anywhere, so
  // the lists can be reordered without changing what a state means.
  for (const std::string& item : SetupBaudRates()) baud->addItem(ToQString(item));
  auto* baudLabel = new QLabel("&Baudrate", page);
  baudLabel->setBuddy(baud);
  choices_.push_back({baud, nullptr, &SetupFormState::boxbaud1});
  portRow->addWidget(iscom1);
  portRow->addWidget(comLabel);
  portRow->addWidget(PortCom);
  portRow->addSpacing(12);
  portRow->addWidget(baudLabel);
  portRow->addWidget(baud);
  portRow->addStretch(1);
  left->addLayout(portRow);

  struct Group {
    const char* name;
    const char* title;
    const std::vector<std::string>& items;
    std::string SetupFormState::*member;
  };
  // The title is for display, the name is the object name, and the items become the radio buttons.
  // A further setting of this kind needs an entry here and a string member in the state.
  const Group groups[] = {
      {"boxpari1", "  &Parität   ", SetupParityItems(), &SetupFormState::boxpari1},
      {"boxbit1", "  &Anzahl Bits  ", SetupDataBitsItems(), &SetupFormState::boxbit1},
      {"boxstopp1", "  Anzahl &Stoppbits  ", SetupStopBitsItems(), &SetupFormState::boxstopp1},
      {"boxtype1", "  Proto&koll  ", SetupHandshakeItems(), &SetupFormState::boxtype1},
  };
  auto* groupRow = new QHBoxLayout;
  for (const Group& g : groups) {
    auto* box = Named(new QGroupBox(Q(g.title), page), g.name);
    auto* v = new QVBoxLayout(box);
    auto* buttons = new QButtonGroup(box);
    for (const std::string& item : g.items) {
      // The button's text is what ToState stores and FromState compares with. A shortcut or other
      // wording added to it here would go into the state as well.
      auto* radio = new QRadioButton(ToQString(item), box);
      // Joins the group's name and the item, so that buttons with equal texts in different groups
      // can be told apart.
      radio->setObjectName(QString(g.name) + "_" + ToQString(item));
      buttons->addButton(radio);
      v->addWidget(radio);
    }
    v->addStretch(1);
    groupRow->addWidget(box);
    // The null combo marks this entry as a radio group for the copying loops.
    choices_.push_back({nullptr, buttons, g.member});
  }
  left->addLayout(groupRow);

  auto* params = new QGridLayout;
  left->addLayout(params);
  // The user may type a protocol that is not in the list, and NoInsert keeps Enter from adding it
  // as an item. This box is not in choices_; ToState and FromState copy it on their own lines.
  boxgeraeteklasse1 = Named(new QComboBox(page), "boxgeraeteklasse1");
  boxgeraeteklasse1->setEditable(true);
  boxgeraeteklasse1->setInsertPolicy(QComboBox::NoInsert);
  for (const std::string& item : ProtocolClasses()) boxgeraeteklasse1->addItem(ToQString(item));
  auto* classLabel = new QLabel("Austauschp&rotokoll:", page);
  classLabel->setBuddy(boxgeraeteklasse1);
  params->addWidget(classLabel, 0, 0);
  params->addWidget(boxgeraeteklasse1, 0, 1);
  Field(params, 1, "Time&out in ms", "EditXTimeout1", &SetupFormState::EditXTimeout1)
      ->setToolTip(Q("  diesen Wert möglichst nicht ändern  "));
  params->addWidget(new QLabel(Q("maximale Zeit bis Empfang nächstes Zeichen"), page), 1, 2);
  Field(params, 2, "TOTAL   Timeout i&n sec", "EditTimeoutTotal1", &SetupFormState::EditTimeoutTotal1);
  params->addWidget(new QLabel(Q("maximale Zeit bis Empfang letztes Zeichen "), page), 2, 2);
  // Column 3 holds nothing and takes the spare width, so the edits and their remarks stay close
  // together.
  params->setColumnStretch(3, 1);

  auto* lineRow = new QHBoxLayout;
  auto* set = Named(new QPushButton("set", page), "TasteSet");
  // The handler sees the settings as they stand on screen, because Run reads them first. Label1 is
  // filled from the state afterwards.
  connect(set, &QPushButton::clicked, this, [this] { Run(&SetupDialogLogic::TasteSetClick); });
  auto* lineGroup = Named(new QGroupBox("  Paramterzeile  ", page), "GroupParamterzeile");
  auto* lineLayout = new QHBoxLayout(lineGroup);
  Label1 = Named(new QLabel(lineGroup), "Label1");
  Label1->setMinimumWidth(260);
  lineLayout->addWidget(Label1);
  portWidgets_.push_back(Label1);
  lineRow->addWidget(set);
  lineRow->addWidget(lineGroup, 1);
  left->addLayout(lineRow);
  left->addStretch(1);

  // Right: the device class and the output switches.
  auto* right = new QVBoxLayout;
  columns->addLayout(right);
  // Stays empty for now: its items come from the state's lg1Items, and FromState fills them in
  // when the dialog is shown.
  lg1 = Named(new QComboBox(page), "lg1");
  auto* lgLabel = Named(new QLabel(Q("Geräteklasse an Port&1:"), page), "LabelLG1");
  lgLabel->setBuddy(lg1);
  right->addWidget(lgLabel);
  right->addWidget(lg1);
  choices_.push_back({lg1, nullptr, &SetupFormState::lg1});
  portWidgets_.push_back(lg1);
  portWidgets_.push_back(lgLabel);
  auto* standard = Named(new QPushButton("Standardeinstellung setzen", page), "TasteStandard");
  standard->setToolTip(Q("empfohlene Standardeinstellungen für die gewählte Geräteklasse setzen"));
  connect(standard, &QPushButton::clicked, this, [this] { Run(&SetupDialogLogic::TasteStandardClick); });
  right->addWidget(standard);
  auto* rfdatum = Named(new QComboBox(page), "rfdatum");
  for (const std::string& item : SetupDateOrderItems()) rfdatum->addItem(ToQString(item));
  rfdatum->setToolTip(" Reihenfolge Tag, Monat, Jahr (von links bzw. von oben) ");
  right->addWidget(rfdatum);
  choices_.push_back({rfdatum, nullptr, &SetupFormState::rfdatum});
  portWidgets_.push_back(rfdatum);

  auto* complete = Named(new QGroupBox("Ausgabe komplett", page), "PanelKomplett");
  auto* cl = new QGridLayout(complete);
  auto* isF1 = Named(new QCheckBox("Filter", complete), "isF1");
  auto* conf = Named(new QPushButton("conf", complete), "TF1");
  // OpenTestListEditor is looked up at the click, so it can be set after the dialog was built. The
  // call does not go through Run, so neither the state nor the controls are copied around it.
  connect(conf, &QPushButton::clicked, this, [this] {
    if (OpenTestListEditor) OpenTestListEditor();
  });
  auto* isDE1 = Named(new QCheckBox(Q("Daten ergänzen"), complete), "isDE1");
  auto* isLDT1 = Named(new QCheckBox("LDT", complete), "isLDT1");
  cl->addWidget(isF1, 0, 0);
  cl->addWidget(conf, 0, 1);
  cl->addWidget(isDE1, 1, 0, 1, 2);
  cl->addWidget(isLDT1, 2, 0, 1, 2);
  auto* tests = Named(new QGroupBox("Ausgabe nur Tests", page), "PanelNurTests");
  auto* tl = new QVBoxLayout(tests);
  auto* isbdt1 = Named(new QCheckBox("BDT", tests), "isbdt1");
  auto* isform1 = Named(new QCheckBox("forma- tiert", tests), "isform1");
  tl->addWidget(isbdt1);
  tl->addWidget(isform1);
  right->addWidget(complete);
  right->addWidget(tests);
  right->addStretch(1);
  checks_.push_back({isF1, &SetupFormState::isF1});
  checks_.push_back({isDE1, &SetupFormState::isDE1});
  checks_.push_back({isLDT1, &SetupFormState::isLDT1});
  checks_.push_back({isbdt1, &SetupFormState::isbdt1});
  checks_.push_back({isform1, &SetupFormState::isform1});
  // "conf" has no value in the state but is enabled and disabled along with the switches. The list
  // names its type because check boxes and a push button have no common pointer type the compiler
  // could deduce.
  for (QWidget* w : std::initializer_list<QWidget*>{isform1, isDE1, isF1, isLDT1, isbdt1, conf})
    portWidgets_.push_back(w);

  outer->addLayout(Beenden(page));
  return page;
}

QWidget* TFORMSetup::BuildBdtTexte() {
  auto* page = Named(new QWidget, "TabBdtTexte");
  auto* layout = new QVBoxLayout(page);
  layout->addWidget(Named(
      Info("Für Ergebnisse, die per BDT zurückgegeben werden, können ein Vortext und ein Nachtext angegeben werden. "
           "Platzhalter darin werden bei der Übergabe der Ergebnisse ersetzt:\n"
           "{DATUM} heutiges Datum, {ZEIT} aktuelle Uhrzeit,\n"
           "{BDATUM} Datum des Befunds, {BZEIT} Uhrzeit des Befunds,\n"
           "{GERAET1} bis {GERAET3} Gerätenamen, {BENUTZER} Bediener,\n"
           "{CHARGE} Chargennummer und {QLEVEL} Kontroll-Level (nur Geräteklasse COBAS),\n"
           "{CNR} Probennummer, {MESSUNG} Messung, {KOM1} bis {KOM3} Kommentare,\n"
           "{PNAME} Name, {PVNAME} Vorname, {PGEBDAT} Geburtsdatum, {PGESCHL} Geschlecht, "
           "{PNUMMER} Patientennummer,\n"
           "{ENTER} Zeilenumbruch.",
           page),
      "InfoBdtTexte"));
  auto* grid = new QGridLayout;
  layout->addLayout(grid);
  const struct {
    const char* name;
    const char* label;
    std::string SetupFormState::*member;
  } fields[] = {{"eingabevortext", "&Vortext", &SetupFormState::eingabevortext},
                {"eingabenachtext", "&Nachtext", &SetupFormState::eingabenachtext}};
  int row = 0;
  // The grid is already part of the page's layout, as Field requires. The minimum width is set on
  // the edit that Field returns.
  for (const auto& f : fields) Field(grid, row++, f.label, f.name, f.member)->setMinimumWidth(420);
  layout->addStretch(1);
  layout->addLayout(Beenden(page));
  return page;
}

QWidget* TFORMSetup::BuildNormwerte() {
  auto* page = Named(new QWidget, "TabNormwerte");
  auto* layout = new QVBoxLayout(page);
  layout->addWidget(Named(Info("Normwerte werden mit dem LDT nur übertragen, wenn der Filter eingerichtet und "
                               "eingeschaltet ist.\n"
                               "Normwerte nach Alter und Geschlecht brauchen die Option \"Daten ergänzen\", damit "
                               "Geburtsdatum und Geschlecht bekannt sind.\n"
                               "Wie Normwerte eingegeben werden, erklärt der Testlisten-Editor (\"conf\").",
                               page),
                          "InfoNormwerte"));
  auto* send = Named(new QCheckBox(Q("Normwerte bei LDT mit übertragen"), page), "isNormwerteSenden");
  isNormwerteAbhaengig = Named(
      new QCheckBox(Q("Normwerte bei LDT abhängig von Alter bzw. Geschlecht übertragen"), page), "isNormwerteAbhaengig");
  // A check box has changed its mark before it emits clicked, so Run reads the new value.
  // FromState later sets the boxes with setChecked, which does not emit clicked, and so no handler
  // is started a second time.
  connect(send, &QCheckBox::clicked, this, [this] { Run(&SetupDialogLogic::isNormwerteSendenClick); });
  connect(isNormwerteAbhaengig, &QCheckBox::clicked, this,
          [this] { Run(&SetupDialogLogic::isNormwerteAbhaengigClick); });
  checks_.push_back({send, &SetupFormState::isNormwerteSenden});
  checks_.push_back({isNormwerteAbhaengig, &SetupFormState::isNormwerteAbhaengig});
  layout->addWidget(send);
  layout->addWidget(isNormwerteAbhaengig);
  // A frame around the age and its text lets FromState show or hide both with one call.
  PanelKind = Named(new QFrame(page), "PanelKind");
  auto* kind = new QHBoxLayout(PanelKind);
  alterkind = Named(new QSpinBox(PanelKind), "alterkind");
  alterkind->setRange(0, 21);
  kind->addWidget(alterkind);
  kind->addWidget(new QLabel(Q("bis vollendetes Jahr Normwert für Kind verwenden"), PanelKind));
  kind->addStretch(1);
  layout->addWidget(PanelKind);
  layout->addStretch(1);
  layout->addLayout(Beenden(page));
  return page;
}

// Overwrites the state's members with what the controls show. The items of lg1, the enabled flags
// and the visibility of PanelKind are not read here: they pass from the logic to the controls
// only.
void TFORMSetup::ToState() {
  for (const TextControl& t : texts_) state_.*t.member = FromQString(t.edit->text());
  for (const CheckControl& c : checks_) state_.*c.member = c.box->isChecked();
  for (const ChoiceControl& c : choices_) {
    // Empty text stands for "nothing chosen": a fixed list at index -1 or a group without a
    // checked button ends up as an empty string. An editable box counts even at -1, as its text
    // may have been typed.
    std::string text;
    if (c.combo) {
      if (c.combo->currentIndex() >= 0 || c.combo->isEditable()) text = FromQString(c.combo->currentText());
    } else if (QAbstractButton* checked = c.group->checkedButton()) {
      text = FromQString(checked->text());
    }
    state_.*c.member = text;
  }
  state_.boxgeraeteklasse1 = FromQString(boxgeraeteklasse1->currentText());
  state_.iscom1 = iscom1->isChecked();
  state_.PortCom = PortCom->value();
  state_.alterkind = alterkind->value();
  state_.Label1 = FromQString(Label1->text());
  // The page goes one way, from the tabs to the state; FromState does not switch pages.
  state_.page = PageControl1->currentIndex();
}

// Shows the whole state. None of the signals connected in this class is emitted by these setters,
// so handlers cannot start from inside the copying.
void TFORMSetup::FromState() {
  for (const TextControl& t : texts_) t.edit->setText(ToQString(state_.*t.member));
  for (const CheckControl& c : checks_) c.box->setChecked(state_.*c.member);
  // The list is rebuilt only if it differs, and this must come before the choices below, since lg1
  // is one of them and its text can be found only among the new items. Comparing the sizes first
  // keeps the index into lg1Items within bounds. After clear() the selection is gone, and the loop
  // over choices_ sets it again.
  if (lg1->count() != static_cast<int>(state_.lg1Items.size()) ||
      [&] {
        for (int i = 0; i < lg1->count(); ++i)
          if (FromQString(lg1->itemText(i)) != state_.lg1Items[static_cast<std::size_t>(i)]) return true;
        return false;
      }()) {
    lg1->clear();
    for (const std::string& item : state_.lg1Items) lg1->addItem(ToQString(item));
  }
  for (const ChoiceControl& c : choices_) {
    const QString text = ToQString(state_.*c.member);
    if (c.combo) {
      // Upper and lower case must match. A text that is not among the items gives -1, so the box
      // shows no selection and the next ToState reads an empty string.
      c.combo->setCurrentIndex(c.combo->findText(text, Qt::MatchExactly | Qt::MatchCaseSensitive));
      if (c.combo->isEditable()) c.combo->setEditText(text);
      continue;
    }
    // An exclusive group refuses to uncheck its last checked button, so an empty or unknown text
    // could not clear it. With exclusivity off each button is set by itself, and switching it on
    // again restores the one-of-many rule for the user.
    c.group->setExclusive(false);
    for (QAbstractButton* b : c.group->buttons()) b->setChecked(b->text() == text && !text.isEmpty());
    c.group->setExclusive(true);
  }
  boxgeraeteklasse1->setCurrentIndex(
      boxgeraeteklasse1->findText(ToQString(state_.boxgeraeteklasse1), Qt::MatchExactly | Qt::MatchCaseSensitive));
  // Must follow setCurrentIndex: index -1 empties the edit line, and this puts a protocol that is
  // not in the list back into it.
  boxgeraeteklasse1->setEditText(ToQString(state_.boxgeraeteklasse1));
  iscom1->setChecked(state_.iscom1);
  PortCom->setValue(state_.PortCom);
  alterkind->setValue(state_.alterkind);
  Label1->setText(ToQString(state_.Label1));
  // The logic decides about enabling; the controls are not asked. iscom1 is in this list too, so
  // it can show its mark while disabled.
  for (QWidget* w : portWidgets_) w->setEnabled(state_.portControlsEnabled);
  isNormwerteAbhaengig->setEnabled(state_.isNormwerteAbhaengigEnabled);
  PanelKind->setVisible(state_.PanelKindVisible);
}

void TFORMSetup::Run(void (SetupDialogLogic::*handler)(SetupFormState&)) {
  // Without this step the handler would work on old values and FromState would then wipe out what
  // the user had typed. Without FromState the handler's changes would stay invisible and be
  // overwritten by the next ToState.
  ToState();
  (logic_.*handler)(state_);
  FromState();
}

void TFORMSetup::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  // A window coming back from being minimised is no new showing.
  if (event->spontaneous()) return;
  // Arms done() again, as the same form object is shown many times. Run then reads the controls
  // before FormActivate, so the handler starts from what they held when the dialog was last
  // visible, or from their initial values.
  closing_ = false;
  Run(&SetupDialogLogic::FormActivate);
}

void TFORMSetup::done(int result) {
  // isVisible() leaves out a form that is not on screen, and closing_ stops a second call that
  // arrives while FormCloseQuery is still running, for instance from its own message box. The flag
  // stays set until the next showing. The dialog closes in either case.
  if (!closing_ && isVisible()) {
    closing_ = true;
    ToState();
    logic_.FormCloseQuery(state_);
    FromState();
  }
  QDialog::done(result);
}

// The form has no Qt parent, so the returned pointer is its sole owner.
std::unique_ptr<TFORMSetup> CreateSetupForm(TFKorvalisMain& main) {
  auto form = std::make_unique<TFORMSetup>(
      SetupContext{main.Master(), main.SupervisionView(), main.Logic().window, main.Logic().IniFileName()});
  TFORMSetup* setup = form.get();
  // The hook keeps a plain pointer, which stays valid when the unique_ptr is moved but not after
  // the form is destroyed; the caller must keep the form as long as the hook can be called. exec()
  // returns once the dialog is closed, and its result is not passed on.
  main.Logic().hooks.ShowSetupDialog = [setup] {
    setup->exec();
    return true;
  };
  return form;
}

}  // namespace korvalis
