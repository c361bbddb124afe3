#pragma once
// What every device conversion shares: the choice of the conversion by the
// packet's device class, the delimiter repair of the classes that need no
// conversion, the packet time stamp and header record, the record type of a
// line, NormalizeDeviceDateTime and IsSampleId.
#include <string>
#include <string_view>
#include <vector>

namespace korvalis {

struct MasterState;

// The texts a conversion ends a packet with.
inline constexpr const char* kInvalidFormatMessage = "Datei hat ung\xFCltiges Format !";
// Beginning of every header record; a packet whose first line begins with it
// (and the class's header name) is a part already in record form.
inline constexpr std::string_view kHeaderPrefix = "H|\\^&|||";

// dd.mm.yyyy hh:nn:ss -> yyyymmddhhnnss from the parsed parts, zero-padded, so
// a time written '9:05' still gives 14 digits. Empty when the text is no date
// and time.
std::string PacketTimeStamp(std::string_view packetTime);
// "H|\^&|||" + header name + "|||||||||" + the packet time stamp.
std::string HeaderRecord(std::string_view headerName, std::string_view packetTime);

// Record type of a line: none ('\0') below 2 characters; else its first
// character, or its second when the first is a frame digit "0" to "7".
char RecordType(std::string_view line);

// The classes whose records go to the validation as the device sent them,
// after their delimiters have been repaired (compared exactly).
bool IsDelimiterRepairClass(std::string_view deviceClass);
// Repairs the delimiter definition from the first "H|" of the packet; a packet
// without "H|" is left alone.
void RepairDelimiters(std::vector<std::string>& lines);

// The class names of the routing table in its order; a conversion registers
// under these names, and a device class picks its row without regard to case.
const std::vector<std::string>& ConversionClassNames();
// The table's name for a device class (compared without regard to case);
// empty when the class has no row.
std::string ConversionClassOf(std::string_view deviceClass);

// The conversion stage of the tick for state.PacketLines and
// state.PacketDeviceClass. false when the conversion ended the packet (it has
// then been moved by RejectPacket or MoveToErrorDir); a failure inside a
// conversion that it does not handle itself rejects the packet with
// "Datei hat ungültiges Format !".
bool RunConversion(MasterState& state);

// A device date of three numbers (in the device's order) and a time hh:nn or
// hh:nn:ss as 14 digits yyyymmddhhnnss. The default (as a rule the packet time,
// dd.mm.yyyy hh:nn:ss) stands in when the order is empty or a part is 0; the
// current date and time when the date is no date. order: the setting rfdatum1.
std::string NormalizeDeviceDateTime(std::string_view defaultText, std::string_view order, std::string_view part1,
                                    std::string_view part2, std::string_view part3, std::string_view timeText);

// True when the text names a sample: a whole number of at least 0, or
// beginning with "Sample #" (either case); only the part before a "^" counts,
// and an empty text counts as "Sample #".
bool IsSampleId(std::string_view text);

// dd.mm.yyyy hh:nn:ss of the current time (the installed clock).
std::string NowText();

}  // namespace korvalis
