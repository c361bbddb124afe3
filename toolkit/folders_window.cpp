/*
 * Asks a window to close by posting a message, without waiting.
 */
#include "toolkit/folders.h"

namespace korvalis {

void CloseWindowIfExists(WindowHandle handle) {
  if (handle != 0 && IsWindow(handle)) PostMessage(handle, WM_CLOSE, 0, 0);
}

}  // namespace korvalis
