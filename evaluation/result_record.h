#pragma once
// ResultRecord lines: one record per line, fields separated by "|" and
// numbered from 1 (field 1 holds the record letter), components inside a field
// separated by "^". The H record begins "H|\^&|".
#include <array>
#include <string>
#include <string_view>
#include <vector>

#include "evaluation/packet_state.h"

namespace korvalis {

struct MasterState;  // evaluation/master_state.h

using ResultRecord = std::string;

// Field n (from 1) trimmed of blanks; empty for n < 1 or when the line has
// fewer fields. A line without "|" is its own field 1; the last field runs to
// the end of the line.
std::string GetField(std::string_view line, int n);
// The same field without trimming.
std::string GetFieldRaw(std::string_view line, int n);
// GetField without a copy: a part of line.
std::string_view FieldView(std::string_view line, int n);
// Sets field n of line to the trimmed value. When the field already holds it
// (as GetField reads it) the line stays as it is; otherwise the line is rebuilt
// from every field trimmed, each followed by "|", with at least n fields:
// 'R|1|x' with field 3 'y' becomes 'R|1|y|', field 5 of 'R|1' gives 'R|1|||y|'.
void SetField(std::string& line, int n, std::string_view value);

// The fields of one line split once, for reading many of them; Get(n) is
// GetField(line, n). The line must outlive it.
class LineFields {
 public:
  explicit LineFields(std::string_view line);
  std::string Get(int n) const { return std::string(View(n)); }
  // The same without a copy.
  std::string_view View(int n) const;

 private:
  // An R record has about 30 fields: those of most lines stay here.
  static constexpr std::size_t kInlineFields = 40;
  std::array<std::string_view, kInlineFields> first_;
  std::vector<std::string_view> more_;  // the fields beyond kInlineFields
  std::size_t count_ = 0;
};

// yyyymmdd -> ddmmyyyy (characters 7-8, 5-6, 1-4).
std::string YmdToDmy(std::string_view text);
// Every "." removed.
std::string RemoveDots(std::string_view text);

// The request patient's values that ParseRecords applies in BDT request mode.
struct RequestPatientOverride {
  bool active = false;    // BdtRequestMode
  std::string sex;        // "M", "W", "U" or empty
  std::string birthDate;  // dd.mm.yyyy, or empty when the request had none
};

// Reads the result lines (reduced to H, P, O, R and L records) into state and
// tells whether their structure is sound. Once false the result stays false,
// but the remaining lines are still read.
bool ParseRecords(const std::vector<std::string>& lines, TPacketState& state,
                  const RequestPatientOverride& request = {});
// The same on the master's result lines (ergebnisse) and request patient.
bool ParseRecords(MasterState& state);

}  // namespace korvalis
