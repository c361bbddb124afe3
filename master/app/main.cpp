// Korvalis, the master program (a shell until its start-up lands).
#include <QApplication>
#include <QMainWindow>

#include "platform/qt/qt_services.h"

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  korvalis::InstallQtServices();
  QMainWindow window;
  window.setWindowTitle("Korvalis");
  window.show();
  return app.exec();
}
