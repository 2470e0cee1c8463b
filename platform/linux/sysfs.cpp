/*
 * Reads attributes, folders and links afresh at each call and keeps no state between calls. A
 * failed read of an attribute or link comes back as nullopt or false, while an unreadable folder
 * looks the same as an empty one. ReadNumber builds on Read, and Resolve follows links where
 * LinkTarget and LinksTo work on the link's own text.
 */
#include "platform/linux/sysfs.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <system_error>

namespace linuxplatform::sysfs {

namespace fs = std::filesystem;

std::string DefaultRoot() {
  const char* variable = std::getenv("SYSFS_PATH");
  return variable && *variable ? std::string(variable) : std::string("/sys");
}

// An empty attribute gives an empty string, not nullopt; content past kMaxAttributeBytes is
// dropped without an error.
std::optional<std::string> Read(const std::string& path) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  if (fd < 0) return std::nullopt;
  std::string text(kMaxAttributeBytes, '\0');
  size_t filled = 0;
  bool failed = false;
  while (filled < text.size()) {
    ssize_t n = ::read(fd, text.data() + filled, text.size() - filled);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) failed = true;
    if (n <= 0) break;
    filled += static_cast<size_t>(n);
  }
  ::close(fd);
  if (failed) return std::nullopt;
  text.resize(filled);
  while (!text.empty() && (text.back() == '\n' || text.back() == ' ' || text.back() == '\t' || text.back() == '\0'))
    text.pop_back();
  return text;
}

std::optional<unsigned long> ReadNumber(const std::string& path, int base, unsigned long max) {
  std::optional<std::string> text = Read(path);
  if (!text) return std::nullopt;
  std::string digits = *text;
  digits.erase(0, digits.find_first_not_of(' '));
  if (base == 16 && digits.size() > 2 && digits[0] == '0' && (digits[1] == 'x' || digits[1] == 'X'))
    digits.erase(0, 2);
  // Sixteen hex digits still fit in 64 bits.
  if (digits.empty() || digits.size() > 16) return std::nullopt;
  unsigned long value = 0;
  for (char c : digits) {
    // 99 exceeds the bases used, so a sign or an inner space fails the check below.
    int digit = c >= '0' && c <= '9'   ? c - '0'
                : c >= 'a' && c <= 'f' ? c - 'a' + 10
                : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                       : 99;
    if (digit >= base) return std::nullopt;
    value = value * static_cast<unsigned long>(base) + static_cast<unsigned long>(digit);
    // Checked at each digit: "1d6b" in base 16 runs 1, 29, 470, 7531, so a max of 255 stops it at
    // 470.
    if (value > max) return std::nullopt;
  }
  return value;
}

std::vector<std::string> List(const std::string& folder) {
  std::vector<std::string> names;
  std::error_code error;
  fs::directory_iterator it(folder, error);
  // An error ends the walk and keeps the names found so far. The cap applies before sorting, so an
  // overfull folder keeps whichever entries came first.
  for (; !error && it != fs::directory_iterator() && names.size() < kMaxFolderEntries; it.increment(error))
    names.push_back(it->path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

bool Exists(const std::string& path) {
  std::error_code error;
  return fs::exists(path, error);
}

std::optional<std::string> Resolve(const std::string& root, const std::string& path) {
  std::error_code error;
  fs::path base = fs::canonical(root, error);
  if (error) return std::nullopt;
  fs::path resolved = fs::canonical(path, error);
  if (error) return std::nullopt;
  // Compared by whole components, so /tmp/sys2 does not pass as lying below /tmp/sys.
  auto [baseEnd, _] = std::mismatch(base.begin(), base.end(), resolved.begin(), resolved.end());
  if (baseEnd != base.end()) return std::nullopt;
  return resolved.string();
}

std::optional<std::string> LinkTarget(const std::string& path) {
  // readlink cuts a long target silently; the spare byte lets the size check notice that.
  char target[kMaxAttributeBytes + 1];
  const ssize_t n = ::readlink(path.c_str(), target, sizeof target);
  if (n <= 0 || static_cast<size_t>(n) > kMaxAttributeBytes) return std::nullopt;
  return std::string(target, static_cast<size_t>(n));
}

// Compares the link's text without building a string, as DiskOf does this for each request.
bool LinksTo(const std::string& path, std::string_view target) {
  char read[kMaxAttributeBytes + 1];
  const ssize_t n = ::readlink(path.c_str(), read, sizeof read);
  return n > 0 && static_cast<size_t>(n) <= kMaxAttributeBytes && std::string_view(read, static_cast<size_t>(n)) == target;
}

std::optional<std::string> LinkTargetName(const std::string& path) {
  std::error_code error;
  fs::path target = fs::read_symlink(path, error);
  if (error) return std::nullopt;
  std::string name = target.filename().string();
  if (name.empty() || name.size() > 64) return std::nullopt;
  return name;
}

std::vector<std::string> Components(const std::string& path) {
  std::vector<std::string> parts;
  // relative_path drops the leading slash: /sys/block/sda gives sys, block, sda.
  for (const fs::path& part : fs::path(path).relative_path()) parts.push_back(part.string());
  return parts;
}

}  // namespace linuxplatform::sysfs
