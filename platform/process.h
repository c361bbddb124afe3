#pragma once
// Starting a program and knowing where the running one lives.
#include <string>
#include <vector>

namespace korvalis {

// Starts the program at path with args as its argument vector (no shell, so
// a blank or a quote in an argument stays inside it), detached in a session
// of its own, with the current folder and environment of the caller and
// standard input from /dev/null. The program is not waited for; it is reaped
// later (see ReapStartedPrograms). false, with error set, when it could not
// be started (missing, not executable). pid, when given, gets its process id.
bool StartProgram(const std::string& path, const std::vector<std::string>& args, std::string* error = nullptr,
                  int* pid = nullptr);
// Collects the exit status of started programs that have ended, so none
// stays a zombie. StartProgram calls it too.
void ReapStartedPrograms();

// The running program's own file, its folder (ending with "/") and its file
// name without the folder.
std::string ProgramPath();
std::string ProgramFolder();
std::string ProgramFileName();

}  // namespace korvalis
