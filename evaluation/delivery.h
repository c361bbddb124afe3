#pragma once
// Exactly once across a crash. A packet whose outputs are in place is marked
// delivered (a small file beside its pair, on the disk) before the pair is
// deleted, and a split writes the names of its parts down before it writes
// them. A restart then finishes what was begun, instead of writing the
// outputs again or splitting the packet under new names.
#include <optional>
#include <string>
#include <vector>

namespace korvalis {

struct MasterState;

// <name>.dn<N> and <name>.sj<N> beside the packet file <name>.rd<N>.
std::string DeliveredMarkerPath(const std::string& packetPath);
std::string SplitJournalPath(const std::string& packetPath);

// Writes the marker and syncs it; false (errno set) when it cannot be written.
bool MarkDelivered(const std::string& packetPath);
bool IsDelivered(const std::string& packetPath);

// Deletes the reference file first, so that a crash in between leaves a
// packet file that is never taken for a complete packet, then the packet
// file, then the pair's marker and journal. false with failedPath set when a
// file stays.
bool DeletePair(const std::string& packetPath, const std::string& referencePath, std::string& failedPath);

// The part names a split wrote down for the packet; nullopt without a journal.
std::optional<std::vector<std::string>> ReadSplitJournal(const std::string& packetPath);
bool WriteSplitJournal(const std::string& packetPath, const std::vector<std::string>& partNames);

// At the master's start, before any satellite runs: finishes the deletion of
// delivered pairs and of split packets whose reference file is gone, and
// removes the temporary files of writers that died, in the data folder, the
// export folder and data/ (those in ablage/, error/ and notest/ go with the
// main window's clean-up by age). Each finished pair gets a log line.
void RecoverDataFolder(MasterState& state);

}  // namespace korvalis
