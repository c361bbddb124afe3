#pragma once
// The test-list filter stage: the R records of a one-patient packet pass
// through the test list (state.TestList) in list order, renamed, converted and
// given the list's normal values; aliases ending in "+T" take the time of the
// result, those ending in "+N" a running number per patient and test kept in
// param.num.
#include <string>

#include "evaluation/master_state.h"

namespace korvalis {

inline constexpr const char* kRepeatNumberFileName = "param.num";

// Filters state.ergebnisse and gives the number of R records passed on. Stop
// (with its notice) when param.num cannot be read or written.
StageResult ApplyTestListFilter(MasterState& state, int& passedRecords);

// Field `field` of line read as a number (with "." as the decimal comma),
// converted by the bracket of unitText when it has a usable one, rounded to
// its decimals (a half to the even digit) and written back in general format;
// a value that is no number stays. unitText becomes the unit after "]".
void ApplyConversion(std::string& line, int field, std::string& unitText);

// A number in general format: up to 15 significant digits, "." as the
// decimal point, scientific ("1.5E20", "1E-6") only when fixed notation would
// need more than 15 digits before the point or the value is below 0.00001.
std::string GeneralFormat(double value);

// The repeat number of a "+N" alias (still ending with its hhmm) for
// state.packet.PatientId: the number stored for this time, or one more than the
// entries of other times; a new entry is appended. param.num is saved every
// time. false when it could not be read or written.
bool TakeRepeatNumber(MasterState& state, const std::string& alias, std::string& number);

}  // namespace korvalis
