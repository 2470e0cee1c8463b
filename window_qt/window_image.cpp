/*
 * Renders a widget with its children and saves it as PNG, whatever the path's extension.
 */
#include "window_qt/window_image.h"

#include <QPixmap>
#include <QWidget>

namespace ui {

bool SaveWindowImage(QWidget& window, const QString& path) { return window.grab().save(path, "PNG"); }

}  // namespace ui
