#pragma once
// The placeholders of the BDT pre- and post-texts ({DATUM}, {PNAME}, ...):
// found in any letter case, each replaced once, {ENTER} up to three times.
#include <string>
#include <string_view>

#include "platform/clock.h"

namespace korvalis {

// The packet's values the placeholders stand for (the evaluation fills them
// from its packet state; see evaluation/placeholders.h).
struct PlaceholderValues {
  DateTime now;               // {DATUM}, {ZEIT}
  std::string ReportDate;     // ddmmyyyy
  std::string ReportTime;     // hhmm
  std::string DeviceName1, DeviceName2, DeviceName3;
  bool QcFlag = false;
  std::string QcBatch, QcLevels;
  std::string Operator;
  std::string SampleId, SampleIdPart2;
  std::string Measurement1, Measurement2, Measurement3, Measurement4;
  std::string Comment1, Comment2, Comment3;
  std::string PatientName, PatientFirstName;
  std::string BirthDate;      // ddmmyyyy or dd.mm.yyyy
  std::string SexCode;        // "0", "1", "2"
  std::string PatientId;
};

// Expands the template and then handles pending window messages once.
std::string ExpandPlaceholders(std::string_view templateText, const PlaceholderValues& values);

}  // namespace korvalis
