/*
 * Builds the main window and ties it to the logic behind it. Clicks, timers and bus messages go to
 * logic_, supervision_ or the evaluation step, which work on the shared master_ and supState_;
 * Refresh then copies that state back into the widgets, and nothing is read from the widgets as
 * the truth. The constructor has a fixed order: state, logic, widgets, timers, bus window, hooks,
 * and last FormCreate. Timer handlers may pump messages, so flags keep them from nesting in
 * themselves and hold back a close until the running handler has ended.
 */
#include "master/forms/main_window_form.h"

#include <algorithm>
#include <cstdlib>

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QListWidget>
#include <QMenuBar>
#include <QPainter>
#include <QShortcut>
#include <QTableWidget>
#include <QTimer>
#include <QToolTip>

#include "evaluation/collective_ldt.h"
#include "evaluation/evaluation_tick.h"
#include "master/forms/start_forms.h"
#include "master/startup.h"
#include "platform/qt/desktop.h"
#include "platform/qt/qt_text.h"
#include "platform/qt/window_bus_qt.h"
#include "toolkit/latin1.h"

namespace korvalis {

namespace {

// The evaluation timer's interval; tests that kill the program many times
// shorten it (KORVALIS_EVALUATION_MS), a practice never sets it.
int EvaluationIntervalMs() {
  const char* text = std::getenv("KORVALIS_EVALUATION_MS");
  const int ms = text != nullptr ? std::atoi(text) : 0;
  // Missing, non-numeric, zero, negative and larger values all give 2000, so the variable can
  // shorten the interval but not lengthen it: "50" gives 50, "5000" gives 2000.
  return ms > 0 && ms <= 2000 ? ms : 2000;
}

}  // namespace

// A round indicator light of fixed size. SetColor repaints only on a real change, so Refresh can
// call it as often as it likes.
class LampWidget : public QWidget {
 public:
  explicit LampWidget(int size, QWidget* parent) : QWidget(parent) { setFixedSize(size, size); }
  void SetColor(const QColor& color) {
    if (color == color_) return;
    color_ = color;
    update();
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(color_);
    // One pixel stays free on each side so that the smoothed edge is not cut off; a lamp of 25
    // pixels shows a circle of 23.
    p.drawEllipse(rect().adjusted(1, 1, -1, -1));
  }

 private:
  QColor color_;
};

namespace {

QColor ButtonFace() { return QApplication::palette().color(QPalette::Button); }

QColor ToColor(UiColor c) {
  // The button colour belongs to the desktop's palette and is looked up at each call; the other
  // values carry their RGB figure themselves.
  if (c == UiColor::ButtonFace) return ButtonFace();
  return QColor::fromRgb(static_cast<QRgb>(c));
}

QString Style(UiColor font, UiColor background) {
  return QString("color: %1; background-color: %2;").arg(ToColor(font).name(), ToColor(background).name());
}

const QString kLight = "background-color: rgb(225, 225, 200);";

// The parent owns the label. Only the position is set here; FitToContents gives it its size.
QLabel* Place(QWidget* parent, const QString& text, int x, int y) {
  auto* label = new QLabel(text, parent);
  label->move(x, y);
  return label;
}

}  // namespace

TFKorvalisMain::TFKorvalisMain(const MasterStartState& start, QWidget* parent) : QMainWindow(parent) {
  SetDataFolders(master_, start.DataDir);
  TakeBdtRequest(master_, start.request);
  applicationWindow_ = start.ApplicationWindow;

  // The bus window does not exist yet, so the platform starts with handle 0 and gets the real one
  // from SetMainWindow below. Supervision and logic need the platform first.
  platform_ = std::make_unique<BusSupervisionPlatform>(0);
  supervision_ = std::make_unique<Supervision>(master_, supState_, *platform_);
  logic_ = std::make_unique<MainWindowLogic>(master_, supState_, *supervision_, start);

  QPalette hint = QToolTip::palette();
  hint.setColor(QPalette::ToolTipBase, QColor(255, 238, 255));
  QToolTip::setPalette(hint);

  setWindowTitle(ToQString(logic_->window.Caption));
  BuildWidgets();
  BuildMenu();
  FitToContents();

  // Both timers are only created here. Refresh starts and stops this one from
  // supState_.TimerControlSatellitOn, the evaluation timer follows the SetEvaluationTimer hook.
  TimerControlSatellit = new QTimer(this);
  TimerControlSatellit->setInterval(1555);
  connect(TimerControlSatellit, &QTimer::timeout, this, &TFKorvalisMain::OnSupervisionTimer);
  TimerAuswertung = new QTimer(this);
  TimerAuswertung->setInterval(EvaluationIntervalMs());
  connect(TimerAuswertung, &QTimer::timeout, this, &TFKorvalisMain::OnEvaluationTimer);

  AttachWindowBus();
  busWindow_ = std::make_unique<BusWindow>(this, "TFKorvalisMain", "Korvalis");
  busWindow_->SetHandler([this](const WindowMessage& m) { OnBusMessage(m.message, m.wParam, m.lParam); });
  platform_->SetMainWindow(busWindow_->Handle());

  // The hooks are in place before FormCreate runs, so a call from there already finds its target.
  master_.hooks.ViewChanged = [this] { Refresh(); };
  master_.hooks.SetEvaluationTimer = [this](bool on) {
    if (on)
      TimerAuswertung->start();
    else
      TimerAuswertung->stop();
  };
  master_.hooks.ForceForeground = [this] { return busWindow_->BringToFront(); };
  // The close is posted, not called, so the code that asks for it returns before closeEvent runs.
  master_.hooks.CloseMainWindow = [this] { QTimer::singleShot(0, this, [this] { close(); }); };

  // QCoreApplication::exit has no effect before the message loop runs. The zero timer delivers the
  // code once the loop is up, so an end during FormCreate is not lost.
  logic_->hooks.Terminate = [](int code) { QTimer::singleShot(0, [code] { QCoreApplication::exit(code); }); };
  logic_->hooks.Close = [this] { QTimer::singleShot(0, this, [this] { close(); }); };
  logic_->hooks.OpenDocument = [](const std::string& path) { OpenDocument(path); };
  cleanupTimer_ = new QTimer(this);
  // With interval 0 one cleaning step runs per pass of the message loop, so the window stays
  // usable between the steps. The step that returns false is the last.
  cleanupTimer_->setInterval(0);
  connect(cleanupTimer_, &QTimer::timeout, this, [this] {
    if (!logic_->CleanOldFilesStep()) cleanupTimer_->stop();
  });
  // Only a mark: the timer itself starts in showEvent, after FormActivate.
  logic_->hooks.StartCleanupSteps = [this] { cleanupPending_ = true; };
  logic_->hooks.ShowCleanupNotice = [] {
    // The notice form is freed apart from this window, so the pointer is fetched anew and tested
    // each time. repaint draws it at once, without waiting for the message loop.
    if (TFORMClear* clear = FORMClear()) {
      clear->show();
      clear->repaint();
    }
  };
  logic_->hooks.CloseCleanupNotice = [] {
    if (TFORMClear* clear = FORMClear()) clear->hide();
  };
  // Key preview: F1 reaches the window whichever control has the focus.
  auto* help = new QShortcut(QKeySequence(Qt::Key_F1), this);
  // The shortcut works only while this window is the active one.
  help->setContext(Qt::WindowShortcut);
  connect(help, &QShortcut::activated, this, [this] { logic_->F1Pressed(); });

  // Runs last because it may use the widgets, timers, bus window and hooks set up above; the
  // Refresh below shows what it has changed.
  logic_->FormCreate();
  if (applicationWindow_ != 0) GetWindowBus().SetWindowTitle(applicationWindow_, logic_->window.ApplicationTitle);
  Refresh();
}

TFKorvalisMain::~TFKorvalisMain() = default;

// Gives 0 as long as the bus window has not been created.
std::uint32_t TFKorvalisMain::BusHandle() const { return busWindow_ ? busWindow_->Handle() : 0; }

// The figures here are starting positions; FitToContents corrects sizes, moves the legend and sets
// the window size. Each widget that Refresh writes to must be created here.
void TFKorvalisMain::BuildWidgets() {
  auto* central = new QWidget(this);
  setCentralWidget(central);
  QFont font("Tahoma");
  font.setPixelSize(11);
  central->setFont(font);
  QFont bold = font;
  bold.setBold(true);

  LabelAction = Place(central, " passiv ", 6, 18);
  LabelAction->setFont(bold);
  iscom1 = new QCheckBox("Port1", central);
  iscom1->move(4, 35);
  // clicked comes only from the user, not from setChecked, so Refresh can set the mark without
  // switching the port again.
  connect(iscom1, &QCheckBox::clicked, this, [this](bool on) { supervision_->iscom1Click(on, true); });
  LabelCom = Place(central, "com1", 16, 54);
  LabelCom->setFont(bold);
  LabelCom->setStyleSheet(kLight);
  Shape1 = new LampWidget(25, central);
  Shape1->move(62, 46);
  Place(central, "Protokoll", 87, 20);
  labelp1 = Place(central, "", 87, 34);
  Place(central, ToQString(Latin1("Geräteklasse")), 160, 20);
  Label1 = Place(central, "", 160, 34);
  rd1 = Place(central, "", 241, 51);
  rd1->setStyleSheet("color: maroon;");
  rd1->setToolTip(ToQString(" wenn relevant, werden Datumsangaben in dieser Reihenfolge interpretiert  "));
  LabelMode = Place(central, "", 4, 77);
  LabelMode->setStyleSheet("color: navy; font-size: 9px;");
  Place(central, "Monitor", 200, 72);

  Memo1 = new QListWidget(central);
  Memo1->setGeometry(2, 86, 272, 201);
  QFont courier("Courier New");
  courier.setPixelSize(11);
  courier.setBold(true);
  Memo1->setFont(courier);
  // Long event lines wrap instead of widening the list behind a scroll bar.
  Memo1->setWordWrap(true);
  Memo1->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  Memo1->setStyleSheet("QListWidget {" + kLight + "}");
  connect(Memo1, &QListWidget::itemDoubleClicked, this,
          [this](QListWidgetItem* item) { logic_->Memo1DblClick(FromQString(item->text())); });

  LabelVerarbeitung = Place(central, "", 5, 293);
  LabelVerarbeitung->setFont(bold);
  // The fixed width also tells FitToContents to leave the width alone and adapt only the height,
  // which keeps the centred text in the middle.
  LabelVerarbeitung->setFixedWidth(269);
  LabelVerarbeitung->setAlignment(Qt::AlignCenter);
  // A QLabel has no click signal, so eventFilter catches the mouse release.
  LabelVerarbeitung->installEventFilter(this);
  LabelVerarbeitung->setCursor(Qt::PointingHandCursor);
  Label11 = Place(central, "Sammeldatei inaktiv", 5, 316);
  Label11->setFixedWidth(269);
  Label11->setAlignment(Qt::AlignCenter);
  Label11->installEventFilter(this);

  // The legend lies to the right of the narrow window and is seen only in the wide one. Its
  // children are placed relative to it, so they move along with it.
  legend = new QWidget(central);
  legend->setGeometry(284, 0, 276, 333);
  gitter = new QTableWidget(2, 8, legend);
  gitter->setGeometry(2, 15, 242, 36);
  gitter->horizontalHeader()->hide();
  gitter->verticalHeader()->hide();
  gitter->setShowGrid(false);
  gitter->setFrameShape(QFrame::NoFrame);
  gitter->setStyleSheet(kLight);
  gitter->setEditTriggers(QAbstractItemView::NoEditTriggers);
  const char* titles[8] = {"ready", "rc", "rcd", "error", "ok", "stop", "rstd", "t-out"};
  // Both rows need their items now: FitToContents measures the titles and Refresh writes into the
  // counter items without testing for null.
  for (int c = 0; c < 8; ++c) {
    gitter->setColumnWidth(c, 30);
    gitter->setItem(0, c, new QTableWidgetItem(titles[c]));
    gitter->setItem(1, c, new QTableWidgetItem("0"));
  }
  gitter->setRowHeight(0, 17);
  gitter->setRowHeight(1, 17);
  Place(legend, "Legende", 2, 58);
  struct Entry {
    QColor color;
    const char* text;
  } entries[] = {
      {Qt::yellow, "empfangsbereit (ready)"},       {QColor(0, 128, 0), "empfängt Zeichen (rc)"},
      {QColor(0, 255, 0), "empfängt Datenpaket (rcd)"}, {Qt::red, "Störung bei Lesen Port (error)"},
      {QColor(128, 0, 0), "Datenpaket empfangen (ok)"}, {QColor(255, 0, 255), "Init-Fehler Port"},
      {Qt::blue, "Start Timeout"},                  {ButtonFace(), "inaktiv"},
  };
  // y runs down the panel: eight lamps in steps of 17 take it from 76 to 212, three text lines in
  // steps of 15 to 257, and the evaluation lamp lands at 265.
  int y = 76;
  for (const Entry& e : entries) {
    auto* lamp = new LampWidget(12, legend);
    lamp->move(4, y + 1);
    lamp->SetColor(e.color);
    Place(legend, QString::fromUtf8(e.text), 22, y);
    y += 17;
  }
  for (const char* text : {"stop - bei Stop-Befehl von Master", "rstd - während rcd Datenanfangskennung erkannt",
                           "t-out - TimeOut nach Start rcd oder TEST"}) {
    Place(legend, QString::fromUtf8(text), 4, y);
    y += 15;
  }
  lampeauswertung = new LampWidget(14, legend);
  lampeauswertung->move(4, y + 8);
  Place(legend, QString::fromUtf8("Auswertung Daten (hellgrün = aktiv)"), 22, y + 8);

  // Names as the program knows its controls (tests find them by these).
  for (auto [widget, name] : std::initializer_list<std::pair<QWidget*, const char*>>{
           {LabelAction, "LabelAction"}, {iscom1, "iscom1"}, {LabelCom, "LabelCom"}, {Shape1, "Shape1"},
           {labelp1, "labelp1"}, {Label1, "Label1"}, {rd1, "rd1"}, {LabelMode, "LabelMode"}, {Memo1, "Memo1"},
           {LabelVerarbeitung, "LabelVerarbeitung"}, {Label11, "Label11"}, {gitter, "gitter"},
           {lampeauswertung, "lampeauswertung"}, {legend, "legend"}})
    widget->setObjectName(name);

}

// The sizes follow from the contents once the menu exists: fonts differ from
// desktop to desktop, and fixed figures cut titles or push the bottom row out.
void TFKorvalisMain::FitToContents() {
  // The search goes through all levels, so the labels in the legend are fitted too. Equal minimum
  // and maximum width marks a label of fixed width.
  for (QLabel* label : centralWidget()->findChildren<QLabel*>()) {
    if (label->minimumWidth() == label->maximumWidth()) {
      label->setFixedHeight(label->sizeHint().height());
    } else {
      label->adjustSize();
    }
  }
  const QFontMetrics metrics(gitter->font());
  int gridWidth = 0;
  for (int c = 0; c < gitter->columnCount(); ++c) {
    // Room for the title and for a count of four digits.
    const int w = std::max({30, metrics.horizontalAdvance(gitter->item(0, c)->text()) + 10,
                            metrics.horizontalAdvance("9999") + 10});
    gitter->setColumnWidth(c, w);
    gridWidth += w;
  }
  const int rowHeight = std::max(17, metrics.height() + 4);
  // Has to be read before the grid is resized, as the shift below is measured against it.
  const int oldBottom = gitter->geometry().bottom();
  gitter->setRowHeight(0, rowHeight);
  gitter->setRowHeight(1, rowHeight);
  gitter->setFixedSize(gridWidth + 2, 2 * rowHeight + 2);
  // The legend below the grid moves down by what the grid grew.
  const int grown = gitter->geometry().bottom() - oldBottom;
  // With a row height of 20 the grid is 42 high instead of 36, and everything below it moves down
  // by 6. Rows are at least 17 high, so the grid does not shrink.
  if (grown > 0) {
    for (QWidget* child : legend->findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
      if (child != gitter) child->move(child->x(), child->y() + grown);
  }

  // Finds the right and lower edge of the direct children, whose coordinates all refer to area.
  // QRect's right and bottom name the last pixel inside, hence the + 1.
  auto rightAndBottom = [](QWidget* area, QWidget* skip) {
    QPoint extent(0, 0);
    for (QWidget* child : area->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
      if (child == skip) continue;
      extent.setX(std::max(extent.x(), child->geometry().right() + 1));
      extent.setY(std::max(extent.y(), child->geometry().bottom() + 1));
    }
    return extent;
  };
  // The legend is left out because its provisional place at the right would stretch the narrow
  // width.
  const QPoint left = rightAndBottom(centralWidget(), legend);
  const QPoint right = rightAndBottom(legend, nullptr);
  narrowWidth_ = std::max(kNarrowWidth, left.x() + 4);
  // Starting exactly at the narrow width, the legend is out of sight until Refresh widens the
  // window.
  legend->setGeometry(narrowWidth_, 0, right.x() + 4, std::max(left.y(), right.y()) + 4);
  wideWidth_ = std::max(kWideWidth, narrowWidth_ + legend->width());
  const int contentHeight = std::max(left.y(), right.y()) + 6;
  // The menu bar takes its height from the window, not from the central widget, so it is added to
  // the height of the contents.
  setFixedSize(narrowWidth_, contentHeight + menuBar()->sizeHint().height());
}

// The actions kept in members are those whose state Refresh sets; the others only pass their click
// on to logic_.
void TFKorvalisMain::BuildMenu() {
  QMenuBar* bar = menuBar();
  Setup1 = bar->addAction("&Setup");
  Setup1->setObjectName("Setup1");
  connect(Setup1, &QAction::triggered, this, [this] { logic_->Setup1Click(); });
  QMenu* extras = bar->addMenu("&Extras");
  machweiter = extras->addAction("Verarbeitung aktiv");
  machweiter->setObjectName("machweiter");
  machweiter->setCheckable(true);
  machweiter->setShortcut(QKeySequence("Ctrl+W"));
  extras->setDefaultAction(machweiter);
  // Qt has already flipped the mark when this arrives, but it does not count: the next Refresh
  // sets it from master_.machweiter. triggered is not sent by setChecked, so that causes no new
  // click.
  connect(machweiter, &QAction::triggered, this, [this] { logic_->machweiterClick(); });
  extras->addSeparator();
  TasteLegende = extras->addAction("Legende zeigen");
  TasteLegende->setObjectName("TasteLegende");
  TasteLegende->setCheckable(true);
  TasteLegende->setShortcut(QKeySequence("Ctrl+L"));
  connect(TasteLegende, &QAction::triggered, this, [this] { logic_->TasteLegendeClick(); });
  extras->addSeparator();
  connect(extras->addAction("Einstellungen sichern"), &QAction::triggered, this,
          [this] { logic_->Einstellungensichern1Click(); });
  connect(extras->addAction(QString::fromUtf8("Einstellungen rücksichern")), &QAction::triggered, this,
          [this] { logic_->Einstzellungenrcksichern1Click(); });
  extras->addSeparator();
  tasteverriegeln = extras->addAction("Setup verriegelt");
  tasteverriegeln->setObjectName("tasteverriegeln");
  tasteverriegeln->setCheckable(true);
  connect(tasteverriegeln, &QAction::triggered, this, [this] { logic_->tasteverriegelnClick(); });
  connect(bar->addAction("&Info"), &QAction::triggered, this, [this] { logic_->Info1Click(); });
  connect(bar->addAction("&?"), &QAction::triggered, this, [this] { logic_->N6Click(); });
}

void TFKorvalisMain::Refresh() {
  // The ViewChanged hook leads here as well; a call that comes in while the widgets are being
  // filled is dropped.
  if (refreshing_) return;
  refreshing_ = true;
  const MainWindowState& w = logic_->window;
  setWindowTitle(ToQString(w.Caption));
  if (QApplication::applicationName() != ToQString(w.ApplicationTitle))
    QApplication::setApplicationName(ToQString(w.ApplicationTitle));
  LabelAction->setText(ToQString(supState_.LabelAction));
  LabelAction->setStyleSheet(supState_.LabelActionLime ? "background-color: lime;" : "");
  iscom1->setChecked(supState_.iscom1);
  iscom1->setEnabled(w.iscom1Enabled);
  LabelCom->setText(ToQString(w.LabelCom));
  Shape1->SetColor(ToColor(supState_.Shape1));
  labelp1->setText(ToQString(w.labelp1));
  Label1->setText(ToQString(w.Label1));
  rd1->setText(ToQString(w.rd1));
  LabelMode->setText(ToQString(supState_.LabelMode));
  for (auto& l : {LabelAction, LabelCom, labelp1, Label1, rd1, LabelMode}) l->adjustSize();

  // New event lines are appended: rebuilding the list for every line would
  // cost more the longer the run and drop the line the user has selected.
  const int shown = Memo1->count();
  const int lines = static_cast<int>(master_.Memo1.size());
  // Only the last line shown is compared. With 5 lines shown and 7 in master_.Memo1, a matching
  // fifth line means that just the last two are added; a shorter log or a different line there
  // rebuilds the list.
  const bool prefixKept =
      shown <= lines && (shown == 0 || FromQString(Memo1->item(shown - 1)->text()) == master_.Memo1[shown - 1]);
  if (!prefixKept) Memo1->clear();
  // Scrolls only when lines were added, so a user reading further up is not disturbed by an
  // ordinary refresh.
  if (Memo1->count() < lines) {
    for (int i = Memo1->count(); i < lines; ++i) Memo1->addItem(ToQString(master_.Memo1[i]));
    Memo1->scrollToBottom();
  }
  LabelVerarbeitung->setText(ToQString(master_.LabelVerarbeitung.text));
  LabelVerarbeitung->setStyleSheet(Style(master_.LabelVerarbeitung.font, master_.LabelVerarbeitung.background));
  Label11->setText(ToQString(master_.Label11.text));
  Label11->setStyleSheet(Style(master_.Label11.font, master_.Label11.background));
  for (int c = 0; c < 8; ++c) gitter->item(1, c)->setText(ToQString(supState_.gitterRow1[c]));
  lampeauswertung->SetColor(ToColor(master_.lampeauswertung));

  Setup1->setEnabled(w.Setup1Enabled);
  machweiter->setChecked(master_.machweiter);
  TasteLegende->setChecked(w.TasteLegende);
  tasteverriegeln->setChecked(w.tasteverriegeln);
  // The logic knows only the nominal widths. Its figure merely chooses between narrow and wide;
  // the measured widths are what is applied.
  const int wanted = w.Width > kNarrowWidth ? wideWidth_ : narrowWidth_;
  if (width() != wanted) setFixedSize(wanted, height());
  legend->setVisible(wanted == wideWidth_);

  // During a supervision tick the timer stays off, even if a hook refreshes the window. A running
  // timer is not started again, since that would begin its interval anew.
  if (supState_.TimerControlSatellitOn && !TimerControlSatellit->isActive() && !inSupervisionTick_)
    TimerControlSatellit->start();
  if (!supState_.TimerControlSatellitOn && TimerControlSatellit->isActive()) TimerControlSatellit->stop();
  refreshing_ = false;
}

void TFKorvalisMain::OnSupervisionTimer() {
  if (inSupervisionTick_) return;
  inSupervisionTick_ = true;
  // Stopped for the length of the tick. The Refresh below starts it again if supervision still
  // wants it, so the 1555 ms count from the end of the tick; the flag must be cleared before that.
  TimerControlSatellit->stop();
  supervision_->TimerControlSatellitTimer();
  inSupervisionTick_ = false;
  Refresh();
  // Makes up for a close that closeEvent put off. If an evaluation tick is still running when it
  // arrives, closeEvent puts it off once more.
  if (closeDeferred_) {
    closeDeferred_ = false;
    QTimer::singleShot(0, this, [this] { close(); });
  }
}

void TFKorvalisMain::OnEvaluationTimer() {
  // This timer keeps running during the step, so a timeout that arrives while the step pumps
  // messages is dropped here.
  if (inEvaluationTick_) return;
  inEvaluationTick_ = true;
  TimerAuswertungTimer(master_);
  inEvaluationTick_ = false;
  Refresh();
  // Inside a supervision tick the mark is left standing, and the end of that tick carries out the
  // close.
  if (closeDeferred_ && !inSupervisionTick_) {
    closeDeferred_ = false;
    QTimer::singleShot(0, this, [this] { close(); });
  }
}

void TFKorvalisMain::OnBusMessage(std::uint32_t message, std::int64_t wParam, std::int64_t lParam) {
  if (message == WM_SATELLITE_STATUS) {
    supervision_->SatelliteStatusMessage(wParam, lParam);
    Refresh();
  } else if (message == WM_CLOSE) {
    // Posted so that the bus handler has returned before the window starts to close. Messages
    // other than these three are ignored.
    QTimer::singleShot(0, this, [this] { close(); });
  } else if (message == WM_BRING_TO_FRONT) {
    busWindow_->BringToFront();
  }
}

void TFKorvalisMain::showEvent(QShowEvent* event) {
  QMainWindow::showEvent(event);
  // Qt sends a show event again whenever the window reappears, but the start work must run only
  // once.
  if (activated_) return;
  activated_ = true;
  // Once per run, when the window first comes up (offscreen too).
  QTimer::singleShot(0, this, [this] {
    logic_->FormActivate();
    Refresh();
    // Due before the evaluation timer, so its first step, the listings, comes
    // before the first evaluation tick.
    if (cleanupPending_ && !logic_->window.Terminated) cleanupTimer_->start();
    cleanupPending_ = false;
  });
}

void TFKorvalisMain::closeEvent(QCloseEvent* event) {
  // Once a close has been accepted, a further one passes without asking again or running FormClose
  // twice.
  if (closing_) {
    event->accept();
    return;
  }
  if (!logic_->FormCloseQuery()) {
    event->ignore();
    // The request is answered: the master ends as soon as it may.
    if (master_.BdtRequestAnswered) QTimer::singleShot(1000, this, [this] { close(); });
    return;
  }
  // Asked for inside a handler that pumps messages: close once it has ended,
  // so nothing it still uses goes away under it.
  if (inSupervisionTick_ || inEvaluationTick_) {
    // The end of the tick posts a new close, which has to pass FormCloseQuery again.
    closeDeferred_ = true;
    event->ignore();
    return;
  }
  closing_ = true;
  logic_->FormClose();
  TimerControlSatellit->stop();
  event->accept();
}

// Makes the two status labels work as buttons: one switches the processing like the menu entry,
// the other acts on the collective file. Returning true ends the handling of the release; other
// events take the normal way.
bool TFKorvalisMain::eventFilter(QObject* watched, QEvent* event) {
  if (watched == LabelVerarbeitung && event->type() == QEvent::MouseButtonRelease) {
    logic_->machweiterClick();
    return true;
  }
  if (watched == Label11 && event->type() == QEvent::MouseButtonRelease) {
    Label11Click(master_);
    Refresh();
    return true;
  }
  return QMainWindow::eventFilter(watched, event);
}


}  // namespace korvalis
