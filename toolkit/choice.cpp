/*
 * Passes the choice dialog's arguments unchanged to the installed UI and returns its answer, so
 * callers need only this function.
 */
#include "toolkit/choice.h"

#include "platform/services.h"

namespace korvalis {

int ShowChoiceDialog(const std::string& text, const std::string& leftCaption, const std::string& rightCaption,
                     int preselected, int centerX, int centerY) {
  return GetUi().ShowChoiceDialog(text, leftCaption, rightCaption, preselected, centerX, centerY);
}

}  // namespace korvalis
