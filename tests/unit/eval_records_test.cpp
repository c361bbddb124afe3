// Result record fields and the reading of a packet's records into its state.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "evaluation/result_record.h"

namespace korvalis {
namespace {

// One line read both ways: trimmed is the expectation for GetField, raw the one for GetFieldRaw.
// Fields are counted from 1.
struct FieldCase {
  std::string line;
  int n;
  std::string trimmed;
  std::string raw;
};

TEST(EvalRecords, GetFieldAndGetFieldRaw) {
  // A number outside the line, whether 0, negative or too large, gives an empty string and no
  // error. A caller therefore cannot tell a missing field from an empty one such as field 2 of
  // a||b.
  const std::vector<FieldCase> cases = {
      {"R|1|x", 3, "x", "x"},
      {"R| 1 |x", 2, "1", " 1 "},
      {"R|1|x", 4, "", ""},             // beyond the last field
      {"abc", 1, "abc", "abc"},         // a line without "|" is its own field 1
      {"abc", 2, "", ""},
      {"", 1, "", ""},
      {"R|1|x", 0, "", ""},
      {"R|1|x", -1, "", ""},
      {"a||b", 2, "", ""},
      {"a|b|c d |", 3, "c d", "c d "},  // inner blanks stay
      {"a|b|  ", 3, "", "  "},
      {"a|b|\tc", 3, "\tc", "\tc"},     // only blanks are trimmed
  };
  for (const FieldCase& c : cases) {
    EXPECT_EQ(GetField(c.line, c.n), c.trimmed) << c.line << " field " << c.n;
    EXPECT_EQ(GetFieldRaw(c.line, c.n), c.raw) << c.line << " field " << c.n;
  }
}

TEST(EvalRecords, SetFieldRebuildsWithTrailingBarOnlyOnChange) {
  struct Case {
    std::string line;
    int n;
    std::string value;
    std::string expected;
  };
  // A change trims all fields and puts a bar after each. R| 1 |x| has an empty fourth field, so
  // setting field 3 to z gives R|1|z||, and every further change adds one more bar. Setting a
  // field beyond the end fills the gap with empty fields.
  const std::vector<Case> cases = {
      {"R|1|x", 3, "y", "R|1|y|"},
      {"R|1", 5, "y", "R|1|||y|"},
      {"R|1|x", 3, "x", "R|1|x"},        // same value: unchanged, no "|" added
      {"R|1|x", 3, "  x ", "R|1|x"},     // the value is trimmed first
      {"R| 1 |x ", 3, " x", "R| 1 |x "},  // equal to the trimmed field
      {"R| 1 |x|", 3, "z", "R|1|z||"},    // every field comes out trimmed
      {"R|1|x", 2, "", "R||x|"},
      {"R|1|x", 7, "", "R|1|x"},          // empty is what the field reads
      {"H|\\^&|||A", 5, "B", "H|\\^&|||B|"},
  };
  for (const Case& c : cases) {
    // SetField edits its argument, so it gets a copy and the original stays available for the
    // failure text.
    std::string line = c.line;
    SetField(line, c.n, c.value);
    EXPECT_EQ(line, c.expected) << c.line << " field " << c.n << " := " << c.value;
  }
}

TEST(EvalRecords, DateHelpers) {
  EXPECT_EQ(YmdToDmy("20240312"), "12032024");
  // Text that does not have the full eight digits comes back unchanged.
  EXPECT_EQ(YmdToDmy("2024"), "2024");
  EXPECT_EQ(RemoveDots("01.02.1950"), "01021950");
}

// An H record with the given names and stamp: field 5 and field 14.
std::string H(const std::string& names, const std::string& stamp = "20240312103000") {
  // The default stamp has the 14 characters that the structure check demands. Tests of that check
  // pass a shorter or an empty one.
  return "H|\\^&|||" + names + "|||||||||" + stamp;
}

// An O record with field 4, 8 and 16.
std::string O(const std::string& sample, const std::string& kind = "", const std::string& taken = "") {
  // Four bars lead from field 4 to field 8 and eight more to field 16, so the counts must not
  // change.
  return "O|1||" + sample + "||||" + taken + "||||||||" + kind;
}

TEST(EvalRecords, ParseRecordsReadsEveryFieldOfTheState) {
  TPacketState state;
  // The 14 bars put k1, k2 and k3 into fields 30 to 32 of the O record. The first R record has
  // neither operator nor time, so both must come from the second.
  const std::vector<std::string> lines = {
      H("CD3200^X1^a^b^"),
      "P|1||4711||Mustermann^Erika^Maria||19700423|f",
      "O|1||123^auto^x^||||20240312101500||||||||Blut^Serum^a^b^c^" + std::string(14, '|') + "k1|k2|k3",
      "R|1|^^^GLU|95|mg/dl||||F||||",
      "R|2|^^^HB|13|g/dl||||F||MTA|20240311093015",
      "L|1|N",
  };
  EXPECT_TRUE(ParseRecords(lines, state));
  EXPECT_EQ(state.DeviceName1, "CD3200");
  EXPECT_EQ(state.DeviceName2, "X1");
  // The rest after the second ^ goes into the third name: one ^ at the end is dropped and the
  // inner ones become hyphens, so a^b^ gives a-b.
  EXPECT_EQ(state.DeviceName3, "a-b");
  EXPECT_EQ(state.HeaderDisplayTime, "12.03.2024 10:30:00");
  // Field 4 of the P record fills both ids.
  EXPECT_EQ(state.PatientId, "4711");
  EXPECT_EQ(state.DevicePatientId, "4711");
  EXPECT_EQ(state.PatientName, "Mustermann");
  EXPECT_EQ(state.PatientFirstName, "Erika");
  EXPECT_EQ(state.BirthDate, "23.04.1970");
  EXPECT_EQ(state.SexCode, "2");
  EXPECT_EQ(state.SampleId, "123");
  // Here too the last ^ is dropped, but the inner one stays as it is, unlike in DeviceName3.
  EXPECT_EQ(state.SampleIdPart2, "auto^x");
  EXPECT_EQ(state.CollectionTime, "20240312101500");
  EXPECT_EQ(state.Measurement1, "Blut");
  EXPECT_EQ(state.Measurement2, "Serum");
  EXPECT_EQ(state.Measurement3, "a");
  EXPECT_EQ(state.Measurement4, "b^c");
  // The fourth part takes everything that is left, with its separators.
  EXPECT_EQ(state.Comment1, "k1");
  EXPECT_EQ(state.Comment2, "k2");
  EXPECT_EQ(state.Comment3, "k3");
  EXPECT_EQ(state.Operator, "MTA");  // the first R record that has one
  // Comes from 20240311093015 in the second R record, a day before the stamp of the header, which
  // proves that the record has precedence.
  EXPECT_EQ(state.ReportDate, "11032024");
  EXPECT_EQ(state.ReportTime, "0930");
  EXPECT_EQ(state.ReportTimeSeconds, "093015");
}

TEST(EvalRecords, ParseRecordsComponentsOfNamesAndKinds) {
  struct Case {
    std::string names;
    std::string d1, d2, d3;
  };
  for (const Case& c : std::vector<Case>{{"NYCOCARD^", "NYCOCARD", "", ""},
                                         {"A^B^C^D", "A", "B", "C-D"},
                                         {"A^B^C^", "A", "B", "C"},
                                         {"A", "A", "", ""}}) {
    // A new state for each case, so that no name of the case before can pass for a result.
    TPacketState state;
    ParseRecords({H(c.names)}, state);
    EXPECT_EQ(state.DeviceName1, c.d1) << c.names;
    EXPECT_EQ(state.DeviceName2, c.d2) << c.names;
    EXPECT_EQ(state.DeviceName3, c.d3) << c.names;
  }
  struct Kind {
    std::string field;
    std::string m1, m2, m3, m4;
  };
  for (const Kind& k : std::vector<Kind>{{"Blut^Serum", "Blut", "Serum", "", ""},
                                         {"a^b^c", "a", "b", "c", ""},
                                         {"a^b^c^d^", "a", "b", "c", "d"},
                                         {"", "", "", "", ""}}) {
    TPacketState state;
    ParseRecords({O("1", k.field)}, state);
    EXPECT_EQ(state.Measurement1, k.m1) << k.field;
    EXPECT_EQ(state.Measurement2, k.m2) << k.field;
    EXPECT_EQ(state.Measurement3, k.m3) << k.field;
    EXPECT_EQ(state.Measurement4, k.m4) << k.field;
  }
}

TEST(EvalRecords, ParseRecordsQcSampleBirthDateAndSex) {
  TPacketState qc;
  // The flag has to be set before parsing, because the replacement text for an empty sample id is
  // chosen while the O record is read.
  qc.QcFlag = true;
  ParseRecords({O("")}, qc);
  EXPECT_EQ(qc.SampleId, "QC");
  TPacketState plain;
  ParseRecords({O("")}, plain);
  EXPECT_EQ(plain.SampleId, "");
  ParseRecords({O("12^")}, plain);
  EXPECT_EQ(plain.SampleIdPart2, "");  // a single "^" at the end is dropped

  struct Birth {
    std::string p8;
    std::string expected;
  };
  // A birth date needs exactly eight digits and must exist in the calendar: 20230230 has the right
  // form but fails, and so does 1970O423 with a letter O.
  for (const Birth& b : std::vector<Birth>{
           {"19700423", "23.04.1970"}, {"20230230", ""}, {"1970042", ""}, {"1970O423", ""}, {"", ""}}) {
    TPacketState state;
    state.BirthDate = "01.01.1900";  // cleared by every parse
    ParseRecords({"P|1||||||" + b.p8}, state);
    EXPECT_EQ(state.BirthDate, b.expected) << b.p8;
  }

  struct Sex {
    std::string p9;
    std::string expected;
  };
  for (const Sex& s : std::vector<Sex>{
           {"M", "1"}, {"m", "1"}, {"F", "2"}, {"W", "2"}, {"U", "0"}, {"", "0"}, {"X", "keep"}}) {
    TPacketState state;
    // The preset tells two cases apart: an empty field sets the code to 0, while an unknown letter
    // such as X does not touch it.
    state.SexCode = "keep";
    ParseRecords({"P|1||||||19700423|" + s.p9}, state);
    EXPECT_EQ(state.SexCode, s.expected) << s.p9;
  }
}

TEST(EvalRecords, ParseRecordsRequestPatientOverridesSexAndBirthDate) {
  TPacketState state;
  // The sex is given as a letter and is still translated, W to 2. The birth date is already in
  // display form and is taken over as it is.
  RequestPatientOverride request{true, "W", "02.03.1960"};
  ParseRecords({"P|1||||||19700423|M"}, state, request);
  EXPECT_EQ(state.SexCode, "2");
  EXPECT_EQ(state.BirthDate, "02.03.1960");
  // In a P record U would give 0. As an override it counts as no statement, so the M of the record
  // is used and gives 1.
  request.sex = "U";  // leaves the device's sex
  ParseRecords({"P|1||||||19700423|M"}, state, request);
  EXPECT_EQ(state.SexCode, "1");
}

TEST(EvalRecords, ParseRecordsStructureRules) {
  struct Case {
    std::vector<std::string> lines;
    bool sound;
    const char* why;
  };
  // The position of ^^^ is counted from 1 and may be 7 at most, which leaves three digits for the
  // sequence number. R.12 may be empty or have 14 characters, whereas H.14 must have 14. A packet
  // without an H record can still be sound.
  const std::vector<Case> cases = {
      {{H("A"), "P|1", "O|1", "R|12|^^^GLU|5", "L|1|N"}, true, "sound packet, ^^^ at position 6"},
      {{"R|1|^^^GLU"}, true, "^^^ at position 5"},
      {{"R|100|^^^GLU"}, true, "^^^ at position 7"},
      {{"R|1000|^^^GLU"}, false, "^^^ at position 8"},
      {{"R|1|xyz^^^GLU"}, false, "test id not beginning with ^^^"},
      {{"R|1|GLU"}, false, "no ^^^"},
      {{"R|1|^^^GLU|5||||||||202403121030"}, false, "R.12 of 12 characters"},
      {{"R|1|^^^GLU|5||||||||"}, true, "empty R.12"},
      {{"R|1|^^^GLU|5|||||f"}, true, "status f (upper-cased F)"},
      {{"R|1|^^^GLU|5|||||N"}, false, "status N"},
      {{"P|x"}, false, "sequence number not an integer"},
      {{"P|"}, false, "empty sequence number"},
      {{""}, false, "empty line has no sequence number"},
      {{H("A", "202403121030")}, false, "H.14 of 12 characters"},
      {{H("A", "")}, false, "no H.14"},
      {{"R|1000|^^^GLU", "P|1||4711"}, false, "false stays false"},
  };
  for (const Case& c : cases) {
    TPacketState state;
    EXPECT_EQ(ParseRecords(c.lines, state), c.sound) << c.why;
  }
  // After a failed check the rest is still read.
  TPacketState state;
  // A false result therefore does not mean an empty state: the caller gets the fields read despite
  // the failure.
  EXPECT_FALSE(ParseRecords({"R|1000|^^^GLU", "P|1||4711"}, state));
  EXPECT_EQ(state.PatientId, "4711");
}

TEST(EvalRecords, ParseRecordsReportTimeFallsBackToTheHeader) {
  TPacketState state;
  // R.12 is empty, so date and time come from the header: 20240312103005 gives 12032024, 1030 and
  // 103005.
  ParseRecords({H("A", "20240312103005"), "R|1|^^^GLU|5||||F||||"}, state);
  EXPECT_EQ(state.ReportDate, "12032024");
  EXPECT_EQ(state.ReportTime, "1030");
  EXPECT_EQ(state.ReportTimeSeconds, "103005");
  // The first R.12 of 14 characters wins over later ones.
  ParseRecords({H("A"), "R|1|^^^A|5||||F||||20230101080000", "R|2|^^^B|5||||F||||20230202090000"}, state);
  EXPECT_EQ(state.ReportDate, "01012023");
  // Operator, dates and birth date belong to one parse only.
  state.Operator = "old";
  // With neither a header nor R.12 there is no source for the date. It has to be empty and must
  // not keep 01012023 from the parse before.
  ParseRecords({"R|1|^^^A|5||||F||"}, state);
  EXPECT_EQ(state.Operator, "");
  EXPECT_EQ(state.ReportDate, "");
}

TEST(EvalRecords, QcStateTravelsWithASplitPart) {
  TPacketState qc;
  qc.QcFlag = true;
  qc.QcLevels = "13";
  // The bar is there on purpose: the carry line may not contain one, so it comes back as a blank
  // and the batch is restored as "L 123".
  qc.QcBatch = "L|123";
  qc.QcPatientText = "COBAS";
  const std::string carry = QcCarryLine(qc);
  EXPECT_EQ(carry.find('|'), std::string::npos);  // the validation passes over it

  // The header in the first line marks these lines as a part of a split packet. Without it the
  // carry line would be left alone.
  std::vector<std::string> part = {H("COBAS"), "P|1", carry, "L|1|N"};
  TPacketState restored;
  EXPECT_TRUE(TakeQcCarryLine(part, restored));
  EXPECT_TRUE(restored.QcFlag);
  EXPECT_EQ(restored.QcLevels, "13");
  EXPECT_EQ(restored.QcBatch, "L 123");
  EXPECT_EQ(restored.QcPatientText, "COBAS");
  EXPECT_EQ(part, (std::vector<std::string>{H("COBAS"), "P|1", "L|1|N"}));
  EXPECT_FALSE(TakeQcCarryLine(part, restored));  // taken once

  // A packet of the satellite (date line first) is never taken for a part.
  std::vector<std::string> received = {"12.03.2024 10:31:05", carry};
  // The carry line is the same as before and only the first line differs, so the refusal can only
  // come from the missing header.
  TPacketState other;
  EXPECT_FALSE(TakeQcCarryLine(received, other));
  EXPECT_FALSE(other.QcFlag);
  // Without the QC flag there is nothing to carry, and the result is an empty string.
  EXPECT_EQ(QcCarryLine(other), "");
}

}  // namespace
}  // namespace korvalis
