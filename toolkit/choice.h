#pragma once
// The master's own choice dialog for core code (shown through the installed UI).
#include <string>

namespace korvalis {

inline constexpr int ChoiceLeft = 0;
inline constexpr int ChoiceRight = 1;
inline constexpr int ChoiceEscape = 255;

// 0 for the left choice, 1 for the right one, 255 after Esc. An empty left
// caption gives a one-button notice (its button is the right one). A centre
// below 1 centres the dialog on the screen.
int ShowChoiceDialog(const std::string& text, const std::string& leftCaption, const std::string& rightCaption,
                     int preselected = ChoiceRight, int centerX = 0, int centerY = 0);

}  // namespace korvalis
