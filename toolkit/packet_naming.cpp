#include "toolkit/packet_naming.h"

#include <sys/stat.h>

#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <initializer_list>
#include <map>

#include "platform/files.h"
#include "platform/registry_store.h"
#include "platform/services.h"
#include "toolkit/ini.h"
#include "toolkit/registry_lock.h"
#include "toolkit/text.h"

namespace korvalis {
namespace {

constexpr const char* kSettingsFile = "korvalis.ini";

char UpperAscii(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

std::string Upper(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = UpperAscii(c);
  return out;
}

bool IsHexDigit(char c) {
  return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f');
}

// Stored counter text to the first candidate; a text that is no decimal
// number (edited by hand) counts as empty, i.e. as "1".
long long FirstCandidateOf(const std::string& stored) {
  const std::string text = TrimSpaces(stored);
  long long value = 1;
  if (!text.empty()) {
    long long parsed = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), parsed);
    if (ec == std::errc() && end == text.data() + text.size()) value = parsed;
  }
  return value + 1;
}

// Anything of that name, also a folder: it would block the packet's files.
bool EntryExists(const std::string& path) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0;
}

// A file of the name with one of the extensions + any digit, except `except`.
bool AnyFileExists(const std::string& dataDir, const std::string& name, std::initializer_list<const char*> exts,
                   const std::string& except = "") {
  for (const char* ext : exts) {
    for (char digit = '0'; digit <= '9'; ++digit) {
      const std::string file = name + ext + digit;
      if (file != except && EntryExists(JoinPath(dataDir, file))) return true;
    }
  }
  return false;
}

// Where else a name lives on: its archive copy, its LDT file, and a rejected
// pair in error/ or notest/ (a second rejection would replace the first).
// Checked by name, so the cost does not grow with the folders.
bool NameUsedElsewhere(const std::string& dataDir, const std::string& ldtDir, const std::string& name) {
  if (EntryExists(JoinPath(dataDir, "ablage/" + name + ".dat"))) return true;
  if (EntryExists(JoinPath(ldtDir, name + ".LDT")) || EntryExists(JoinPath(ldtDir, name + ".ldt"))) return true;
  for (const char* folder : {"error", "notest"}) {
    if (AnyFileExists(JoinPath(dataDir, folder), name, {".rd", ".tx"})) return true;
  }
  return false;
}

std::string ExportDirOfSettings(const std::string& dataDir, const IniFile& settings) {
  std::string dir = TrimSpaces(settings.ReadString("dir", "ldt", ""));
  if (dir.empty()) return JoinPath(dataDir, "export/ldt/");
  if (dir.front() != '/') dir = JoinPath(dataDir, dir);
  if (dir.back() != '/') dir += '/';
  return dir;
}

// The satellite's lower bound: one listing per export folder and process.
int HighestLdtNumberOnce(const std::string& ldtDir) {
  static std::map<std::string, int> seen;
  const auto found = seen.find(ldtDir);
  if (found != seen.end()) return found->second;
  const int highest = HighestLdtNumber(ldtDir);
  seen.emplace(ldtDir, highest);
  return highest;
}

}  // namespace

std::string PacketBaseName(int number) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "X01%05X", static_cast<unsigned>(number) & 0xFFFFFu);
  return buf;
}

std::optional<int> PacketNumberOfName(std::string_view fileName, std::string_view ext) {
  if (fileName.size() != 8 + ext.size()) return std::nullopt;
  if (Upper(fileName.substr(0, 3)) != "X01") return std::nullopt;
  if (Upper(fileName.substr(8)) != Upper(ext)) return std::nullopt;
  int value = 0;
  for (char c : fileName.substr(3, 5)) {
    if (!IsHexDigit(c)) return std::nullopt;
    const char u = UpperAscii(c);
    value = value * 16 + (u <= '9' ? u - '0' : u - 'A' + 10);
  }
  return value;
}

int HighestLdtNumber(const std::string& ldtExportDir) {
  int highest = 0;
  for (const std::string& file : ListFilesUnsorted(ldtExportDir)) {
    const auto n = PacketNumberOfName(file, ".LDT");
    if (n && *n > highest) highest = *n;
  }
  return highest;
}

std::string LdtExportDirOfDataDir(const std::string& dataDir) {
  return ExportDirOfSettings(dataDir, IniFile(JoinPath(dataDir, kSettingsFile)));
}

std::optional<int> FindFreePacketNumber(int firstCandidate, const std::function<bool(int)>& tryTake) {
  int candidate = (firstCandidate < 1 || firstCandidate > kMaxPacketNumber) ? 1 : firstCandidate;
  for (int tries = 0; tries < kPacketNumberTries; ++tries) {
    if (tryTake(candidate)) return candidate;
    candidate = candidate >= kMaxPacketNumber ? 1 : candidate + 1;
  }
  return std::nullopt;
}

void PacketNumbersExhausted() {
  std::fprintf(stderr, "%s\n", kPacketNumbersExhaustedText);
  GetUi().ShowMessage(MessageKind::Error, "", kPacketNumbersExhaustedText, MessageButtons::Abort);
  std::fflush(nullptr);
  std::_Exit(kPacketNumbersExhaustedExitCode);
}

std::string NextPacketName(const PacketNaming& naming) {
  const std::string& dataDir = naming.dataDir;
  CreateFolders(dataDir, false);
  const std::string iniPath = JoinPath(dataDir, kSettingsFile);
  // One read of the settings file for all its keys used here.
  const IniFile settings(iniPath);

  // Counter source.
  const bool inIni = naming.registryFreeMode || settings.ReadString("settings", "nextFnameI", "") == "1";
  RegistryStore store;
  bool keyOpen = true;
  long long candidate = 1;
  if (inIni) {
    candidate = FirstCandidateOf(settings.ReadString("verwaltung", "lastFname", ""));
  } else if (store.CreateKey(kKorvalisRegistryKey)) {
    candidate = FirstCandidateOf(store.ReadString(kKorvalisRegistryKey, kPacketCounterValue).value_or(""));
  } else {
    keyOpen = false;
  }

  // Lower bound: above every LDT file still in the export folder.
  const std::string ldtDir = ExportDirOfSettings(dataDir, settings);
  const int bound = naming.highestLdtNumber ? *naming.highestLdtNumber : HighestLdtNumberOnce(ldtDir);
  if (candidate <= bound) candidate = static_cast<long long>(bound) + 1;
  if (candidate > kMaxPacketNumber || candidate < 1) candidate = 1;

  const std::string ext = ".rd" + std::to_string(naming.packetNumber);
  bool folderRefuses = false;
  const auto taken = FindFreePacketNumber(static_cast<int>(candidate), [&](int number) {
    const std::string name = PacketBaseName(number);
    // A packet file of the name with any number, the satellite's other files of
    // a packet (.ty while written, .tx complete, .ts of class TEST), or the
    // master's marks of a delivered or split packet.
    if (AnyFileExists(dataDir, name, {".rd", ".tx", ".ty", ".ts", ".dn", ".sj"}) ||
        NameUsedElsewhere(dataDir, ldtDir, name))
      return false;
    const std::string claim = JoinPath(dataDir, name + ext);
    if (!CreateFileExclusive(claim, "")) {
      if (EntryExists(claim)) return false;  // another process was faster
      folderRefuses = true;
      return true;
    }
    // A process claiming with another extension at the same moment: whoever
    // looks after its own create sees the other one, so at most one keeps it.
    if (AnyFileExists(dataDir, name, {".rd"}, name + ext)) {
      DeleteFile(claim);
      return false;
    }
    return true;
  });
  if (folderRefuses) return std::string();
  if (!taken) PacketNumbersExhausted();

  const std::string stored = std::to_string(*taken);
  if (inIni) {
    IniUpdate(iniPath, [&](IniFile& ini) { ini.WriteString("verwaltung", "lastFname", stored); });
  } else if (keyOpen) {
    store.WriteString(kKorvalisRegistryKey, kPacketCounterValue, stored);
  }
  return PacketBaseName(*taken);
}

}  // namespace korvalis
