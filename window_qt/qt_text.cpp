/*
 * Converts the form's byte strings, memo lines and fonts to their Qt forms, reading text in the
 * local 8-bit encoding.
 */
#include "window_qt/qt_text.h"

namespace ui {

QString ToQString(std::string_view text) {
  return QString::fromLocal8Bit(text.data(), static_cast<qsizetype>(text.size()));
}

QString MemoText(const std::vector<std::string>& lines) {
  // One extra byte per line covers the joining breaks; conversion never lengthens a line.
  size_t size = 0;
  for (const std::string& line : lines) size += line.size() + 1;
  std::string joined;
  joined.reserve(size);
  for (size_t i = 0; i < lines.size(); ++i) {
    if (i > 0) joined += '\n';
    const std::string& line = lines[i];
    for (size_t k = 0; k < line.size(); ++k) {
      const char c = line[k];
      if (c != '\r') {
        joined += c;
      } else {
        joined += '\n';
        // A CR LF pair counts as one break, a lone CR also as one.
        if (k + 1 < line.size() && line[k + 1] == '\n') ++k;
      }
    }
  }
  return ToQString(joined);
}

// Heights of -13 and 13 both give 13 pixels; 0 gives 11.
QFont ToQFont(const Font& font) {
  QFont result(QString::fromStdString(font.name));
  result.setStyleHint(font.name.find("Courier") != std::string::npos ? QFont::TypeWriter : QFont::SansSerif);
  // A positive height counts the internal leading too; the pixel size is close enough.
  result.setPixelSize(font.height < 0 ? -font.height : (font.height > 0 ? font.height : 11));
  return result;
}

}  // namespace ui
