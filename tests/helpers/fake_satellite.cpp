// A stand-in for pendrel1 in supervision tests: installed as "pendrel1" in a
// program folder, it puts its application window ("TApplication", titled
// "PendREL1") on the window bus and posts status codes to the main window
// named by parameter 6, as a script beside it says.
//
// Every start appends "<pid> <parameters...>" to fake_starts.txt in its
// folder. Start k runs fake_script<k>.txt, else fake_script.txt, else
// "post 1" + "stay". Script lines:
//   post <code>   WM_SATELLITE_STATUS (1, code) to the main window
//   pause <ms>    handle messages for a while
//   wait-kill     until kill1.job exists in the folder: delete it, post 6, go on
//   stay          until WM_CLOSE arrives
//   exit          end now
// WM_CLOSE ends the program whatever it is doing. Its pid goes into
// fake_ends.txt when it ends.
#include <poll.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <vector>

#include "platform/files.h"
#include "platform/process.h"
#include "platform/window_bus.h"
#include "toolkit/text.h"

namespace korvalis {
namespace {

bool closed = false;

void HandleMessages(WindowBus& bus, int ms) {
  pollfd p{bus.Fd(), POLLIN, 0};
  ::poll(&p, 1, ms);
  bus.Dispatch();
}

int Script(const std::vector<std::string>& args);

// Leaves "<pid>" in fake_ends.txt when it ends, so a test knows it is gone.
int Run(const std::vector<std::string>& args) {
  const int rc = Script(args);
  AppendFileBytes(ProgramFolder() + "fake_ends.txt", std::to_string(::getpid()) + "\n");
  return rc;
}

int Script(const std::vector<std::string>& args) {
  const std::string folder = ProgramFolder();
  std::string line = std::to_string(::getpid());
  for (const std::string& a : args) line += " " + a;
  AppendFileBytes(folder + "fake_starts.txt", line + "\n");
  std::vector<std::string> starts;
  LoadLines(folder + "fake_starts.txt", starts);

  std::vector<std::string> script;
  if (!LoadLines(folder + "fake_script" + std::to_string(starts.size()) + ".txt", script) &&
      !LoadLines(folder + "fake_script.txt", script))
    script = {"post 1", "stay"};

  WindowBus& bus = GetWindowBus();
  if (!bus.Open()) return 2;
  const WindowHandle self = bus.RegisterWindow("TApplication", "Korvalis Satellit", [](const WindowMessage& m) {
    if (m.message == WM_CLOSE) closed = true;
  });
  bus.SetWindowTitle(self, "PendREL1");
  const WindowHandle master = args.size() >= 6 ? ParseWindowHandle(args[5]) : 0;

  for (const std::string& command : script) {
    const std::string word = GetWord(command, 1);
    if (closed) return 0;
    if (word == "post") {
      bus.PostMessage(master, WM_SATELLITE_STATUS, 1, std::stoi(GetWord(command, 2)));
    } else if (word == "pause") {
      const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(std::stoi(GetWord(command, 2)));
      while (!closed && std::chrono::steady_clock::now() < end) HandleMessages(bus, 10);
    } else if (word == "wait-kill") {
      while (!closed && !FileExists(folder + "kill1.job")) HandleMessages(bus, 10);
      if (closed) return 0;
      DeleteFile(folder + "kill1.job");
      bus.PostMessage(master, WM_SATELLITE_STATUS, 1, 6);
    } else if (word == "stay") {
      while (!closed) HandleMessages(bus, 50);
    } else if (word == "exit") {
      return 0;
    }
  }
  return 0;
}

}  // namespace
}  // namespace korvalis

int main(int argc, char** argv) { return korvalis::Run(std::vector<std::string>(argv + 1, argv + argc)); }
