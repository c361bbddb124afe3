/*
 * Maps registry keys to folders and values to files. KeyFolder turns a key path into a folder, and
 * reading, writing and deleting all go through FindValueFile, so they agree on which file a name
 * means whatever its case. Nothing is cached between calls. A key without a folder reads as one
 * without values.
 */
#include "platform/registry_store.h"

#include <algorithm>
#include <cstdlib>

#include "platform/files.h"

namespace fs = std::filesystem;

namespace korvalis {
namespace {

// Changes A to Z only, whatever the locale; other bytes, umlauts too, stay as they are.
std::string Lower(std::string s) {
  for (char& c : s)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return s;
}

// Empty parts are dropped, so leading, doubled and trailing separators do not matter:
// "\software\\x\" gives "software" and "x".
std::vector<std::string> SplitKey(const std::string& key) {
  std::vector<std::string> parts;
  std::string cur;
  for (char c : key) {
    if (c == '\\' || c == '/') {
      if (!cur.empty()) parts.push_back(cur);
      cur.clear();
    } else {
      cur += c;
    }
  }
  if (!cur.empty()) parts.push_back(cur);
  return parts;
}

bool IsHex(char c) { return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f'); }
// The character must have passed IsHex; the last line takes anything else for A to F.
int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return c - 'A' + 10;
}

}  // namespace

// "a/b" becomes "a%2Fb". The percent sign is encoded too, or decoding would be ambiguous, and so
// is a leading dot, as files that begin with one are skipped when a folder is read. A name "%"
// turns into "%25", which leaves the bare "%" free for the empty name.
std::string EncodeRegistryValueName(const std::string& name) {
  static const char* hex = "0123456789ABCDEF";
  std::string out;
  for (std::size_t i = 0; i < name.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(name[i]);
    if (c == '/' || c == '\\' || c == '%' || (i == 0 && c == '.') || c == 0) {
      out += '%';
      out += hex[c >> 4];
      out += hex[c & 15];
    } else {
      out += static_cast<char>(c);
    }
  }
  // The default value of a key has an empty name.
  return out.empty() ? std::string("%") : out;
}

std::string DecodeRegistryValueName(const std::string& fileName) {
  if (fileName == "%") return std::string();
  std::string out;
  for (std::size_t i = 0; i < fileName.size(); ++i) {
    // Two hex digits must follow; a percent sign without them is kept as it stands.
    if (fileName[i] == '%' && i + 2 < fileName.size() && IsHex(fileName[i + 1]) && IsHex(fileName[i + 2])) {
      out += static_cast<char>(HexValue(fileName[i + 1]) * 16 + HexValue(fileName[i + 2]));
      i += 2;
    } else {
      out += fileName[i];
    }
  }
  return out;
}

fs::path RegistryStore::DefaultRoot() {
  // A variable that is set but empty counts as not set.
  if (const char* env = std::getenv("KORVALIS_REGISTRY"); env != nullptr && *env != '\0') return fs::path(env);
  if (const char* xdg = std::getenv("XDG_STATE_HOME"); xdg != nullptr && *xdg != '\0')
    return fs::path(xdg) / "korvalis" / "registry";
  const char* home = std::getenv("HOME");
  return fs::path(home != nullptr ? home : "/tmp") / ".local" / "state" / "korvalis" / "registry";
}

RegistryStore::RegistryStore() : root_(DefaultRoot()) {}
RegistryStore::RegistryStore(fs::path root) : root_(std::move(root)) {}

// Only the parts of the key are lowered; the root keeps its case, as it is a real path.
fs::path RegistryStore::KeyFolder(const std::string& key) const {
  fs::path p = root_;
  for (const std::string& part : SplitKey(key)) p /= Lower(part);
  return p;
}

bool RegistryStore::KeyExists(const std::string& key) const {
  std::error_code ec;
  return fs::is_directory(KeyFolder(key), ec);
}

bool RegistryStore::CreateKey(const std::string& key) {
  // Settings and counters of the practice: the owner's alone.
  return CreateFolders(KeyFolder(key).string(), false);
}

// The exact spelling is tried first, which saves reading the folder and wins when two files differ
// only in case. Otherwise the decoded names are compared: a value stored as "Port" is found as
// "PORT".
std::optional<fs::path> RegistryStore::FindValueFile(const std::string& key, const std::string& name) const {
  const fs::path folder = KeyFolder(key);
  const std::string exact = EncodeRegistryValueName(name);
  std::error_code ec;
  if (fs::is_regular_file(folder / exact, ec)) return folder / exact;
  const std::string wanted = Lower(name);
  for (const fs::directory_entry& e : fs::directory_iterator(folder, ec)) {
    const std::string file = e.path().filename().string();
    if (file.empty() || file[0] == '.') continue;  // temp files of a write in progress
    if (!e.is_regular_file(ec)) continue;
    if (Lower(DecodeRegistryValueName(file)) == wanted) return e.path();
  }
  return std::nullopt;
}

std::optional<std::string> RegistryStore::ReadString(const std::string& key, const std::string& name) const {
  const auto file = FindValueFile(key, name);
  if (!file) return std::nullopt;
  return ReadFileBytes(file->string());
}

bool RegistryStore::WriteString(const std::string& key, const std::string& name, const std::string& value) {
  if (!CreateKey(key)) return false;
  const auto existing = FindValueFile(key, name);
  // An existing file is written again under its old spelling; a new one beside it would give the
  // key two values of the same name.
  const fs::path target = existing ? *existing : KeyFolder(key) / EncodeRegistryValueName(name);
  return WriteFileAtomic(target.string(), value);
}

// Also false when there is no such value.
bool RegistryStore::DeleteValue(const std::string& key, const std::string& name) {
  const auto file = FindValueFile(key, name);
  if (!file) return false;
  std::error_code ec;
  return fs::remove(*file, ec);
}

std::vector<std::string> RegistryStore::SubkeyNames(const std::string& key) const {
  std::vector<std::string> out;
  std::error_code ec;
  // For a missing folder the iterator only sets ec and is at its end at once, so the list stays
  // empty.
  for (const fs::directory_entry& e : fs::directory_iterator(KeyFolder(key), ec))
    if (e.is_directory(ec)) out.push_back(e.path().filename().string());
  std::sort(out.begin(), out.end());
  return out;
}

std::vector<std::string> RegistryStore::ValueNames(const std::string& key) const {
  std::vector<std::string> out;
  std::error_code ec;
  for (const fs::directory_entry& e : fs::directory_iterator(KeyFolder(key), ec)) {
    const std::string file = e.path().filename().string();
    // Skips the same entries as FindValueFile, so each name listed can also be read by that name.
    // Decoding comes before the sort, which thus orders the real names.
    if (file.empty() || file[0] == '.' || !e.is_regular_file(ec)) continue;
    out.push_back(DecodeRegistryValueName(file));
  }
  std::sort(out.begin(), out.end());
  return out;
}

}  // namespace korvalis
