/*
 * Turns default field values, which a test can override, into raw analyser text. The two
 * comma-separated records pad their quoted texts to fixed widths, append the results and join
 * everything into one line. An Emerald report instead ends each of its fields with the byte B0,
 * and EmeraldLine chains several reports into one line. SpecialPacket then wraps a finished line
 * into the lines of a packet.
 */
#pragma once
// Records of the haematology analysers as they send them: CELL-DYN 3200 and
// 1800 records with their text fields where the device puts them, and
// CELL-DYN-Emerald reports.
#include <string>
#include <utility>
#include <vector>

namespace korvalis::test {

using Texts = std::vector<std::string>;

inline Texts SpecialPacket(const std::string& line) {
  return {"15.03.2024 10:47:12", "<SPEZIAL>", line, "<SPEZIAL>"};
}

// A quoted text field of the given width, quotes included.
inline std::string Quoted(const std::string& text, std::size_t width) {
  std::string inner = text;
  // Cuts as well as pads: width 6 leaves four characters, so A-12 fits exactly and a longer sample
  // loses its end. The width must be at least 2, or the unsigned subtraction wraps.
  inner.resize(width - 2, ' ');
  return "\"" + inner + "\"";
}

// Adds no quoting or escaping, so the comma in "Muster, Max" stays inside its field only through
// the quotes already round it. An empty first field gives a line that starts with a comma.
inline std::string Joined(const Texts& fields) {
  std::string line;
  for (std::size_t i = 0; i < fields.size(); ++i) line += (i ? "," : "") + fields[i];
  return line;
}

// The text fields of a CELL-DYN 3200 record stand where the device puts them.
struct Record3200 {
  std::string sample = "A-12", mode = "0", info = "Station 3, Zimmer 12", name = "Muster, Max", id = "4711";
  std::string sex = "M", birth = "03/15/1962", oper = "MTA", date = "03/15/2024", time = "10:45";
  std::string sampleDate = "03/14/2024", sampleTime = "08:30", comment = "nuechtern";
  Texts results = {"7.5", "4.1", "2.2"};

  std::string Line() const {
    Texts f = {"",
               "\"CD3200\"",
               Quoted("SN1234", 8),
               Quoted(sample, 6),
               Quoted("1", 3),
               mode,
               Quoted(info, 22),
               Quoted(name, 30),
               Quoted(id, 18),
               Quoted(sex, 3),
               Quoted(birth, 12),
               Quoted("", 24),
               Quoted(oper, 5),
               Quoted(date, 12),
               Quoted(time, 7),
               Quoted(sampleDate, 12),
               Quoted(sampleTime, 7),
               Quoted(comment, 18)};
    // Eighteen fields precede the results, so the first result is field 19; results go in unquoted
    // and unpadded.
    f.insert(f.end(), results.begin(), results.end());
    return Joined(f);
  }
};

// The same for the CELL-DYN 1800; values as (field, text).
struct Record1800 {
  std::string mode = "00", birth = "15/03/62", date = "03/15/24", time = "10:45";
  std::vector<std::pair<int, std::string>> values = {{17, "0075"}, {19, "0006"}, {23, "452"}, {24, "abc"},
                                                     {30, "0012"}, {32, "5"},    {70, ""}};

  std::string Line() const {
    Texts f = {"",          "\"CD1800\"",        Quoted("SN18", 17),      Quoted("A-12", 6), Quoted(mode, 4),
               Quoted("MTA", 5), Quoted(date, 10), Quoted(time, 7),     Quoted("4711", 18), Quoted("Muster, Max", 18),
               Quoted("M", 3),   Quoted(birth, 10), Quoted("", 24),     Quoted("", 3),      Quoted("", 11),
               Quoted("Kommentar, lang", 18)};
    // The texts above are fields 1 to 16; this fills 17 to 73 with zeros so that every field
    // number below has a slot.
    for (int n = 17; n <= 73; ++n) f.push_back("0000");
    // Field numbers count from 1: field 17 lands in f[16]. They must lie in 1 to 73, and a later
    // entry for the same field wins.
    for (const auto& [field, text] : values) f[static_cast<std::size_t>(field - 1)] = text;
    return Joined(f) + "\xB0";
  }
};

struct EmeraldReport {
  std::string mode = "MODE;NORMAL", type = "TYPE;PATIENT", pid = "4711", name = "Mustermann", unit = "2";
  std::string line5;  // replaces the mode line when set
  Texts results = {"WBC;7.5;;h;;4.0;10.0", "RBC;4.8;;;;4.0;5.5", "LYM%;30.1;;L;;20;40", "ALERT;x", "END", "HGB;1"};

  std::string Text() const {
    // Decided by mode alone: setting line5 changes the printed line but not which of the patient
    // or control fields follow.
    const bool qc = mode == "MODE;QC";
    Texts f = {"EMERALD;SN;12345",
               "REPORT",
               "DATE;15/03/2024",
               "TIME;10:45:30",
               line5.empty() ? mode : line5,
               "UNIT;" + unit,
               "SEQ;#0042",
               qc ? "LOT;N123" : type,
               "PID;" + pid,
               qc ? "ID;LEVEL2;01/02/2024;10:00" : "ID;" + name,
               qc ? "EXPIRY;DATE;31/12/2024" : "SEX;M",
               "DOB;01/01/1970",
               "OPERATOR;MTA",
               "QCOP;ANNA"};
    f.insert(f.end(), results.begin(), results.end());
    std::string text;
    for (const std::string& s : f) text += s + "\xB0";
    // Drops the leading EMERALD, leaving ";SN;12345" at the start; EmeraldLine puts the word back
    // before each report.
    return text.substr(std::string("EMERALD").size());  // the marker comes from the cut
  }
};

inline std::string EmeraldLine(const std::vector<EmeraldReport>& reports) {
  std::string line;
  for (const EmeraldReport& r : reports) line += "EMERALD" + r.Text();
  return line;
}

}  // namespace korvalis::test
