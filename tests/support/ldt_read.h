#pragma once
// LDT files as tests read them back: field id and content per line.
#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "platform/files.h"
#include "tests/support/test_support.h"

namespace korvalis::test {

using Ldt = std::vector<std::pair<std::string, std::string>>;  // field id, content

inline Ldt ParseLdt(const std::string& bytes) {
  Ldt out;
  for (const std::string& line : SplitLines(bytes)) {
    if (line.size() >= 7) out.emplace_back(line.substr(3, 4), line.substr(7));
  }
  return out;
}

inline std::vector<std::string> ContentsOf(const Ldt& ldt, const std::string& id) {
  std::vector<std::string> out;
  for (const auto& [field, content] : ldt)
    if (field == id) out.push_back(content);
  return out;
}

// Every LDT file of the folder, parsed.
inline std::vector<Ldt> LdtFilesIn(const std::string& folder) {
  std::vector<Ldt> out;
  for (const std::string& name : ListFiles(folder, "*.LDT")) {
    ExpectKbvRules(JoinPath(folder, name));
    out.push_back(ParseLdt(ReadFile(JoinPath(folder, name))));
  }
  return out;
}

// The same, ordered by the contents of one field (a patient's 8310, ...).
inline std::vector<Ldt> LdtFilesIn(const std::string& folder, const std::string& orderBy) {
  std::vector<Ldt> out = LdtFilesIn(folder);
  std::sort(out.begin(), out.end(),
            [&](const Ldt& a, const Ldt& b) { return ContentsOf(a, orderBy) < ContentsOf(b, orderBy); });
  return out;
}

}  // namespace korvalis::test
