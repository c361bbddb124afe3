// What a satellite that was killed while it stored a packet leaves behind,
// put straight at the next start: a pair that lacks only the move of its
// reference file is completed; a packet file without its reference file is
// completed when it holds a whole packet, else moved to error/; temporary
// files of writers that no longer run are removed.
#include <signal.h>

#include <cerrno>
#include <ctime>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/files.h"
#include "platform/services.h"
#include "satellite/satellite.h"
#include "toolkit/data_dir.h"
#include "toolkit/packet_naming.h"

namespace korvalis {
namespace {

bool IsDigitAt(const std::string& s, std::size_t i) { return i < s.size() && s[i] >= '0' && s[i] <= '9'; }

// "dd.mm.yyyy hh:mm:ss" at the start of line 1.
bool IsPacketDateLine(const std::string& line) {
  static const char kShape[] = "00.00.0000 00:00:00";
  if (line.size() < sizeof kShape - 1) return false;
  for (std::size_t i = 0; i + 1 < sizeof kShape; ++i) {
    if (kShape[i] == '0' ? !IsDigitAt(line, i) : line[i] != kShape[i]) return false;
  }
  return true;
}

// A packet file as a writer finishes it: the date line, and its closing
// marker as the last line.
bool HoldsWholePacket(const std::vector<std::string>& lines) {
  if (lines.size() < 3 || !IsPacketDateLine(lines.front())) return false;
  const std::string& last = lines.back();
  for (const char* closing : {"<ETX>", "<EOT>", "<TEST>", "<NYCOCARD>", "<SPEZIAL>"}) {
    if (last == closing) return true;
  }
  return false;
}

bool IsTestPacket(const std::vector<std::string>& lines) { return lines.size() >= 2 && lines[1] == "<TEST>"; }

}  // namespace

void Satellite::RecoverPackets() {
  const std::string n = std::to_string(number_);
  const std::string rdExt = ".rd" + n;
  const std::time_t now = ToTimeT(GetClock().Now());

  for (const std::string& name : ListFiles(dataDir_, ".*")) {
    if (IsDeadWritersTemporary(name) || name == ".pendrel" + n + "-probe") DeleteFile(dataDir_ + name);
  }

  // The packet stored last before the end, its reply perhaps never sent.
  if (const auto noted = ReadFileBytes(UnacknowledgedNotePath())) {
    std::vector<std::string> lines;
    if (noted->rfind(dataDir_, 0) == 0 && LoadPacketLines(*noted, lines) && HoldsWholePacket(lines))
      unacknowledgedBodies_.emplace_back(lines.begin() + 1, lines.end());
    DeleteFile(UnacknowledgedNotePath());
  }

  for (const std::string& name : ListFiles(dataDir_, "*.ty" + n)) {
    if (!PacketNumberOfName(name, ".ty" + n)) continue;
    const std::string temp = dataDir_ + name;
    const std::string packet = PairPath(temp, ".rd");
    std::vector<std::string> lines;
    if (!FileExists(packet) || !LoadPacketLines(packet, lines) || lines.empty()) {
      // Killed before its packet file was in place: nothing was acknowledged.
      DeleteFile(temp);
      if (FileExists(packet)) DeleteFile(packet);  // the empty claim of the name
      continue;
    }
    const std::string final = PairPath(temp, IsTestPacket(lines) ? ".ts" : ".tx");
    if (FileExists(final)) {
      DeleteFile(temp);
    } else if (!HoldsWholePacket(lines)) {
      MoveToErrorDir(packet, temp);
    } else if (MoveFile(temp, final) && SyncFolder(dataDir_)) {
      LogLine("Paket " + packet + " nach Abbruch vervollst\xE4ndigt");
      // Its last frame had no ACK yet: the analyser will send it again.
      unacknowledgedBodies_.emplace_back(lines.begin() + 1, lines.end());
    }
  }

  for (const std::string& name : ListFiles(dataDir_, "*" + rdExt)) {
    if (!PacketNumberOfName(name, rdExt)) continue;
    const std::string packet = dataDir_ + name;
    if (FileExists(PairPath(packet, ".tx")) || FileExists(PairPath(packet, ".ts")) ||
        FileExists(PairPath(packet, ".ty"))) {
      continue;
    }
    // The master's own: a delivered pair whose deletion it finishes at its
    // start.
    if (FileExists(PairPath(packet, ".dn"))) continue;
    // A young one may be a part the master is writing right now.
    const auto modified = FileModTime(packet);
    if (!modified || now - ToTimeT(*modified) < kOrphanAgeSeconds) continue;
    std::vector<std::string> lines;
    if (!LoadPacketLines(packet, lines)) continue;
    if (lines.empty()) {
      DeleteFile(packet);  // a name claimed by a writer that died
      continue;
    }
    // A part of a split begins with its header record: the master writes it
    // again under the same name.
    if (lines.front().rfind("H|", 0) == 0) continue;
    if (HoldsWholePacket(lines)) {
      // Its raw bytes are gone; the packet file stands in for them.
      const auto bytes = ReadFileBytes(packet);
      const std::string temp = PairPath(packet, ".ty");
      const std::string final = PairPath(packet, IsTestPacket(lines) ? ".ts" : ".tx");
      if (bytes && WriteFileDurable(temp, *bytes) && MoveFile(temp, final) && SyncFolder(dataDir_)) {
        LogLine("Paket " + packet + " ohne Referenzdatei vervollst\xE4ndigt");
      } else {
        DeleteFile(temp);
        LogLine("Paket " + packet + " ohne Referenzdatei kann nicht vervollst\xE4ndigt werden");
      }
      continue;
    }
    MoveToErrorDir(packet, "");
  }
}

void Satellite::MoveToErrorDir(const std::string& packet, const std::string& raw) {
  const std::string errorDir = ErrorDirOf(dataDir_);
  std::error_code ec;
  std::filesystem::create_directories(errorDir, ec);
  const std::string name = std::filesystem::path(packet).filename().string();
  bool moved = MoveFile(packet, errorDir + name);
  if (moved && !raw.empty()) moved = MoveFile(raw, errorDir + std::filesystem::path(PairPath(packet, ".tx")).filename().string());
  if (moved)
    LogLine("Unvollst\xE4ndiges Paket " + packet + " nach " + errorDir + " verschoben");
  else
    LogLine("Unvollst\xE4ndiges Paket " + packet + " kann nicht nach " + errorDir + " verschoben werden");
}

}  // namespace korvalis
