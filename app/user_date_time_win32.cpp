#include "app/user_date_time.h"

#include <windows.h>

#include <clocale>
#include <cstring>
#include <string>

#include "reports/report_files.h"

namespace {

std::string Utf8(const wchar_t* text) {
  const int size = WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
  if (size <= 1) return {};
  std::string utf8(static_cast<size_t>(size), '\0');
  WideCharToMultiByte(CP_UTF8, 0, text, -1, utf8.data(), size, nullptr, nullptr);
  utf8.resize(static_cast<size_t>(size - 1));
  return utf8;
}

// The user's short date and time formats, as %x and %X name them.
reportfiles::DateTimeTexts UserDateTimeTexts() {
  SYSTEMTIME now{};
  GetLocalTime(&now);
  wchar_t date[128] = {}, time[128] = {};
  if (GetDateFormatEx(LOCALE_NAME_USER_DEFAULT, DATE_SHORTDATE, &now, nullptr, date, 128, nullptr) == 0 ||
      GetTimeFormatEx(LOCALE_NAME_USER_DEFAULT, 0, &now, nullptr, time, 128) == 0)
    return reportfiles::LocalDateTimeTexts();
  return {Utf8(date), Utf8(time)};
}

}  // namespace

void UseUserDateTimeFormats() {
  // In the C locale the C library's texts are ASCII and are what the names
  // have always shown.
  const char* timeLocale = std::setlocale(LC_TIME, nullptr);
  if (!timeLocale || std::strcmp(timeLocale, "C") == 0) return;
  reportfiles::SetClock(UserDateTimeTexts);
}
