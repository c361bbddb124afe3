#pragma once
// TFORMMeldung: the yellow "new packet" notice that closes itself after three
// seconds. Created at start with the other forms; shown by nothing yet.
#include <QWidget>

class QTimer;

namespace korvalis {

inline constexpr int kNoticeShowMs = 3000;

class TFORMMeldung : public QWidget {
  Q_OBJECT

 public:
  explicit TFORMMeldung(QWidget* parent = nullptr);

  QTimer* Timer1 = nullptr;

 protected:
  void showEvent(QShowEvent* event) override;  // FormShow

 private:
  void Timer1Timer();
};

}  // namespace korvalis
