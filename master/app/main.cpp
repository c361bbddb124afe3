// Korvalis, the master program.
#include <QApplication>
#include <memory>
#include <string>
#include <vector>

#include "master/forms/main_window_form.h"
#include "master/forms/notice_form.h"
#include "master/forms/patient_dialog_form.h"
#include "master/forms/setup_form.h"
#include "master/forms/start_forms.h"
#include "master/forms/test_list_form.h"
#include "master/startup.h"
#include "platform/process.h"
#include "platform/qt/qt_services.h"
#include "platform/qt/window_bus_qt.h"
#include "platform/window_bus.h"
#include "toolkit/choice.h"

namespace korvalis {
namespace {

class QtMasterProgram : public MasterProgram {
 public:
  void ShowStartPicture() override {
    startPicture_ = std::make_unique<TFORMStartUP>();
    startPicture_->show();
    startPicture_->repaint();
  }

  void HideStartPicture() override {
    if (startPicture_) startPicture_->hide();
    startPicture_.reset();
  }

  void CreateForms(MasterStartState& state) override {
    clear_ = std::make_unique<TFORMClear>();
    SetFORMClear(clear_.get());
    // The application forms, main window first so that it is the main form.
    main_ = std::make_unique<TFKorvalisMain>(state);
    setup_ = CreateSetupForm(*main_);
    meldung_ = std::make_unique<TFORMMeldung>();
    // The test-list editor loads the list the evaluation reads.
    filter_ = std::make_unique<TFORMFilterCOM1>(main_->Master(), state.ProgramFolder);
    SetFORMFilterCOM1(filter_.get());
    setup_->OpenTestListEditor = [this] { ShowTestListEditor(setup_.get(), main_->Master()); };
    verarbeiten_ = std::make_unique<TFORMVerarbeiten>(main_->Master());
    ConnectPatientDialog(*main_, *verarbeiten_);
  }

  int RunMessageLoop() override {
    // A main window whose start work ended the program is not shown; the
    // loop then only delivers the end.
    if (main_->StartedOk()) main_->show();
    return QApplication::exec();
  }

  void FreeClearForm() override {
    if (clear_) clear_->hide();
    SetFORMClear(nullptr);
    clear_.reset();
  }

  // WM_CLOSE to the application window closes the program the ordinary way.
  void CloseMainWindow() {
    if (main_) main_->close();
  }

  // A later start of the program asks us to come to the front.
  void BringToFront() {
    if (main_) {
      if (main_->isMinimized()) main_->showNormal();
      main_->raise();
      main_->activateWindow();
    } else if (startPicture_) {
      startPicture_->raise();
    }
  }

 private:
  std::unique_ptr<TFORMStartUP> startPicture_;
  std::unique_ptr<TFORMClear> clear_;
  std::unique_ptr<TFKorvalisMain> main_;
  std::unique_ptr<TFORMSetup> setup_;
  std::unique_ptr<TFORMMeldung> meldung_;
  std::unique_ptr<TFORMFilterCOM1> filter_;
  std::unique_ptr<TFORMVerarbeiten> verarbeiten_;
};

}  // namespace
}  // namespace korvalis

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  korvalis::InstallQtServices();
  // Without the bus there is no single-instance check and no word from the
  // satellite: say why and end, rather than fail quietly later.
  std::string busError;
  if (!korvalis::GetWindowBus().Open(busError) || !korvalis::AttachWindowBus()) {
    korvalis::ShowChoiceDialog(busError.empty() ? std::string("Fensterbus nicht verf\xFCgbar") : busError, "",
                               "Abbruch", 1, 0, 0);
    return korvalis::kStartFailedExitCode;
  }

  // QApplication has taken its own options out of argv.
  std::vector<std::string> params(argv + 1, argv + argc);

  korvalis::QtMasterProgram program;
  korvalis::WindowBusInstanceCheck instances(korvalis::GetWindowBus(), [&program](const korvalis::WindowMessage& m) {
    if (m.message == korvalis::WM_BRING_TO_FRONT) program.BringToFront();
    if (m.message == korvalis::WM_CLOSE) program.CloseMainWindow();
  });
  korvalis::MasterStartState state;
  return korvalis::MasterMain(params, korvalis::ProgramPath(), instances, program, state);
}
