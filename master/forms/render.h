#pragma once
// Pictures of the master's dialogs for reviewers (render_forms) and tests.
#include <QString>

class QTabWidget;
class QWidget;

namespace korvalis {

// Shows the window (its show handler fills it), saves one PNG per page of
// `pages` as <folder>/<base>-<n>-<page title>.png and hides it again without
// closing it. The number of pictures, or -1 when one could not be written.
int RenderPages(QWidget& window, QTabWidget& pages, const QString& folder, const QString& base);
// The same for a window without pages: <folder>/<name>.png.
int RenderWindow(QWidget& window, const QString& folder, const QString& name);

}  // namespace korvalis
