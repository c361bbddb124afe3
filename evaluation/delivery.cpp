/*
 * Removes finished packets from the data folder in an order that survives a crash at any step.
 * Small files beside the packet record how far it got: a marker says its output was delivered, a
 * journal lists the names of the parts it is split into. DeletePair removes these after the packet
 * itself, and RecoverDataFolder uses whatever is left after a restart to finish the deletion or
 * leave the packet for another run.
 */
#include "evaluation/delivery.h"

#include "evaluation/conversion_frame.h"
#include "evaluation/master_state.h"
#include "model/monthly_log.h"
#include "platform/fault_points.h"
#include "platform/files.h"

namespace korvalis {

namespace {

// <folder><name>.<kind><N> for the packet file <folder><name>.rd<N>.
std::string Beside(const std::string& packetPath, const char* kind) {
  // "K7.rd3" with kind "dn" gives "K7.dn3": the two letters after the dot are exchanged and the
  // rest is kept. A path without at least three characters after its last dot gets the kind
  // appended instead.
  const auto dot = packetPath.rfind('.');
  if (dot == std::string::npos || packetPath.size() < dot + 4) return packetPath + "." + kind;
  return packetPath.substr(0, dot + 1) + kind + packetPath.substr(dot + 3);
}

bool Remove(const std::string& path, std::string& failedPath) {
  // A missing file counts as removed, so an interrupted DeletePair can be repeated. The second
  // PathMissing covers a file that vanished between the check and the deletion.
  if (PathMissing(path) || DeleteFile(path) || PathMissing(path)) return true;
  failedPath = path;
  return false;
}

}  // namespace

std::string DeliveredMarkerPath(const std::string& packetPath) { return Beside(packetPath, "dn"); }
std::string SplitJournalPath(const std::string& packetPath) { return Beside(packetPath, "sj"); }

// The file is empty; its existence alone is the message.
bool MarkDelivered(const std::string& packetPath) { return WriteFileDurable(DeliveredMarkerPath(packetPath), ""); }

bool IsDelivered(const std::string& packetPath) { return FileExists(DeliveredMarkerPath(packetPath)); }

// The order matters. A missing reference file tells RecoverDataFolder that a split had finished,
// so it goes first. The marker goes last: while the packet exists, it must still show as
// delivered. A failure stops the chain and leaves the later files in place.
bool DeletePair(const std::string& packetPath, const std::string& referencePath, std::string& failedPath) {
  failedPath.clear();
  if (!Remove(referencePath, failedPath)) return false;
  FaultKillPoint("pair-reference-deleted");
  return Remove(packetPath, failedPath) &&
         Remove(SplitJournalPath(packetPath), failedPath) && Remove(DeliveredMarkerPath(packetPath), failedPath);
}

// nullopt means the journal could not be loaded, which differs from an empty list, a journal
// without names.
std::optional<std::vector<std::string>> ReadSplitJournal(const std::string& packetPath) {
  std::vector<std::string> lines;
  if (!LoadLines(SplitJournalPath(packetPath), lines)) return std::nullopt;
  std::vector<std::string> names;
  for (const std::string& line : lines)
    if (!line.empty()) names.push_back(line);
  return names;
}

bool WriteSplitJournal(const std::string& packetPath, const std::vector<std::string>& partNames) {
  std::string bytes;
  for (const std::string& name : partNames) bytes += name + "\r\n";
  return WriteFileDurable(SplitJournalPath(packetPath), bytes);
}

void RecoverDataFolder(MasterState& state) {
  // ablage/, error/ and notest/ can hold many thousand files: the main
  // window's clean-up by age sweeps them while it lists them.
  for (const std::string& folder : {state.DataDir, state.LdtExportDir, state.RawDir})
    if (!folder.empty()) RemoveDeadWritersTemporaries(folder);

  for (const std::string& name : ListFiles(state.DataDir, "*.???")) {
    const auto dot = name.rfind('.');
    if (dot == std::string::npos || name.size() != dot + 4) continue;
    const std::string kind = name.substr(dot + 1, 2);
    const bool delivered = kind == "dn" || kind == "DN";
    const bool split = kind == "sj" || kind == "SJ";
    const bool packet = kind == "rd" || kind == "RD";
    if (!delivered && !split && !packet) continue;
    // Packet and reference names are rebuilt from the entry's own: "K7.sj3" leads to "K7.rd3" and
    // "K7.tx3".
    const std::string packetPath = JoinPath(state.DataDir, name.substr(0, dot) + ".rd" + name.substr(dot + 3));
    const std::string referencePath = JoinPath(state.DataDir, name.substr(0, dot) + ".tx" + name.substr(dot + 3));
    if (packet) {
      // A name claimed by a writer that died before it wrote anything.
      if (FileSize(JoinPath(state.DataDir, name)).value_or(-1) == 0 && !FileExists(referencePath) &&
          !FileExists(SplitJournalPath(packetPath)))
        DeleteFile(JoinPath(state.DataDir, name));
      // Packets with content stay untouched here; a delivered or split one is removed through the
      // entry of its marker or journal.
      continue;
    }
    // A split whose reference file still exists runs again under the names
    // it wrote down; one without it had finished writing its parts.
    if (split && !delivered && FileExists(referencePath)) continue;
    std::string failed;
    // Logged only when everything is gone; otherwise the remaining files are tried again at the
    // next recovery.
    if (DeletePair(packetPath, referencePath, failed)) {
      AppendLog(NowText() + "  " + packetPath + " > " +
                (delivered ? "bereits ausgegeben, nach Neustart entfernt" : "bereits aufgeteilt, nach Neustart entfernt"));
    }
  }
}

}  // namespace korvalis
