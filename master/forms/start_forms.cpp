/*
 * Draws two borderless start-up windows by hand and holds the pointer through which other code
 * reaches the clean-up notice. Both constructors fix the size and then centre the window, and the
 * paint events draw at fixed pixel positions that fit those sizes.
 */
#include "master/forms/start_forms.h"

#include <QFont>
#include <QGuiApplication>
#include <QLinearGradient>
#include <QPainter>
#include <QScreen>

#include "platform/qt/qt_text.h"
#include "toolkit/latin1.h"

namespace korvalis {

namespace {
// Not an owning pointer: whoever destroys the form has to call SetFORMClear(nullptr) first.
TFORMClear* clearForm = nullptr;
}

void CenterOnScreen(QWidget* window) {
  // Without any screen the window stays where it is.
  QScreen* screen = window->screen() ? window->screen() : QGuiApplication::primaryScreen();
  if (!screen) return;
  const QRect area = screen->availableGeometry();
  // availableGeometry leaves out the taskbar. On an area of 1920 x 1040 at 0,0 the centre is
  // 959,519, and a 242 x 149 window moves to 838,445.
  window->move(area.center() - QPoint(window->width() / 2, window->height() / 2));
}

TFORMStartUP::TFORMStartUP(QWidget* parent) : QWidget(parent, Qt::SplashScreen | Qt::FramelessWindowHint) {
  setObjectName("FORMStartUP");
  // The size must be set before centring, which uses it.
  setFixedSize(242, 149);
  CenterOnScreen(this);
}

void TFORMStartUP::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  QLinearGradient sky(0, 0, 0, height());
  sky.setColorAt(0.0, QColor(0, 0, 160));
  sky.setColorAt(1.0, QColor(0, 0, 70));
  painter.fillRect(rect(), sky);

  // A stylised test tube on the left, the name on the right.
  painter.setPen(QPen(QColor(225, 225, 200), 2));
  painter.setBrush(Qt::NoBrush);
  painter.drawRoundedRect(QRectF(24, 28, 22, 92), 10, 10);
  // The filling is inset by 3 pixels from the tube's outline at the left, right and bottom.
  painter.setBrush(QColor(255, 238, 0));
  painter.setPen(Qt::NoPen);
  painter.drawRoundedRect(QRectF(27, 78, 16, 39), 7, 7);

  QFont title("Tahoma");
  title.setPixelSize(28);
  title.setBold(true);
  painter.setFont(title);
  painter.setPen(Qt::white);
  painter.drawText(QRect(60, 34, 176, 40), Qt::AlignLeft | Qt::AlignVCenter, "KORVALIS");

  QFont line("Tahoma");
  line.setPixelSize(11);
  painter.setFont(line);
  painter.setPen(QColor(255, 238, 0));
  painter.drawText(QRect(60, 76, 176, 40), Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap,
                   ToQString(Latin1("Anbindung Laborgeräte an Computer-Systeme")));
}

TFORMClear::TFORMClear(QWidget* parent) : QWidget(parent, Qt::Tool | Qt::FramelessWindowHint) {
  setObjectName("FORMClear");
  setFixedSize(353, 146);
  CenterOnScreen(this);
}

void TFORMClear::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.fillRect(rect(), QColor(0, 0, 160));

  QFont small("Tahoma");
  small.setPixelSize(9);
  painter.setFont(small);
  painter.setPen(Qt::white);
  painter.drawText(QRect(4, 2, 120, 14), Qt::AlignLeft | Qt::AlignTop, "KORVALIS");

  QFont big("Tahoma");
  // Pixel sizes do not grow with the font resolution, so the text keeps fitting the fixed window.
  big.setPixelSize(43);
  painter.setFont(big);
  painter.setPen(Qt::yellow);
  painter.drawText(rect().adjusted(6, 14, -6, -4), Qt::AlignCenter | Qt::TextWordWrap, "Daten werden bereinigt ...");
}

TFORMClear* FORMClear() { return clearForm; }
void SetFORMClear(TFORMClear* form) { clearForm = form; }

}  // namespace korvalis
