#pragma once
// The master's settings file korvalis.ini and its in-memory copy.
//
// Every key of the file is one field of TMasterSettings, named after the key.
// Keys that begin with a digit get the prefix "k" (8220/0201 -> k0201); a key
// name used in several sections gets its section as prefix (last_com1,
// mode_com1, geraet_com1, bdt_item, geraet_item). The member initialisers are
// the defaults that apply when a key is missing; the folder defaults of section
// dir depend on the data folder and are filled by the read functions.
//
// Value rules: switches are on only for "1"; whole numbers that do not convert
// take their default; a key present with an empty value gives the empty text.
//
// RegistryFreeMode lives in section "settings", key "RegistryFreeMode"
// (switch, off when missing; no first-start value is written).
#include <array>
#include <string>
#include <variant>
#include <vector>

namespace korvalis {

inline constexpr const char* kRegistryFreeModeSection = "settings";
inline constexpr const char* kRegistryFreeModeKey = "RegistryFreeMode";
inline constexpr int kDeviceClassItemCount = 50;

struct TMasterSettings {
  // [last]
  bool last_com1 = false;  // the satellite of port 1 is wanted (check box "Port1")

  // [mode]
  std::string mode_com1 = "4800,n,8,1,x 10 STXETX 30000 100";  // PortLine of port 1

  // [stuff]
  bool firstbig = true;  // patient dialog capitalises names
  int clear = 21;        // days after which error/, ablage/, notest/ files go

  // [8220] practice data of the LDT header
  std::string k0201;  // practice number (BSNR)
  std::string k0203;  // physician or practice
  std::string k0205;  // street
  std::string k0215;  // postcode
  std::string k0216;  // town
  std::string k8300;  // laboratory name
  std::string k0101;  // KBV test number
  std::string k8312;  // own laboratory id
  std::string k9212;  // LDT version of the header
  int k9106 = 2;      // LDT character mapping 0..2 (other values count as 2)
  std::string satzartldt = "8204";

  // [8204] LDT switches
  bool k8490 = true;
  bool k8480 = true;
  bool k8411 = true;
  bool k8490a = true;

  // [geraet]
  bool CRC = true;
  bool ignorealert = true;
  bool treshold = false;
  std::string geraet_com1 = "nil";  // DeviceClass ("nil" = none)
  std::string rfdatum1;             // date order of the analyser, may be empty
  int xtimeout = 100;               // ms, read by the setup only
  int timeout = 30;                 // s, read by the setup only
  int count = 50;                   // number of item keys the setup reads
  std::array<std::string, kDeviceClassItemCount> geraet_item;  // item1..item50 (index 0 = item1)

  // [settings]
  int port1 = 1;  // COM port number of port 1
  int wait = 30000;
  int kindbis = 16;
  int abstand = 16;
  bool de1 = false;
  bool bc1 = false;
  bool Form1 = false;
  bool F1 = false;
  bool LDT1 = false;
  bool BDT1 = false;
  bool norm1 = false;
  bool normdiff1 = false;
  bool autonr = false;
  bool beides = false;
  bool Para1 = false;
  std::string vortext;   // BdtPreTextTemplate, read at the first activation
  std::string nachtext;  // BdtPostTextTemplate, read at the first activation
  bool LDT_SD = false;
  bool k8420leer = false;
  bool ohne842021 = false;
  bool Tessmar = false;
  bool mwon = false;
  bool seton = false;
  bool LABperGDT = false;
  bool QCnachNotest = false;
  bool nextFnameI = false;  // read by the packet naming on every allocation
  std::string lset = "0";
  std::string pset = "0";

  // [dir] as read; an empty ldt or ldtSD takes the default
  std::string ldt;        // default DataDir + "export/ldt/"
  std::string ldtSD;      // default DataDir + "export/SD/ldtSD.123"
  std::string BDTSenden;  // default DataDir + "BDTIN.BDT"

  // [bdt]
  bool bdtnursenden = false;
  bool PIDKontrolle = false;
  bool PIDKontrolle_NoT = false;
  std::string praxis;
  std::string ident = "3600";
  std::string ident0auf;
  std::string header = "nil";
  std::string headertext = "Laboruntersuchung:";
  std::string fk8000 = "6200";
  std::string fk9218;
  std::string fk8402;
  std::string bdt_item = "8480";
  bool bdtmitz = false;
  bool gdt = false;
  bool cnr = false;
  bool kom13 = false;
  bool PDatenSenden = false;

  // [verwaltung]
  std::string lastFname;  // packet counter when the file holds it

  // [settings] RegistryFreeMode (section and key: see above)
  bool RegistryFreeMode = false;
};

// ---- the key table -------------------------------------------------------

enum class SettingType { Switch, Number, Text, Folder, FilePath };

// When a key is read into TMasterSettings.
enum class ReadMoment {
  Start,       // the main window's creation
  Activation,  // the main window's first activation (vortext, nachtext)
  Setup,       // only by the setup dialog (xtimeout, timeout, count, item1..50)
  StartUp,     // by the start-up's request import (lset, pset, PDatenSenden)
  OnUse,       // read from the file where it is used (nextFnameI, lastFname)
};

using SettingField = std::variant<bool TMasterSettings::*, int TMasterSettings::*, std::string TMasterSettings::*>;

struct SettingKey {
  const char* section;
  const char* key;        // as read
  const char* writtenAs;  // spelling the first start writes (same key, other capitals)
  SettingType type;
  const char* defaultValue;       // when missing; for folders and paths relative to the data folder
  bool defaultBelowDataDir;       // defaultValue is appended to DataDir
  const char* firstStart;         // nullptr: the first start writes nothing
  bool firstStartBelowDataDir;    // firstStart is appended to DataDir
  ReadMoment read;
  SettingField field;
};

// Every key of korvalis.ini except geraet/item1..item50 (see the device-class
// list below), plus RegistryFreeMode.
const std::vector<SettingKey>& SettingsTable();
// nullptr when the key is not in the table (compared without regard to case).
const SettingKey* FindSettingKey(const std::string& section, const std::string& key);

// The default of a key as text (folders built from dataDir).
std::string SettingDefault(const SettingKey& key, const std::string& dataDir);

// Conversions used by every reader.
bool SwitchValue(const std::string& text);                      // only "1" is on
int NumberValue(const std::string& text, int defaultValue);     // decimal, else the default

// ---- reading ---------------------------------------------------------------

// Reads every key of the given moment from the file (one open of the file) into
// settings; other fields stay as they are. dataDir ends with "/".
void ReadSettings(const std::string& iniFileName, const std::string& dataDir, ReadMoment moment,
                  TMasterSettings& settings);
// All keys that are read at start.
TMasterSettings ReadMasterSettings(const std::string& iniFileName, const std::string& dataDir);

// LdtExportDir from dir/ldt: a "/" appended when missing.
std::string LdtExportDirOf(const TMasterSettings& settings);
// CollectiveLdtFile from dir/ldtSD: "ldtSD.123" appended to a folder.
std::string CollectiveLdtFileOf(const TMasterSettings& settings);

// ---- first start and the device-class list ----------------------------------

// geraet/count, read with the default "nil", is not "50".
bool IsFirstStart(const std::string& iniFileName);
// Writes each first-start value whose key reads empty, then geraet/count = "50"
// and the device-class list (item40 left alone). Returns false when the file
// could not be written.
bool WriteFirstStartValues(const std::string& iniFileName, const std::string& dataDir);

// The list the first start writes: index 0 = item1; index 39 (item40) is empty
// because code 50 has no class. Item n holds the class of code n + 10.
const std::array<const char*, kDeviceClassItemCount>& FirstStartDeviceClassList();

// The device classes the setup offers: the non-empty geraet/item1..item<count>
// values in key order (count that does not convert counts as 50).
std::vector<std::string> ReadDeviceClassList(const std::string& iniFileName);

}  // namespace korvalis
