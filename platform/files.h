#pragma once
// File routines with the Windows meanings the programs rely on. Paths are
// native byte strings; every routine reports failure instead of throwing, and
// a failed write leaves errno as the failing call set it (ENOSPC: disk full).
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/clock.h"

namespace korvalis {

// Windows wildcards: "*" any run, "?" one character, without regard to case.
bool WildcardMatch(const std::string& pattern, const std::string& name);
// Names (not paths) of the regular files in folder matching pattern, sorted by
// name (bytewise), so "the first file" is stable.
std::vector<std::string> ListFiles(const std::string& folder, const std::string& pattern);
// Names of all regular files in folder (also links to one), in the order the
// file system gives them: for scans of large folders where order is no matter.
std::vector<std::string> ListFilesUnsorted(const std::string& folder);

// Lines as the Windows string lists read them: CR, LF and CR LF each end a
// line; a final line end adds no empty line; every other byte is kept.
bool LoadLines(const std::string& path, std::vector<std::string>& lines);
std::vector<std::string> SplitLines(const std::string& bytes);
// Each line followed by CR LF; written to a temporary name and renamed.
bool SaveLines(const std::string& path, const std::vector<std::string>& lines);
// As SaveLines, and on the disk before it returns (see WriteFileDurable).
bool SaveLinesDurable(const std::string& path, const std::vector<std::string>& lines);
// The bytes of a file whose name is not known yet, written ahead under a
// temporary name in its folder: the write-back to the disk begins at once, so
// the sync that later makes them durable finds little left to do. Place gives
// it its name in the same folder; until then (and when it fails) the
// temporary is removed with the object, or swept after a crash.
class StagedFile {
 public:
  StagedFile() = default;
  ~StagedFile();
  StagedFile(const StagedFile&) = delete;
  StagedFile& operator=(const StagedFile&) = delete;
  bool Write(const std::string& folder, const std::string& bytes);
  // The content on the disk (not yet its name); needed before Place.
  bool Sync();
  // Never over an existing file unless `replace`.
  bool Place(const std::string& path, bool replace);
  void Discard();

 private:
  std::string temp_;
  int fd_ = -1;
};
// The bytes SaveLines writes: each line followed by CR LF.
std::string CrLfText(const std::vector<std::string>& lines);
// The lines of a packet file: CR LF or a CR ends a line; an LF on its own is
// data of the line, so no byte that came from the line can start a record.
std::vector<std::string> SplitPacketLines(const std::string& bytes);
bool LoadPacketLines(const std::string& path, std::vector<std::string>& lines);

std::optional<std::string> ReadFileBytes(const std::string& path);
// true only when nothing at all stands at the path (as opposed to a file that
// exists but cannot be read, or a folder that cannot be searched).
bool PathMissing(const std::string& path);
// Replaces the file (truncate and write).
bool WriteFileBytes(const std::string& path, const std::string& bytes);
// Writes a temporary file beside the target and renames it into place, so a
// reader sees the old or the new content, never a part. A file replaced keeps
// its mode (and owner, where the writer may set it); a symbolic link is
// written through to its target, which keeps the link.
bool WriteFileAtomic(const std::string& path, const std::string& bytes);
// As WriteFileAtomic, and on the disk before it returns (file and folder
// synced): for output whose source is deleted right after.
bool WriteFileDurable(const std::string& path, const std::string& bytes);
// Files are created for their owner alone (0600). Output for the practice
// software (LDT, BDT, the collective file) goes through this one instead:
// durable, and created 0666 less the umask.
bool WriteFileShared(const std::string& path, const std::string& bytes);
// true when a file of that many bytes can be written into the folder now (a
// synced probe, removed again); errno tells why not.
bool CanWrite(const std::string& folder, std::size_t bytes);
// Creates the folder and every missing parent: 0700, or 0777 less the umask
// when shared. true when the folder exists afterwards.
bool CreateFolders(const std::string& path, bool shared);
// The folder's rights let its group or others write into it.
bool WritableByOthers(const std::string& folder);
// As WriteFileDurable, but an existing file of that name is never replaced:
// false when the name is taken (or the write failed).
bool WriteFileDurableNew(const std::string& path, const std::string& bytes);
// The same for output of the practice software (as WriteFileShared).
bool WriteFileSharedNew(const std::string& path, const std::string& bytes);
// Removes the temporary files that writers of this project left in the folder
// when they died before their rename (their process is gone); the files of
// writers still running stay. Returns how many were removed.
int RemoveDeadWritersTemporaries(const std::string& folder);
// Whether a file name is such a temporary file of a writer that is gone.
bool IsDeadWritersTemporary(const std::string& name);
// Flushes a folder's entries (a rename or a new name in it) to the disk.
bool SyncFolder(const std::string& folder);
// Creates the file when missing.
bool AppendFileBytes(const std::string& path, const std::string& bytes);
// Creates the file only when no file of that name exists (O_EXCL); with
// `sync` its content is on the disk before it returns (its name not yet).
bool CreateFileExclusive(const std::string& path, const std::string& bytes);
bool CreateFileExclusive(const std::string& path, const std::string& bytes, bool sync);

// Fails when the target exists (as MoveFile does), also across file systems.
bool MoveFile(const std::string& from, const std::string& to);
bool CopyFile(const std::string& from, const std::string& to, bool failIfExists);
bool DeleteFile(const std::string& path);
bool FileExists(const std::string& path);    // a regular file (or a link to one)
bool FolderExists(const std::string& path);  // a directory
std::optional<std::int64_t> FileSize(const std::string& path);
// Last-write time in local time.
std::optional<DateTime> FileModTime(const std::string& path);
// One version of a file, told from others without reading it: the file
// (device, inode), its size and its times. Two stamps name the same version
// only when both are equal and settled: the times have a coarse grain, so a
// file last written less than a second before its stamp was taken could
// change again under the same times.
struct FileStamp {
  std::uint64_t device = 0;
  std::uint64_t inode = 0;
  std::int64_t size = 0;
  std::int64_t modifiedNs = 0;
  std::int64_t changedNs = 0;
  bool settled = false;
};
bool SameFileVersion(const FileStamp& a, const FileStamp& b);
std::optional<FileStamp> FileStampOf(const std::string& path);

// Last-write time in milliseconds since the epoch (no time zone): for
// comparing many files with one moment.
std::optional<std::int64_t> FileModTimeMs(const std::string& path);
bool SetFileModTime(const std::string& path, const DateTime& when);
// Free bytes for an unprivileged user on the file system holding folder.
std::optional<std::int64_t> FreeBytes(const std::string& folder);

// For tests: sees every folder listing (ListFiles, ListFilesUnsorted)
// and every whole-file read (ReadFileBytes, LoadLines, the settings files) made
// through these routines, so a test can count what a step costs. An empty
// observer removes it.
enum class FileAccess { List, Read };
void SetFileAccessObserver(std::function<void(FileAccess access, const std::string& path)> observer);

// folder + "/" + name, without doubling a separator; an empty folder gives name.
std::string JoinPath(const std::string& folder, const std::string& name);
std::string CurrentFolder();
bool SetCurrentFolder(const std::string& folder);
std::string AbsolutePath(const std::string& path);

}  // namespace korvalis
