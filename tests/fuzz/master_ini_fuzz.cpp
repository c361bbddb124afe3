// The settings files on arbitrary bytes: every key the reader lists reads
// back, and a key written reads back as written while the others stay.
#include <unistd.h>

#include <cctype>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "platform/files.h"
#include "tests/fuzz/master_fuzz_support.h"
#include "toolkit/ini.h"
#include "toolkit/text.h"

namespace {

// Makes one folder per process on the first call and returns the same one afterwards, so each
// input overwrites the file of the previous one.
std::string Folder() {
  static const std::string folder = [] {
    char name[] = "/tmp/korvalis-ini-fuzz-XXXXXX";
    const char* made = ::mkdtemp(name);
    if (made == nullptr) std::abort();
    // Static because a handler for atexit cannot capture anything. It is constructed before the
    // handler is registered, so it is still alive when the handler runs.
    static std::string made_folder;
    made_folder = made;
    std::atexit([] {
      std::error_code ec;
      std::filesystem::remove_all(made_folder, ec);
    });
    return std::string(made);
  }();
  return folder;
}

// Compares without regard to case, so "FuzzKey" from the input counts as the key written below.
bool SameText(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i]))) return false;
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace korvalis;
  const std::string path = Folder() + "/korvalis.ini";
  const std::string bytes(reinterpret_cast<const char*>(data), size);
  if (!WriteFileBytes(path, bytes)) std::abort();

  const auto sections = IniReadSectionNames(path);
  std::size_t checked = 0;
  for (const std::string& section : sections) {
    // Bounds the work on inputs with many sections, as every check here goes back to the file by
    // its path. The count is used again below to limit the second comparison.
    if (++checked > 16) break;
    MASTER_FUZZ_CHECK(IniSectionExists(path, section));
    for (const auto& [key, value] : IniReadSection(path, section)) {
      MASTER_FUZZ_CHECK(IniKeyExists(path, section, key));
      // The default is a byte that stands for "not found": with an empty default, a lost key would
      // look like a key with an empty value.
      MASTER_FUZZ_CHECK(IniRead(path, section, key, "\x01") == value);
    }
  }

  // A plain key and value into the first section (or a new one) read back;
  // the file's other keys keep their values.
  IniFile before(path);
  const std::string section = sections.empty() ? std::string("settings") : sections.front();
  // Names with outer blanks, brackets or line ends are left out, since a section header could not
  // carry them back unchanged.
  if (TrimSpaces(section) == section && section.find_first_of("[]\r\n") == std::string::npos) {
    IniFile file(path);
    file.WriteString(section, "fuzzkey", "wert 1");
    MASTER_FUZZ_CHECK(file.ReadString(section, "fuzzkey", "") == "wert 1");
    for (const std::string& s : before.SectionNames()) {
      if (checked-- == 0) break;
      for (const auto& [key, value] : before.ReadSection(s)) {
        // The input may already hold this key, in any case of letters, and its value has just been
        // replaced on purpose.
        if (SameText(s, section) && SameText(key, "fuzzkey")) continue;
        MASTER_FUZZ_CHECK(file.ReadString(s, key, "\x01") == value);
      }
    }
    // Up to here the new value was checked in the object; now it must also survive the way through
    // the file.
    MASTER_FUZZ_CHECK(file.Save());
    MASTER_FUZZ_CHECK(IniRead(path, section, "fuzzkey", "") == "wert 1");
  }
  return 0;
}
