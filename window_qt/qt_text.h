#pragma once
// Conversions between the form's 8-bit texts and fonts and Qt's.

#include <QFont>
#include <QString>
#include <string>
#include <string_view>
#include <vector>

#include "window/components.h"

namespace ui {

// An 8-bit text of the form, decoded with the system's local 8-bit codec.
QString ToQString(std::string_view text);

// The memo's entries as one text: entries are joined with line breaks, and a
// CR LF, CR or LF inside an entry breaks the line too.
QString MemoText(const std::vector<std::string>& lines);

// The form's font: a negative height is a size in pixels. Where the family is
// not installed, the font matcher picks a metric-compatible one (Liberation
// Sans for Arial, Liberation Mono for Courier New).
QFont ToQFont(const Font& font);

}  // namespace ui
