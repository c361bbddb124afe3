#pragma once
// Documents and help pages open with the desktop's default handler.
#include <string>

namespace korvalis {

// Opens the local file with the program the desktop associates with it
// (never through a shell, so the name cannot become a command). false when
// the file does not exist or no handler took it.
bool OpenDocument(const std::string& path);

}  // namespace korvalis
