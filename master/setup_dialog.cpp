/*
 * Fills, edits and saves the setup values held in a SetupFormState. FormActivate loads them from
 * the settings in memory and the ini file and has to run first, since it also keeps the port line
 * that the save compares with. The port boxes reach that line only through TasteSetClick, which
 * builds it into Label1; TasteStandardClick fills the boxes for the chosen device class and then
 * does the same. FormCloseQuery asks, moves accepted values into the shared master settings and
 * the main window's labels, and gathers the file writes for one update near its end.
 */
#include "master/setup_dialog.h"

#include <algorithm>
#include <tuple>

#include "model/settings.h"
#include "platform/files.h"
#include "platform/pump.h"
#include "platform/services.h"
#include "toolkit/choice.h"
#include "toolkit/device_classes.h"
#include "toolkit/folders.h"
#include "toolkit/ini.h"
#include "toolkit/latin1.h"
#include "toolkit/text.h"

namespace korvalis {
namespace {

const char* const kLdtVersion = "LDT1001.01";

bool Contains(const std::vector<std::string>& items, const std::string& text) {
  return std::find(items.begin(), items.end(), text) != items.end();
}

// The item equal to the text, or no item.
std::string ItemOrNone(const std::vector<std::string>& items, const std::string& text) {
  return Contains(items, text) ? text : std::string();
}

// The port line carries the parity as one letter: "n" finds "none". Case counts, and an empty or
// longer text finds nothing.
std::string ItemByFirstLetter(const std::vector<std::string>& items, const std::string& letter) {
  if (letter.size() != 1) return "";
  for (const std::string& item : items)
    if (!item.empty() && item[0] == letter[0]) return item;
  return "";
}

// The comma-separated parts of the port line's first word.
std::vector<std::string> CommPart(const std::string& portLine) {
  std::vector<std::string> parts;
  const std::string word = GetWord(portLine, 1);
  std::size_t from = 0;
  while (true) {
    const std::size_t comma = word.find(',', from);
    parts.push_back(word.substr(from, comma == std::string::npos ? std::string::npos : comma - from));
    if (comma == std::string::npos) break;
    from = comma + 1;
  }
  // FormActivate reads parts 0 to 4 without a check, so a short or empty word is filled up with
  // empty parts.
  parts.resize(std::max<std::size_t>(parts.size(), 5));
  return parts;
}

// The line with its n-th blank-separated word replaced (unchanged when it has fewer).
std::string ReplaceWord(const std::string& line, int n, const std::string& word) {
  std::size_t pos = 0;
  for (int k = 1;; ++k) {
    pos = line.find_first_not_of(' ', pos);
    if (pos == std::string::npos) return line;
    // Behind the last word find gives npos; min turns that into the line's length, so the rest
    // appended below is empty.
    const std::size_t end = std::min(line.find(' ', pos), line.size());
    if (k == n) return line.substr(0, pos) + word + line.substr(end);
    pos = end;
  }
}

// NumberValue returns its second argument when the text does not convert, so two different
// defaults expose the failure: "abc" gives 0 and 1, "30" gives 30 twice. On failure value is left
// untouched.
bool WholeNumber(const std::string& text, int& value) {
  const int a = NumberValue(text, 0), b = NumberValue(text, 1);
  if (a != b) return false;  // did not convert
  value = a;
  return true;
}

const char* Switch(bool on) { return on ? "1" : "0"; }

void Message(const std::string& text) {
  GetUi().Beep();
  GetUi().ShowMessage(MessageKind::Warning, "Korvalis", text);
}

// The writes of one save, applied in their order in one update of the file.
class IniWrites {
 public:
  // Nothing reaches the file before Apply; of two writes to one key the later wins.
  void Add(const std::string& section, const std::string& key, const std::string& value) {
    writes_.emplace_back(section, key, value);
  }
  bool Apply(const std::string& path) const {
    return IniUpdate(path, [this](IniFile& ini) {
      for (const auto& [section, key, value] : writes_) ini.WriteString(section, key, value);
    });
  }

 private:
  std::vector<std::tuple<std::string, std::string, std::string>> writes_;
};

// The values are matched by position, so this list must follow the order in which PortControls
// declares its fields.
PortControls PortControlsOf(const SetupFormState& s) {
  return {s.boxbaud1, s.boxpari1, s.boxbit1, s.boxstopp1, s.boxtype1, s.boxgeraeteklasse1, s.EditTimeoutTotal1,
          s.EditXTimeout1};
}

void TakePortControls(const PortControls& c, SetupFormState& s) {
  s.boxbaud1 = c.baud;
  s.boxpari1 = c.parityItem;
  s.boxbit1 = c.dataBitsItem;
  s.boxstopp1 = c.stopBitsItem;
  s.boxtype1 = c.handshakeItem;
  s.boxgeraeteklasse1 = c.protocolClass;
  s.EditTimeoutTotal1 = c.timeoutTotal;
  s.EditXTimeout1 = c.xtimeout;
}

}  // namespace

const std::vector<std::string>& SetupBaudRates() {
  static const std::vector<std::string> items = {"1200",  "2400",   "4800",   "9600",   "19200", "38400",
                                                 "57600", "115200", "230400", "460800", "921600"};
  return items;
}
// The first letters must stay distinct, because ItemByFirstLetter finds the item by its letter
// alone.
const std::vector<std::string>& SetupParityItems() {
  static const std::vector<std::string> items = {"odd", "even", "none"};
  return items;
}
const std::vector<std::string>& SetupDataBitsItems() {
  static const std::vector<std::string> items = {"7", "8"};
  return items;
}
const std::vector<std::string>& SetupStopBitsItems() {
  static const std::vector<std::string> items = {"1", "2"};
  return items;
}
const std::vector<std::string>& SetupHandshakeItems() {
  static const std::vector<std::string> items = {"Xon/Xoff"};
  return items;
}
const std::vector<std::string>& SetupDateOrderItems() {
  static const std::vector<std::string> items = {"", "d/m/y", "d/y/m", "m/d/y", "m/y/d", "y/d/m", "y/m/d"};
  return items;
}

// seconds is set even when a whole number is out of range: "12" returns false and leaves 12 there.
// Only the result tells whether it may be used.
bool IsValidTotalTimeout(const std::string& text, int& seconds) {
  return WholeNumber(text, seconds) && seconds >= 13 && seconds <= 1000;
}

// A stored value other than 1, 2 or 3 is shown as it is.
std::string SetupDialogLogic::CharacterSetText(const std::string& stored) {
  if (stored == "1") return " 1  (7 Bit deutsch)";
  if (stored == "2") return " 2  (8 Bit IBM 437)";
  if (stored == "3") return " 3  (8 Bit ISO 8859-1)";
  return stored;
}

void SetupDialogLogic::FormActivate(SetupFormState& s) {
  const TMasterSettings& m = c_.master.settings;

  // 1. The device classes the first start listed, sorted without regard to case.
  std::vector<std::string> classes = ReadDeviceClassList(c_.iniFileName);
  GetPump().ProcessMessages();
  std::stable_sort(classes.begin(), classes.end(),
                   [](const std::string& a, const std::string& b) { return AsciiLower(a) < AsciiLower(b); });
  s.lg1Items = classes;
  // A stored class that the list lacks shows as no choice; the save then keeps the stored one.
  s.lg1 = ItemOrNone(s.lg1Items, m.geraet_com1);

  // 2. Clean-up age and the two time-outs.
  const IniFile ini(c_.iniFileName);
  s.EditDateiAlter = std::to_string(m.clear);
  s.EditXTimeout1 = ini.ReadString("geraet", "xtimeout", "100");
  s.EditTimeoutTotal1 = ini.ReadString("geraet", "timeout", "30");
  int seconds = 0;
  // Only the field falls back to 30, for instance from "9"; the file is not changed by opening the
  // dialog.
  if (!IsValidTotalTimeout(s.EditTimeoutTotal1, seconds)) s.EditTimeoutTotal1 = "30";

  // 3. Practice data, folders, switches, date order, LDT fields, BDT texts, the port line.
  s.Edit0201 = ini.ReadString("8220", "0201", "00000000");
  s.Edit0203 = ini.ReadString("8220", "0203", "");
  s.Edit0205 = ini.ReadString("8220", "0205", "");
  s.Edit0215 = ini.ReadString("8220", "0215", "");
  s.Edit0216 = ini.ReadString("8220", "0216", "");
  s.Edit8300 = ini.ReadString("8220", "8300", "");
  s.Edit0101 = ini.ReadString("8220", "0101", "");
  s.Edit8312 = ini.ReadString("8220", "8312", "000");
  s.AnzeigeLogDatei = c_.master.LogFileName;
  s.AnzeigePfadDaten = c_.master.DataDir;
  s.AnzeigePfadLDT = c_.master.LdtExportDir;
  s._is8411 = m.k8411;
  s._is8480 = m.k8480;
  s._is8490 = m.k8490;
  s._is8490a = m.k8490a;
  s._isCRC = m.CRC;
  s._istreshold = m.treshold;
  s._isIgnoreAlert = m.ignorealert;
  s.rfdatum = ItemOrNone(SetupDateOrderItems(), m.rfdatum1);
  s.Anzeige9211 = kLdtVersion;
  s.Anzeige9106 = CharacterSetText(ini.ReadString("8220", "9106", "2"));
  s.eingabevortext = c_.master.BdtPreTextTemplate;
  s.eingabenachtext = c_.master.BdtPostTextTemplate;
  s.Label1 = m.mode_com1;
  // Label1 is overwritten by TasteSetClick, so the line found at the opening is kept apart for the
  // restart notice in FormCloseQuery.
  lineAtOpening_ = m.mode_com1;
  s.RestartNeededFlag = false;

  // 4. What belongs to the port follows the main window's "Port1".
  s.portControlsEnabled = c_.window.iscom1Enabled;

  // 5. Output and normal-value switches.
  s.isform1 = m.Form1;
  s.isDE1 = m.de1;
  s.isF1 = m.F1;
  s.isLDT1 = m.LDT1;
  s.isbdt1 = m.BDT1;
  s.isNormwerteSenden = m.norm1;
  s.isNormwerteAbhaengig = m.normdiff1;
  s.alterkind = m.kindbis;
  s.isautonummer = m.autonr;
  s.isbeidessenden = m.beides;
  s.isNormwerteAbhaengigEnabled = m.norm1;
  s.PanelKindVisible = m.norm1 && m.normdiff1;

  // 6., 7. Port number and the port line's parts.
  s.iscom1 = true;
  s.PortCom = m.port1;
  // With "9600,n,8,1,x" as the first word the boxes show 9600, none, 8, 1 and Xon/Xoff. A part
  // that matches no item leaves its box without a choice, which TasteSetClick fills later.
  const std::vector<std::string> comm = CommPart(m.mode_com1);
  s.boxbaud1 = ItemOrNone(SetupBaudRates(), comm[0]);
  s.boxpari1 = ItemByFirstLetter(SetupParityItems(), comm[1]);
  s.boxbit1 = ItemOrNone(SetupDataBitsItems(), comm[2]);
  s.boxstopp1 = ItemOrNone(SetupStopBitsItems(), comm[3]);
  s.boxtype1 = comm[4] == "x" ? "Xon/Xoff" : "";
  s.boxgeraeteklasse1 = ItemOrNone(ProtocolClasses(), GetWord(m.mode_com1, 3));
}

void SetupDialogLogic::TasteSetClick(SetupFormState& s) {
  // A hand-edited line may have left a group without a choice; an empty word
  // would give a line the satellite cannot use, so the common value is chosen.
  const StandardSettings common = GetStandardSettings(kFirstDeviceClassCode);
  // Only groups without a choice are filled; what the user picked stays.
  if (s.boxbaud1.empty()) s.boxbaud1 = common.baud;
  if (s.boxpari1.empty()) s.boxpari1 = common.parity;
  if (s.boxbit1.empty()) s.boxbit1 = common.dataBits;
  if (s.boxstopp1.empty()) s.boxstopp1 = common.stopBits;
  if (s.boxtype1.empty()) s.boxtype1 = common.handshake;
  PortControls controls = PortControlsOf(s);
  const std::string line = BuildPortLine(controls);
  // BuildPortLine worked on a copy of the boxes; copying it back lets a change made there show in
  // the form.
  TakePortControls(controls, s);
  // Compared before Label1 takes the new line, as the two would be equal afterwards.
  s.RestartNeededFlag = s.Label1 != line;
  s.Label1 = line;
}

// For a class marked onlyProtocolClass the switches, date order and normal-value settings stay as
// the user left them, and the standard goes into the port controls alone. The ini file is not
// written here; that waits for FormCloseQuery.
void SetupDialogLogic::TasteStandardClick(SetupFormState& s) {
  const StandardSettings st = GetStandardSettings(DeviceClassCode(s.lg1));
  if (!st.onlyProtocolClass) {
    s.isbeidessenden = st.beides;
    s.isautonummer = st.autonr;
    s._isIgnoreAlert = st.ignorealert;
    s._istreshold = st.treshold;
    s._isCRC = st.crc;
    s._is8411 = st.is8411;
    s._is8480 = st.is8480;
    s._is8490 = st.is8490;
    s._is8490a = st.is8490a;
    s.rfdatum = st.rfdatum;
  }
  PortControls controls = PortControlsOf(s);
  ApplyStandardPortControls(st, controls);
  TakePortControls(controls, s);
  if (!st.onlyProtocolClass) {
    s.isF1 = st.f1;
    // Para1 has no control in SetupFormState, so it goes straight into the settings, from where
    // the save writes it.
    c_.master.settings.Para1 = st.para1;
    s.isDE1 = st.de1;
    s.isLDT1 = st.ldt1;
    s.isbdt1 = st.bdt1;
    s.isform1 = st.form1;
    s.isNormwerteSenden = st.norm1;
    // Ticks set by the program need their click work called by hand. This call comes first,
    // because isNormwerteAbhaengigClick reads the enabled state it sets.
    isNormwerteSendenClick(s);
    s.isNormwerteAbhaengig = st.normdiff1;
    isNormwerteAbhaengigClick(s);
    s.alterkind = st.kindbis;
  }
  c_.window.iscomPresent[1] = true;
  // Comes last, because the port line is built from the boxes filled above.
  TasteSetClick(s);
}

// The tick of isNormwerteAbhaengig survives while its box is disabled, so ticking
// isNormwerteSenden again brings the panel back.
void SetupDialogLogic::isNormwerteSendenClick(SetupFormState& s) {
  s.isNormwerteAbhaengigEnabled = s.isNormwerteSenden;
  s.PanelKindVisible = s.isNormwerteSenden && s.isNormwerteAbhaengig;
}

// TasteStandardClick also comes here and can tick a disabled box: with norm1 off and normdiff1 on,
// the test of the enabled state keeps the panel hidden.
void SetupDialogLogic::isNormwerteAbhaengigClick(SetupFormState& s) {
  // A disabled box cannot be ticked, so the tick alone decides.
  s.PanelKindVisible = s.isNormwerteAbhaengig && s.isNormwerteAbhaengigEnabled;
}

// Folder, clean-up age and total time-out are checked one by one: a rejected value keeps its old
// setting and brings a message, while the rest is still saved. Settings in memory change on the
// way through, the file only when the collected writes are applied.
bool SetupDialogLogic::FormCloseQuery(SetupFormState& s) {
  MasterState& master = c_.master;
  TMasterSettings& m = master.settings;
  GetUi().Beep();
  c_.window.iscomPresent[1] = true;
  // An answer other than "Ja" leaves here, before values are taken over from the form or written
  // to the file.
  if (ShowChoiceDialog("Setup-Werte speichern ?", "Ja", "Nein", ChoiceLeft) != ChoiceLeft) return false;

  IniWrites writes;
  c_.supervision.SupervisionHalted = false;
  // Supervision resumes with a fresh time stamp, so the time the dialog stood open does not count
  // as silence of the satellite.
  c_.supervision.LastSatelliteActivity = GetClock().TickCount();

  if (s.PortCom != m.port1) {
    master.PortChangedFlag = true;
    m.port1 = s.PortCom;
    writes.Add("settings", "port1", std::to_string(m.port1));
    c_.window.LabelCom = "com" + std::to_string(m.port1);
  } else {
    // The flag describes this save alone, so an unchanged port clears what an earlier save may
    // have set.
    master.PortChangedFlag = false;
  }

  writes.Add("8220", "9212", kLdtVersion);
  // Saved as 2 whatever Anzeige9106 showed; once written, the next opening shows the IBM 437 text.
  writes.Add("8220", "9106", "2");

  // A total time-out that fails its check keeps its old value in the line too:
  // the line is what the satellite gets.
  int seconds = 0;
  const bool timeoutValid = IsValidTotalTimeout(s.EditTimeoutTotal1, seconds);
  std::string line = s.Label1;
  // Word 4 holds the total time-out: if the new line says 5 there and the stored one 30, the 30 is
  // put back. Both lines need four words, otherwise there is nothing to replace or to take it
  // from.
  if (!timeoutValid && WordCount(line) >= 4 && WordCount(m.mode_com1) >= 4)
    line = ReplaceWord(line, 4, GetWord(m.mode_com1, 4));
  writes.Add("mode", "com1", line);
  m.mode_com1 = line;
  s.Label1 = line;

  // An empty field would name the root of the file system: no folder either.
  std::string folder = NativePath(s.AnzeigePfadLDT);
  // "/data/ldt" becomes "/data/ldt/". An empty path gets no slash, so it stays empty and is
  // refused by the next test.
  if (!folder.empty() && folder.back() != '/') folder += '/';
  if (!TrimSpaces(folder).empty() && EnsureFolder(folder)) {
    writes.Add("dir", "ldt", folder);
    m.ldt = folder;
    master.LdtExportDir = folder;
  } else {
    Message("Kann Verzeichnis \"" + folder + "\" nicht erstellen !(?)\r\nAltes Verzeichnis \"" +
            master.LdtExportDir + "\" wird beibehalten.");
  }
  // The data folder is the current folder from the program start on (MasterMain sets it); this
  // restores it whether or not the export folder was accepted.
  SetCurrentFolder(master.DataDir);

  // A negative age would delete every file of the three folders at the next start.
  int days = 0;
  // 0 is accepted too. The file gets the text as typed, the settings the converted number.
  if (WholeNumber(s.EditDateiAlter, days) && days >= 0) {
    writes.Add("stuff", "clear", s.EditDateiAlter);
    m.clear = days;
  } else {
    Message(Latin1("Wert für Dateialter ist ungültig !\r\nDer Wert von ") + std::to_string(m.clear) +
            " wird beibehalten.");
  }

  // With nothing chosen (a class set by hand that the list lacks) the stored
  // class stays: an empty one would neither stop nor convert.
  if (!s.lg1.empty()) m.geraet_com1 = s.lg1;
  writes.Add("geraet", "com1", m.geraet_com1);
  c_.window.Label1 = m.geraet_com1;
  // Read from the line stored above, so it has to come after the assignment to m.mode_com1.
  c_.window.labelp1 = GetWord(m.mode_com1, 3);

  // The assignment inside the call sets the value in memory and hands the same value to the file,
  // so the two cannot differ. The six lines below work alike.
  writes.Add("8204", "8490", Switch(m.k8490 = s._is8490));
  writes.Add("8204", "8480", Switch(m.k8480 = s._is8480));
  writes.Add("8204", "8411", Switch(m.k8411 = s._is8411));
  writes.Add("8204", "8490a", Switch(m.k8490a = s._is8490a));
  writes.Add("geraet", "CRC", Switch(m.CRC = s._isCRC));
  writes.Add("geraet", "IgnoreAlert", Switch(m.ignorealert = s._isIgnoreAlert));
  writes.Add("geraet", "treshold", Switch(m.treshold = s._istreshold));

  writes.Add("geraet", "xtimeout", s.EditXTimeout1);

  if (timeoutValid) {
    writes.Add("geraet", "timeout", s.EditTimeoutTotal1);
  } else {
    Message(Latin1("Wert für Timeout TOTAL ist ungültig !\r\nDer Wert von ") +
            IniRead(c_.iniFileName, "geraet", "timeout", "??") + " wird beibehalten.");
  }

  // These fields go to the file without a copy in the settings; FormActivate reads them back from
  // there.
  writes.Add("8220", "0201", s.Edit0201);
  writes.Add("8220", "0203", s.Edit0203);
  writes.Add("8220", "0205", s.Edit0205);
  writes.Add("8220", "0215", s.Edit0215);
  writes.Add("8220", "0216", s.Edit0216);
  writes.Add("8220", "8300", s.Edit8300);
  writes.Add("8220", "0101", s.Edit0101);
  writes.Add("8220", "8312", s.Edit8312);

  // The settings are changed first and the writes below read them from there. That also carries
  // along Para1, which TasteStandardClick may have changed.
  m.Form1 = s.isform1;
  m.de1 = s.isDE1;
  m.F1 = s.isF1;
  m.LDT1 = s.isLDT1;
  m.BDT1 = s.isbdt1;
  m.norm1 = s.isNormwerteSenden;
  m.normdiff1 = s.isNormwerteAbhaengig;
  m.kindbis = s.alterkind;
  m.autonr = s.isautonummer;
  m.beides = s.isbeidessenden;
  writes.Add("settings", "BDT1", Switch(m.BDT1));
  writes.Add("settings", "Form1", Switch(m.Form1));
  writes.Add("settings", "DE1", Switch(m.de1));
  writes.Add("settings", "F1", Switch(m.F1));
  writes.Add("settings", "Para1", Switch(m.Para1));
  writes.Add("settings", "LDT1", Switch(m.LDT1));
  writes.Add("settings", "norm1", Switch(m.norm1));
  writes.Add("settings", "normdiff1", Switch(m.normdiff1));
  writes.Add("settings", "kindbis", std::to_string(m.kindbis));
  writes.Add("settings", "autonr", Switch(m.autonr));
  writes.Add("settings", "beides", Switch(m.beides));

  m.rfdatum1 = s.rfdatum;
  writes.Add("geraet", "rfdatum1", m.rfdatum1);
  c_.window.rd1 = m.rfdatum1;

  // An untouched text is not written, so its key in the file stays as it is. The comparison must
  // come before the template is overwritten.
  if (s.eingabevortext != master.BdtPreTextTemplate) {
    writes.Add("settings", "vortext", s.eingabevortext);
    master.BdtPreTextTemplate = s.eingabevortext;
  }
  if (s.eingabenachtext != master.BdtPostTextTemplate) {
    writes.Add("settings", "nachtext", s.eingabenachtext);
    master.BdtPostTextTemplate = s.eingabenachtext;
  }

  // Memory already holds the new values here, so a failed update takes nothing back; the notice
  // further down says that they last for this run only.
  const bool written = writes.Apply(c_.iniFileName);

  // The line saved against the one the satellite runs with: "set" pressed
  // twice would clear the flag although the line changed.
  if (line != lineAtOpening_) {
    // Shown after the update of the file, so a restart the user makes now reads the line just
    // saved.
    GetUi().Beep();
    ShowChoiceDialog(Latin1("Bei diesen Änderungen macht sich ein Neustart erforderlich!\r\n\r\nBitte schließen "
                            "Sie Korvalis und starten Sie die Anwendung neu!\r\n"),
                     "", "OK", ChoiceRight);
  }
  if (!written) {
    GetUi().Beep();
    ShowChoiceDialog(Latin1("Die Setup-Werte konnten nicht in \"") + c_.iniFileName +
                         Latin1("\" gespeichert werden !\r\nSie gelten nur bis zum Ende dieses Programmlaufs."),
                     "", "OK", ChoiceRight);
  }
  // Comes after the last change to the settings and labels, so the view is told once about the
  // finished state.
  NotifyViewChanged(master);
  // True stands for the answer "Ja" and is returned after a failed write as well, since the values
  // are in force for this run.
  return true;
}

}  // namespace korvalis
