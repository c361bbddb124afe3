// render_forms <folder>: the master's dialogs offscreen over a fixture settings
// file, one PNG per page, for reviewers.
#include <QApplication>
#include <QDir>
#include <QTabWidget>
#include <QTemporaryDir>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "master/forms/patient_dialog_form.h"
#include "master/forms/render.h"
#include "master/forms/setup_form.h"
#include "master/main_window.h"
#include "master/setup_dialog.h"
#include "master/supervision.h"
#include "model/settings.h"
#include "platform/qt/qt_services.h"
#include "toolkit/folders.h"

namespace korvalis {
namespace {

// The literal is split after \xDF because a hex escape takes in every hex digit that follows, and
// the "e" would become part of it.
const char* const kFixtureSettings =
    "[8220]\r\n0201=123456789\r\n0203=Dr. med. Erika Muster\r\n0205=Hauptstra\xDF" "e 1\r\n0215=12345\r\n"
    "0216=Berlin\r\n8300=Praxislabor\r\n0101=Y/1/0512/36/123\r\n8312=Labor 1\r\n9106=2\r\n"
    "[geraet]\r\ncom1=COBAS\r\nxtimeout=100\r\ntimeout=30\r\nrfdatum1=d/m/y\r\n"
    "[mode]\r\ncom1=9600,n,8,1,x 10 ASTM2 30000 100\r\n"
    "[settings]\r\nport1=1\r\nLDT1=1\r\nnorm1=1\r\nnormdiff1=1\r\nkindbis=16\r\n"
    "vortext=Befund vom {BDATUM} um {BZEIT}\r\nnachtext={GERAET1}\r\n";

// The state the dialogs show, over a data folder of its own.
struct Fixture {
  // File names are appended directly, so dataDir must end in a slash. The settings are read only
  // after both writes to the file, and the export folder and text templates are taken from them
  // afterwards.
  explicit Fixture(const std::string& dataDir) {
    const std::string ini = dataDir + "korvalis.ini";
    WriteTextFile(ini, kFixtureSettings);
    WriteFirstStartValues(ini, dataDir);
    master.DataDir = dataDir;
    master.settings = ReadMasterSettings(ini, dataDir);
    master.LdtExportDir = LdtExportDirOf(master.settings);
    master.LogFileName = dataDir + "korvalis.log";
    master.BdtPreTextTemplate = master.settings.vortext;
    master.BdtPostTextTemplate = master.settings.nachtext;
    iniFileName = ini;
  }
  MasterState master;
  SupervisionState supervision;
  MainWindowState window;
  std::string iniFileName;
};

int Run(const QString& folder) {
  // The folder is deleted with its contents when data goes out of scope; declared before the
  // fixture, it outlives it.
  QTemporaryDir data;
  if (!data.isValid() || !QDir().mkpath(folder)) {
    std::fprintf(stderr, "render_forms: cannot use %s\n", folder.toLocal8Bit().constData());
    return 1;
  }
  Fixture fixture(data.path().toStdString() + "/");
  int written = 0;
  bool ok = true;
  // A negative count marks the run as failed without lowering the total, and the remaining dialogs
  // are still rendered.
  const auto count = [&](int n) {
    if (n < 0) ok = false;
    else written += n;
  };

  // One call per dialog.
  TFORMSetup setup(SetupContext{fixture.master, fixture.supervision, fixture.window, fixture.iniFileName});
  count(RenderPages(setup, *setup.Pages(), folder, "setup"));
  // Turns the bool into the count convention: one picture, or -1 for failure.
  count(RenderPatientDialog((folder + "/patient_dialog.png").toStdString()) ? 1 : -1);

  std::printf("render_forms: %d pictures in %s\n", written, folder.toLocal8Bit().constData());
  return ok ? 0 : 1;
}

}  // namespace
}  // namespace korvalis

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: render_forms <folder>\n");
    return 2;
  }
  // Qt picks its platform plugin while QApplication is constructed, so the variable must be set
  // before that. A value already in the environment wins, which allows a run on a real display.
  if (std::getenv("QT_QPA_PLATFORM") == nullptr) setenv("QT_QPA_PLATFORM", "offscreen", 1);
  QApplication app(argc, argv);
  korvalis::InstallQtServices();
  return korvalis::Run(QString::fromLocal8Bit(argv[1]));
}
