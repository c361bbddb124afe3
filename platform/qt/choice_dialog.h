#pragma once
// The master's own two-choice dialog (stand-in until the real dialog lands).
#include <string>

namespace korvalis {

// 0 left, 1 right, 255 Esc.
int RunChoiceDialog(const std::string& text, const std::string& leftCaption, const std::string& rightCaption,
                    int preselected, int centerX, int centerY);

}  // namespace korvalis
