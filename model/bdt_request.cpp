/*
 * Parses the fixed-position lines of a request into a TBdtRequest, and builds and completes the
 * lines of the answer. ImportBdtRequest drives the reading: it loads the lines, lets
 * ReadBdtRequestLines fill the struct, writes the cd3200.sen line for one device setting and sets
 * mode and caption last. For the answer, BdtLineListFromRequest places a length line marked with
 * "@", the results are appended below it, and WriteBdtAnswer has FillRecordLength replace the
 * marker before it saves. The marker has to stay in the list until then, because the bytes below
 * it decide whether there is a result.
 */
#include "model/bdt_request.h"

#include <charconv>
#include <cstdio>

#include "platform/files.h"
#include "model/settings.h"
#include "platform/services.h"
#include "toolkit/ini.h"
#include "toolkit/latin1.h"
#include "toolkit/text.h"

namespace korvalis {

namespace {

// A line is three length digits, four field digits and the content: "01380006302" gives "8000".
// The size test keeps substr from throwing on a shorter line.
std::string FieldOf(const std::string& line) { return line.size() > 3 ? line.substr(3, 4) : ""; }

std::string ContentOf(const std::string& line) { return line.size() > 7 ? line.substr(7, 80) : ""; }

bool BeginsWith(const std::string& text, const std::string& prefix) { return text.rfind(prefix, 0) == 0; }

// A whole decimal number and nothing else; -1 when it is none.
int WholeNumber(const std::string& text) {
  int value = 0;
  const char* end = text.data() + text.size();
  const auto [ptr, ec] = std::from_chars(text.data(), end, value);
  if (text.empty() || ec != std::errc() || ptr != end) return -1;
  return value;
}

bool AllDigits(const std::string& text) {
  for (char c : text)
    if (c < '0' || c > '9') return false;
  return !text.empty();
}

bool After(const DateTime& a, const DateTime& b) {
  return DaysFromCivil(a.year, a.month, a.day) > DaysFromCivil(b.year, b.month, b.day);
}

// ddmmyyyy or ddmmyy with points put in; none when it is no date.
std::optional<DateTime> BirthDateOf(const std::string& value, const DateTime& today) {
  // "01021960" becomes "01.021960", then "01.02.1960". A text that already has points gets a
  // second one at index 3 and fails the digit test of the month.
  std::string d = TrimSpaces(value);
  if (d.size() >= 2) d.insert(2, ".");
  if (d.size() >= 5) d.insert(5, ".");
  if (d.size() < 7 || d[2] != '.' || d[5] != '.') return std::nullopt;
  const std::string day = d.substr(0, 2);
  const std::string month = d.substr(3, 2);
  const std::string year = d.substr(6);
  if (!AllDigits(day) || !AllDigits(month) || !AllDigits(year)) return std::nullopt;
  if (year.size() != 2 && year.size() != 4) return std::nullopt;
  DateTime date;
  date.day = std::stoi(day);
  date.month = std::stoi(month);
  date.year = std::stoi(year);
  // A two-digit year is first taken as 20yy and moved back a century when that day is still to
  // come: with today 15.06.2024, "160624" becomes 1924 and "150624" stays 2024.
  if (year.size() == 2) {
    date.year += 2000;
    if (IsValidDate(date.year, date.month, date.day) && After(date, today)) date.year -= 100;
  }
  if (!IsValidDate(date.year, date.month, date.day)) return std::nullopt;
  return date;
}

std::string TwoDigits(int v) {
  char text[16];
  std::snprintf(text, sizeof text, "%02d", v);
  return text;
}

// Delphi's date zero, which a request without a birth date shows.
constexpr DateTime kDateZero{1899, 12, 30, 0, 0, 0, 0};

std::string Dmy(const DateTime& d) { return TwoDigits(d.day) + "." + TwoDigits(d.month) + "." + std::to_string(d.year); }
std::string Mdy(const DateTime& d) { return TwoDigits(d.month) + "/" + TwoDigits(d.day) + "/" + std::to_string(d.year); }

// A double quote inside a quoted part would end it early and shift every
// field after it for the analyser.
std::string Quoted(const std::string& value, int width) {
  return "\"" + PadRight(ReplaceChar(value, '"', ' '), width) + "\",";
}

std::string KbvText(const std::string& field, const std::string& content) {
  char head[8];
  // The 9 is three length digits, four field digits and CR LF: content "6310" in field 8000 gives
  // 4 + 9 = 13, so "01380006310".
  std::snprintf(head, sizeof head, "%03zu", content.size() + 9);
  return head + field + content;
}

}  // namespace

void ClearBdtRequestPatient(TBdtRequest& request) { request = TBdtRequest{}; }

bool ReadBdtRequestLines(const std::vector<std::string>& lines, const DateTime& today, TBdtRequest& request) {
  // The request must come in cleared: patient number -1 and the missing birth date serve as "not
  // yet read" marks below, next to the five flags, and keep later lines from replacing the first
  // usable one.
  if (lines.empty() || FieldOf(lines.front()) != "8000") return false;
  bool haveDoctorNumber = false, haveDoctorName = false, haveSurname = false, haveFirstName = false,
       haveSex = false;
  for (const std::string& line : lines) {
    const std::string f = FieldOf(line);
    const std::string v = ContentOf(line);
    if (f == "0201" && !haveDoctorNumber) {
      request.DoctorNumber = v;
      haveDoctorNumber = true;
    } else if (f == "0203" && !haveDoctorName) {
      request.DoctorName = v;
      haveDoctorName = true;
    } else if ((f == "3000" || f == "3600") && request.BdtPatientNumber == -1) {
      // A patient number such as "1234-5" counts up to the dash, 1234. When that part is no number
      // the field stays -1, so a later 3000 or 3600 line is read too and replaces the id.
      const std::size_t dash = v.find('-');
      const std::string w = TrimSpaces(dash == std::string::npos ? v : v.substr(0, dash));
      request.BdtPatientNumber = WholeNumber(w);
      request.BdtRequestPatientId = w;
    } else if ((f == "3101" || f == "3301") && !haveSurname) {
      request.BdtSurname = v;
      haveSurname = true;
    } else if ((f == "3102" || f == "3302") && !haveFirstName) {
      request.BdtFirstName = v;
      haveFirstName = true;
    } else if ((f == "3103" || f == "3303") && !request.BdtBirthDate) {
      request.BdtBirthDate = BirthDateOf(v, today);
    } else if ((f == "3110" || f == "3310") && !haveSex) {
      const std::string sex = RemoveChar(v, ' ');
      request.BdtSex = sex == "1" ? "M" : sex == "2" ? "W" : "U";
      haveSex = true;
    }
  }
  return true;
}

std::string Cd3200DoctorText(const TBdtRequest& request) {
  std::string text = request.DoctorName;
  if (TrimSpaces(text).empty()) text = request.DoctorNumber;
  if (TrimSpaces(text).empty()) text = std::string(22, '-');
  return text.substr(0, 22);
}

std::string Cd3200PatientRecord(const TBdtRequest& request, const DateTime& now, const std::string& lset,
                                const std::string& pset) {
  const std::string number = std::to_string(request.BdtPatientNumber);
  std::string line;
  line += Quoted(number, 12);
  line += Quoted(request.BdtSurname + ", " + request.BdtFirstName, 28);
  line += Quoted(number, 16);
  line += Quoted(request.BdtSex, 0);
  line += Quoted(Mdy(request.BdtBirthDate.value_or(kDateZero)), 0);
  line += Quoted(Mdy(now), 0);
  line += Quoted(TwoDigits(now.hour) + ":" + TwoDigits(now.minute), 0);
  line += Quoted(Cd3200DoctorText(request), 22);
  line += lset + ",";
  line += pset + ",";
  unsigned sum = 0;
  // The check value covers the bytes so far, with the last comma but without CR LF: a sum of 1000
  // gives 1000 mod 256 = 232, "E8". The cast keeps latin-1 characters above 127 from counting as
  // negative where char is signed.
  for (char c : line) sum += static_cast<unsigned char>(c);
  char check[8];
  std::snprintf(check, sizeof check, "%02X", sum % 256);
  return line + check + "\r\n";
}

std::string BdtRequestCaptionOf(const TBdtRequest& request) {
  std::string caption = "BDT Patient: " + std::to_string(request.BdtPatientNumber) + " / " + request.BdtSurname +
                        ", " + request.BdtFirstName + " / " + Dmy(request.BdtBirthDate.value_or(kDateZero));
  if (!request.DoctorName.empty()) caption += " // " + request.DoctorName + " " + request.DoctorNumber;
  return caption;
}

void ImportBdtRequest(const std::string& requestFile, const std::string& iniFileName, const std::string& dataDir,
                      TBdtRequest& request) {
  std::vector<std::string> lines;
  const bool read = LoadLines(requestFile, lines) && ReadBdtRequestLines(lines, GetClock().Now(), request);
  // Set before the early return, so the name is in place even when no request could be read.
  IniFileName = iniFileName;
  if (!read) return;
  if (SwitchValue(IniRead(iniFileName, "bdt", "PDatenSenden", "0")) &&
      IniRead(iniFileName, "geraet", "com1", "") == "CELL-DYN3200") {
    // A year without four digits would change the width of the date; 01.02.1234 stands in, and
    // both the record and the caption below use it.
    if (request.BdtBirthDate && Dmy(*request.BdtBirthDate).size() != 10) request.BdtBirthDate = DateTime{1234, 2, 1};
    WriteFileAtomic(dataDir + "cd3200.sen",
                    Cd3200PatientRecord(request, GetClock().Now(), IniRead(iniFileName, "settings", "lset", "0"),
                                        IniRead(iniFileName, "settings", "pset", "0")));
    request.DoctorName = Cd3200DoctorText(request);
  }
  request.BdtRequestMode = request.BdtPatientNumber > 0 && !request.BdtSurname.empty();
  if (request.BdtRequestMode) request.BdtRequestCaption = BdtRequestCaptionOf(request);
}

// ---- the answer ---------------------------------------------------------------

std::vector<std::string> BdtLineListFromRequest(std::vector<std::string> lines, bool gdt, const std::string& fk8000) {
  if (gdt) {
    bool marked = false;
    // The test comes before the decrement, so index 0 is still visited and an empty list is
    // skipped. Walking upwards makes the first 8100 line met the last one of the list.
    for (std::size_t i = lines.size(); i-- > 0;) {
      std::string& line = lines[i];
      if (line.size() >= 11 && line.substr(3, 8) == "80006302") line = KbvText("8000", fk8000);
      // Only the record's own length line is completed at close: a marker
      // on an earlier one would reach the answer unfilled.
      if (!marked && FieldOf(line) == "8100") {
        line = "@" + line;
        marked = true;
      }
      // These checks come after the marker, whose "@" makes a bare "0148100" eight characters long
      // and so exempts it. The replacements carry their true length: "0133" gives 4 + 25 = 29, the
      // 25 being 16 characters of text and the usual 9.
      if (line.empty()) {
        line = "0192222Zeile leer";
      } else if (line.size() == 7) {
        line = "0302222Inhalt leer - " + line;
      } else if (line.size() < 7) {
        line = "0" + std::to_string(line.size() + 25) + "2222" + Latin1("falsche Länge - ") + line;
      }
    }
    return lines;
  }
  for (std::size_t i = lines.size(); i-- > 1;) {
    // The last 8100 line with a matching 8000 line right above it shows the record to drop;
    // erasing runs from that 8000 line to the end of the list. Stopping at i = 1 keeps i - 1
    // valid.
    if (FieldOf(lines[i]) == "8100" && lines[i - 1].size() >= 7 && lines[i - 1].substr(3) == "8000" + fk8000) {
      lines.erase(lines.begin() + static_cast<std::ptrdiff_t>(i - 1), lines.end());
      break;
    }
  }
  lines.push_back(KbvText("8000", fk8000));
  lines.push_back(kBdtMarkerLine);
  return lines;
}

RecordLength FillRecordLength(std::vector<std::string>& lines,
                              const std::function<bool(std::size_t index, const std::string& line)>& mapLine) {
  RecordLength result;
  std::size_t i = lines.size();
  while (i-- > 0) {
    if (BeginsWith(lines[i], "@")) {
      result.markerFound = true;
      break;
    }
    // Mapping comes before counting, so the sum is that of the bytes as they will be written.
    if (mapLine(i, lines[i])) lines[i] = ToCp437Umlauts(lines[i]);
    result.bytesBelowMarker += lines[i].size() + 2;
  }
  // Without a marker i has wrapped round below zero and must not be used as an index.
  if (!result.markerFound) return result;
  // The record counts its real bytes: its 8000 line need not be 13 bytes.
  std::size_t record = result.bytesBelowMarker + 14;
  // One line of 28 characters below the marker gives 30 + 14 = 44, and an 8000 line of 11
  // characters adds 13, so the record is 57 and the line "014810000057".
  if (i > 0 && FieldOf(lines[i - 1]) == "8000") record += lines[i - 1].size() + 2;
  lines[i] = "0148100" + PadZeros(std::to_string(record), 5);
  return result;
}

bool WriteBdtAnswer(std::vector<std::string>& lines, const std::string& item, const std::string& returnFile,
                    bool returnFileExisted, const std::string& testFile) {
  if (TrimSpaces(returnFile).empty()) return true;
  const std::size_t last = lines.empty() ? 0 : lines.size() - 1;
  const RecordLength length =
      FillRecordLength(lines, [&](std::size_t index, const std::string& line) {
        return index == last || FieldOf(line) == item;
      });
  GetPump().ProcessMessages();
  bool saved = true;
  if (length.bytesBelowMarker >= 1) {
    std::string bytes;
    for (const std::string& line : lines) bytes += line + "\r\n";
    saved = WriteFileDurable(returnFile, bytes);
  } else if (!returnFileExisted) {
    // Without a result there is no answer; an answer of an earlier run that
    // the practice software has not read yet stays.
    DeleteFile(returnFile);
  }
  if (!testFile.empty()) DeleteFile(testFile);
  GetPump().ProcessMessages();
  return saved;
}

}  // namespace korvalis
