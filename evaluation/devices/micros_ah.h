#pragma once
// MICROS-AH haematology analyser: the fixed ARGOS frame of 406 bytes with a
// block check, or a tagged message.
#include <string>

#include "evaluation/devices/device_conversion.h"

namespace korvalis {

inline constexpr const char* kArgosCheckMessage = "ARGOS-Datenblock mit falscher Pr\xFC" "fsumme !";

enum class ArgosFrame {
  Valid,
  BadCheck,  // STX and ETX in place, the block check does not match
  None,      // no frame (or no file)
};

// Looks at the first frame of the file: STX, 403 data bytes, the check byte
// (XOR of the data bytes OR 0x40) and the ETX at position 406. withCheck: the
// setting CRC.
ArgosFrame CheckArgosFrame(const std::string& path, bool withCheck);
inline bool IsValidArgosFrame(const std::string& path, bool withCheck) {
  return CheckArgosFrame(path, withCheck) == ArgosFrame::Valid;
}

class MicrosAh : public DeviceConversion {
 public:
  void Convert(ConversionContext& ctx) override;
};

}  // namespace korvalis
