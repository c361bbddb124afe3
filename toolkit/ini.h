#pragma once
// Settings files with the Windows private-profile meanings: section and key
// names compared without regard to case, values read without surrounding
// blanks (and without one pair of enclosing quotes), the first match in the
// file wins, a missing file/section/key gives the default, and a write keeps
// every other line and comment as it was. Files are written with CR LF.
// Nothing stays open between calls: each routine loads, reads or writes, and
// is done, so the other program and a text editor may change the file anytime.
#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace korvalis {

using IniValues = std::vector<std::pair<std::string, std::string>>;  // key, value in file order

// Full paths of the settings file and of the test-list file that the routines
// without a path argument use. Set them to absolute paths.
extern std::string IniFileName;
extern std::string TestListIniFileName;

std::string IniReadString(const std::string& section, const std::string& key, const std::string& defaultValue);
// false when the file could not be written, also when it exists but could not
// be read (it is then left alone).
bool IniWriteString(const std::string& section, const std::string& key, const std::string& value);
std::string TestListIniRead(const std::string& section, const std::string& key, const std::string& defaultValue);
bool TestListIniWrite(const std::string& section, const std::string& key, const std::string& value);

// The same on an explicit file.
std::string IniRead(const std::string& path, const std::string& section, const std::string& key,
                    const std::string& defaultValue);
bool IniWrite(const std::string& path, const std::string& section, const std::string& key, const std::string& value);
bool IniKeyExists(const std::string& path, const std::string& section, const std::string& key);
bool IniSectionExists(const std::string& path, const std::string& section);
// Every key of the section with its value (first occurrence of each key).
IniValues IniReadSection(const std::string& path, const std::string& section);
std::vector<std::string> IniReadSectionNames(const std::string& path);
// The value of key (name compared without regard to case) among a section's
// values, or the default.
std::string IniValue(const IniValues& values, const std::string& key, const std::string& defaultValue);
// Writes several keys of one section in one load-and-save; keys not named stay.
bool IniWriteSection(const std::string& path, const std::string& section, const IniValues& values);
bool IniDeleteKey(const std::string& path, const std::string& section, const std::string& key);
bool IniEraseSection(const std::string& path, const std::string& section);

// One settings file loaded for a sequence of reads and writes (as one INI
// object opened for several calls). Save() writes it back atomically.
class IniFile {
 public:
  IniFile() = default;
  // Loads the file; a missing or unreadable file gives an empty document.
  // Save() then refuses to replace a file that exists but could not be read,
  // which would lose every key not written.
  explicit IniFile(std::string path);

  const std::string& Path() const { return path_; }
  bool Loaded() const { return loaded_; }  // the file existed and was read

  std::string ReadString(const std::string& section, const std::string& key, const std::string& defaultValue) const;
  bool KeyExists(const std::string& section, const std::string& key) const;
  bool SectionExists(const std::string& section) const;
  IniValues ReadSection(const std::string& section) const;
  std::vector<std::string> SectionNames() const;

  void WriteString(const std::string& section, const std::string& key, const std::string& value);
  void DeleteKey(const std::string& section, const std::string& key);
  void EraseSection(const std::string& section);

  // Lines as they will be saved (without line ends).
  const std::vector<std::string>& Lines() const { return lines_; }
  bool Save() const;

 private:
  std::string path_;
  std::vector<std::string> lines_;
  bool loaded_ = false;
  bool unreadable_ = false;  // something stands at the path that could not be read
};

// Loads the file, lets `change` edit it and saves it, holding a lock on the
// file's folder meanwhile so that two programs writing the same file lose no
// update. false when the file could not be written.
bool IniUpdate(const std::string& path, const std::function<void(IniFile&)>& change);

}  // namespace korvalis
