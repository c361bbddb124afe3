#pragma once
// The NIDEK eye devices (tag lines in SOH packets) and the composite results
// that the practice defines in a template file "<class>.vo" in the data folder.
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "evaluation/devices/device_conversion.h"

namespace korvalis {

// ---- composite templates ------------------------------------------------------

// How a referenced device value is reshaped before it goes into a composite
// text, and whether every or only the first result of the name contributes.
enum class CompositeRule { Nidek, Cl300 };

std::string ReshapeReferencedValue(std::string value, CompositeRule rule);

// The path of name in folder, found without regard to case; empty when there
// is none.
std::string FindFileNoCase(const std::string& folder, const std::string& name);

// "R|" + n + "|^^^" + name + "|" + value + "|||||F", and "|||" + stamp for n 1.
std::string CompositeStyleResult(int n, std::string_view name, std::string_view value, std::string_view stamp);

struct CompositeTemplateInput {
  std::string templatePath;
  const std::vector<std::string>* building = nullptr;  // H, P, O and the device's R records
  int nextNumber = 1;
  std::string stamp;  // for the record numbered 1
  std::map<std::string, std::string> fields;  // "H5_1", "H14a", "R12a", "R12b", "O4_2", "P4"
  CompositeRule rule = CompositeRule::Nidek;
};

struct CompositeTemplateOutput {
  std::vector<std::string> records;  // the surviving composites, in template order
  int nextNumber = 1;
};

// Throws PacketLineFailure when the template cannot be read.
CompositeTemplateOutput ApplyCompositeTemplate(const CompositeTemplateInput& input);

// ---- the NIDEK packet ------------------------------------------------------------

// What the NIDEK conversion knows of a packet while it runs.
struct NidekValues {
  std::string deviceId, sampleNumber, patientId;
  std::string transferTime, transferStamp, transferTimeOfDay;
  std::string measurementStamp, measurementDate, measurementTime;
  bool dateRead = false;  // a "DA" line gave a usable date
};

struct NidekResult {
  std::string name;
  std::string value;
  bool mayCarryStamp = true;  // padding never carries the measurement stamp
};

struct NidekClass {
  std::vector<std::string_view> markers;  // each removed with the character after it
  // The "DA" value (character 3 on) to 12 digits yyyymmddhhnn; empty when unusable.
  std::string (*dateDigits)(std::string value) = nullptr;
  const char* dateNotice = nullptr;
  // The device's results from the cleaned lines.
  std::vector<NidekResult> (*results)(const std::vector<std::string>& lines) = nullptr;
  std::string templateName;  // file name in the data folder
};

inline constexpr const char* kNidekNoticeFirstLine = "Bitte stellen Sie am NIDEK-Ger\xE4t\r\n";

// Reads the measurement date from 12 digits yyyymmddhhnn.
void SetNidekMeasurement(NidekValues& values, const std::string& digits12);
// The leftover of a "DA" value once the separators are gone: a letter makes it
// unusable, every other non-digit is dropped, and 12 digits must remain.
std::string NidekDigits(const std::string& stamp);

// The common steps of every NIDEK class.
void ConvertNidekPacket(ConversionContext& ctx, const NidekClass& nidek);

}  // namespace korvalis
