/*
 * Gives an empty main window its name, title and starting size, and brings it forward, restoring
 * it first when minimised.
 */
#include "master/forms/main_window_shell.h"

namespace korvalis {

MainWindowShell::MainWindowShell(QWidget* parent) : QMainWindow(parent) {
  setObjectName("FKorvalisMain");
  setWindowTitle("Korvalis");
  resize(284, 333);
}

void MainWindowShell::BringToFront() {
  if (isMinimized()) showNormal();
  show();
  raise();
  activateWindow();
}

}  // namespace korvalis
