/*
 * Makes a randomly named folder in the temporary folder, drawing a new name while the drawn one is
 * taken, and returns its path in UTF-8.
 */
#include "platform/temp_folder.h"

#include <windows.h>

#include <cstdio>
#include <filesystem>
#include <random>

#include "foundation/file_path.h"

namespace platform {

std::string MakeTempFolder(const std::string& prefix, std::string& error) {
  std::error_code pathError;
  const std::filesystem::path parent = std::filesystem::temp_directory_path(pathError);
  if (pathError) {
    error = "no temporary folder: " + pathError.message();
    return {};
  }
  std::random_device random;
  DWORD last = 0;
  // A name another program holds already is drawn again.
  for (int attempt = 0; attempt < 100; ++attempt) {
    char suffix[20];
    // Two 32-bit draws give 16 hex digits, which fit with the terminator.
    std::snprintf(suffix, sizeof suffix, "%08x%08x", static_cast<unsigned>(random()), static_cast<unsigned>(random()));
    const std::filesystem::path folder = parent / (prefix + suffix);
    // Creating fails if the name exists, so no separate check is needed.
    if (CreateDirectoryW(folder.wstring().c_str(), nullptr)) return Utf8FromPath(folder);
    last = GetLastError();
    // Other errors would recur with another name.
    if (last != ERROR_ALREADY_EXISTS) break;
  }
  char text[160];
  std::snprintf(text, sizeof text, ": Windows error %lu", static_cast<unsigned long>(last));
  error = "cannot make a folder in " + Utf8FromPath(parent) + text;
  return {};
}

}  // namespace platform
