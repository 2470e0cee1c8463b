#pragma once
// Conversions between the form's 8-bit texts and fonts and the wide Windows
// API's. The form's texts are taken as UTF-8: a byte that is not valid UTF-8
// (a drive may report anything) shows as U+FFFD instead of being read as
// some other character.

#include <windows.h>

#include <string>
#include <string_view>
#include <vector>

#include "window/components.h"

namespace ui {

std::wstring Widen(std::string_view text);
std::string Narrow(std::wstring_view text);

// The memo's entries as one text for an edit control: entries are joined
// with CR LF, and a CR LF, CR or LF inside an entry breaks the line too.
std::wstring MemoText(const std::vector<std::string>& lines);

// The form's font: a negative height is a size in pixels, as LOGFONT takes it.
// The caller owns the font.
HFONT MakeFont(const Font& font);

}  // namespace ui
