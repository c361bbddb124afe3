#pragma once
// Folder, file and window routines both programs share.
#include <cstdint>
#include <string>

#include "platform/window_bus.h"

namespace korvalis {

// true when the folder exists or could be created (with every missing parent);
// the folder is then the process's current directory. "\" and "/" both
// separate; a path with a drive letter ("X:\a") names no folder here.
// Messages are pumped after every step.
bool EnsureFolder(const std::string& folder);

// A path as a user or another program wrote it, with "\" read as "/". Applied
// once where a path enters (aver.zei, korvalis.ini, the setup), so that every
// routine after it sees the same path.
std::string NativePath(std::string path);

// The text followed by CR LF as the file's only content, replacing the file.
// false on any failure; a missing folder is not created.
bool WriteTextFile(const std::string& path, const std::string& text);

// Now (installed clock) minus the file's last-write time, in days with
// fraction; 0 when the file does not exist.
double FileAgeDays(const std::string& path);

// Free bytes for the program on the file system holding `folder`;
// DriveFreeBytesUnknown when that cannot be measured (no such folder, ...).
inline constexpr std::int64_t DriveFreeBytesUnknown = -1;
std::int64_t DriveFreeBytes(const std::string& folder);

// A file name of the form stem + "001" .. "999": the first number whose name
// is free (nothing of that name exists); empty when all 999 are taken.
std::string FirstFreeNumberedName(const std::string& stem);

// Posts WM_CLOSE to the window when the handle names a window (on the
// process-wide window bus); nothing otherwise.
void CloseWindowIfExists(WindowHandle handle);

}  // namespace korvalis
