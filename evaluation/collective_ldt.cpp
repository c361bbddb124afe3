#include "evaluation/collective_ldt.h"

#include <cstdio>

#include "model/monthly_log.h"
#include "platform/files.h"
#include "platform/services.h"
#include "toolkit/choice.h"
#include "toolkit/folders.h"
#include "toolkit/latin1.h"
#include "toolkit/text.h"

namespace korvalis {

namespace {

// Characters 4 to 11 of an 8000 line: "8000" and the record type.
std::string RecordTypeOf(const std::string& line) {
  if (line.size() < 11 || line.substr(3, 4) != "8000") return "";
  return line.substr(7, 4);
}

std::string TwoDigits(int v) {
  char text[16];
  std::snprintf(text, sizeof text, "%02d", v);
  return text;
}

std::string NameStamp(const DateTime& t) {
  return std::to_string(t.year) + TwoDigits(t.month) + TwoDigits(t.day) + TwoDigits(t.hour) + TwoDigits(t.minute) +
         TwoDigits(t.second);
}

void ShowSammeldateiLabel(MasterState& state) {
  state.Label11 = LabelState{"Sammeldatei LDT erzeugen", UiColor::Black, UiColor::Lime};
  NotifyViewChanged(state);
}

}  // namespace

std::vector<std::string> MergeLdtFiles(const std::vector<std::vector<std::string>>& files) {
  std::vector<std::string> merged;
  for (std::size_t f = 0; f < files.size(); ++f) {
    std::string type;  // of the record the line belongs to
    for (const std::string& line : files[f]) {
      const std::string head = RecordTypeOf(line);
      if (!head.empty()) type = head;
      // The first file gives the header; no file gives its trailer. Every
      // other record is a result, whatever its type.
      if (type == "8221" || (type == "8220" && f > 0)) continue;
      if (f > 0 && type.empty()) continue;
      merged.push_back(line);
    }
  }
  std::size_t total = 44;  // the trailer itself
  for (const std::string& line : merged) total += line.size() + 2;
  merged.push_back("01380008221");
  merged.push_back("014810000044");
  merged.push_back("0179202" + PadZeros(std::to_string(total), 8));
  return merged;
}

void Label11Click(MasterState& state) {
  if (!state.settings.LDT_SD) {
    ShowChoiceDialog(Latin1("Diese Funktion fasst die bisher erstellten LDTs in einer\r\nSammeldatei mit frei "
                            "wählbarem Namen und Speicherort zusammen.\r\nDamit kann bei einigen "
                            "Praxisverwaltungssystemen das Einlesen von fest vorgegebenen\r\nLDT-Dateinamen gesichert "
                            "werden."),
                     "", "ok", ChoiceRight);
    return;
  }
  const std::vector<std::string> names = ListFiles(state.LdtExportDir, "*.ldt");
  // Only a plain "JA" goes on: the collective file of the last time is
  // replaced.
  if (!names.empty() &&
      ShowChoiceDialog("Haben Sie die zuletzt bereitgestellten Daten in Ihre Praxisverwaltungssoftware eingelesen?",
                       "JA", "NEIN", ChoiceLeft) != ChoiceLeft) {
    return;
  }
  // Paths count from the data folder, whatever the current folder is.
  std::string path = state.CollectiveLdtFile;
  if (!path.empty() && path.front() != '/') path = state.DataDir + path;
  state.Label11 = LabelState{path + "wird bereitgestellt", UiColor::White, UiColor::Green};
  NotifyViewChanged(state);

  const std::size_t slash = path.find_last_of("/\\");
  const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
  const std::string folder = path.substr(0, slash + 1);
  // Creating the folder moves the current folder; the data folder stays the
  // current one for everything else.
  const std::string current = CurrentFolder();
  const bool haveFolder = EnsureFolder(folder);
  SetCurrentFolder(current);
  if (!haveFolder) {
    ShowChoiceDialog("Kann " + folder + " nicht finden/anlegen !", "", "Abbruch", ChoiceRight);
    ShowSammeldateiLabel(state);
    return;
  }

  // Read every file first: nothing is deleted before the collective file is
  // in place.
  std::vector<std::string> merged;
  std::vector<std::string> bytesOf;
  std::vector<std::vector<std::string>> lines;
  for (const std::string& file : names) {
    const auto bytes = ReadFileBytes(JoinPath(state.LdtExportDir, file));
    if (!bytes) continue;
    merged.push_back(file);
    bytesOf.push_back(*bytes);
    lines.push_back(SplitLines(*bytes));
  }
  const DateTime now = GetClock().Now();
  if (merged.empty()) {
    ShowChoiceDialog("Es existieren keine LDT-Dateien im Pfad: \"" + state.LdtExportDir +
                         Latin1("\", welche zusammengefasst werden könnten!"),
                     "", "ok", ChoiceRight);
    AppendLog(LogLineStamp(now) + "Start Sammeldatei ohne LDT-Datei!");
    ShowSammeldateiLabel(state);
    return;
  }

  std::string collective;
  for (const std::string& line : MergeLdtFiles(lines)) collective += line + "\r\n";
  const std::string target = folder + name;
  if (!WriteFileDurable(target, collective)) {
    ShowChoiceDialog(Latin1("Fehler !\r\nKann Sammeldatei\r\n") + target + "\r\n" +
                         Latin1("nicht anlegen !\r\nDie LDT-Dateien bleiben unverändert."),
                     "", "Abbruch", ChoiceRight);
    ShowSammeldateiLabel(state);
    return;
  }
  const std::string stamp = NameStamp(now);
  const std::string archive = state.ArchiveDir + stamp + "_" + name;
  WriteFileAtomic(archive, collective);
  for (std::size_t i = 0; i < merged.size(); ++i) {
    WriteFileAtomic(state.ArchiveDir + merged[i], bytesOf[i]);
    const std::string source = JoinPath(state.LdtExportDir, merged[i]);
    DeleteFile(source);
    // Reported once; the file is merged again next time.
    if (FileExists(source)) {
      GetUi().ShowMessage(MessageKind::Error, "Korvalis",
                          Latin1("Fehler bei Löschen von\r\n") + source + "\r\n" + "nach Verarbeitung");
    }
  }
  const std::string count = std::to_string(merged.size());
  AppendLog(LogLineStamp(now) + "Sammeldatei bereitgestellt (" + target + " mit " + count + " LDT-Dateien)");
  AppendLog(std::string(21, ' ') + "und gesichert (" + archive + ")");
  AddEventLine(state, TwoDigits(now.hour) + ":" + TwoDigits(now.minute) + " - " + name + " erzeugt - " + count +
                          " x LDT");
  ShowSammeldateiLabel(state);
}

}  // namespace korvalis
