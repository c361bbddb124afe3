/*
 * Reads, writes, lists, moves and inspects files through POSIX calls, reporting failure by return
 * value, in several write paths with errno kept for the caller. Replacing writes go to a temporary
 * file in the target's folder, which is then renamed over the target, so a reader meets the old or
 * the new content but no half-written one. The durable variants also sync the file before the
 * rename and the folder after it. StagedFile splits the same sequence into separate steps: Write,
 * Sync, then Place. Temporary names carry the process id, by which a later sweep finds those of
 * ended processes.
 */
#include "platform/files.h"

#include "platform/fault_points.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <stdio.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <filesystem>
#include <utility>

namespace fs = std::filesystem;

namespace korvalis {
namespace {

std::function<void(FileAccess, const std::string&)>& AccessObserver() {
  static std::function<void(FileAccess, const std::string&)> observer;
  return observer;
}

void Observe(FileAccess access, const std::string& path) {
  if (AccessObserver()) AccessObserver()(access, path);
}

char Upper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

// On a mismatch the last star takes one more character and matching resumes behind it. With
// "*.txt" and "a.b.txt" the first dot fails at "b", so the star grows to "a.b" and the rest fits.
// Earlier stars need no second try.
bool MatchFrom(const std::string& p, std::size_t pi, const std::string& n, std::size_t ni) {
  // Iterative with one backtrack point: linear enough for file names.
  std::size_t starP = std::string::npos, starN = 0;
  while (ni < n.size()) {
    if (pi < p.size() && (p[pi] == '?' || Upper(p[pi]) == Upper(n[ni]))) {
      ++pi;
      ++ni;
    } else if (pi < p.size() && p[pi] == '*') {
      starP = pi++;
      starN = ni;
    } else if (starP != std::string::npos) {
      pi = starP + 1;
      ni = ++starN;
    } else {
      return false;
    }
  }
  while (pi < p.size() && p[pi] == '*') ++pi;
  // Pattern characters left over other than stars mean that the name ended too early.
  return pi == p.size();
}

// write may take only part of the bytes or be interrupted by a signal, so the loop continues from
// what has been written so far.
bool WriteAll(int fd, const std::string& bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    done += static_cast<std::size_t>(n);
  }
  return true;
}

// Files of the programs are the user's own; what the practice software must
// read is written with kSharedFileMode (the umask then decides).
constexpr mode_t kPrivateFileMode = 0600;
constexpr mode_t kSharedFileMode = 0666;

bool WriteWithFlags(const std::string& path, const std::string& bytes, int flags, bool sync = false,
                    mode_t mode = kPrivateFileMode) {
  // A non-zero result is passed on as errno, before the file is opened or created.
  if (const int fault = WriteFault(path)) {
    errno = fault;
    return false;
  }
  const int fd = ::open(path.c_str(), flags | O_WRONLY | O_CLOEXEC, mode);
  if (fd < 0) return false;
  bool ok = WriteAll(fd, bytes);
  if (ok && sync) ok = ::fsync(fd) == 0;
  // Saved before close, which may set errno itself.
  const int failure = errno;
  const bool closed = ::close(fd) == 0;
  if (!ok) errno = failure;  // the caller may tell a full disk from other causes
  return closed && ok;
}

// The file a write must replace: a symbolic link's target (followed through
// every link), else the path itself.
std::string WriteTarget(const std::string& path) {
  std::string target = path;
  // The hop limit ends the search when links point at each other in a circle.
  for (int hops = 0; hops < 40; ++hops) {
    struct stat st {};
    if (::lstat(target.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return target;
    std::string link(4096, '\0');
    const ssize_t n = ::readlink(target.c_str(), link.data(), link.size());
    if (n <= 0) return target;
    link.resize(static_cast<std::size_t>(n));
    const fs::path next(link);
    // A relative link counts from the folder of the link, not from the current folder: "/a/b/x"
    // pointing to "../c" gives "/a/b/../c".
    target = next.is_absolute() ? link : (fs::path(target).parent_path() / next).string();
  }
  return target;
}

// A name for a temporary file of this process in the folder. It never
// carries the target's name, so no file pattern of a reader ("*.tx*") can
// take it for the real file; a sweep after a crash knows it by its pid.
std::string TemporaryNameIn(const fs::path& folder) {
  static std::atomic<unsigned> counter{0};
  return (folder / (".kvtmp-" + std::to_string(::getpid()) + "-" + std::to_string(counter++))).string();
}

// The order matters: content first, then the sync, then the old file's rights, and the rename
// last, so the new file appears under its name complete and with its final rights. Each failure
// before the rename removes the temporary file.
bool WriteAtomicImpl(const std::string& path, const std::string& bytes, bool sync, mode_t mode = kPrivateFileMode,
                     bool replace = true) {
  const std::string real = WriteTarget(path);
  const fs::path target(real);
  // The temporary file must lie in the target's own folder, because rename cannot cross file
  // systems.
  const fs::path folder = target.has_parent_path() ? target.parent_path() : fs::path(".");
  const std::string temp = TemporaryNameIn(folder);
  struct stat old {};
  const bool replaces = ::stat(real.c_str(), &old) == 0 && S_ISREG(old.st_mode);
  if (!WriteWithFlags(temp, bytes, O_CREAT | O_EXCL, sync, mode)) {
    const int failure = errno;
    ::unlink(temp.c_str());
    errno = failure;
    return false;
  }
  FaultKillPoint("write-before-rename");
  if (replaces) {
    // The old file's rights stay; an owner the writer may not give is left as is.
    [[maybe_unused]] const int owned = ::chown(temp.c_str(), old.st_uid, old.st_gid);
    // Set after chown, since a change of owner can clear the set-user-ID and set-group-ID bits.
    if (::chmod(temp.c_str(), old.st_mode & 07777) != 0) {
      ::unlink(temp.c_str());
      return false;
    }
  }
  // Without replace, the kernel checks and renames in one step, so a file created meanwhile is not
  // overwritten. This branch uses path itself, so a symbolic link standing there makes the call
  // fail instead of being followed.
  const bool placed =
      replace ? ::rename(temp.c_str(), real.c_str()) == 0
              : ::renameat2(AT_FDCWD, temp.c_str(), AT_FDCWD, path.c_str(), RENAME_NOREPLACE) == 0;
  if (!placed) {
    const int failure = errno;
    ::unlink(temp.c_str());
    errno = failure;
    return false;
  }
  // The rename is a change to the folder, which needs its own sync to survive a power failure.
  // When that sync fails the result is false although the new file is already in place.
  return !sync || SyncFolder(folder.string());
}

}  // namespace

bool SyncFolder(const std::string& folder) {
  const int fd = ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return false;
  const bool ok = ::fsync(fd) == 0;
  ::close(fd);
  return ok;
}

bool WildcardMatch(const std::string& pattern, const std::string& name) { return MatchFrom(pattern, 0, name, 0); }

void SetFileAccessObserver(std::function<void(FileAccess access, const std::string& path)> observer) {
  AccessObserver() = std::move(observer);
}

std::vector<std::string> ListFiles(const std::string& folder, const std::string& pattern) {
  Observe(FileAccess::List, folder);
  std::vector<std::string> out;
  std::error_code ec;
  // A folder that cannot be opened yields an empty list, which the caller cannot tell from a
  // folder without matches.
  for (const fs::directory_entry& e : fs::directory_iterator(folder.empty() ? "." : folder, ec)) {
    std::error_code ec2;
    if (!e.is_regular_file(ec2)) continue;
    const std::string name = e.path().filename().string();
    if (WildcardMatch(pattern, name)) out.push_back(name);
  }
  // Sorted by byte value, so capitals come before small letters.
  std::sort(out.begin(), out.end());
  return out;
}

std::vector<std::string> ListFilesUnsorted(const std::string& folder) {
  Observe(FileAccess::List, folder);
  std::vector<std::string> out;
  const std::string base = folder.empty() ? "." : folder;
  DIR* dir = ::opendir(base.c_str());
  if (dir == nullptr) return out;
  while (const dirent* e = ::readdir(dir)) {
    bool regular = e->d_type == DT_REG;
    // The entry type from readdir saves a stat for ordinary files. Links, and file systems that
    // give no type, need one; it follows the link, so a link to a regular file is listed.
    if (e->d_type == DT_LNK || e->d_type == DT_UNKNOWN) {
      struct stat st {};
      regular = ::fstatat(::dirfd(dir), e->d_name, &st, 0) == 0 && S_ISREG(st.st_mode);
    }
    if (regular) out.emplace_back(e->d_name);
  }
  ::closedir(dir);
  return out;
}

// CR, LF and CR LF each end a line, and an end at the very end of the text adds no empty line:
// "a\r\n\r\nb\n" gives "a", "" and "b".
std::vector<std::string> SplitLines(const std::string& bytes) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  while (start < bytes.size()) {
    std::size_t end = start;
    while (end < bytes.size() && bytes[end] != '\r' && bytes[end] != '\n') ++end;
    if (end == bytes.size()) {
      lines.push_back(bytes.substr(start));
      break;
    }
    lines.push_back(bytes.substr(start, end - start));
    start = end + 1;
    if (bytes[end] == '\r' && start < bytes.size() && bytes[start] == '\n') ++start;
  }
  return lines;
}

bool LoadLines(const std::string& path, std::vector<std::string>& lines) {
  const auto bytes = ReadFileBytes(path);
  // On failure the caller's lines stay as they were.
  if (!bytes) return false;
  lines = SplitLines(*bytes);
  return true;
}

std::string CrLfText(const std::vector<std::string>& lines) {
  std::size_t size = 0;
  for (const std::string& l : lines) size += l.size() + 2;
  std::string bytes;
  bytes.reserve(size);
  for (const std::string& l : lines) {
    bytes += l;
    bytes += "\r\n";
  }
  return bytes;
}

bool SaveLines(const std::string& path, const std::vector<std::string>& lines) {
  return WriteFileAtomic(path, CrLfText(lines));
}

bool SaveLinesDurable(const std::string& path, const std::vector<std::string>& lines) {
  return WriteFileDurable(path, CrLfText(lines));
}

StagedFile::~StagedFile() { Discard(); }

// Starts afresh: a file staged earlier and not yet placed is removed first. The descriptor stays
// open for Sync.
bool StagedFile::Write(const std::string& folder, const std::string& bytes) {
  Discard();
  const std::string temp = TemporaryNameIn(folder.empty() ? fs::path(".") : fs::path(folder));
  if (const int fault = WriteFault(temp)) {
    errno = fault;
    return false;
  }
  const int fd = ::open(temp.c_str(), O_CREAT | O_EXCL | O_WRONLY | O_CLOEXEC, kPrivateFileMode);
  if (fd < 0) return false;
  // Recorded only after the exclusive open succeeded, so Discard does not delete a file this
  // object did not create.
  temp_ = temp;
  fd_ = fd;
  if (!WriteAll(fd, bytes)) {
    const int failure = errno;
    Discard();
    errno = failure;
    return false;
  }
  // Only begins the write-back; the sync before the file is placed waits for it.
  ::sync_file_range(fd, 0, 0, SYNC_FILE_RANGE_WRITE);
  return true;
}

bool StagedFile::Sync() {
  if (fd_ < 0) return false;
  const bool ok = ::fsync(fd_) == 0;
  const int failure = errno;
  const bool closed = ::close(fd_) == 0;
  // The descriptor is given up even when fsync or close failed, so a second call returns false
  // rather than using a closed descriptor.
  fd_ = -1;
  if (!ok) errno = failure;
  return ok && closed;
}

bool StagedFile::Place(const std::string& path, bool replace) {
  if (temp_.empty() || fd_ >= 0) return false;  // not written, or not synced
  const bool placed = replace ? ::rename(temp_.c_str(), path.c_str()) == 0
                              : ::renameat2(AT_FDCWD, temp_.c_str(), AT_FDCWD, path.c_str(), RENAME_NOREPLACE) == 0;
  // Forgetting the name keeps Discard from deleting a file by that name later. After a failed
  // rename the name stays, so the caller can try another path or discard it. The folder is not
  // synced here.
  if (placed) temp_.clear();
  return placed;
}

void StagedFile::Discard() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
  if (!temp_.empty()) ::unlink(temp_.c_str());
  temp_.clear();
}

// Unlike SplitLines, only CR ends a line and an LF directly behind it is dropped; an LF elsewhere
// is content. "a\nb\r\nc" gives "a\nb" and "c".
std::vector<std::string> SplitPacketLines(const std::string& bytes) {
  std::vector<std::string> lines;
  std::string cur;
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    const char c = bytes[i];
    if (c == '\r') {
      lines.push_back(cur);
      cur.clear();
      if (i + 1 < bytes.size() && bytes[i + 1] == '\n') ++i;
    } else {
      cur += c;
    }
  }
  if (!cur.empty()) lines.push_back(cur);
  return lines;
}

bool LoadPacketLines(const std::string& path, std::vector<std::string>& lines) {
  const auto bytes = ReadFileBytes(path);
  if (!bytes) return false;
  lines = SplitPacketLines(*bytes);
  return true;
}

bool PathMissing(const std::string& path) {
  struct stat st {};
  // lstat makes a link with a missing target count as present. Other errors, such as a denied
  // access, give false, because they do not show that the path is missing.
  return ::lstat(path.c_str(), &st) != 0 && (errno == ENOENT || errno == ENOTDIR);
}

std::optional<std::string> ReadFileBytes(const std::string& path) {
  Observe(FileAccess::Read, path);
  // Non-blocking, so that a FIFO standing at the path cannot stall the reader.
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return std::nullopt;
  struct stat st {};
  // Checked on the open descriptor, so the file tested is the one that is read. An empty regular
  // file gives an empty text, not nullopt.
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    return std::nullopt;
  }
  std::string out;
  char buf[65536];
  for (;;) {
    const ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0) {
      if (errno == EINTR) continue;
      ::close(fd);
      return std::nullopt;
    }
    if (n == 0) break;
    out.append(buf, static_cast<std::size_t>(n));
  }
  ::close(fd);
  return out;
}

bool WriteFileBytes(const std::string& path, const std::string& bytes) {
  // Truncates and writes in place, so a failure can leave a shortened file.
  return WriteWithFlags(path, bytes, O_CREAT | O_TRUNC);
}

bool WriteFileAtomic(const std::string& path, const std::string& bytes) { return WriteAtomicImpl(path, bytes, false); }

bool WriteFileDurable(const std::string& path, const std::string& bytes) { return WriteAtomicImpl(path, bytes, true); }

bool WriteFileShared(const std::string& path, const std::string& bytes) {
  // The shared mode applies to a new file; one that is replaced passes on its own rights.
  return WriteAtomicImpl(path, bytes, true, kSharedFileMode);
}

bool CanWrite(const std::string& folder, std::size_t bytes) {
  static std::atomic<unsigned> counter{0};
  // Named as a temporary of this process, so a sweep after a crash takes it.
  const std::string probe =
      JoinPath(folder, ".kvtmp-" + std::to_string(::getpid()) + "-probe" + std::to_string(counter++));
  // Real bytes are written and synced, because a file system may put off allocating space and
  // report a full disk only then.
  const bool ok = WriteWithFlags(probe, std::string(bytes, '\0'), O_CREAT | O_EXCL, true);
  const int failure = errno;
  ::unlink(probe.c_str());
  // unlink may have changed errno, so the reason of the failed write is put back for the caller.
  errno = failure;
  return ok;
}

bool CreateFolders(const std::string& path, bool shared) {
  if (path.empty()) return false;
  const mode_t mode = shared ? 0777 : 0700;
  std::string prefix;
  std::size_t start = 0;
  while (start <= path.size()) {
    std::size_t slash = path.find('/', start);
    if (slash == std::string::npos) slash = path.size();
    prefix = path.substr(0, slash);
    // Creates one level after the other: "/a/b" tries "/a", then "/a/b". An existing name passes
    // here even if it is a file, which the next mkdir or the final check turns into a failure.
    if (!prefix.empty() && ::mkdir(prefix.c_str(), mode) != 0 && errno != EEXIST) return false;
    start = slash + 1;
  }
  return FolderExists(path);
}

bool WritableByOthers(const std::string& folder) {
  struct stat st {};
  return ::stat(folder.c_str(), &st) == 0 && (st.st_mode & (S_IWGRP | S_IWOTH)) != 0;
}

bool WriteFileDurableNew(const std::string& path, const std::string& bytes) {
  // Fails when the path exists already and leaves what stands there untouched.
  return WriteAtomicImpl(path, bytes, true, kPrivateFileMode, false);
}

bool WriteFileSharedNew(const std::string& path, const std::string& bytes) {
  return WriteAtomicImpl(path, bytes, true, kSharedFileMode, false);
}

bool IsDeadWritersTemporary(const std::string& name) {
  if (name.rfind(".kvtmp-", 0) != 0) return false;
  const std::string rest = name.substr(7);
  const auto dash = rest.find('-');
  if (dash == std::string::npos || dash == 0) return false;
  long pid = 0;
  for (char c : rest.substr(0, dash)) {
    // The limit is tested before each digit is added, so the number stays below 1000000010 and
    // fits pid_t.
    if (c < '0' || c > '9' || pid > 100000000) return false;
    pid = pid * 10 + (c - '0');
  }
  if (pid <= 0 || pid == ::getpid()) return false;
  // Signal 0 sends nothing and only asks whether the process exists. Just ESRCH counts as ended; a
  // running process of another user gives EPERM, and its file is kept.
  return ::kill(static_cast<pid_t>(pid), 0) != 0 && errno == ESRCH;
}

int RemoveDeadWritersTemporaries(const std::string& folder) {
  int removed = 0;
  // The names are collected before the first unlink, so the deletions do not disturb the reading
  // of the folder.
  for (const std::string& name : ListFilesUnsorted(folder)) {
    if (IsDeadWritersTemporary(name) && ::unlink(JoinPath(folder, name).c_str()) == 0) ++removed;
  }
  return removed;
}

bool AppendFileBytes(const std::string& path, const std::string& bytes) {
  // O_APPEND puts each write at the end the file has at that moment, even when another process has
  // added to it.
  return WriteWithFlags(path, bytes, O_CREAT | O_APPEND);
}

bool CreateFileExclusive(const std::string& path, const std::string& bytes) {
  return CreateFileExclusive(path, bytes, false);
}

bool CreateFileExclusive(const std::string& path, const std::string& bytes, bool sync) {
  if (const int fault = WriteFault(path)) {
    errno = fault;
    return false;
  }
  // O_EXCL makes the check and the creation one step; an existing file, or a link even without a
  // target, fails.
  const int fd = ::open(path.c_str(), O_CREAT | O_EXCL | O_WRONLY | O_CLOEXEC, kPrivateFileMode);
  if (fd < 0) return false;
  const bool ok = WriteAll(fd, bytes) && (!sync || ::fsync(fd) == 0);
  // An incomplete file is removed, so that its name is not left taken by partial content.
  if (::close(fd) != 0 || !ok) {
    ::unlink(path.c_str());
    return false;
  }
  return true;
}

bool MoveFile(const std::string& from, const std::string& to) {
  if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return true;
  // Only a move between file systems goes on to the copy; an existing destination gives false
  // here.
  if (errno != EXDEV) return false;
  // Another file system: copy without replacing, then remove the source.
  const auto bytes = ReadFileBytes(from);
  if (!bytes || !CreateFileExclusive(to, *bytes)) return false;
  // If the source cannot be removed the copy goes again, so that the file does not exist twice.
  if (::unlink(from.c_str()) != 0) {
    ::unlink(to.c_str());
    return false;
  }
  return true;
}

bool CopyFile(const std::string& from, const std::string& to, bool failIfExists) {
  const auto bytes = ReadFileBytes(from);
  if (!bytes) return false;
  if (failIfExists) return CreateFileExclusive(to, *bytes);
  return WriteFileAtomic(to, *bytes);
}

bool DeleteFile(const std::string& path) { return ::unlink(path.c_str()) == 0; }

bool FileExists(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

bool FolderExists(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

std::optional<std::int64_t> FileSize(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return std::nullopt;
  return static_cast<std::int64_t>(st.st_size);
}

std::optional<DateTime> FileModTime(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return std::nullopt;
  return FromTimeT(st.st_mtim.tv_sec, static_cast<int>(st.st_mtim.tv_nsec / 1000000));
}

bool SameFileVersion(const FileStamp& a, const FileStamp& b) {
  // An unsettled stamp matches nothing, not even itself, so the caller has to treat the file as
  // changed.
  return a.settled && b.settled && a.device == b.device && a.inode == b.inode && a.size == b.size &&
         a.modifiedNs == b.modifiedNs && a.changedNs == b.changedNs;
}

std::optional<FileStamp> FileStampOf(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
  const auto ns = [](const timespec& t) { return std::int64_t{t.tv_sec} * 1000000000 + t.tv_nsec; };
  timespec now {};
  ::clock_gettime(CLOCK_REALTIME, &now);
  FileStamp stamp;
  stamp.device = st.st_dev;
  stamp.inode = st.st_ino;
  stamp.size = st.st_size;
  stamp.modifiedNs = ns(st.st_mtim);
  stamp.changedNs = ns(st.st_ctim);
  // A file modified within the last second could change again with the same time stamp and size.
  // At 0.4 s the difference is 400000000 ns, so the stamp is unsettled; a modification time in the
  // future gives a negative difference and the same result.
  stamp.settled = ns(now) - stamp.modifiedNs > 1000000000;
  return stamp;
}

std::optional<std::int64_t> FileModTimeMs(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return std::nullopt;
  return std::int64_t{st.st_mtim.tv_sec} * 1000 + st.st_mtim.tv_nsec / 1000000;
}

bool SetFileModTime(const std::string& path, const DateTime& when) {
  struct timespec times[2];
  times[0].tv_sec = ToTimeT(when);
  times[0].tv_nsec = static_cast<long>(when.msec) * 1000000L;
  // The access time is set to the same moment, since utimensat takes both.
  times[1] = times[0];
  return ::utimensat(AT_FDCWD, path.c_str(), times, 0) == 0;
}

std::optional<std::int64_t> FreeBytes(const std::string& folder) {
  struct statvfs sv {};
  if (::statvfs(folder.c_str(), &sv) != 0) return std::nullopt;
  // f_bavail counts the blocks open to ordinary users, without the reserve for root, in units of
  // f_frsize: 1000 blocks of 4096 give 4096000 bytes.
  return static_cast<std::int64_t>(sv.f_bavail) * static_cast<std::int64_t>(sv.f_frsize);
}

std::string JoinPath(const std::string& folder, const std::string& name) {
  if (folder.empty()) return name;
  if (folder.back() == '/') return folder + name;
  return folder + "/" + name;
}

std::string CurrentFolder() {
  std::error_code ec;
  return fs::current_path(ec).string();
}

bool SetCurrentFolder(const std::string& folder) { return ::chdir(folder.c_str()) == 0; }

std::string AbsolutePath(const std::string& path) {
  std::error_code ec;
  const fs::path p = fs::absolute(path, ec);
  // Dots are resolved in the text alone, without following links: "a/../b" becomes "b" below the
  // current folder even if "a" is a link or does not exist.
  return ec ? path : p.lexically_normal().string();
}

}  // namespace korvalis
