// Includes run downward only, and the core never sees Qt.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

// Folder -> folders whose headers it may include (its own always).
const std::map<std::string, std::set<std::string>>& Allowed() {
  // A folder without a row here is not scanned, so a new layer needs its own entry. For example,
  // model may include toolkit, but toolkit including model is a break.
  static const std::map<std::string, std::set<std::string>> table = {
      {"platform", {}},
      {"toolkit", {"platform"}},
      {"model", {"platform", "toolkit"}},
      {"evaluation", {"platform", "toolkit", "model"}},
      {"satellite", {"platform", "toolkit"}},
  };
  return table;
}

// Takes lines that begin with "#include " in the first column and returns the rest, with its quote
// or bracket. Indented includes are not seen, and a file that cannot be opened gives an empty
// list.
std::vector<std::string> Includes(const fs::path& file) {
  std::vector<std::string> out;
  std::ifstream in(file);
  std::string line;
  while (std::getline(in, line)) {
    const auto pos = line.find("#include ");
    if (pos != 0) continue;
    out.push_back(line.substr(9));
  }
  return out;
}

TEST(Layers, IncludesRunDownwardAndTheCoreHasNoQt) {
  const fs::path root = KORVALIS_SOURCE_DIR;
  std::vector<std::string> breaks;
  for (const auto& [folder, allowed] : Allowed()) {
    for (const auto& entry : fs::recursive_directory_iterator(root / folder)) {
      if (!entry.is_regular_file()) continue;
      const auto ext = entry.path().extension();
      if (ext != ".h" && ext != ".cpp") continue;
      // The generic form has forward slashes on each platform, which the prefix tests below rely
      // on.
      const auto rel = fs::relative(entry.path(), root).generic_string();
      // The Qt sides of the platform and the programs sit in their own folders.
      if (rel.starts_with("platform/qt/") || rel.starts_with("satellite/app/")) continue;
      for (const auto& inc : Includes(entry.path())) {
        if (inc.starts_with("<Q") || inc.starts_with("<qt")) breaks.push_back(rel + ": " + inc);
        if (!inc.starts_with("\"")) continue;
        const auto name = inc.substr(1, inc.find('"', 1) - 1);
        const auto slash = name.find('/');
        // A quoted name without a folder says nothing about its layer and is passed over.
        if (slash == std::string::npos) continue;
        const auto top = name.substr(0, slash);
        if (top != folder && !allowed.contains(top)) breaks.push_back(rel + ": " + inc);
      }
    }
  }
  // The macro evaluates this text just on failure; it then lists the offending files with their
  // includes, one per line.
  EXPECT_TRUE(breaks.empty()) << [&] {
    std::string all;
    for (const auto& b : breaks) all += b + "\n";
    return all;
  }();
}

}  // namespace
