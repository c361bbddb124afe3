/*
 * Creates folders, writes small text files and answers questions about file age, free space and
 * unused names. EnsureFolder works by moving the process's current directory, so it affects how
 * relative paths are read afterwards, in the other routines here as well. Failures come back as
 * false, an empty text or a fixed value.
 */
#include "toolkit/folders.h"

#include <cstdio>
#include <filesystem>
#include <system_error>
#include <vector>

#include "platform/files.h"
#include "platform/services.h"

namespace korvalis {

namespace {

bool HasDriveLetter(const std::string& path) {
  return path.size() >= 2 && path[1] == ':' &&
         ((path[0] >= 'A' && path[0] <= 'Z') || (path[0] >= 'a' && path[0] <= 'z'));
}

}  // namespace

std::string NativePath(std::string path) {
  for (char& c : path)
    if (c == '\\') c = '/';
  return path;
}

// If the walk fails, the current directory stays at the last folder reached and folders already
// created remain.
bool EnsureFolder(const std::string& folder) {
  if (folder.empty()) return false;
  std::string path = NativePath(folder);
  // There are no drives here: a drive path names a folder that cannot exist.
  if (HasDriveLetter(path)) return false;
  // The closing slash ends the last part too. Without it find would return npos, and npos + 1
  // wraps to 0, so the splitting loop would start over forever.
  if (path.back() != '/') path += '/';
  if (SetCurrentFolder(path)) return true;

  // The target is fixed before the walk moves the current directory, so a
  // relative path is made current from where the caller stood.
  const std::string target = AbsolutePath(path);
  std::vector<std::string> parts;
  std::size_t start = 0;
  while (start < path.size()) {
    const auto slash = path.find('/', start);
    const std::string part = path.substr(start, slash - start);
    // Skips the empty parts that a leading or doubled slash produces: "/a//b/" gives "a" and "b".
    if (!part.empty()) parts.push_back(part);
    start = slash + 1;
  }
  // The parts no longer show that the path was absolute, so the walk has to begin at the root.
  if (path.front() == '/' && !SetCurrentFolder("/")) return false;
  for (const auto& part : parts) {
    if (!SetCurrentFolder(part)) {
      std::error_code ec;
      // The error code is ignored because entering the folder decides; that also succeeds if
      // another program created it in the meantime.
      std::filesystem::create_directory(part, ec);
      if (!SetCurrentFolder(part)) {
        GetPump().ProcessMessages();
        return false;
      }
    }
    GetPump().ProcessMessages();
  }
  return SetCurrentFolder(target);
}

bool WriteTextFile(const std::string& path, const std::string& text) {
  if (path.empty()) return false;
  return WriteFileAtomic(path, text + "\r\n");
}

// A file stamped later than the clock gives a negative age; one written 36 hours ago gives 1.5.
double FileAgeDays(const std::string& path) {
  const auto modified = FileModTime(path);
  if (!modified) return 0.0;
  const DateTime now = GetClock().Now();
  const double seconds = static_cast<double>(ToTimeT(now) - ToTimeT(*modified)) +
                         static_cast<double>(now.msec - modified->msec) / 1000.0;
  return seconds / 86400.0;
}

std::int64_t DriveFreeBytes(const std::string& folder) {
  if (folder.empty() || !FolderExists(folder)) return DriveFreeBytesUnknown;
  const auto free = FreeBytes(folder);
  return free ? *free : DriveFreeBytesUnknown;
}

std::string FirstFreeNumberedName(const std::string& stem) {
  for (int n = 1; n <= 999; ++n) {
    char digits[8];
    std::snprintf(digits, sizeof digits, "%03d", n);
    std::error_code ec;
    // symlink_status does not follow links, so a link whose target is gone still counts as taken.
    // The name is only looked up, not reserved.
    if (!std::filesystem::exists(std::filesystem::symlink_status(stem + digits, ec))) return stem + digits;
  }
  return "";
}

}  // namespace korvalis
