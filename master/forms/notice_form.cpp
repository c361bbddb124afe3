/*
 * Builds a frameless yellow notice filled by one centred label; each show centres it and starts a
 * timer whose first tick closes it again.
 */
#include "master/forms/notice_form.h"

#include <QLabel>
#include <QTimer>
#include <QVBoxLayout>

#include "master/forms/start_forms.h"

namespace korvalis {

TFORMMeldung::TFORMMeldung(QWidget* parent) : QWidget(parent, Qt::Tool | Qt::FramelessWindowHint) {
  setObjectName("FORMMeldung");
  setFixedSize(344, 85);
  auto* label = new QLabel(QString::fromUtf8("Neues Datenpaket von Laborgerät empfangen."), this);
  label->setObjectName("Label1");
  label->setAlignment(Qt::AlignCenter);
  label->setWordWrap(true);
  QFont font("Comic Sans MS");
  font.setPixelSize(27);
  font.setBold(true);
  label->setFont(font);
  label->setStyleSheet("background-color: yellow;");
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(label);

  Timer1 = new QTimer(this);
  Timer1->setInterval(kNoticeShowMs);
  connect(Timer1, &QTimer::timeout, this, &TFORMMeldung::Timer1Timer);
}

void TFORMMeldung::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  CenterOnScreen(this);
  // start() on a running timer begins the interval anew, so a repeated show gets its full time.
  Timer1->start();
}

void TFORMMeldung::Timer1Timer() {
  // A QTimer repeats by default; without the stop it would go on ticking behind the closed notice.
  Timer1->stop();
  close();
}

}  // namespace korvalis
