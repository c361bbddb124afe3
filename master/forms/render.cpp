/*
 * Takes pictures of a window, with or without tabs, by showing it, letting the pending events run
 * and saving what it then displays as PNG. RenderPages walks through the tabs and afterwards
 * selects the one that was current before; both functions leave the window hidden.
 */
#include "master/forms/render.h"

#include <QApplication>
#include <QDir>
#include <QPixmap>
#include <QTabWidget>

namespace korvalis {
namespace {

// "BDT-Vor-/Nachtext" -> "bdt-vor-nachtext"
QString FileWord(const QString& title) {
  QString word;
  for (const QChar c : title.toLower()) {
    // An umlaut is a letter but not below 128, so it becomes a dash: "Prüfung" gives "pr-fung".
    if (c.isLetterOrNumber() && c.unicode() < 128) word += c;
    else if (!word.isEmpty() && !word.endsWith('-')) word += '-';
  }
  while (word.endsWith('-')) word.chop(1);
  return word;
}

bool Save(QWidget& window, const QString& path) {
  QApplication::processEvents();
  return window.grab().save(path, "PNG");
}

}  // namespace

int RenderPages(QWidget& window, QTabWidget& pages, const QString& folder, const QString& base) {
  const int before = pages.currentIndex();
  window.show();
  int written = 0;
  for (int i = 0; i < pages.count(); ++i) {
    pages.setCurrentIndex(i);
    const QString path = QDir(folder).filePath(QString("%1-%2-%3.png").arg(base).arg(i + 1).arg(FileWord(pages.tabText(i))));
    // One failure fixes the result at -1, yet the remaining pages are still tried.
    if (!Save(window, path)) written = -1;
    if (written >= 0) ++written;
  }
  pages.setCurrentIndex(before);
  window.hide();
  return written;
}

int RenderWindow(QWidget& window, const QString& folder, const QString& name) {
  window.show();
  const bool ok = Save(window, QDir(folder).filePath(name + ".png"));
  window.hide();
  return ok ? 1 : -1;
}

}  // namespace korvalis
