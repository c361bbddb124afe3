#pragma once
// The LDT file of one packet: header record 8220, one result record, trailer
// record 8221, written as <export folder>/<packet base name>.LDT.
#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "toolkit/ini.h"

namespace korvalis {

struct MasterState;   // evaluation/master_state.h
struct TPacketState;  // evaluation/packet_state.h

// The [8220] fields of the header record, in the order it carries them.
inline constexpr std::array<std::string_view, 10> kLdtHeaderFields = {"9212", "0201", "0203", "0205", "0215",
                                                                      "0216", "8300", "0101", "9106", "8312"};

// The [8220] section of the settings file as one packet's files use it: each
// header field's value with the header rules applied, looked up once.
struct LdtHeaderValues {
  IniValues section;                                        // for a field outside the header record
  std::array<std::string, kLdtHeaderFields.size()> fields;  // by the index in kLdtHeaderFields
};

// Builds the lines of one LDT file and keeps the byte counts. Field contents
// are mapped by the character mode (0 none, 1 German 7-bit set, 2 code page
// 437) before they are counted.
class LdtFileBuilder {
 public:
  explicit LdtFileBuilder(int charMode);
  // The [8220] values to use instead of looking at the settings file (the
  // tick takes them once per packet); null: the file's, checked for a change.
  void UseHeaderSettings(std::shared_ptr<const LdtHeaderValues> header) { header_ = std::move(header); }

  // Starts a record: its 8000 line and the place of its 8100 line.
  void BeginRecord(std::string_view recordType);
  // Maps the content, appends the line to the record and counts it.
  void AddLdtField(std::string_view field, std::string_view content);
  // [8220] field from the settings file (default "0") with the header rules.
  // The section is taken at the first such field and serves the others; the
  // file is read again only when it has changed since the last file built.
  void AddSettingsField(std::string_view field);
  // Each field of kLdtHeaderFields as AddSettingsField adds it, in that order.
  void AddHeaderFields();
  // Fills in the record's 8100 line and appends the record to the file.
  void EndRecord();
  // Appends the trailer record 8221 with the file's byte count.
  void AddTrailer();

  std::uint64_t TotalBytes() const { return total_; }
  std::vector<std::string> Lines() const;  // each with CR LF
  const std::string& Bytes() const& { return bytes_; }
  std::string Bytes() && { return std::move(bytes_); }

 private:
  void AddHeaderField(std::size_t index);

  int charMode_;
  const std::array<char, 256>* charTable_;         // the mapping of charMode_ with the KBV cleaning
  std::shared_ptr<const LdtHeaderValues> header_;  // [8220] of the settings file
  std::string bytes_;                              // the records ended so far
  std::string record_;                             // the open record without its 8100 line
  std::size_t recordHead_ = 0;                     // the bytes of its 8000 line
  std::uint64_t total_ = 0;
};

std::string MapLdtChars(std::string_view content, int charMode);

// [8220] of the settings file (IniFileName) resolved for the header record,
// read again only when the file has changed since the last call.
std::shared_ptr<const LdtHeaderValues> LdtHeaderSettings();

// Sum of the 8100 values and the 9202 value of an LDT file's lines; the
// writer warns when they differ.
struct LdtCountCheck {
  std::uint64_t sum8100 = 0;
  std::uint64_t total9202 = 0;
  bool Matches() const { return sum8100 == total9202; }
};
LdtCountCheck CheckLdtCounts(const std::vector<std::string>& lines);

// The three records of the packet being evaluated, built from its packet state
// and result lines; writes back into the state what the file says (request
// number, adjusted names, test count, range-check flag).
LdtFileBuilder BuildLdtFile(MasterState& state);

// Builds the file and, when the packet's LDT switch is on, writes it under a
// temporary name in the export folder and renames it into place; sets
// LdtFilePath. false (and no file) when it could not be written.
bool WriteLdtFile(MasterState& state);

// ---- shared by the LDT and the BDT writer ----------------------------------

// A letter: A to Z, a to z or one of the German umlauts and sharp s.
bool HasLetter(std::string_view text);
// The text as a number, "." read as the decimal comma.
std::optional<double> NumberWithDecimalComma(std::string_view text);
// Leading zeros of a device value: '007' -> '07', '-05' -> '-5', '0.5' stays.
std::string DropLeadingZero(std::string value);
// "uL" and "\xB5L" become the micro sign of the LDT character set and "L": code
// page 437 (E6, also the BDT files), latin-1 (B5) in mode 0, "uL" in the 7-bit set.
std::string MicroSignUnit(std::string_view unit, int charMode = 2);
// The flag of a value against the limits NormLimit gives ("ab x" a lower
// limit only, "bis x" an upper one): "-" below, "+" above, else empty;
// nothing when the value or both limits are no numbers.
std::optional<std::string> RangeFlag(std::string_view value, const std::string& lower, const std::string& upper);
// The patient as the event list names it: "name, first name", the id, "???".
std::string OutputDisplayName(const TPacketState& packet);
// The monthly log line and the event-list line of a file written for the
// practice software; tail is "<n> Tests > ..." and the like.
void ReportOutput(MasterState& state, const std::string& stamp, const std::string& file, const std::string& tail,
                  const std::string& display);

// WriteLdtFile, then the monthly log line and the event-list line. The tick
// stops the evaluation on false.
bool ExportLdt(MasterState& state);

}  // namespace korvalis
