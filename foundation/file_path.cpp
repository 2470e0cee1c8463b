#include "foundation/file_path.h"

#include <system_error>

// A text that does not convert (bytes that are not UTF-8 on Windows, a lone
// surrogate back) gives an empty path or text: the file call then fails and
// says so, where an exception would leave the layer.
std::filesystem::path PathFromUtf8(std::string_view utf8) {
  std::u8string text(utf8.size(), u8'\0');
  for (size_t i = 0; i < utf8.size(); ++i) text[i] = static_cast<char8_t>(utf8[i]);
  try {
    return std::filesystem::path(text);
  } catch (const std::system_error&) {
    return {};
  }
}

std::string Utf8FromPath(const std::filesystem::path& path) {
  try {
    const std::u8string text = path.u8string();
    return std::string(text.begin(), text.end());
  } catch (const std::system_error&) {
    return {};
  }
}
