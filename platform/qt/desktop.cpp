/*
 * Hands an existing local file to the desktop's handler, made absolute first so that the working
 * directory does not matter.
 */
#include "platform/qt/desktop.h"

#include <QDesktopServices>
#include <QFileInfo>
#include <QUrl>

#include "platform/qt/qt_text.h"

namespace korvalis {

bool OpenDocument(const std::string& path) {
  const QFileInfo info(ToQString(path));
  if (!info.exists()) return false;
  return QDesktopServices::openUrl(QUrl::fromLocalFile(info.absoluteFilePath()));
}

}  // namespace korvalis
