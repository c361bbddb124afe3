#pragma once
// The practice software's BDT (or GDT) request: the patient to be measured,
// read once at start-up; the answer built from the request (the line list
// the evaluation appends its result lines to) and completed at close.
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/clock.h"

namespace korvalis {

struct TBdtRequest {
  int BdtPatientNumber = -1;
  std::string BdtRequestPatientId;
  std::string BdtSurname;
  std::string BdtFirstName;
  std::optional<DateTime> BdtBirthDate;  // none when missing
  std::string BdtSex;                    // "M", "W", "U" or empty
  std::string DoctorNumber;              // field 0201 of the request
  std::string DoctorName;                // field 0203 of the request
  bool BdtRequestMode = false;
  std::string BdtRequestCaption;
};

// Patient number -1, all texts empty, no birth date, no request mode.
void ClearBdtRequestPatient(TBdtRequest& request);

// Reads the request lines into `request` (patient, doctor); `today` decides
// the century of a two-digit birth year. Does not touch files or settings.
// false when the lines are no request (the first line is no field 8000).
bool ReadBdtRequestLines(const std::vector<std::string>& lines, const DateTime& today, TBdtRequest& request);

// Reads the request file into `request` and may write cd3200.sen into the
// data folder. Sets IniFileName to iniFileName before it reads a setting.
// Never stops the start: a failure leaves what was read so far.
void ImportBdtRequest(const std::string& requestFile, const std::string& iniFileName, const std::string& dataDir,
                      TBdtRequest& request);

// The one line of cd3200.sen (with its CR LF) for the request patient.
std::string Cd3200PatientRecord(const TBdtRequest& request, const DateTime& now, const std::string& lset,
                                const std::string& pset);
// The doctor name when it is not blank, else the doctor number, else 22
// "-"; at most 22 characters.
std::string Cd3200DoctorText(const TBdtRequest& request);

// "BDT Patient: <number> / <surname>, <first name> / dd.mm.yyyy[ // <doctor>]".
std::string BdtRequestCaptionOf(const TBdtRequest& request);

// ---- the answer -------------------------------------------------------------

// The record-length line that is still to be filled in: "@" before it.
inline constexpr const char* kBdtMarkerLine = "@014810000097";

// The answer's first lines, built from the request's lines (without line
// ends). GDT form: the request's record type 6302 becomes fk8000, its last
// length line gets the marker, lines too short for a field are repaired. BDT
// form: a trailing record of type fk8000 is dropped and a new empty record
// of that type with the marker line is appended.
std::vector<std::string> BdtLineListFromRequest(std::vector<std::string> lines, bool gdt, const std::string& fk8000);

// Walks up from the last line to the marker line, maps every line below the
// marker that `mapLine` picks with ToCp437Umlauts, and replaces the marker
// by the record's length line: the bytes of the lines below it, its own 14
// and those of the record's 8000 line above it. Returns the bytes of the
// lines below the marker (of all lines when there is no marker).
struct RecordLength {
  std::size_t bytesBelowMarker = 0;
  bool markerFound = false;
};
RecordLength FillRecordLength(std::vector<std::string>& lines,
                              const std::function<bool(std::size_t index, const std::string& line)>& mapLine);

// The answer at close: completes the list (code page 437 for its last line and
// the text lines of field `item`), saves it as returnFile when a result was
// added, or else deletes returnFile unless it was there before this run; then
// deletes testFile. false when the answer could not be saved.
bool WriteBdtAnswer(std::vector<std::string>& lines, const std::string& item, const std::string& returnFile,
                    bool returnFileExisted, const std::string& testFile);

}  // namespace korvalis
