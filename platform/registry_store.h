#pragma once
// Stand-in for the Windows registry: a key is a folder (lower case) below a
// root folder, each string value one file holding its bytes. Every read goes
// to disk and every write is atomic, so both programs see each other's values
// at once and a reader never sees half a value.
//
// Key paths are written as in the registry ("HKEY_LOCAL_MACHINE\software\x");
// "\" and "/" both separate. Key and value names are compared without regard
// to case.
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace korvalis {

class RegistryStore {
 public:
  // Root from KORVALIS_REGISTRY, else $XDG_STATE_HOME/korvalis/registry, else
  // ~/.local/state/korvalis/registry. Read at construction.
  RegistryStore();
  explicit RegistryStore(std::filesystem::path root);

  static std::filesystem::path DefaultRoot();
  const std::filesystem::path& Root() const { return root_; }

  bool KeyExists(const std::string& key) const;
  bool CreateKey(const std::string& key);
  // nullopt when the key or value does not exist or cannot be read.
  std::optional<std::string> ReadString(const std::string& key, const std::string& name) const;
  // Creates the key when needed. false when the store cannot be written.
  bool WriteString(const std::string& key, const std::string& name, const std::string& value);
  bool DeleteValue(const std::string& key, const std::string& name);
  // Names as stored (subkeys in lower case, values as first written), sorted.
  std::vector<std::string> SubkeyNames(const std::string& key) const;
  std::vector<std::string> ValueNames(const std::string& key) const;

  std::filesystem::path KeyFolder(const std::string& key) const;

 private:
  std::optional<std::filesystem::path> FindValueFile(const std::string& key, const std::string& name) const;

  std::filesystem::path root_;
};

// "%2F" style encoding of a value name into a file name, and back.
std::string EncodeRegistryValueName(const std::string& name);
std::string DecodeRegistryValueName(const std::string& fileName);

}  // namespace korvalis
