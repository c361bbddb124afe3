/*
 * Shows a modal two-choice dialog and reports which side was picked. RunChoiceDialog fills the
 * public fields of a dialog on its own stack frame and runs it; the show event then lays
 * everything out from those fields, so they must be set before. Keys arrive in keyPressEvent,
 * clicks on the panels in eventFilter, and both leave their outcome in Selection and LastKey.
 * ChoiceResult reads these two once the dialog has ended; the accepted or rejected code of exec()
 * plays no part in the answer.
 */
#include "platform/qt/choice_dialog.h"

#include <QApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QScreen>
#include <QWindow>
#include <cstdio>

#include "platform/qt/qt_text.h"

namespace korvalis {

QPointer<TBVMessageDlg> BVMessageDlg;

// Red sits in the lowest byte: 0x393728 gives red 0x28, green 0x37, blue 0x39. The top byte is
// ignored.
QColor FromWindowsColor(std::uint32_t bgr) {
  return QColor(static_cast<int>(bgr & 0xFF), static_cast<int>((bgr >> 8) & 0xFF), static_cast<int>((bgr >> 16) & 0xFF));
}

namespace {

// In latin-1 the accented small letters also lie 32 above their capitals: 0xE4 becomes 0xC4. 0xF7
// is the division sign, and 0xDF and 0xFF have no capital in latin-1, so these three stay as they
// are.
char UpperLatin1(char c) {
  const auto u = static_cast<unsigned char>(c);
  if (u >= 'a' && u <= 'z') return static_cast<char>(u - 32);
  if (u >= 0xE0 && u <= 0xFE && u != 0xF7) return static_cast<char>(u - 32);
  return c;
}

// An empty caption gives 0. keyPressEvent drops a 0 character before it compares, so such a panel
// has no hot key.
char Hotkey(const std::string& caption) { return caption.empty() ? 0 : UpperLatin1(caption.front()); }

// The Windows key code a key handler sees.
std::uint16_t WindowsKeyCode(const QKeyEvent* e) {
  const int k = e->key();
  switch (k) {
    case Qt::Key_Return:
    case Qt::Key_Enter: return 13;
    case Qt::Key_Escape: return 27;
    case Qt::Key_Space: return 32;
    case Qt::Key_PageUp: return 33;
    case Qt::Key_PageDown: return 34;
    case Qt::Key_End: return 35;
    case Qt::Key_Home: return 36;
    case Qt::Key_Left: return 37;
    case Qt::Key_Up: return 38;
    case Qt::Key_Right: return 39;
    case Qt::Key_Down: return 40;
    case Qt::Key_Insert: return 45;
    case Qt::Key_Delete: return 46;
    case Qt::Key_Backspace: return 8;
    case Qt::Key_Tab: return 9;
    case Qt::Key_Shift: return 16;
    case Qt::Key_Control: return 17;
    case Qt::Key_Alt: return 18;
    default: break;
  }
  // Qt's codes for letters and digits are the upper-case ASCII codes, which Windows uses for these
  // keys too.
  if ((k >= Qt::Key_A && k <= Qt::Key_Z) || (k >= Qt::Key_0 && k <= Qt::Key_9)) return static_cast<std::uint16_t>(k);
  // F1 is 112, so F5 gives 116 and F24 gives 135.
  if (k >= Qt::Key_F1 && k <= Qt::Key_F24) return static_cast<std::uint16_t>(112 + (k - Qt::Key_F1));
  if (k > 0 && k < 256) return static_cast<std::uint16_t>(k);
  return 0;
}

// The character a key stands for, upper-cased, for the hot keys (0 = none).
char KeyCharacter(const QKeyEvent* e) {
  const int k = e->key();
  // Letters and digits are taken from the key code, as the event's text can be empty or a control
  // character while Ctrl is held.
  if ((k >= Qt::Key_A && k <= Qt::Key_Z) || (k >= Qt::Key_0 && k <= Qt::Key_9)) return static_cast<char>(k);
  const std::string text = FromQString(e->text());
  if (text.size() == 1 && static_cast<unsigned char>(text[0]) >= 0x20) return UpperLatin1(text[0]);
  if (k >= 0xC0 && k <= 0xDE) return static_cast<char>(k);  // Qt's latin-1 letter keys (Ä, Ö, Ü, ...)
  return 0;
}

// QLabel draws its text in the WindowText role. Changing a copy of the present palette keeps the
// other roles, such as the panels' background.
void SetTextColor(QWidget* w, const QColor& color) {
  QPalette p = w->palette();
  p.setColor(QPalette::WindowText, color);
  w->setPalette(p);
}

// Message texts hold CR LF line ends; a label wants LF.
QString MessageForLabel(const std::string& latin1) {
  QString text = ToQString(latin1);
  // The pair goes first: were lone CRs replaced before it, each CR LF would turn into two line
  // ends.
  text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
  text.replace(QLatin1Char('\r'), QLatin1Char('\n'));
  return text;
}

}  // namespace

// Creates the children and their fixed looks; whatever depends on the texts waits for FormShow.
// The dialog owns the children as their Qt parent.
TBVMessageDlg::TBVMessageDlg(QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::FramelessWindowHint) {
  setModal(true);
  // The dialog takes the focus itself and its labels refuse it, so that keys reach keyPressEvent.
  setFocusPolicy(Qt::StrongFocus);

  Shape1 = new QWidget(this);
  // A plain child widget does not paint its palette background without this.
  Shape1->setAutoFillBackground(true);
  QPalette shape = Shape1->palette();
  shape.setColor(QPalette::Window, FromWindowsColor(ShapeColor));
  Shape1->setPalette(shape);

  QFont messageFont(QStringLiteral("Verdana"));
  messageFont.setPixelSize(21);
  for (QLabel** label : {&Label1, &Label2}) {
    *label = new QLabel(this);
    (*label)->setTextFormat(Qt::PlainText);  // "<STX>" and the like are text, not markup
    (*label)->setWordWrap(true);
    (*label)->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    (*label)->setFont(messageFont);
    (*label)->setAttribute(Qt::WA_TranslucentBackground);
    (*label)->setFocusPolicy(Qt::NoFocus);
  }
  SetTextColor(Label1, Qt::white);
  SetTextColor(Label2, FromWindowsColor(ShadowColor));

  QFont panelFont(QStringLiteral("Arial"));
  panelFont.setPixelSize(21);
  panelFont.setBold(true);
  // A QLabel has no click signal, so the dialog filters the events of both panels and handles the
  // mouse in eventFilter.
  for (QLabel** panel : {&panelleft, &panelright}) {
    *panel = new QLabel(this);
    (*panel)->setTextFormat(Qt::PlainText);
    (*panel)->setAlignment(Qt::AlignCenter);
    (*panel)->setFont(panelFont);
    (*panel)->setAutoFillBackground(true);
    QPalette p = (*panel)->palette();
    p.setColor(QPalette::Window, FromWindowsColor(ShapeColor));
    (*panel)->setPalette(p);
    (*panel)->setFocusPolicy(Qt::NoFocus);
    (*panel)->installEventFilter(this);
  }
  // Only x and the size last; FormShow moves both panels down below the message.
  panelleft->setGeometry(20, 0, 160, 33);
  panelright->setGeometry(184, 0, 160, 33);

  Shape1->hide();
  panelleft->hide();
  panelright->hide();
  setFixedWidth(ClientWidth);
}

// The layout is done anew at each show event, from the fields as they stand then.
void TBVMessageDlg::showEvent(QShowEvent* event) {
  FormShow();
  QDialog::showEvent(event);
  activateWindow();
  setFocus();
}

// Works from the message height downwards. A message 26 pixels high gives a client height of 89;
// the panels start at 49 and end at 82, 7 pixels above the lower edge.
void TBVMessageDlg::FormShow() {
  const int labelWidth = ClientWidth - 32;
  const QString text = MessageForLabel(MessageText);
  Label1->setText(text);
  Label2->setText(text);
  // With word wrap the height depends on the width. The font height is the lower bound, for an
  // empty message.
  const int labelHeight = std::max(Label1->heightForWidth(labelWidth), Label1->fontMetrics().height());
  Label1->setGeometry(16, 16, labelWidth, labelHeight);
  Label2->setGeometry(17, 17, labelWidth, labelHeight);
  Label2->raise();

  const int clientHeight = labelHeight + 63;
  setFixedSize(ClientWidth, clientHeight);

  const QScreen* screen = QGuiApplication::primaryScreen();
  const QRect area = screen != nullptr ? screen->geometry() : QRect(0, 0, 1024, 768);
  // Each axis is judged by itself. CenterX 500 puts the left edge at 500 - 186 = 314; CenterX 0 on
  // a screen 1920 wide that begins at 0 gives 774.
  const int top = CenterY < 1 ? area.top() + (area.height() - clientHeight) / 2 : CenterY - clientHeight / 2;
  const int left = CenterX < 1 ? area.left() + (area.width() - ClientWidth) / 2 : CenterX - ClientWidth / 2;
  move(left, top);

  panelleft->setText(ToQString(LeftCaption));
  panelright->setText(ToQString(RightCaption));
  LeftHotkey = Hotkey(LeftCaption);
  RightHotkey = Hotkey(RightCaption);
  // A panel without a caption cannot be chosen, so it cannot be the answer either.
  if (LeftCaption.empty() && !RightCaption.empty()) Selection = 1;
  if (RightCaption.empty() && !LeftCaption.empty()) Selection = 0;
  // The other methods count on 0 or 1, but the field is public and may hold more.
  if (Selection > 1) Selection = 1;
  ShowSelection();

  panelleft->move(20, clientHeight - 40);
  panelright->move(184, clientHeight - 40);
  Shape1->setGeometry(0, 0, ClientWidth + 1, clientHeight + 1);
  Shape1->lower();
  Shape1->show();
  panelleft->show();
  panelright->show();
}

// Turns Selection into colours and frames. It must run after every change of Selection, as nothing
// else repaints the panels' state.
void TBVMessageDlg::ShowSelection() {
  for (int i = 0; i < 2; ++i) {
    QLabel* panel = i == 0 ? panelleft : panelright;
    const bool selected = Selection == i;
    SetTextColor(panel, FromWindowsColor(selected ? SelectedFontColor : UnselectedFontColor));
    panel->setFrameStyle(selected ? (QFrame::Panel | QFrame::Raised) : QFrame::NoFrame);
    panel->setLineWidth(1);
  }
}

void TBVMessageDlg::Choose(int panel) {
  // 0 marks a click, so that ChoiceResult returns the panel and not 255.
  LastKey = 0;
  Selection = static_cast<std::uint8_t>(panel);
  ShowSelection();
  done(QDialog::Accepted);
}

// The base class is not called, so Return and Esc are handled here alone and every key counts as
// used.
void TBVMessageDlg::keyPressEvent(QKeyEvent* event) {
  const std::uint16_t key = WindowsKeyCode(event);
  LastKey = key;
  event->accept();
  if (key == 13 || key == 27) {
    done(key == 27 ? QDialog::Rejected : QDialog::Accepted);
    return;
  }
  // Space, the page keys and the arrows all do the same: with two panels, every direction leads to
  // the other one.
  const bool toggleKey = (key >= 32 && key <= 34) || (key >= 37 && key <= 40);
  if (!LeftCaption.empty() && !RightCaption.empty() && toggleKey) {
    Selection = Selection == 0 ? 1 : 0;
    ShowSelection();
    return;
  }
  // Equal hot keys, as with "Ja" and "Jetzt", could not tell the panels apart and are ignored. A
  // hot key only moves the selection; Enter is still needed to confirm it.
  if (LeftHotkey != RightHotkey) {
    const char c = KeyCharacter(event);
    if (c == 0) return;
    if (c == LeftHotkey) Selection = 0;
    if (c == RightHotkey) Selection = 1;
    ShowSelection();
  }
}

bool TBVMessageDlg::eventFilter(QObject* watched, QEvent* event) {
  if (watched != panelleft && watched != panelright) return QDialog::eventFilter(watched, event);
  const int panel = watched == panelleft ? 0 : 1;
  const bool hasCaption = !(panel == 0 ? LeftCaption : RightCaption).empty();
  switch (event->type()) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonDblClick:
      return true;  // a panel is no handle for dragging
    case QEvent::MouseButtonRelease: {
      const auto* me = static_cast<QMouseEvent*>(event);
      // Qt sends the release to the panel that was pressed, so the position is tested: moving off
      // the panel before letting go cancels the click.
      if (hasCaption && me->button() == Qt::LeftButton &&
          static_cast<QWidget*>(watched)->rect().contains(me->position().toPoint()))
        Choose(panel);
      return true;
    }
    default:
      return QDialog::eventFilter(watched, event);
  }
}

// The borderless window is dragged by any point outside the panels.
void TBVMessageDlg::mousePressEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton) return QDialog::mousePressEvent(event);
  // The window system does the moving where it can; dragging_ and the two handlers below serve the
  // case where it refuses.
  if (windowHandle() != nullptr && windowHandle()->startSystemMove()) return;
  dragging_ = true;
  // Keeps the gripped point under the pointer: a press at (510, 320) on a window at (500, 300)
  // stores (10, 20), which each move subtracts again.
  dragOffset_ = event->globalPosition().toPoint() - frameGeometry().topLeft();
}

void TBVMessageDlg::mouseMoveEvent(QMouseEvent* event) {
  if (dragging_) move(event->globalPosition().toPoint() - dragOffset_);
  else QDialog::mouseMoveEvent(event);
}

void TBVMessageDlg::mouseReleaseEvent(QMouseEvent* event) {
  dragging_ = false;
  QDialog::mouseReleaseEvent(event);
}

int RunChoiceDialog(const std::string& text, const std::string& leftCaption, const std::string& rightCaption,
                    int preselected, int centerX, int centerY) {
  // The cast also fails for a plain QCoreApplication, which cannot carry widgets either.
  if (qobject_cast<QApplication*>(QCoreApplication::instance()) == nullptr) {
    // No widgets without an application object: say it on stderr and take the preselection.
    std::fprintf(stderr, "%s\n", text.c_str());
    return leftCaption.empty() ? 1 : (preselected == 0 ? 0 : 1);
  }
  // No owner widget: the dialog lives on this stack frame only, so nothing
  // (also not a main window closing meanwhile) can delete it under us. The
  // active window, when there is one, is only its transient parent.
  TBVMessageDlg dialog;
  dialog.MessageText = text;
  dialog.LeftCaption = leftCaption;
  dialog.RightCaption = rightCaption;
  dialog.Selection = static_cast<std::uint8_t>(preselected == 0 ? 0 : 1);
  dialog.CenterX = centerX;
  dialog.CenterY = centerY;
  dialog.setWindowModality(Qt::ApplicationModal);
  if (QWidget* active = QApplication::activeWindow(); active != nullptr && active->windowHandle() != nullptr) {
    // Asking for the id creates the native window; before that windowHandle() is null and no
    // transient parent could be set.
    dialog.winId();
    if (dialog.windowHandle() != nullptr) dialog.windowHandle()->setTransientParent(active->windowHandle());
  }

  // Dialogs can nest through the event loop, so the outer one is put back afterwards. As a
  // QPointer it turns null if that dialog is destroyed meanwhile.
  const QPointer<TBVMessageDlg> previous = BVMessageDlg;
  BVMessageDlg = &dialog;
  dialog.exec();
  const int result = dialog.ChoiceResult();
  BVMessageDlg = previous;
  return result;
}

}  // namespace korvalis
