#include "master/startup.h"

#include <cstdio>
#include <filesystem>
#include <system_error>

#include "model/settings.h"
#include "platform/files.h"
#include "platform/services.h"
#include "toolkit/choice.h"
#include "toolkit/data_dir.h"
#include "toolkit/folders.h"
#include "toolkit/ini.h"
#include "toolkit/latin1.h"
#include "toolkit/wait.h"

namespace korvalis {

namespace {

constexpr const char* kApplicationClass = "TApplication";
constexpr const char* kApplicationTitle = "Korvalis";
constexpr const char* kRenamedApplicationTitle = "Quendrifal";
constexpr const char* kRepeatNumberFile = "param.num";
constexpr const char* kTestFileName = "Test.qzr";
constexpr const char* kDefaultAnswerName = "BDTIN.BDT";

void FatalNotice(const std::string& text) { ShowChoiceDialog(text, "", "Abbruch", ChoiceRight, 0, 0); }

bool IsSeparator(char c) { return c == '/' || c == '\\'; }

bool EndsWithSeparator(const std::string& path) { return !path.empty() && IsSeparator(path.back()); }

// The folder part up to and including the last separator; empty without one.
std::string FolderPart(const std::string& path) {
  const auto pos = path.find_last_of("/\\");
  return pos == std::string::npos ? std::string() : path.substr(0, pos + 1);
}

std::string NamePart(const std::string& path) {
  const auto pos = path.find_last_of("/\\");
  return pos == std::string::npos ? path : path.substr(pos + 1);
}

// Paths from the command line count from the data folder, which is the
// current folder when they are read; kept absolute so that a later change of
// the current folder cannot move them.
std::string FromDataDir(const std::string& path, const std::string& dataDir) {
  if (path.empty() || path.front() == '/') return path;
  return dataDir + path;
}

bool SameFileOrFolder(const std::string& a, const std::string& b) {
  std::error_code ec;
  const bool same = std::filesystem::equivalent(a, b, ec);
  return !ec && same;
}

bool IsMasterApplication(const WindowInfo& info) {
  if (info.title.empty()) return false;
  if (!SameTextIgnoringCase(info.className, kApplicationClass)) return false;
  return SameTextIgnoringCase(info.title, kApplicationTitle) ||
         SameTextIgnoringCase(info.title, kRenamedApplicationTitle);
}

}  // namespace

bool WindowBusInstanceCheck::RaiseRunningMaster(WindowHandle& ownWindow) {
  ownWindow = bus_.RegisterWindow(kApplicationClass, kApplicationTitle, onMessage_);
  for (const WindowInfo& info : bus_.EnumWindows()) {
    if (info.handle == ownWindow || bus_.IsOwnWindow(info.handle)) continue;
    if (!IsMasterApplication(info)) continue;
    // Handles count up, so a lower one belongs to the master that started
    // first; a younger one will find ours and give way.
    if (ownWindow != 0 && info.handle > ownWindow) continue;
    bus_.RequestBringToFront(info.handle);
    if (ownWindow != 0) bus_.UnregisterWindow(ownWindow);
    ownWindow = 0;
    return true;
  }
  return false;
}

bool EnsureRepeatNumberFile(const MasterStartState& state) {
  const std::string path = state.DataDir + kRepeatNumberFile;
  if (FileExists(path) || CreateFileExclusive(path, "") || FileExists(path)) return true;
  FatalNotice("Fehler !\r\nKann " + path + "\r\n" + "nicht anlegen !");
  return false;
}

bool MigrateIntoDataDir(const MasterStartState& state) {
  if (!state.DataDirRedirected) return true;
  // The same folder under another spelling (a link, "//") must not be copied
  // onto itself and then deleted.
  if (state.DataDir == state.ProgramFolder || SameFileOrFolder(state.DataDir, state.ProgramFolder)) return true;

  for (const char* name : {"korvalis.ini", "pendrel1.ini", kRepeatNumberFile}) {
    const std::string source = state.ProgramFolder + name;
    const std::string target = state.DataDir + name;
    if (!FileExists(source)) continue;
    if (SameFileOrFolder(source, target)) continue;

    // A file with content in the data folder is the one in use; a copy that
    // reappears in the program folder (after a reinstall, say) must not
    // replace it. It is set aside and the user is told.
    const auto targetSize = FileExists(target) ? FileSize(target) : std::nullopt;
    if (targetSize && *targetSize > 0) {
      const std::string aside = source + ".alt";
      const bool setAside = MoveFile(source, aside);
      ShowChoiceDialog(Latin1("Hinweis !\r\n") + source + Latin1("\r\nwurde nicht übernommen, weil\r\n") + target +
                           Latin1("\r\nschon existiert und weiter gilt.\r\n") +
                           (setAside ? Latin1("Die Datei im Programmordner heißt jetzt\r\n") + aside
                                     : Latin1("Bitte entfernen Sie die Datei im Programmordner.")),
                       "", "OK", ChoiceRight, 0, 0);
      continue;
    }

    const auto bytes = ReadFileBytes(source);
    if (!bytes || !WriteFileAtomic(target, *bytes)) {
      FatalNotice("Fehler !\r\nKann " + target + "\r\n" + "nicht anlegen !");
      return false;
    }
    if (!DeleteFile(source)) {
      FatalNotice("Fehler !\r\nKann " + source + "\r\n" + Latin1("nicht löschen !"));
      return false;
    }
  }
  return true;
}

void ReadCommandLine(const std::vector<std::string>& params, MasterStartState& state) {
  state.BdtRequestFile.clear();
  state.BdtReturnFile.clear();
  state.BdtReturnFileExisted = false;

  if (!params.empty()) {
    const std::string request = FromDataDir(params[0], state.DataDir);
    if (!params[0].empty() && FileExists(request)) state.BdtRequestFile = request;
  }
  if (params.size() >= 2) state.BdtReturnFile = FromDataDir(params[1], state.DataDir);

  std::string& answer = state.BdtReturnFile;
  if (params.size() >= 2 && params[1].size() > 2 && answer.size() > 2 && answer.ends_with(".*")) {
    const std::string stem = answer.substr(0, answer.size() - 1);
    answer = FirstFreeNumberedName(stem);
    if (answer.empty()) {
      answer = stem + "999";
      state.BdtReturnFileExisted = true;
      // The practice software has not collected its answers: the user must
      // see this before the last one is written over at the end of the run.
      ShowChoiceDialog(Latin1("Fehler !\r\nBitte überprüfen Sie das BDT-Importverzeichnis Ihrer Praxissoftware!\r\n") +
                           NamePart(answer) + "\r\n" + Latin1("wird überschrieben !"),
                       "", "OK", ChoiceRight, 0, 0);
    }
  }
  if (!state.BdtRequestFile.empty() && (answer.empty() || EndsWithSeparator(answer))) {
    answer = (answer.empty() ? state.DataDir : answer) + kDefaultAnswerName;
  }
  if (!answer.empty() && FileExists(answer)) state.BdtReturnFileExisted = true;
}

bool TestAnswerFolder(MasterStartState& state) {
  state.BdtTestFile.clear();
  if (state.BdtReturnFile.empty()) return true;
  std::string folder = FolderPart(state.BdtReturnFile);
  if (folder.empty()) folder = state.DataDir;
  state.BdtTestFile = folder + kTestFileName;
  if (state.BdtRequestFile.empty()) return true;
  if (WriteTextFile(state.BdtTestFile, "Test Anlage Verzeichnis.")) return true;
  FatalNotice(Latin1("Fehler !\r\nKann BDT-Rückgabedatei\r\n") + state.BdtTestFile + "\r\n" + "nicht anlegen !");
  return false;
}

std::string MasterIniFileName(const MasterStartState& state) {
  if (state.DataDirRedirected) return state.DataDir + "korvalis.ini";
  std::filesystem::path path(state.ProgramPath);
  path.replace_extension(".ini");
  return path.string();
}

int MasterMain(const std::vector<std::string>& params, const std::string& programPath, InstanceCheck& instances,
               MasterProgram& program, MasterStartState& state) {
  GetPump().ProcessMessages();

  if (instances.RaiseRunningMaster(state.ApplicationWindow)) return 0;

  state.ProgramPath = AbsolutePath(programPath);
  state.ProgramFolder = ProgramFolderOf(state.ProgramPath);
  const DataDirChoice choice = ChooseDataDir(state.ProgramFolder);
  state.DataDir = choice.dataDir;
  state.DataDirRedirected = choice.redirected;
  EnsureFolder(state.DataDir);

  if (!EnsureRepeatNumberFile(state)) return kStartFailedExitCode;
  if (!MigrateIntoDataDir(state)) return kStartFailedExitCode;

  if (!SetCurrentFolder(state.DataDir)) {
    FatalNotice("Fehler !\r\nKann " + state.DataDir + "\r\n" + Latin1("nicht öffnen !"));
    return kStartFailedExitCode;
  }

  ReadCommandLine(params, state);
  ClearBdtRequestPatient(state.request);
  if (!TestAnswerFolder(state)) return kStartFailedExitCode;

  state.IniFileName = MasterIniFileName(state);
  if (!state.BdtRequestFile.empty()) {
    ImportBdtRequest(state.BdtRequestFile, state.IniFileName, state.DataDir, state.request);
  }
  IniFileName = state.IniFileName;

  // A settings file that exists but cannot be read looks like a first start;
  // its write then fails instead of replacing the practice's settings.
  if (IsFirstStart(state.IniFileName) && !WriteFirstStartValues(state.IniFileName, state.DataDir)) {
    FatalNotice("Fehler !\r\nKann " + state.IniFileName + "\r\nnicht schreiben !");
    return kStartFailedExitCode;
  }

  const bool showPicture = !state.request.BdtRequestMode;
  if (showPicture) {
    program.ShowStartPicture();
    DelayMs(kStartPictureMs);
    program.HideStartPicture();
  }

  program.CreateForms(state);
  const int exitCode = program.RunMessageLoop();

  program.FreeClearForm();
  if (showPicture) {
    program.ShowStartPicture();
    DelayMs(kStartPictureMs);
    program.HideStartPicture();
  }
  return exitCode;
}

}  // namespace korvalis
