#pragma once
// The plain text of an RTF document, for help texts that come as ".rtf" files
// while the form shows plain text only.
#include <optional>
#include <string>

namespace korvalis {

// Paragraphs and line breaks become "\n", tabs "\t"; font, colour and style
// tables, pictures and other destinations are left out; "\'xx" gives the byte
// xx (latin-1), "\uN" the character N when it is one, else "?". nullopt when
// the text is no RTF document (no "{\rtf" at its start, braces that do not
// match).
std::optional<std::string> RtfToPlainText(const std::string& rtf);

}  // namespace korvalis
