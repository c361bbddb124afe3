#pragma once
// Word, string and number routines shared by both programs. Texts are latin-1
// byte strings, positions count from 1, and a blank is always the byte 0x20.
#include <cstdint>
#include <string>
#include <string_view>

namespace korvalis {

// The umlauts ä ö ü ß Ä Ö Ü, position for position, in three character sets.
inline constexpr std::string_view UmlautTableAnsi{"\xE4\xF6\xFC\xDF\xC4\xD6\xDC", 7};
inline constexpr std::string_view UmlautTableCp437{"\x84\x94\x81\xE1\x8E\x99\x9A", 7};
inline constexpr std::string_view UmlautTable7Bit{"{|}~[\\]", 7};

// Leading and trailing blanks removed; tabs, CR and LF stay.
std::string TrimSpaces(std::string_view text);
// Number of blank-separated words.
int WordCount(std::string_view text);
// The n-th word (1-based), trimmed; empty when there are fewer words or n < 1.
std::string GetWord(std::string_view text, int n);
// Blanks appended up to width; never shortened.
std::string PadRight(std::string_view text, int width);
// Trimmed, then blanks in front up to width.
std::string PadSpaces(std::string_view text, int width);
// Trimmed, then "0" in front up to width.
std::string PadZeros(std::string_view text, int width);
std::string ReplaceChar(std::string_view text, char from, char to);
// Replaces old by new until no occurrence is left, searching again from the
// start after each replacement. Unchanged when old or new is empty. When new
// contains old, every occurrence is replaced once instead of looping forever.
std::string ReplaceAll(std::string_view text, std::string_view oldText, std::string_view newText);
std::string RemoveChar(std::string_view text, char c);
std::string IfThenStr(bool flag, std::string_view a, std::string_view b);
// Value of a hexadecimal text (either case); -1 on a non-hex character, 0 for "".
std::int32_t HexToInt(std::string_view text);
// The leading run of "+,-.0123456789<>?" after stripping bytes up to 0x20 at both ends.
std::string NumericPrefix(std::string_view text);
std::string DigitsOnly(std::string_view text);
// File name part after the last "\", "/" or ":", cut before its first point
// unless the point is its first character.
std::string BaseName(std::string_view path);
// Each character found in fromTable (first occurrence) becomes the character at
// the same position of toTable; every character is looked at once.
std::string TranslateChars(std::string_view text, std::string_view fromTable, std::string_view toTable);
std::string ToCp437Umlauts(std::string_view text);
// A to Z made a to z (and back); every other byte kept.
std::string AsciiLower(std::string_view text);
std::string AsciiUpper(std::string_view text);
// Equal when A to Z and a to z count as the same letter.
bool AsciiEqualNoCase(std::string_view a, std::string_view b);

}  // namespace korvalis
