/*
 * Reads the command line and environment through the wide system calls and converts them to UTF-8
 * strings, which the argument pointers then refer to.
 */
#include "app/program_arguments.h"

#include <windows.h>
#include <shellapi.h>


namespace {

std::string Utf8(const wchar_t* wide) {
  const int bytes = WideCharToMultiByte(CP_UTF8, 0, wide, -1, nullptr, 0, nullptr, nullptr);
  // The count includes the terminating zero, so 1 is an empty text and 0 a failed conversion.
  if (bytes <= 1) return {};
  std::string text(static_cast<size_t>(bytes), '\0');
  WideCharToMultiByte(CP_UTF8, 0, wide, -1, text.data(), bytes, nullptr, nullptr);
  text.pop_back();  // the terminating zero
  return text;
}

}  // namespace

std::optional<std::string> EnvironmentVariable(const char* name) {
  std::wstring wideName;
  // Widens byte by byte, which suits ASCII names.
  for (const char* c = name; *c != '\0'; ++c) wideName += static_cast<wchar_t>(static_cast<unsigned char>(*c));
  const DWORD size = GetEnvironmentVariableW(wideName.c_str(), nullptr, 0);
  if (size == 0) return std::nullopt;
  std::wstring value(size, L'\0');
  // The first call's size counts the terminating zero, this length does not: "abc" gives 4, then
  // 3.
  const DWORD length = GetEnvironmentVariableW(wideName.c_str(), value.data(), size);
  if (length >= size) return std::nullopt;  // changed in between
  value.resize(length);
  return Utf8(value.c_str());
}

ProgramArguments::ProgramArguments(int argc, char** argv) {
  int count = 0;
  if (wchar_t** wide = CommandLineToArgvW(GetCommandLineW(), &count)) {
    for (int i = 0; i < count; ++i) texts_.push_back(Utf8(wide[i]));
    LocalFree(wide);
  } else {
    texts_.assign(argv, argv + argc);  // the system's own split, in the code page
  }
  // Taken after the last push_back, which could move the strings.
  for (std::string& text : texts_) pointers_.push_back(text.data());
  pointers_.push_back(nullptr);
}
