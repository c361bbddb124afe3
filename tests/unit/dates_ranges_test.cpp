/*
 * Checks the date, age and norm range routines with tables of inputs and expected outputs, mostly
 * at the edges where a result changes. Most routines are given a fixed "today" built by Day, so
 * the outcome does not depend on the day of the run. One fixture test leaves the date out and sets
 * the platform clock instead. Age is the base of the later tables: it decides whether a child's
 * sex code and a child's pair of limits apply.
 */
#include <gtest/gtest.h>

#include "platform/services.h"
#include "tests/support/test_support.h"
#include "toolkit/dates.h"

namespace korvalis {
namespace {

// The time defaults to noon, so a case that depends on the time of day has to give the hour
// itself.
DateTime Day(int y, int m, int d, int hh = 12, int mm = 0, int ss = 0, int ms = 0) {
  DateTime t;
  t.year = y;
  t.month = m;
  t.day = d;
  t.hour = hh;
  t.minute = mm;
  t.second = ss;
  t.msec = ms;
  return t;
}

// The upper four hex digits count days from 1 January 1980 and the lower four count 65536ths of a
// day. For 5 March 2024, 9:30, that is day 16135 = 3F07 and 9.5 / 24 * 65536 = 25941 = 6555. The
// fraction is rounded to the nearest step, so 23:59:59.999 carries into the next day.
TEST(DatesTimeId, DaysAndFractionInHex) {
  struct Case {
    DateTime now;
    const char* id;
  } cases[] = {
      {Day(1980, 1, 1, 12), "    8000"},          // half a day, blank-padded
      {Day(1991, 3, 20, 0), "10000000"},          // first day with eight digits
      {Day(1991, 3, 19, 23, 59, 59), " FFFFFFF"},  // the last id below eight digits
      {Day(2024, 3, 5, 9, 30), "3F076555"},
      {Day(2024, 12, 31, 23, 59, 59, 999), "40350000"},  // rounds into the next day
  };
  for (const Case& c : cases) EXPECT_EQ(MakeTimeId(c.now), c.id) << c.id;
}

TEST(DatesTimeId, EqualWithinOneStepAndDifferentAfter) {
  // one step is 86400 s / 65536 = 1.318 s
  EXPECT_EQ(MakeTimeId(Day(2024, 3, 5, 0, 0, 0, 0)), MakeTimeId(Day(2024, 3, 5, 0, 0, 0, 600)));
  // 0.6 s is 0.46 of a step and rounds to 0, while 2 s is 1.52 steps and rounds to 2. Ids taken in
  // quick succession can therefore be equal.
  EXPECT_NE(MakeTimeId(Day(2024, 3, 5, 0, 0, 0, 0)), MakeTimeId(Day(2024, 3, 5, 0, 0, 2, 0)));
}

class DatesClockTest : public test::PlatformFixture {};

TEST_F(DatesClockTest, RoutinesWithoutDateUseTheInstalledClock) {
  // 24 December is the birthday in the first two checks, so the ages are exactly 74 and 14. The
  // last birth date gives a child of four, for whom the first pair "1 2" applies.
  clock.Set(Day(2024, 12, 24, 8));
  EXPECT_EQ(AgeInYears("24121950"), 74);
  EXPECT_EQ(SexCodeForAge("24122010", "2", 16), "5");
  EXPECT_EQ(MakeTimeId(), MakeTimeId(Day(2024, 12, 24, 8)));
  EXPECT_EQ(NormLimit("1 2 3 4 5 6", NormLimitKind::Upper, "01012020", "1", true, 16, ""), "2");
}

// Age is counted in completed years. Anything but eight digits that form a real calendar date
// gives -1, which callers must tell apart from age 0.
TEST(DatesAge, AroundBirthdaysAndInvalidDates) {
  struct Case {
    const char* birth;
    DateTime today;
    int age;
  } cases[] = {
      {"24121950", Day(2024, 12, 23), 73},
      {"24121950", Day(2024, 12, 24), 74},
      {"24121950", Day(2025, 1, 1), 74},
      {"29022000", Day(2001, 2, 28), 0},  // a leap-day child is one on 1 March
      {"29022000", Day(2001, 3, 1), 1},
      {"29022000", Day(2004, 2, 29), 4},
      {"01012024", Day(2024, 1, 1), 0},
      {"31022000", Day(2024, 1, 1), -1},  // 31 February
      {"29021900", Day(2024, 1, 1), -1},  // 1900 was no leap year
      {"", Day(2024, 1, 1), -1},
      {"        ", Day(2024, 1, 1), -1},
      {"24.12.1950", Day(2024, 12, 24), -1},  // callers remove the points
      {"2412195", Day(2024, 12, 24), -1},
      {"24x21950", Day(2024, 12, 24), -1},
      {"00121950", Day(2024, 12, 24), -1},
  };
  for (const Case& c : cases) EXPECT_EQ(AgeInYears(c.birth, c.today), c.age) << "'" << c.birth << "'";
}

// A child's code is the adult code plus 3, with an empty code treated as 0: "2" becomes "5" and ""
// becomes "3". Without a known birth date even the empty code stays as it is.
TEST(DatesSexCode, ChildCodesBelowTheLimit) {
  const DateTime today = Day(2024, 6, 1);
  struct Case {
    const char* birth;
    const char* sex;
    int limit;
    const char* code;
  } cases[] = {
      {"01012009", "2", 16, "5"},  // 15 years
      {"01012009", "1", 16, "4"},
      {"01012009", "0", 16, "3"},
      {"01012009", "", 16, "3"},
      {"01012008", "2", 16, "2"},  // 16: the limit itself is no child
      {"02062008", "1", 16, "4"},  // one day before the 16th birthday
      {"", "2", 16, "2"},          // unknown birth date keeps the code
      {"", "", 16, ""},
      {"01012009", "2", 0, "2"},   // limit 0: nobody is a child
  };
  for (const Case& c : cases) {
    EXPECT_EQ(SexCodeForAge(c.birth, c.sex, c.limit, today), c.code) << c.birth << " " << c.sex;
  }
}

// Six words are three pairs in the order child, sex 2, sex 1, and they are told apart only when
// the switch is on. Sex 0 or a switched-off table falls back to the first pair. Fewer than two
// words give empty limits, and "to" separates only for certain device classes, compared with
// regard to case.
TEST(DatesNormLimit, PairsByAgeSexAndSwitch) {
  const DateTime today = Day(2024, 6, 1);
  const char* boy = "01012014";    // 10 years
  const char* adult = "01011980";  // 44 years
  struct Case {
    const char* range;
    const char* birth;
    const char* sex;
    bool six;
    const char* cls;
    const char* lower;
    const char* upper;
  } cases[] = {
      {"3,5 5,0", adult, "1", false, "", "3,5", "5,0"},
      {"3.5;5.0", adult, "1", false, "", "3.5", "5.0"},
      {"bis 5,0", adult, "1", false, "", "bis", "5,0"},
      {"ab 2", adult, "1", false, "", "ab", "2"},
      {"1 2; 3 4; 5 6", boy, "1", true, "", "1", "2"},
      {"1 2; 3 4; 5 6", adult, "2", true, "", "3", "4"},
      {"1 2; 3 4; 5 6", adult, "1", true, "", "5", "6"},
      {"1 2; 3 4; 5 6", adult, "0", true, "", "1", "2"},
      {"1 2; 3 4; 5 6", "", "1", true, "", "5", "6"},  // unknown age: no child
      {"1 2; 3 4; 5 6", adult, "1", false, "", "1", "2"},
      {"1 2 3 4", adult, "1", true, "", "1", "2"},      // six values only with six words
      {"+1 +2", adult, "1", false, "", "1", "2"},        // "+" counts as a blank
      {"5", adult, "1", false, "", "", ""},
      {"", adult, "1", false, "", "", ""},
      {"3.5to5.0", adult, "1", false, "COULTER_ACT", "3.5", "5.0"},
      {"3.5to5.0", adult, "1", false, "PICCOLO-Xpress", "3.5", "5.0"},
      {"3.5to5.0", adult, "1", false, "SUPERGL", "", ""},
      {"3.5to5.0", adult, "1", false, "coulter_act", "", ""},
  };
  // Each row is read twice, once per kind, because both limits must come from the same pair.
  for (const Case& c : cases) {
    EXPECT_EQ(NormLimit(c.range, NormLimitKind::Lower, c.birth, c.sex, c.six, 16, c.cls, today), c.lower)
        << c.range << " " << c.birth << " " << c.sex;
    EXPECT_EQ(NormLimit(c.range, NormLimitKind::Upper, c.birth, c.sex, c.six, 16, c.cls, today), c.upper)
        << c.range << " " << c.birth << " " << c.sex;
  }
}

// Valid is an empty range, one pair or three pairs, and in each numeric pair the lower value must
// be below the upper. Validity is stricter than reading: "1 2 3 4" is refused here, though
// NormLimit still takes 1 and 2 from it.
TEST(DatesNormRange, Validity) {
  struct Case {
    const char* range;
    bool valid;
  } cases[] = {
      {"", true},
      {" \t ", true},
      {"bis 5", true},
      {"ab 2", true},
      {"1,2 3.4", true},
      {"1;2", true},
      {"-1 1", true},
      {"1 2; 3 4; 5 6", true},
      {"bis 2; ab 3; 4,5 6", true},
      {"5 3", false},
      {"3 3", false},  // lower must be smaller
      {"1 2 3", false},
      {"1 2 3 4", false},
      {"a b", false},
      {"1 x", false},
      {"bis x", false},
      {"1 2; 3 4; 6 5", false},
      {"Bis 5", false},  // the words are compared with regard to case
      {"1,2,3 4", false},
  };
  for (const Case& c : cases) EXPECT_EQ(IsValidNormRange(c.range), c.valid) << "'" << c.range << "'";
}

// Only the comma is a decimal sign, so "3.5" gives no value at all and not 3 or 35. The whole text
// must be a number apart from outer blanks. Exact comparison works because these values have exact
// binary forms.
TEST(DatesDecimalComma, Numbers) {
  EXPECT_EQ(ParseDecimalComma("3,5"), 3.5);
  EXPECT_EQ(ParseDecimalComma(" -2 "), -2.0);
  EXPECT_EQ(ParseDecimalComma("+0,5"), 0.5);
  EXPECT_EQ(ParseDecimalComma(",5"), 0.5);
  EXPECT_EQ(ParseDecimalComma("1,5E2"), 150.0);
  EXPECT_FALSE(ParseDecimalComma("3.5"));
  EXPECT_FALSE(ParseDecimalComma("<5"));
  EXPECT_FALSE(ParseDecimalComma("-"));
  EXPECT_FALSE(ParseDecimalComma(""));
  EXPECT_FALSE(ParseDecimalComma("1E"));
  EXPECT_FALSE(ParseDecimalComma("5 mg"));
}

// Accepted are six or eight digits, without dots or with both in place. Two-digit years are first
// taken as 20yy, and a date after today moves back by 100 years, even when typed with four digits:
// 28.12.26 becomes 1926. Empty input is valid and stays empty.
TEST(DatesBirthDate, NormalisedAsTypedIntoThePatientDialog) {
  const DateTime today = Day(2026, 12, 27);
  struct Case {
    const char* typed;
    const char* normalised;  // nullptr: invalid
  } cases[] = {
      {"", ""},
      {"   ", ""},
      {"010203", "01.02.2003"},
      {"311299", "31.12.1999"},  // 2099 lies in the future
      {"01.02.03", "01.02.2003"},
      {"01011980", "01.01.1980"},
      {" 24.12.1950 ", "24.12.1950"},
      {"01.01.2099", "01.01.1999"},
      {"27.12.2026", "27.12.2026"},  // today is not in the future
      {"28.12.26", "28.12.1926"},    // tomorrow is
      {"290200", "29.02.2000"},
      {"29.02.28", "29.02.1928"},    // a future leap day stays a leap day
      {"1.2.1980", nullptr},         // eight characters with dots but no dd.mm.yy
      {"29.02.01", nullptr},
      {"31.04.1970", nullptr},
      {"01.13.1970", nullptr},
      {"1.02.1980", nullptr},        // nine characters
      {"0102.1980", nullptr},
      {"01..021980", nullptr},
      {"1980-01-01", nullptr},
      {"01021", nullptr},
      {"0102198", nullptr},
      {"010219800", nullptr},
      {"ab0203", nullptr},
      {"01 02 03", nullptr},
  };
  for (const Case& c : cases) {
    const std::optional<std::string> got = NormalizeBirthDate(c.typed, today);
    // The null pointer marks an invalid input and has to be handled first, as it must not be
    // compared as a string.
    if (c.normalised == nullptr) {
      EXPECT_FALSE(got) << "'" << c.typed << "' gave '" << got.value_or("") << "'";
    } else {
      EXPECT_EQ(got.value_or("<invalid>"), c.normalised) << "'" << c.typed << "'";
    }
  }
}

}  // namespace
}  // namespace korvalis
