#pragma once
// The master's main window until its own work lands: an empty main form.
#include <QMainWindow>

namespace korvalis {

class MainWindowShell : public QMainWindow {
  Q_OBJECT

 public:
  explicit MainWindowShell(QWidget* parent = nullptr);

  // Shows the window normally and makes it the active one.
  void BringToFront();
};

}  // namespace korvalis
