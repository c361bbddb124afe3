// Checks LDT, BDT and GDT files before a practice imports them.
//
//   ldtcheck FILE...
//
// Prints every break of the line and record rules as FILE:LINE: text and
// exits 1 when there is one, 0 when every file keeps the rules (2: no file
// named). A file whose first record is 8220, or named *.ldt, is checked as
// an LDT file, any other as a BDT/GDT file.
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>

#include "tools/ldtcheck/rules/kbv_rules.h"

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fputs("usage: ldtcheck FILE...\n", stderr);
    return 2;
  }
  bool clean = true;
  for (int i = 1; i < argc; ++i) {
    const std::string name = argv[i];
    std::ifstream in(name, std::ios::binary);
    if (!in) {
      std::printf("%s: cannot be read\n", name.c_str());
      clean = false;
      continue;
    }
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const auto breaks = korvalis::kbvcheck::CheckFile(name, bytes);
    if (!breaks.empty()) clean = false;
    std::fputs(korvalis::kbvcheck::Report(name, breaks).c_str(), stdout);
  }
  return clean ? 0 : 1;
}
