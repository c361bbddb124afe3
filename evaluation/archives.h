#pragma once
// Taking a packet out of the data folder (error/, notest/) and the traces every
// packet leaves: the monthly raw archive in data/ and the packet archive copy
// in ablage/.
#include <string>

namespace korvalis {

struct MasterState;

// Sets AbortFlag and StructureErrorFlag, writes the event line (not for a
// notest/ packet, whose message becomes "kein Test"), moves the PacketFile and
// then the ReferenceFile, each when it exists, into NoTestDir (NoTestFlag) or
// ErrorDir, replacing an older file of the same name, and logs the rejection.
// false when a file could not be moved; state.MoveFailedPath then names it.
bool RejectPacket(MasterState& state, const std::string& packetPath, const std::string& referencePath,
                  const std::string& message);
// Into ErrorDir without any report to the user; clears AbortFlag and
// StructureErrorFlag. A reason, when given, goes into the monthly log, so a
// packet that vanished into error/ can still be traced.
bool MoveToErrorDir(MasterState& state, const std::string& packetPath, const std::string& referencePath,
                    const std::string& reason = "");

// A file the evaluation must write could not be written: the event line and
// a notice that names the file (and a full disk, when that was the cause),
// both only at the first failure in a folder while the evaluation waits (and
// again when a retry fails there once more, which then stops for the user). Every writer of the evaluation
// (archive, split, LDT, BDT, marker) reports through here and returns failure;
// the tick then keeps the pair and waits, instead of stopping for a user, and
// tries again when the folder takes a file. errnoOfFailure: errno right after it.
void ReportWriteFailure(MasterState& state, const std::string& path, int errnoOfFailure);

// RawDir + "RB" + yyyy + mm + ".buf" of the current month.
std::string RawArchivePath(const MasterState& state);
// Appends the ReferenceFile's name, the request caption (when the packet's
// BDT1 switch is on) and its bytes to the raw archive. Failures are ignored.
void ArchiveRaw(MasterState& state, const std::string& referencePath);

// ArchiveDir + BaseName(PacketFile) + ".dat".
std::string PacketArchivePath(const MasterState& state);
// The sections "satellit______" (the converted packet lines),
// "real_data_____" (the raw device records, when there are any) and
// "normiert______" (the result lines), replacing an older copy. false when it
// could not be written.
bool WritePacketArchive(MasterState& state);
// Adds the section "gefiltert_____" with the result lines after the filter.
bool AppendFilteredToArchive(MasterState& state);

}  // namespace korvalis
