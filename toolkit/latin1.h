#pragma once
// Texts inside the system are latin-1 bytes. Source files are UTF-8, so a
// literal with umlauts goes through Latin1("...") (or is written with byte
// escapes such as "\xFC").
#include <string>
#include <string_view>

namespace korvalis {

// UTF-8 to latin-1; a character outside latin-1 becomes '?'.
std::string Latin1(std::string_view utf8);
// latin-1 to UTF-8, for diagnostics and tests.
std::string Utf8FromLatin1(std::string_view latin1);

}  // namespace korvalis
