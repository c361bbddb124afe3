/*
 * Locks the folder itself with flock, not the file in it: a rename puts a new inode under the
 * file's name, so a lock on the old file would no longer exclude anyone.
 */
#include "platform/folder_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>

namespace korvalis {

FolderLock FolderLock::ForFileIn(const std::string& path) {
  const auto slash = path.find_last_of('/');
  if (slash == std::string::npos) return FolderLock(".");
  // "/a.ini" gives "/", where the bare substr would be empty.
  return FolderLock(slash == 0 ? "/" : path.substr(0, slash));
}

FolderLock::FolderLock(const std::string& folder) {
  fd_ = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd_ < 0) return;
  int rc;
  do {
    rc = ::flock(fd_, LOCK_EX);
  } while (rc != 0 && errno == EINTR);
  if (rc != 0) {
    ::close(fd_);
    fd_ = -1;
  }
}

FolderLock::FolderLock(FolderLock&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }

FolderLock::~FolderLock() {
  if (fd_ >= 0) ::close(fd_);  // closing drops the lock
}

}  // namespace korvalis
