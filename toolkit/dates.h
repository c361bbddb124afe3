#pragma once
// Ages, LDT sex codes, automatic request ids and normal-range texts.
// Birth dates are ddmmyyyy (eight digits, no separators).
#include <optional>
#include <string>
#include <string_view>

#include "platform/clock.h"

namespace korvalis {

// Eight characters of upper-case hex from the days since 1980-01-01 and the
// fraction of the day (1/65536 day steps), right-aligned with blanks.
std::string MakeTimeId(const DateTime& now);
std::string MakeTimeId();  // from the installed clock

// Completed years on `today`; -1 for a blank text or one that is no date.
int AgeInYears(std::string_view birthDate, const DateTime& today);
int AgeInYears(std::string_view birthDate);  // today from the installed clock

// "4"/"5"/"3" for a child below the limit (by sex "1"/"2"/other); else the
// sex code unchanged.
std::string SexCodeForAge(std::string_view birthDate, std::string_view sexCode, int childAgeLimit,
                          const DateTime& today);
std::string SexCodeForAge(std::string_view birthDate, std::string_view sexCode, int childAgeLimit);

enum class NormLimitKind { Lower, Upper };

// One limit of a normal-range text as written ("3,5", "bis", "ab", ...), or
// empty. `deviceClass` is the packet's device class: two classes write "to"
// between the limits.
std::string NormLimit(std::string_view range, NormLimitKind which, std::string_view birthDate,
                      std::string_view sexCode, bool sixValues, int childAgeLimit,
                      std::string_view deviceClass, const DateTime& today);
std::string NormLimit(std::string_view range, NormLimitKind which, std::string_view birthDate,
                      std::string_view sexCode, bool sixValues, int childAgeLimit,
                      std::string_view deviceClass);

// A birth date as typed: "" (blanks only) stays "", else "dd.mm.yyyy" from
// "dd.mm.yy", "dd.mm.yyyy", "ddmmyy" or "ddmmyyyy" (two-digit years are
// 20yy); a date after `today` goes back to 19yy. nullopt when it is no date.
std::optional<std::string> NormalizeBirthDate(std::string_view text, const DateTime& today);
std::optional<std::string> NormalizeBirthDate(std::string_view text);  // today from the installed clock

// True for an empty text or a range of two or six words in valid pairs.
bool IsValidNormRange(std::string_view range);

// A number with a decimal comma ("3,5", "-2", "1,5E3"); nullopt otherwise.
// Blanks around the number are allowed, nothing else is.
std::optional<double> ParseDecimalComma(std::string_view text);
// The same with a decimal point taken as the comma too ("3.5").
std::optional<double> ParseDecimalPointOrComma(std::string_view text);

}  // namespace korvalis
