/*
 * Makes a new, uniquely named folder under TMPDIR or /tmp, returning its path, or an empty string
 * with error set.
 */
#include "platform/temp_folder.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace platform {

std::string MakeTempFolder(const std::string& prefix, std::string& error) {
  const char* variable = std::getenv("TMPDIR");
  const std::string parent = variable && *variable ? variable : "/tmp";
  std::string pattern = parent + (parent.back() == '/' ? "" : "/") + prefix + "XXXXXX";
  // mkdtemp replaces the X characters in place, so it needs a writable, null-terminated copy.
  std::vector<char> name(pattern.begin(), pattern.end());
  name.push_back('\0');
  if (::mkdtemp(name.data()) == nullptr) {
    error = "cannot make a folder in " + parent + ": " + std::strerror(errno);
    return {};
  }
  return name.data();
}

}  // namespace platform
