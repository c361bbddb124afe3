#pragma once
// Analysers that send ASTM E1394 records (through the satellite's ASTM and
// ASTM2 classes). Their packet lines are records already; each class walks them
// once, repairs the fields in which its device departs from what the later
// stages expect, keeps its record types and deletes every other line. Some of
// them recognise quality-control packets.
#include <string>
#include <string_view>
#include <vector>

#include "evaluation/devices/device_conversion.h"

namespace korvalis {

inline constexpr const char* kPentraQcMessage = "Qualimeldung - Messung verworfen!";
inline constexpr const char* kPentraSexMissingMessage = "Angabe Geschlecht fehlt - Messung verworfen!";
inline constexpr const char* kPentraSexMissingNotice =
    "Ger\xE4t ABX-Pentra-400:\r\n\r\nAngabe Geschlecht fehlt!\r\nBitte wiederholen Sie die Messung.\r\n\r\n"
    "Die Daten werden verworfen!\r\n";

// What the walk of one class keeps.
struct AstmClassInfo {
  std::string_view name;       // as the routing table spells it
  std::string_view keptTypes;  // record letters kept, e.g. "HLOPR"
};

// The fourteen classes of the family.
const std::vector<AstmClassInfo>& AstmClasses();
// The class of a device class name (without regard to case); nullptr for none.
const AstmClassInfo* FindAstmClass(std::string_view deviceClass);

// ABX-Pentra-400 unit code (field 5 of an R record) as its unit text; empty
// outside 1 to 48.
std::string PentraUnitText(int code);

// A part that the split by patient wrote: its first line is an H record (a
// packet from the satellite always begins with its date line). It was converted
// once already and is left as it is.
bool IsConvertedPart(const std::vector<std::string>& lines);

class AstmRecords : public DeviceConversion {
 public:
  void Convert(ConversionContext& ctx) override;
};

}  // namespace korvalis
