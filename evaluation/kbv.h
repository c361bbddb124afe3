#pragma once
// One line of the files exchanged with the practice software (LDT, BDT, GDT):
// three-digit byte count of the whole line, four-digit field, content, CR LF.
#include <array>
#include <cstddef>
#include <string>
#include <string_view>

namespace korvalis {

// The longest content that keeps the byte count within three digits.
inline constexpr std::size_t kKbvMaxContent = 990;

// The content as a KBV line may carry it: every byte below 0x20 (CR, LF, tab,
// ...) becomes a blank, so no content can start a line of its own, and the
// content is cut to kKbvMaxContent bytes.
std::string KbvContent(std::string_view content);

// "<length><field><content>\r\n" with the content cleaned as KbvContent does.
std::string KbvLine(std::string_view field, std::string_view content);
// The same line appended to out.
void AppendKbvLine(std::string& out, std::string_view field, std::string_view content);
// A character set conversion byte for byte (charSet) after the cleaning of
// KbvContent, as one table.
std::array<char, 256> KbvCleanCharSet(const std::array<char, 256>& charSet);
// The same line with each content byte mapped through cleanSet, a table made
// by KbvCleanCharSet.
void AppendKbvLine(std::string& out, std::string_view field, std::string_view content,
                   const std::array<char, 256>& cleanSet);

}  // namespace korvalis
