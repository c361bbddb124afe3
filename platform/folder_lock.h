#pragma once
// An exclusive advisory lock on a folder, held for the object's life, so that
// programs doing read-modify-write on a file in it (an INI file replaced by
// rename) do not lose each other's updates. Waits for the lock.
#include <string>

namespace korvalis {

class FolderLock {
 public:
  // The folder holding `path` ("." when the path has no folder part).
  static FolderLock ForFileIn(const std::string& path);
  explicit FolderLock(const std::string& folder);
  ~FolderLock();
  FolderLock(FolderLock&& other) noexcept;
  FolderLock& operator=(FolderLock&&) = delete;
  FolderLock(const FolderLock&) = delete;
  FolderLock& operator=(const FolderLock&) = delete;

  // false when the folder could not be opened or locked (the caller goes on
  // unlocked: the file operation itself will tell whether the folder exists).
  bool Locked() const { return fd_ >= 0; }

 private:
  int fd_ = -1;
};

}  // namespace korvalis
