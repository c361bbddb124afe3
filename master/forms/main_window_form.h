#pragma once
// TFKorvalisMain: the master's main window. A view over MasterState and
// SupervisionState; its events go to MainWindowLogic, Supervision and the
// evaluation tick.
#include <QMainWindow>
#include <QPointer>
#include <memory>

#include "evaluation/master_state.h"
#include "master/main_window.h"
#include "master/supervision.h"

class QAction;
class QCheckBox;
class QLabel;
class QListWidget;
class QTableWidget;
class QTimer;
class QWidget;

namespace korvalis {

struct MasterStartState;
class BusWindow;

class LampWidget;

class TFKorvalisMain : public QMainWindow {
  Q_OBJECT

 public:
  TFKorvalisMain(const MasterStartState& start, QWidget* parent = nullptr);
  ~TFKorvalisMain() override;

  MasterState& Master() { return master_; }
  SupervisionState& SupervisionView() { return supState_; }
  MainWindowLogic& Logic() { return *logic_; }
  Supervision& SupervisionLogic() { return *supervision_; }
  std::uint32_t BusHandle() const;
  bool StartedOk() const { return !logic_->window.Terminated; }
  // The exit code the program ends with (non-zero after a termination).
  int ExitCode() const { return logic_->window.ExitCode; }

  // Shows the state.
  void Refresh();

 protected:
  void closeEvent(QCloseEvent* event) override;
  void showEvent(QShowEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void BuildWidgets();
  void BuildMenu();
  void FitToContents();
  void OnSupervisionTimer();
  void OnEvaluationTimer();
  void OnBusMessage(std::uint32_t message, std::int64_t wParam, std::int64_t lParam);

  MasterState master_;
  SupervisionState supState_;
  std::unique_ptr<BusSupervisionPlatform> platform_;
  std::unique_ptr<Supervision> supervision_;
  std::unique_ptr<MainWindowLogic> logic_;
  std::unique_ptr<BusWindow> busWindow_;

  QTimer* TimerControlSatellit = nullptr;
  QTimer* TimerAuswertung = nullptr;
  QTimer* cleanupTimer_ = nullptr;  // the clean-up by age, in steps after the show
  QLabel* LabelAction = nullptr;
  QCheckBox* iscom1 = nullptr;
  QLabel* LabelCom = nullptr;
  LampWidget* Shape1 = nullptr;
  QLabel* labelp1 = nullptr;
  QLabel* Label1 = nullptr;
  QLabel* rd1 = nullptr;
  QLabel* LabelMode = nullptr;
  QListWidget* Memo1 = nullptr;
  QLabel* LabelVerarbeitung = nullptr;
  QLabel* Label11 = nullptr;
  QTableWidget* gitter = nullptr;
  LampWidget* lampeauswertung = nullptr;
  QWidget* legend = nullptr;
  QAction* Setup1 = nullptr;
  QAction* machweiter = nullptr;
  QAction* TasteLegende = nullptr;
  QAction* tasteverriegeln = nullptr;

  bool inSupervisionTick_ = false;
  bool inEvaluationTick_ = false;
  bool closeDeferred_ = false;
  bool closing_ = false;
  bool activated_ = false;
  bool cleanupPending_ = false;
  bool refreshing_ = false;
  int narrowWidth_ = 0;  // the window without and with the legend, from the laid-out contents
  int wideWidth_ = 0;
  std::uint32_t applicationWindow_ = 0;
};

}  // namespace korvalis
