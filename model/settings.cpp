/*
 * Fills TMasterSettings from the ini file by way of one table, whose rows name a key, its
 * defaults, the moment it is read and the field it goes to. ReadSettings picks the rows of one
 * moment and passes each text, or the default of a missing key, to Store, which converts it by the
 * type of the field. WriteFirstStartValues walks the same table to fill the ini file, and the
 * device classes are handled beside it as numbered keys. IsFirstStart has to be asked before
 * WriteFirstStartValues, which writes the very count it looks for.
 */
#include "model/settings.h"

#include <cctype>
#include <charconv>
#include <limits>

#include "toolkit/folders.h"
#include "toolkit/ini.h"
#include "toolkit/text.h"

namespace korvalis {

namespace {

using T = TMasterSettings;
using ST = SettingType;
using RM = ReadMoment;

// One row per key: section, key as read, spelling written at first start,
// type, default, default below DataDir, first-start value, first start below
// DataDir, read moment, field.
std::vector<SettingKey> BuildTable() {
  // The default stands in for a missing key, the first-start value is written to the file, and the
  // two may differ: without an entry fk8000 reads as "6200", while the first start writes "6310".
  // A first-start value of nullptr means that the first start leaves the key alone. Section and
  // key belong together, since com1 occurs in three sections.
  return {
      {"last", "com1", "com1", ST::Switch, "0", false, nullptr, false, RM::Start, &T::last_com1},
      {"mode", "com1", "com1", ST::Text, "4800,n,8,1,x 10 STXETX 30000 100", false, nullptr, false, RM::Start,
       &T::mode_com1},
      {"stuff", "firstbig", "firstbig", ST::Switch, "1", false, nullptr, false, RM::Start, &T::firstbig},
      {"stuff", "clear", "clear", ST::Number, "21", false, nullptr, false, RM::Start, &T::clear},

      {"8220", "0201", "0201", ST::Text, "", false, nullptr, false, RM::Start, &T::k0201},
      {"8220", "0203", "0203", ST::Text, "", false, nullptr, false, RM::Start, &T::k0203},
      {"8220", "0205", "0205", ST::Text, "", false, nullptr, false, RM::Start, &T::k0205},
      {"8220", "0215", "0215", ST::Text, "", false, nullptr, false, RM::Start, &T::k0215},
      {"8220", "0216", "0216", ST::Text, "", false, nullptr, false, RM::Start, &T::k0216},
      {"8220", "8300", "8300", ST::Text, "", false, nullptr, false, RM::Start, &T::k8300},
      {"8220", "0101", "0101", ST::Text, "", false, nullptr, false, RM::Start, &T::k0101},
      {"8220", "8312", "8312", ST::Text, "", false, nullptr, false, RM::Start, &T::k8312},
      {"8220", "9212", "9212", ST::Text, "", false, nullptr, false, RM::Start, &T::k9212},
      {"8220", "9106", "9106", ST::Number, "2", false, nullptr, false, RM::Start, &T::k9106},
      {"8220", "satzartldt", "SatzartLDT", ST::Text, "8204", false, "8204", false, RM::Start, &T::satzartldt},

      {"8204", "8490", "8490", ST::Switch, "1", false, nullptr, false, RM::Start, &T::k8490},
      {"8204", "8480", "8480", ST::Switch, "1", false, nullptr, false, RM::Start, &T::k8480},
      {"8204", "8411", "8411", ST::Switch, "1", false, nullptr, false, RM::Start, &T::k8411},
      {"8204", "8490a", "8490a", ST::Switch, "1", false, nullptr, false, RM::Start, &T::k8490a},

      {"geraet", "CRC", "CRC", ST::Switch, "1", false, nullptr, false, RM::Start, &T::CRC},
      {"geraet", "ignorealert", "IgnoreAlert", ST::Switch, "1", false, nullptr, false, RM::Start, &T::ignorealert},
      {"geraet", "treshold", "treshold", ST::Switch, "0", false, nullptr, false, RM::Start, &T::treshold},
      {"geraet", "com1", "com1", ST::Text, "nil", false, nullptr, false, RM::Start, &T::geraet_com1},
      {"geraet", "rfdatum1", "rfdatum1", ST::Text, "", false, nullptr, false, RM::Start, &T::rfdatum1},
      {"geraet", "xtimeout", "xtimeout", ST::Number, "100", false, nullptr, false, RM::Setup, &T::xtimeout},
      {"geraet", "timeout", "timeout", ST::Number, "30", false, nullptr, false, RM::Setup, &T::timeout},
      {"geraet", "count", "count", ST::Number, "50", false, nullptr, false, RM::Setup, &T::count},

      {"settings", "port1", "port1", ST::Number, "1", false, nullptr, false, RM::Start, &T::port1},
      {"settings", "wait", "wait", ST::Number, "30000", false, nullptr, false, RM::Start, &T::wait},
      {"settings", "kindbis", "kindbis", ST::Number, "16", false, nullptr, false, RM::Start, &T::kindbis},
      {"settings", "abstand", "Abstand", ST::Number, "16", false, "16", false, RM::Start, &T::abstand},
      {"settings", "de1", "DE1", ST::Switch, "0", false, nullptr, false, RM::Start, &T::de1},
      {"settings", "bc1", "bc1", ST::Switch, "0", false, nullptr, false, RM::Start, &T::bc1},
      {"settings", "Form1", "Form1", ST::Switch, "0", false, nullptr, false, RM::Start, &T::Form1},
      {"settings", "F1", "F1", ST::Switch, "0", false, nullptr, false, RM::Start, &T::F1},
      {"settings", "LDT1", "LDT1", ST::Switch, "0", false, nullptr, false, RM::Start, &T::LDT1},
      {"settings", "BDT1", "BDT1", ST::Switch, "0", false, nullptr, false, RM::Start, &T::BDT1},
      {"settings", "norm1", "norm1", ST::Switch, "0", false, nullptr, false, RM::Start, &T::norm1},
      {"settings", "normdiff1", "normdiff1", ST::Switch, "0", false, nullptr, false, RM::Start, &T::normdiff1},
      {"settings", "autonr", "autonr", ST::Switch, "0", false, nullptr, false, RM::Start, &T::autonr},
      {"settings", "beides", "beides", ST::Switch, "0", false, nullptr, false, RM::Start, &T::beides},
      {"settings", "Para1", "Para1", ST::Switch, "0", false, nullptr, false, RM::Start, &T::Para1},
      {"settings", "vortext", "vortext", ST::Text, "", false, nullptr, false, RM::Activation, &T::vortext},
      {"settings", "nachtext", "nachtext", ST::Text, "", false, nullptr, false, RM::Activation, &T::nachtext},
      {"settings", "LDT_SD", "LDT_SD", ST::Switch, "0", false, "0", false, RM::Start, &T::LDT_SD},
      {"settings", "8420leer", "8420leer", ST::Switch, "0", false, "1", false, RM::Start, &T::k8420leer},
      {"settings", "ohne842021", "ohne842021", ST::Switch, "0", false, "1", false, RM::Start, &T::ohne842021},
      {"settings", "Tessmar", "Tessmar", ST::Switch, "0", false, "0", false, RM::Start, &T::Tessmar},
      {"settings", "mwon", "mwon", ST::Switch, "0", false, "1", false, RM::Start, &T::mwon},
      {"settings", "seton", "seton", ST::Switch, "0", false, "1", false, RM::Start, &T::seton},
      {"settings", "LABperGDT", "LABperGDT", ST::Switch, "0", false, "0", false, RM::Start, &T::LABperGDT},
      {"settings", "QCnachNotest", "QCnachNotest", ST::Switch, "0", false, "1", false, RM::Start, &T::QCnachNotest},
      {"settings", "nextFnameI", "nextFnameI", ST::Switch, "", false, "0", false, RM::OnUse, &T::nextFnameI},
      {"settings", "lset", "lset", ST::Text, "0", false, "0", false, RM::StartUp, &T::lset},
      {"settings", "pset", "pset", ST::Text, "0", false, "0", false, RM::StartUp, &T::pset},
      {kRegistryFreeModeSection, kRegistryFreeModeKey, kRegistryFreeModeKey, ST::Switch, "0", false, nullptr, false,
       RM::Start, &T::RegistryFreeMode},

      {"dir", "ldt", "ldt", ST::Folder, "export/ldt/", true, nullptr, false, RM::Start, &T::ldt},
      {"dir", "ldtSD", "ldtSD", ST::FilePath, "export/SD/ldtSD.123", true, "export/Sammeldat.xyz", true, RM::Start,
       &T::ldtSD},
      {"dir", "BDTSenden", "BDTSenden", ST::FilePath, "BDTIN.BDT", true, "export/BDTSenden/PVS_QZR.*", true,
       RM::Start, &T::BDTSenden},

      {"bdt", "bdtnursenden", "BDTnurSenden", ST::Switch, "0", false, "0", false, RM::Start, &T::bdtnursenden},
      {"bdt", "PIDKontrolle", "PIDKontrolle", ST::Switch, "0", false, "0", false, RM::Start, &T::PIDKontrolle},
      {"bdt", "PIDKontrolle_NoT", "PIDKontrolle_NoT", ST::Switch, "0", false, "0", false, RM::Start,
       &T::PIDKontrolle_NoT},
      {"bdt", "praxis", "praxis", ST::Text, "", false, "", false, RM::Start, &T::praxis},
      {"bdt", "ident", "ident", ST::Text, "3600", false, "3000", false, RM::Start, &T::ident},
      {"bdt", "ident0auf", "ident0auf", ST::Text, "", false, "", false, RM::Start, &T::ident0auf},
      {"bdt", "header", "header", ST::Text, "nil", false, "nil", false, RM::Start, &T::header},
      {"bdt", "headertext", "headertext", ST::Text, "Laboruntersuchung:", false, "Laboruntersuchung:", false,
       RM::Start, &T::headertext},
      {"bdt", "fk8000", "FK8000", ST::Text, "6200", false, "6310", false, RM::Start, &T::fk8000},
      {"bdt", "fk9218", "FK9218", ST::Text, "", false, "02.10", false, RM::Start, &T::fk9218},
      {"bdt", "fk8402", "FK8402", ST::Text, "", false, "QZR00", false, RM::Start, &T::fk8402},
      {"bdt", "item", "item", ST::Text, "8480", false, "6228", false, RM::Start, &T::bdt_item},
      {"bdt", "bdtmitz", "BDTmitZ", ST::Switch, "0", false, "0", false, RM::Start, &T::bdtmitz},
      {"bdt", "gdt", "gdt", ST::Switch, "0", false, "1", false, RM::Start, &T::gdt},
      {"bdt", "cnr", "cnr", ST::Switch, "0", false, "1", false, RM::Start, &T::cnr},
      {"bdt", "kom13", "kom13", ST::Switch, "0", false, "1", false, RM::Start, &T::kom13},
      {"bdt", "PDatenSenden", "PDatenSenden", ST::Switch, "0", false, "0", false, RM::StartUp, &T::PDatenSenden},

      {"verwaltung", "lastFname", "lastFname", ST::Text, "", false, "1", false, RM::OnUse, &T::lastFname},
  };
}

bool EndsWithSeparator(const std::string& path) { return !path.empty() && path.back() == '/'; }

// The position carries the meaning: the name at index n - 1 is written as item n, so "nil" at
// index 10 is item11. The empty entry at index 39 holds the place of item40; without it the names
// after it would move down by one number.
const std::array<const char*, kDeviceClassItemCount> kFirstStartDeviceClasses = {
    "ABL",          "ABX-ASTM",        "DCA2000",          "SUPERGL",        "Osmetech",
    "NYCOCARD",     "MICROS-AH",       "K-1000",           "COULTER_ACT",    "REFLOTRON",
    "nil",          "COBAS",           "UReader",          "CYBOW300",       "CYBOW100+",
    "AQT90",        "ACL7000",         "CLINITEK_STATUS",  "GEM3000",        "PICCOLO",
    "ABX-ESAT",     "ARK-510A",        "NT-510",           "ARK-710A",       "DATEI-QZR",
    "DATEI-ASTM",   "CYBOW-R50",       "Miditron",         "CELL-DYN3200",   "PICCOLO-Xpress",
    "DocUReader",   "smart",           "SUPERID",          "OPTI-R",         "OPTI-CCATS",
    "Flexor",       "CELL-DYN-Emerald", "FujiFilm-NC500",  "ABX-Pentra-400", "",
    "Sysmex-KX-21N", "OPTI-CCA-TS2",   "CYBOW-R50S",       "DCA-Vantage",    "CUBE",
    "CELL-DYN1800", "MiniVidas",       "KX-300",           "CL-300",         "ACCESS",
};

// Converts a text as read (or the default) into the field.
void Store(const SettingKey& key, const std::string& text, const std::string& dataDir, TMasterSettings& s) {
  const std::string def = SettingDefault(key, dataDir);
  std::visit(
      [&](auto member) {
        using M = decltype(member);
        // The branch is chosen at compile time from the type of the field, not from key.type,
        // because an assignment meant for one type need not compile for another. A new row
        // therefore needs a field whose type fits its text; key.type here just tells paths from
        // plain text.
        if constexpr (std::is_same_v<M, bool T::*>) {
          s.*member = SwitchValue(text);
        } else if constexpr (std::is_same_v<M, int T::*>) {
          // The inner call turns the default into a number, so "abc" for timeout gives 30. A
          // default that is no number itself would give 0.
          int value = NumberValue(text, NumberValue(def, 0));
          // Character mapping of the LDT fields: only 0, 1 and 2 exist.
          if (member == &T::k9106 && (value < 0 || value > 2)) value = 2;
          s.*member = value;
        } else if (key.type == ST::Folder || key.type == ST::FilePath) {
          const std::string path = NativePath(text);
          // An empty folder or file name would point at the root or the current
          // folder: take the default instead.
          s.*member = (path.empty() && (member == &T::ldt || member == &T::ldtSD)) ? def : path;
        } else {
          s.*member = text;
        }
      },
      key.field);
}

std::string ItemKey(int n) { return "item" + std::to_string(n); }

}  // namespace

const std::vector<SettingKey>& SettingsTable() {
  // Built at the first call and kept for the whole run, so the row pointers that FindSettingKey
  // returns stay valid.
  static const std::vector<SettingKey> table = BuildTable();
  return table;
}

const SettingKey* FindSettingKey(const std::string& section, const std::string& key) {
  for (const SettingKey& k : SettingsTable()) {
    // Section and key are compared without regard to case, so "SatzartLDT" finds the row whose key
    // is "satzartldt". The caller gets nullptr for a key without a row.
    if (AsciiEqualNoCase(k.section, section) && AsciiEqualNoCase(k.key, key)) return &k;
  }
  return nullptr;
}

std::string SettingDefault(const SettingKey& key, const std::string& dataDir) {
  // No separator is put between the two, so dataDir has to end in one: "data/" and "export/ldt/"
  // give "data/export/ldt/".
  if (key.defaultBelowDataDir) return dataDir + key.defaultValue;
  return key.defaultValue;
}

// Exactly "1" is on; an empty text, "01" or "true" is off, whatever the default of the key says.
bool SwitchValue(const std::string& text) { return text == "1"; }

int NumberValue(const std::string& text, int defaultValue) {
  std::string_view digits = text;
  bool negative = false;
  // The sign is taken off by hand because from_chars does not accept a "+"; a sign with nothing
  // after it gives the default.
  if (!digits.empty() && (digits.front() == '+' || digits.front() == '-')) {
    negative = digits.front() == '-';
    digits.remove_prefix(1);
  }
  if (digits.empty()) return defaultValue;
  long long value = 0;
  auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
  // The whole text must be used up: "30 s" gives the default, not 30.
  if (ec != std::errc() || end != digits.data() + digits.size()) return defaultValue;
  if (negative) value = -value;
  // Read as long long so that "3000000000" is seen as too large for int and gives the default
  // rather than a wrapped value.
  if (value < std::numeric_limits<int>::min() || value > std::numeric_limits<int>::max()) return defaultValue;
  return static_cast<int>(value);
}

void ReadSettings(const std::string& iniFileName, const std::string& dataDir, ReadMoment moment,
                  TMasterSettings& settings) {
  const IniFile ini(iniFileName);
  for (const SettingKey& key : SettingsTable()) {
    // Rows of another moment are passed over, so their fields keep what they held and one struct
    // can be filled in several calls.
    if (key.read != moment) continue;
    // A key present with an empty value gives the empty text, not the default.
    const std::string text = ini.KeyExists(key.section, key.key) ? ini.ReadString(key.section, key.key, "")
                                                                   : SettingDefault(key, dataDir);
    // A key with an empty value ends differently by type: an empty CRC is switched off although
    // its default is "1", while an empty clear fails as a number and gets its default 21.
    Store(key, text, dataDir, settings);
  }
  // The numbered device classes have no rows in the table and are read with the Setup keys; a
  // missing item gives an empty text and so clears an old name.
  if (moment == ReadMoment::Setup) {
    for (int n = 1; n <= kDeviceClassItemCount; ++n) {
      settings.geraet_item[n - 1] = ini.ReadString("geraet", ItemKey(n), "");
    }
  }
}

TMasterSettings ReadMasterSettings(const std::string& iniFileName, const std::string& dataDir) {
  TMasterSettings settings;
  // This reads the Start rows alone: xtimeout, timeout and count, for example, keep their initial
  // values until ReadSettings runs for Setup.
  ReadSettings(iniFileName, dataDir, ReadMoment::Start, settings);
  return settings;
}

std::string LdtExportDirOf(const TMasterSettings& settings) {
  std::string dir = settings.ldt;
  // Store has replaced an empty ldt by the default, so for settings read through it this does not
  // yield a bare "/".
  if (!EndsWithSeparator(dir)) dir += '/';
  return dir;
}

std::string CollectiveLdtFileOf(const TMasterSettings& settings) {
  std::string file = settings.ldtSD;
  // The setting may name a folder: "export/SD/" becomes "export/SD/ldtSD.123", while a full file
  // name passes unchanged.
  if (EndsWithSeparator(file)) file += "ldtSD.123";
  return file;
}

// A missing count reads as "nil", and any text other than "50" counts as well, so a count changed
// to "48" also means a first start.
bool IsFirstStart(const std::string& iniFileName) { return IniRead(iniFileName, "geraet", "count", "nil") != "50"; }

bool WriteFirstStartValues(const std::string& iniFileName, const std::string& dataDir) {
  return IniUpdate(iniFileName, [&](IniFile& ini) {
    for (const SettingKey& key : SettingsTable()) {
      if (key.firstStart == nullptr) continue;
      // A value that is already there is kept; a key that is missing or empty is filled. The
      // look-up uses key, the write uses the spelling in writtenAs.
      if (!ini.ReadString(key.section, key.key, "").empty()) continue;
      const std::string value = key.firstStartBelowDataDir ? dataDir + key.firstStart : key.firstStart;
      ini.WriteString(key.section, key.writtenAs, value);
    }
    // Count and items are written without a look at what is there, so changed device names are
    // replaced. The count is also the mark that IsFirstStart tests.
    ini.WriteString("geraet", "count", "50");
    for (int n = 1; n <= kDeviceClassItemCount; ++n) {
      if (n == 40) continue;  // code 50 has no class
      ini.WriteString("geraet", ItemKey(n), kFirstStartDeviceClasses[n - 1]);
    }
  });
}

const std::array<const char*, kDeviceClassItemCount>& FirstStartDeviceClassList() { return kFirstStartDeviceClasses; }

std::vector<std::string> ReadDeviceClassList(const std::string& iniFileName) {
  const IniFile ini(iniFileName);
  // A count that is missing or no number is taken as 50, and 0 or less gives an empty list. A
  // count above 50 is followed too, as the result is not bound to the fixed array.
  const int count = NumberValue(ini.ReadString("geraet", "count", "50"), 50);
  std::vector<std::string> classes;
  for (int n = 1; n <= count; ++n) {
    std::string name = ini.ReadString("geraet", ItemKey(n), "");
    // Empty items are left out, so places in the result are not item numbers: when item40 alone is
    // empty, item41 stands at index 39.
    if (!name.empty()) classes.push_back(std::move(name));
  }
  return classes;
}

}  // namespace korvalis
