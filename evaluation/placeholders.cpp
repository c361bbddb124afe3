/*
 * Gathers the packet state's fields and the installed clock's current time into one set of values,
 * which the toolkit's routine puts into a template. The set is built anew for each expansion, so a
 * template expanded later sees packet fields changed since.
 */
#include "evaluation/placeholders.h"

#include "platform/services.h"

namespace korvalis {

PlaceholderValues PlaceholderValuesOf(const TPacketState& packet) {
  PlaceholderValues v;
  // Read once per call, so one expansion works with a single moment even if the minute changes
  // meanwhile.
  v.now = GetClock().Now();
  v.ReportDate = packet.ReportDate;
  v.ReportTime = packet.ReportTime;
  v.DeviceName1 = packet.DeviceName1;
  v.DeviceName2 = packet.DeviceName2;
  v.DeviceName3 = packet.DeviceName3;
  v.QcFlag = packet.QcFlag;
  v.QcBatch = packet.QcBatch;
  v.QcLevels = packet.QcLevels;
  v.Operator = packet.Operator;
  v.SampleId = packet.SampleId;
  v.SampleIdPart2 = packet.SampleIdPart2;
  v.Measurement1 = packet.Measurement1;
  v.Measurement2 = packet.Measurement2;
  v.Measurement3 = packet.Measurement3;
  v.Measurement4 = packet.Measurement4;
  v.Comment1 = packet.Comment1;
  v.Comment2 = packet.Comment2;
  v.Comment3 = packet.Comment3;
  v.PatientName = packet.PatientName;
  v.PatientFirstName = packet.PatientFirstName;
  v.BirthDate = packet.BirthDate;
  v.SexCode = packet.SexCode;
  v.PatientId = packet.PatientId;
  return v;
}

std::string ExpandPlaceholders(std::string_view templateText, const TPacketState& packet) {
  return ExpandPlaceholders(templateText, PlaceholderValuesOf(packet));
}

}  // namespace korvalis
