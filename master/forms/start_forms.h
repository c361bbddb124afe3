#pragma once
// The two windows of the start-up: the start picture and the clean-up notice
// that the main window shows while it tidies the data folder.
#include <QWidget>

namespace korvalis {

// Borderless, centred, filled by one picture.
class TFORMStartUP : public QWidget {
  Q_OBJECT

 public:
  explicit TFORMStartUP(QWidget* parent = nullptr);

 protected:
  void paintEvent(QPaintEvent* event) override;
};

// "Daten werden bereinigt ...": borderless, centred, dark blue.
class TFORMClear : public QWidget {
  Q_OBJECT

 public:
  explicit TFORMClear(QWidget* parent = nullptr);

 protected:
  void paintEvent(QPaintEvent* event) override;
};

// Moves a window to the centre of its screen.
void CenterOnScreen(QWidget* window);

// The clean-up notice of this run (created by the start-up), or nullptr.
TFORMClear* FORMClear();
void SetFORMClear(TFORMClear* form);

}  // namespace korvalis
