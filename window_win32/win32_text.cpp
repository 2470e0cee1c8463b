/*
 * Carries the form's UTF-8 texts and font descriptions over to the wide Windows API and back.
 * Widen and Narrow measure first, then fill a buffer of that size; MemoText builds its text in
 * UTF-8 and widens it once at the end.
 */
#include "window_win32/win32_text.h"

#include <climits>

namespace ui {

// An empty result stands for empty input, for input longer than the API's int length can hold and
// for a failed conversion alike.
std::wstring Widen(std::string_view text) {
  if (text.empty() || text.size() > INT_MAX) return {};
  const int size = static_cast<int>(text.size());
  const int units = MultiByteToWideChar(CP_UTF8, 0, text.data(), size, nullptr, 0);
  if (units <= 0) return {};
  std::wstring wide(static_cast<size_t>(units), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, text.data(), size, wide.data(), units);
  return wide;
}

std::string Narrow(std::wstring_view text) {
  if (text.empty() || text.size() > INT_MAX) return {};
  const int size = static_cast<int>(text.size());
  const int bytes = WideCharToMultiByte(CP_UTF8, 0, text.data(), size, nullptr, 0, nullptr, nullptr);
  if (bytes <= 0) return {};
  std::string narrow(static_cast<size_t>(bytes), '\0');
  WideCharToMultiByte(CP_UTF8, 0, text.data(), size, narrow.data(), bytes, nullptr, nullptr);
  return narrow;
}

std::wstring MemoText(const std::vector<std::string>& lines) {
  size_t size = 0;
  for (const std::string& line : lines) size += line.size() + 2;
  std::string joined;
  joined.reserve(size);
  for (size_t i = 0; i < lines.size(); ++i) {
    if (i > 0) joined += "\r\n";
    const std::string& line = lines[i];
    for (size_t k = 0; k < line.size(); ++k) {
      const char c = line[k];
      if (c == '\r') {
        joined += "\r\n";
        // The LF of a CR LF pair is skipped here, so "a\r\nb" gives one break while "a\n\rb" gives
        // two.
        if (k + 1 < line.size() && line[k + 1] == '\n') ++k;
      } else if (c == '\n') {
        joined += "\r\n";
      } else {
        joined += c;
      }
    }
  }
  return Widen(joined);
}

HFONT MakeFont(const Font& font) {
  LOGFONTW logFont{};
  logFont.lfHeight = font.height != 0 ? font.height : -11;
  logFont.lfWeight = FW_NORMAL;
  logFont.lfCharSet = DEFAULT_CHARSET;
  logFont.lfQuality = DEFAULT_QUALITY;
  const bool fixed = font.name.find("Courier") != std::string::npos;
  logFont.lfPitchAndFamily = static_cast<BYTE>(fixed ? FIXED_PITCH | FF_MODERN : VARIABLE_PITCH | FF_SWISS);
  const std::wstring face = Widen(font.name);
  // Copies at most 31 characters and a terminator, so a longer name is cut.
  lstrcpynW(logFont.lfFaceName, face.c_str(), LF_FACESIZE);
  return CreateFontIndirectW(&logFont);
}

}  // namespace ui
