#pragma once
// Saves what a window shows to a PNG file (screenshots for the test run).

#include <QString>

class QWidget;

namespace ui {

// True when the file was written.
bool SaveWindowImage(QWidget& window, const QString& path);

}  // namespace ui
