/*
 * Takes a packet and its reference file out of the data folder, reports files that could not be
 * written, and keeps the archive copies. RejectPacket and MoveToErrorDir differ in flags and
 * reporting but share MovePair, which leaves the path that failed in the state. The archive
 * functions work from what the evaluation has put into the state: raw records, packet lines and
 * results. WritePacketArchive must run before AppendFilteredToArchive, which extends the file the
 * first one wrote.
 */
#include "evaluation/archives.h"

#include <cerrno>
#include <cstdio>
#include <filesystem>

#include "evaluation/conversion_frame.h"
#include "evaluation/master_state.h"
#include "model/monthly_log.h"
#include "platform/clock.h"
#include "platform/files.h"
#include "platform/services.h"
#include "toolkit/choice.h"
#include "toolkit/latin1.h"
#include "toolkit/text.h"

namespace korvalis {

namespace {

// Both separators count, so "data/in\a.buf" gives "a.buf"; a path that ends in a separator gives
// an empty name.
std::string FileNameOf(const std::string& path) {
  const size_t slash = path.find_last_of("/\\");
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// An empty folder name counts as present. The result of the creation is not looked at, so a
// failure shows only in the move or write that follows.
void EnsureFolderExists(const std::string& folder) {
  if (folder.empty() || FolderExists(folder)) return;
  CreateFolders(folder, false);
}

// Moves the packet file and then the reference file, each when it exists, into
// the folder, replacing an older file of the same name. Stops at the first file
// that cannot be moved, so the pair stays together.
bool MovePair(MasterState& state, const std::string& folder, const std::string& packetPath,
              const std::string& referencePath) {
  EnsureFolderExists(folder);
  for (const std::string* path : {&packetPath, &referencePath}) {
    // A missing file is no failure. A second call after a failed move therefore skips what was
    // already moved and takes only the rest.
    if (!FileExists(*path)) continue;
    const std::string target = JoinPath(folder, FileNameOf(*path));
    if (FileExists(target)) DeleteFile(target);
    if (!MoveFile(*path, target)) {
      // Not cleared on success, so the path has a meaning only directly after a false result.
      state.MoveFailedPath = *path;
      return false;
    }
  }
  return true;
}

}  // namespace

bool RejectPacket(MasterState& state, const std::string& packetPath, const std::string& referencePath,
                  const std::string& message) {
  state.AbortFlag = true;
  state.StructureErrorFlag = true;
  std::string logged = message;
  if (state.NoTestFlag) {
    // The user sees no dialog for a notest/ packet; the log keeps the reason.
    logged = "kein Test";
    // rfind with position 0 tests the start of the message, so the words are not doubled:
    // "Barcode" becomes "kein Test (Barcode)", while "kein Test" stays as it is.
    if (!message.empty() && message.rfind("kein Test", 0) != 0) logged += " (" + message + ")";
  } else {
    AddEventLine(state, "->ERROR " + FileNameOf(packetPath) + " " + message + " " + NowText());
  }
  const bool moved = MovePair(state, state.NoTestFlag ? state.NoTestDir : state.ErrorDir, packetPath, referencePath);
  // Logged whether or not the move succeeded; only the return value tells the two apart.
  AppendLog(NowText() + "  " + packetPath + " > " + logged);
  return moved;
}

bool MoveToErrorDir(MasterState& state, const std::string& packetPath, const std::string& referencePath,
                    const std::string& reason) {
  state.AbortFlag = false;
  state.StructureErrorFlag = false;
  const bool moved = MovePair(state, state.ErrorDir, packetPath, referencePath);
  if (!reason.empty()) AppendLog(NowText() + "  " + packetPath + " > error (" + reason + ")");
  return moved;
}

void ReportWriteFailure(MasterState& state, const std::string& path, int errnoOfFailure) {
  // Set before the early return below, so a failure that is not shown again still counts for this
  // tick.
  state.WriteFailedThisTick = true;
  const size_t slash = path.find_last_of('/');
  const std::string folder = slash == std::string::npos ? std::string("./") : path.substr(0, slash + 1);
  // Told once per wait on a folder; a retry that fails there again stops for
  // the user and is told again.
  const bool again = state.WriteStallFolder == folder;
  // First failure in "ablage/": told, not persistent. Next one there without WriteRetry: silent.
  // One there with WriteRetry: persistent and told. A failure in another folder starts over as a
  // first one.
  state.WriteFailurePersistent = again && state.WriteRetry;
  if (again && !state.WriteFailurePersistent) return;
  state.WriteStallFolder = folder;
  // An exhausted user quota is reported as a full disk too.
  const bool full = errnoOfFailure == ENOSPC || errnoOfFailure == EDQUOT;
  AddEventLine(state, "->ERROR " + FileNameOf(path) + " nicht geschrieben " + NowText());
  ShowChoiceDialog("Fehler !\r\nKann " + path + "\r\nnicht schreiben !" +
                       (full ? Latin1("\r\nDer Datenträger ist voll.") : std::string()),
                   "", "Abbruch", ChoiceRight);
}

std::string RawArchivePath(const MasterState& state) {
  const DateTime now = GetClock().Now();
  char name[48];
  std::snprintf(name, sizeof name, "RB%04d%02d.buf", now.year, now.month);
  return JoinPath(state.RawDir, name);
}

void ArchiveRaw(MasterState& state, const std::string& referencePath) {
  const auto bytes = ReadFileBytes(referencePath);
  if (!bytes) return;
  // Name, caption and bytes follow each other without a separator and go out in a single append.
  std::string entry = FileNameOf(referencePath);
  if (state.switches.BDT1) entry += state.BdtRequestCaption;
  entry += *bytes;
  EnsureFolderExists(state.RawDir);
  // Appended, and created only when missing: a month's archive that is locked
  // for a moment must not be truncated.
  AppendFileBytes(RawArchivePath(state), entry);
}

std::string PacketArchivePath(const MasterState& state) {
  return JoinPath(state.ArchiveDir, BaseName(state.PacketPath) + ".dat");
}

bool WritePacketArchive(MasterState& state) {
  std::vector<std::string> lines;
  // Eight covers the fixed lines: one heading, up to four for the raw section, then a blank line
  // and a heading, seven at most.
  lines.reserve(state.PacketLines.size() + state.ergebnisse.size() + 8);
  lines.push_back("satellit______");
  lines.insert(lines.end(), state.PacketLines.begin(), state.PacketLines.end());
  // The second device record is written only together with the first.
  if (!state.RawDeviceRecord.empty()) {
    lines.push_back("");
    lines.push_back("real_data_____");
    lines.push_back(state.RawDeviceRecord);
    if (!state.RawDeviceRecord2.empty()) lines.push_back(state.RawDeviceRecord2);
  }
  lines.push_back("");
  lines.push_back("normiert______");
  lines.insert(lines.end(), state.ergebnisse.begin(), state.ergebnisse.end());
  EnsureFolderExists(state.ArchiveDir);
  return SaveLines(PacketArchivePath(state), lines);
}

// Expects the results in the state to be filtered already. The whole archive is read, extended in
// memory and written back; a second call would add a second section.
bool AppendFilteredToArchive(MasterState& state) {
  const std::string path = PacketArchivePath(state);
  auto bytes = ReadFileBytes(path);
  if (!bytes) return false;
  *bytes += "\r\ngefiltert_____\r\n";
  for (const std::string& line : state.ergebnisse) *bytes += line + "\r\n";
  return WriteFileAtomic(path, *bytes);
}

}  // namespace korvalis
