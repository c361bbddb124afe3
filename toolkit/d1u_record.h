#pragma once
// The one fixed-column record ("D1U") of the K-1000 cell counters. The
// satellite answers the device by it and the master converts only what passes
// it, so both take the verdict from here: a record the device was told is
// fine must not end in notest/ afterwards.
#include <string>
#include <string_view>

namespace korvalis {

// "D1U", 119 or 129 characters, characters 23, 25 and 27 each " ", "0" or
// "1", character 29 " ", "C" or "S".
bool IsValidD1URecordText(std::string_view record);

// The first STX...ETX text of raw bytes as a D1U record: every byte after the
// first STX up to the first ETX, STX bytes left out. Nothing to read (no
// bytes) counts as valid.
bool IsValidD1URecordBytes(std::string_view bytes);

// The same on a file (the packet's reference file); a file that cannot be
// read counts as valid, like an empty one.
bool IsValidD1URecord(const std::string& referencePath);

}  // namespace korvalis
