#pragma once
// Packet base names "X01" + five upper-case hex digits of a counter that both
// programs share: the registry value "last" beside the lock, or, in
// registry-free mode or with settings/nextFnameI = "1", verwaltung/lastFname
// of korvalis.ini in the data folder.
//
// A number is skipped while any file of its name exists where a name can
// still matter: a packet file <name>.rd<digit> in the data folder (or the
// satellite's .tx/.ty/.ts of one), a file of the name in ablage/ (the archive
// copy <name>.dat), or an LDT file <name>.LDT in the export folder (an
// LDT file of a reused name would be overwritten before the practice software
// imported it). Every new number also lies above the highest packet number
// among those LDT files, in both programs.
//
// The chosen name is claimed by creating the empty packet file
// <data>/<name>.rd<N> exclusively, and given up again when another process
// has created a packet file of that name with another N at the same time. So
// two processes never take one name, whatever the lock did.
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace korvalis {

inline constexpr int kMaxPacketNumber = 0xFFFFF;
// Candidates tried in a row before the numbers count as exhausted.
inline constexpr int kPacketNumberTries = 1048576;
inline constexpr const char* kPacketCounterValue = "last";  // beside the lock's "flag"
inline constexpr const char* kPacketNumbersExhaustedText =
    "Fatal: Der Nummernkreis f\xFCr neue Dateinamen ist ersch\xF6pft. "
    "Verarbeiten Sie erst die vorhandenen Datenpakete ! Abbruch !";
// Exit code of a program whose packet numbers are exhausted.
inline constexpr int kPacketNumbersExhaustedExitCode = 3;

struct PacketNaming {
  std::string dataDir;     // the data folder
  int packetNumber = 1;    // N: the claim is <name>.rd<N>
  bool registryFreeMode = false;
  // New numbers lie above this. The master passes its HighestLdtNumber taken
  // at start; when empty (the satellite), the export folder named by dir/ldt
  // of korvalis.ini in the data folder is listed once per process and folder,
  // at the first allocation: later LDT files carry names taken from the
  // counter, which already lies above them, and the skip rule checks each
  // candidate's LDT file by name.
  std::optional<int> highestLdtNumber;
};

// "X01" + the number as five upper-case hex digits.
std::string PacketBaseName(int number);
// The number of a name of exactly "X01" + five hex digits + ext (case
// ignored, ext includes its point, e.g. ".LDT"); nullopt for any other name.
std::optional<int> PacketNumberOfName(std::string_view fileName, std::string_view ext);

// Highest packet number among the LDT files <X01xxxxx>.LDT of the folder; 0
// when there is none. Names of another shape ("X01FFFFF_alt.LDT") do not count.
int HighestLdtNumber(const std::string& ldtExportDir);
// The LDT export folder as korvalis.ini in the data folder names it
// (dir/ldt, a "/" appended), else <data>/export/ldt/.
std::string LdtExportDirOfDataDir(const std::string& dataDir);

// Allocates the next free name, claims it (the empty file <data>/<name>.rd<N>
// exists afterwards, made by this call; the caller writes its packet file
// over it) and stores the counter. The calling order is LockFiles,
// NextPacketName, UnlockFiles, then the packet file is written.
// Empty when the data folder does not take new files (nothing can be written
// there). When all numbers are in use: the fatal error, and the program ends.
std::string NextPacketName(const PacketNaming& naming);

// The search: from firstCandidate (out of range counts as 1) upwards with the
// wrap after 0xFFFFF, until tryTake accepts a number; nullopt after
// kPacketNumberTries refusals in a row.
std::optional<int> FindFreePacketNumber(int firstCandidate, const std::function<bool(int)>& tryTake);

// Shows the fatal error box and ends the program.
[[noreturn]] void PacketNumbersExhausted();

}  // namespace korvalis
