#pragma once
// The master's program block: everything between the start of the process and
// its message loop, and after the loop. Plain C++: the windows it shows come
// through MasterProgram, the single-instance check through InstanceCheck, the
// notices through the installed UI.
#include <string>
#include <vector>

#include "model/bdt_request.h"
#include "platform/window_bus.h"

namespace korvalis {

// A start that failed after its notice (no window of the program existed).
inline constexpr int kStartFailedExitCode = 1;

// State set by the start-up and read for the whole run.
struct MasterStartState {
  std::string ProgramPath;    // the program file (…/korvalis)
  std::string ProgramFolder;  // ends with "/"
  std::string DataDir;        // ends with "/"; the current folder from the move on
  bool DataDirRedirected = false;
  std::string IniFileName;
  std::string BdtRequestFile;  // absolute, or empty
  std::string BdtReturnFile;   // absolute, or empty
  std::string BdtTestFile;     // absolute, or empty
  // The answer file existed already at start (all of .001 to .999 were taken,
  // or a fixed name not yet collected): whoever writes the answer must not
  // delete it without a result to put there.
  bool BdtReturnFileExisted = false;
  TBdtRequest request;
  WindowHandle ApplicationWindow = 0;  // our "TApplication" window on the bus, 0 without one
};

// Makes sure only one master runs.
class InstanceCheck {
 public:
  virtual ~InstanceCheck() = default;
  // Registers this program's application window at once (title "Korvalis")
  // and looks for another master; when there is one it is brought to the
  // front and the result is true (this start ends). Returns our window in
  // ownWindow (0 when the bus cannot be used; the start goes on).
  virtual bool RaiseRunningMaster(WindowHandle& ownWindow) = 0;
};

// The check on the window bus: another window of class "TApplication" titled
// "Korvalis" or "Quendrifal" (without regard to case). Our own window is
// registered before the search, so two masters starting at the same moment
// see each other; the one whose window is older stays.
class WindowBusInstanceCheck : public InstanceCheck {
 public:
  // onMessage gets the messages posted to our application window (a later
  // start asks it with WM_BRING_TO_FRONT to raise the program).
  explicit WindowBusInstanceCheck(WindowBus& bus, WindowBus::Handler onMessage = nullptr)
      : bus_(bus), onMessage_(std::move(onMessage)) {}
  bool RaiseRunningMaster(WindowHandle& ownWindow) override;

 private:
  WindowBus& bus_;
  WindowBus::Handler onMessage_;
};

// The windows of the program (the Qt side implements it; tests fake it).
class MasterProgram {
 public:
  virtual ~MasterProgram() = default;
  virtual void ShowStartPicture() = 0;  // shown and painted at once
  virtual void HideStartPicture() = 0;
  // The clean-up notice and the application forms, main window first.
  virtual void CreateForms(MasterStartState& state) = 0;
  // Until the main window has closed or the application ends; its exit code.
  virtual int RunMessageLoop() = 0;
  virtual void FreeClearForm() = 0;
};

inline constexpr int kStartPictureMs = 2000;

// Steps of the start, callable one by one. Each returns false after showing
// its fatal notice.
bool EnsureRepeatNumberFile(const MasterStartState& state);
bool MigrateIntoDataDir(const MasterStartState& state);
void ReadCommandLine(const std::vector<std::string>& params, MasterStartState& state);
bool TestAnswerFolder(MasterStartState& state);
// korvalis.ini in the data folder when redirected, else the program's path
// with the extension ".ini".
std::string MasterIniFileName(const MasterStartState& state);

// The whole start, the message loop and the end. params are the command-line
// parameters without the program name. Returns the process's exit code: 0 for
// an ordinary end and for a second instance, kStartFailedExitCode after a
// fatal notice.
int MasterMain(const std::vector<std::string>& params, const std::string& programPath, InstanceCheck& instances,
               MasterProgram& program, MasterStartState& state);

}  // namespace korvalis
