/*
 * Keeps a settings file as its raw lines and parses them anew on each search, so an edit touches
 * only the lines concerned and comments survive. IniFile does the loading, searching and editing
 * in memory. The routines taking a path build a fresh IniFile per call; those that write go
 * through IniUpdate, which locks, loads, changes and saves in that order. The routines without a
 * path pass on one of the two global file names.
 */
#include "toolkit/ini.h"

#include <optional>

#include "platform/files.h"
#include "platform/folder_lock.h"

namespace korvalis {

// While a name is empty, reads through it give the default and writes return false.
std::string IniFileName;
std::string TestListIniFileName;

namespace {

// Folds single bytes without the locale: A to Z, and the accented capitals of Latin-1 at 0xC0 to
// 0xDE, which lie 32 below their small letters (0xC4 becomes 0xE4). 0xD7 is the multiplication
// sign and has no small form.
char FoldCase(char c) {
  const auto u = static_cast<unsigned char>(c);
  if (u >= 'A' && u <= 'Z') return static_cast<char>(u + 32);
  if (u >= 0xC0 && u <= 0xDE && u != 0xD7) return static_cast<char>(u + 32);
  return c;
}

inline bool SameName(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (a[i] != b[i] && FoldCase(a[i]) != FoldCase(b[i])) return false;
  return true;
}

// Returns a view into the argument, which must outlive it.
std::string_view Trim(std::string_view s) {
  const auto first = s.find_first_not_of(" \t");
  if (first == std::string_view::npos) return {};
  const auto last = s.find_last_not_of(" \t");
  return s.substr(first, last - first + 1);
}

// A line as the profile functions see it.
struct Parsed {
  // Other covers blank lines, comments and lines without "="; searches pass over them and edits
  // keep them unless their section is erased.
  enum class Kind { Other, Section, Key } kind = Kind::Other;
  std::string_view name;   // section or key name, trimmed
  std::string_view value;  // key value, trimmed
};

// The views in the result point into `line`, so they end with it. The line Port = " a " gives the
// name Port and the value a with one blank on both sides, since the quotes go after trimming and
// nothing is trimmed again.
Parsed ParseLine(std::string_view line, bool first) {
  // Left in place, the mark would hide a "[" at the start of the file and lose the first section.
  if (first && line.substr(0, 3) == "\xEF\xBB\xBF") line.remove_prefix(3);  // editors' UTF-8 mark
  const std::string_view t = Trim(line);
  Parsed p;
  if (t.empty() || t.front() == ';') return p;
  if (t.front() == '[') {
    const auto close = t.find(']');
    p.kind = Parsed::Kind::Section;
    // A header without "]" takes the rest of the line as its name.
    p.name = Trim(t.substr(1, close == std::string_view::npos ? std::string_view::npos : close - 1));
    return p;
  }
  // The first "=" splits the line, so a value may contain more: a=b=c has the value b=c.
  const auto eq = t.find('=');
  if (eq == std::string_view::npos) return p;
  p.kind = Parsed::Kind::Key;
  p.name = Trim(t.substr(0, eq));
  p.value = Trim(t.substr(eq + 1));
  // The length test keeps a single quote character from counting as both ends. Unpaired or mixed
  // quotes stay part of the value.
  if (p.value.size() >= 2 && (p.value.front() == '"' || p.value.front() == '\'') &&
      p.value.back() == p.value.front())
    p.value = p.value.substr(1, p.value.size() - 2);
  return p;
}

// A line break inside a value would make the rest a line of its own.
std::string OneLine(const std::string& value) {
  std::string out = value;
  for (char& c : out)
    if (c == '\r' || c == '\n') c = ' ';
  return out;
}

}  // namespace

IniFile::IniFile(std::string path) : path_(std::move(path)) {
  if (path_.empty()) return;
  if (auto bytes = ReadFileBytes(path_)) {
    lines_ = SplitLines(*bytes);
    loaded_ = true;
  } else {
    // A missing file leaves the flag false, so Save may create it.
    unreadable_ = !PathMissing(path_);
  }
}

// The section flag is set again at every header, so a section that occurs twice is searched in
// both places. A key with nothing after "=" returns the empty text, not the default.
std::string IniFile::ReadString(const std::string& section, const std::string& key,
                                const std::string& defaultValue) const {
  bool inSection = false;
  for (std::size_t i = 0; i < lines_.size(); ++i) {
    const Parsed p = ParseLine(lines_[i], i == 0);
    if (p.kind == Parsed::Kind::Section)
      inSection = SameName(p.name, section);
    else if (inSection && p.kind == Parsed::Kind::Key && SameName(p.name, key))
      return std::string(p.value);
  }
  return defaultValue;
}

// Tells a key with an empty value from a missing one, which ReadString cannot do when the default
// is empty.
bool IniFile::KeyExists(const std::string& section, const std::string& key) const {
  bool inSection = false;
  for (std::size_t i = 0; i < lines_.size(); ++i) {
    const Parsed p = ParseLine(lines_[i], i == 0);
    if (p.kind == Parsed::Kind::Section)
      inSection = SameName(p.name, section);
    else if (inSection && p.kind == Parsed::Kind::Key && SameName(p.name, key))
      return true;
  }
  return false;
}

bool IniFile::SectionExists(const std::string& section) const {
  for (std::size_t i = 0; i < lines_.size(); ++i) {
    const Parsed p = ParseLine(lines_[i], i == 0);
    if (p.kind == Parsed::Kind::Section && SameName(p.name, section)) return true;
  }
  return false;
}

// Repeated sections are merged, and a repeated key keeps its first value, so the list agrees with
// what ReadString returns.
IniValues IniFile::ReadSection(const std::string& section) const {
  IniValues values;
  bool inSection = false;
  for (std::size_t i = 0; i < lines_.size(); ++i) {
    const Parsed p = ParseLine(lines_[i], i == 0);
    if (p.kind == Parsed::Kind::Section) {
      inSection = SameName(p.name, section);
    } else if (inSection && p.kind == Parsed::Kind::Key) {
      bool seen = false;
      for (const auto& kv : values) seen = seen || SameName(kv.first, p.name);
      if (!seen) values.emplace_back(std::string(p.name), std::string(p.value));
    }
  }
  return values;
}

std::string IniValue(const IniValues& values, const std::string& key, const std::string& defaultValue) {
  for (const auto& [name, value] : values)
    if (SameName(name, key)) return value;
  return defaultValue;
}

std::vector<std::string> IniFile::SectionNames() const {
  std::vector<std::string> names;
  for (std::size_t i = 0; i < lines_.size(); ++i) {
    const Parsed p = ParseLine(lines_[i], i == 0);
    if (p.kind != Parsed::Kind::Section) continue;
    bool seen = false;
    for (const auto& n : names) seen = seen || SameName(n, p.name);
    // A repeated name is listed once, in the spelling of its first header.
    if (!seen) names.emplace_back(p.name);
  }
  return names;
}

// One pass either replaces the first matching key, or finds where a new one belongs. With the
// lines [A], x=1, a blank and [B], writing y to A puts it after x=1, before the blank line.
// Without the section, header and key go to the end.
void IniFile::WriteString(const std::string& section, const std::string& key, const std::string& value) {
  const std::string clean = OneLine(value);
  bool inSection = false;
  bool inFirst = false;                     // inside the first matching section
  std::optional<std::size_t> insertAfter;  // its last non-blank line
  for (std::size_t i = 0; i < lines_.size(); ++i) {
    const Parsed p = ParseLine(lines_[i], i == 0);
    if (p.kind == Parsed::Kind::Section) {
      inSection = SameName(p.name, section);
      // insertAfter is already set once a first matching section was met, so a later one of the
      // same name cannot move the insertion point. Its keys are still searched for a replacement.
      inFirst = inSection && !insertAfter;
      if (inFirst) insertAfter = i;
      continue;
    }
    if (!inSection) continue;
    if (p.kind == Parsed::Kind::Key && SameName(p.name, key)) {
      // p.name points into the line being replaced; the right side is built as a new string first,
      // so the old text is still there when copied.
      lines_[i] = std::string(p.name) + "=" + clean;  // the key as the file spells it
      return;
    }
    if (inFirst && !Trim(lines_[i]).empty()) insertAfter = i;
  }
  if (insertAfter) {
    lines_.insert(lines_.begin() + static_cast<std::ptrdiff_t>(*insertAfter + 1), key + "=" + clean);
    return;
  }
  lines_.push_back("[" + section + "]");
  lines_.push_back(key + "=" + clean);
}

// Removes every occurrence, in repeated sections too. Removing just the first would let a later
// duplicate become the value that is read.
void IniFile::DeleteKey(const std::string& section, const std::string& key) {
  bool inSection = false;
  std::vector<std::string> kept;
  kept.reserve(lines_.size());
  for (std::size_t i = 0; i < lines_.size(); ++i) {
    const Parsed p = ParseLine(lines_[i], i == 0);
    if (p.kind == Parsed::Kind::Section) inSection = SameName(p.name, section);
    if (inSection && p.kind == Parsed::Kind::Key && SameName(p.name, key)) continue;
    kept.push_back(lines_[i]);
  }
  lines_ = std::move(kept);
}

// Comments and blank lines up to the next header go as well. Lines before the first header belong
// to no section and stay.
void IniFile::EraseSection(const std::string& section) {
  bool inSection = false;
  std::vector<std::string> kept;
  kept.reserve(lines_.size());
  for (std::size_t i = 0; i < lines_.size(); ++i) {
    const Parsed p = ParseLine(lines_[i], i == 0);
    // The flag changes before the line is kept or dropped, so the erased section loses its header
    // and the next section keeps its own.
    if (p.kind == Parsed::Kind::Section) inSection = SameName(p.name, section);
    if (!inSection) kept.push_back(lines_[i]);
  }
  lines_ = std::move(kept);
}

// Line ends are written as CR LF whatever the file had before, so even an unchanged document may
// differ in bytes.
bool IniFile::Save() const {
  if (path_.empty() || unreadable_) return false;
  std::string bytes;
  for (const auto& line : lines_) {
    bytes += line;
    bytes += "\r\n";
  }
  return WriteFileAtomic(path_, bytes);
}

bool IniUpdate(const std::string& path, const std::function<void(IniFile&)>& change) {
  if (path.empty()) return false;
  // The lock comes before the load: loading first could save old lines over another program's
  // change. It is released only after Save has returned.
  const FolderLock lock = FolderLock::ForFileIn(path);
  IniFile file(path);
  change(file);
  return file.Save();
}

// Reads take no lock and load the whole file; for several values one IniFile saves repeated
// loading and gives a consistent view.
std::string IniRead(const std::string& path, const std::string& section, const std::string& key,
                    const std::string& defaultValue) {
  return IniFile(path).ReadString(section, key, defaultValue);
}

bool IniWrite(const std::string& path, const std::string& section, const std::string& key, const std::string& value) {
  return IniUpdate(path, [&](IniFile& f) { f.WriteString(section, key, value); });
}

bool IniKeyExists(const std::string& path, const std::string& section, const std::string& key) {
  return IniFile(path).KeyExists(section, key);
}

bool IniSectionExists(const std::string& path, const std::string& section) {
  return IniFile(path).SectionExists(section);
}

IniValues IniReadSection(const std::string& path, const std::string& section) {
  return IniFile(path).ReadSection(section);
}

std::vector<std::string> IniReadSectionNames(const std::string& path) { return IniFile(path).SectionNames(); }

bool IniWriteSection(const std::string& path, const std::string& section, const IniValues& values) {
  return IniUpdate(path, [&](IniFile& f) {
    // If `values` names a key twice, the last one wins. An empty list adds no section, but the
    // file is still saved.
    for (const auto& [key, value] : values) f.WriteString(section, key, value);
  });
}

// The file is saved even when the key was not found, so true means written, not that something was
// deleted.
bool IniDeleteKey(const std::string& path, const std::string& section, const std::string& key) {
  return IniUpdate(path, [&](IniFile& f) { f.DeleteKey(section, key); });
}

bool IniEraseSection(const std::string& path, const std::string& section) {
  return IniUpdate(path, [&](IniFile& f) { f.EraseSection(section); });
}

std::string IniReadString(const std::string& section, const std::string& key, const std::string& defaultValue) {
  return IniRead(IniFileName, section, key, defaultValue);
}

bool IniWriteString(const std::string& section, const std::string& key, const std::string& value) {
  return IniWrite(IniFileName, section, key, value);
}

std::string TestListIniRead(const std::string& section, const std::string& key, const std::string& defaultValue) {
  return IniRead(TestListIniFileName, section, key, defaultValue);
}

bool TestListIniWrite(const std::string& section, const std::string& key, const std::string& value) {
  return IniWrite(TestListIniFileName, section, key, value);
}

}  // namespace korvalis
