/*
 * Parses, formats and orders the device names found in sysfs. The parsers share Number, which
 * reads one decimal field and moves a position past it, and they accept a name only if the whole
 * text is used up. Anything else gives nothing or false, so no partly matched name gets through.
 */
#include "platform/linux/sysfs_names.h"

#include <algorithm>
#include <tuple>

namespace linuxplatform {

namespace {

constexpr size_t kMaxUsbTiers = 7;

bool IsDigit(char c) { return c >= '0' && c <= '9'; }
bool IsHexDigit(char c) { return IsDigit(c) || (c >= 'a' && c <= 'f'); }

// A decimal number without leading zeros from text[at], at most max; moves at
// past it.
std::optional<unsigned> Number(const std::string& text, size_t& at, unsigned max) {
  size_t start = at;
  unsigned value = 0;
  while (at < text.size() && IsDigit(text[at]) && at - start < 4) value = value * 10 + (text[at++] - '0');
  // "0" passes but "07" does not, so a number has one spelling and formatting a parsed name gives
  // back the same text.
  if (at == start || (text[start] == '0' && at - start > 1) || value > max) return std::nullopt;
  // The loop stops after four digits, which keeps value from overflowing. A digit still waiting
  // means the number is longer, so "12345" is refused, not read as 1234.
  if (at < text.size() && IsDigit(text[at])) return std::nullopt;
  return value;
}

bool IsHexRun(const std::string& text, size_t at, size_t count) {
  if (at + count > text.size()) return false;
  return std::all_of(text.begin() + static_cast<long>(at), text.begin() + static_cast<long>(at + count), IsHexDigit);
}

}  // namespace

std::optional<UsbName> ParseUsbName(const std::string& name) {
  UsbName parsed;
  size_t at = 0;
  if (name.rfind("usb", 0) == 0) {
    at = 3;
    std::optional<unsigned> bus = Number(name, at, 255);
    if (!bus || *bus == 0 || at != name.size()) return std::nullopt;
    parsed.bus = *bus;
    return parsed;
  }
  std::optional<unsigned> bus = Number(name, at, 255);
  if (!bus || *bus == 0 || at >= name.size() || name[at] != '-') return std::nullopt;
  parsed.bus = *bus;
  char separator = '-';
  // "2-3.1" reads bus 2, then port 3 after '-', then port 1 after '.'. "2-3:1.0" leaves the loop
  // at ':' and fails the length check below, as does "2-3-1" at its second '-'.
  while (at < name.size() && name[at] == separator) {
    ++at;
    std::optional<unsigned> port = Number(name, at, 255);
    if (!port || *port == 0 || parsed.ports.size() == kMaxUsbTiers) return std::nullopt;
    parsed.ports.push_back(*port);
    separator = '.';
  }
  if (at != name.size()) return std::nullopt;
  return parsed;
}

std::string FormatUsbName(const UsbName& name) {
  if (name.IsRootHub()) return "usb" + std::to_string(name.bus);
  std::string text = std::to_string(name.bus);
  for (size_t i = 0; i < name.ports.size(); ++i) text += (i == 0 ? "-" : ".") + std::to_string(name.ports[i]);
  return text;
}

// Port 3 of "usb2" gives "2-3", and port 1 of "2-3" gives "2-3.1".
std::string UsbChildName(const UsbName& hub, unsigned port) {
  UsbName child = hub;
  child.ports.push_back(port);
  return FormatUsbName(child);
}

bool UsbNameLess(const UsbName& a, const UsbName& b) {
  return std::tie(a.bus, a.ports) < std::tie(b.bus, b.ports);
}

bool IsPciName(const std::string& name) {
  // dddd:bb:dd.f in lower-case hex
  return name.size() == 12 && IsHexRun(name, 0, 4) && name[4] == ':' && IsHexRun(name, 5, 2) && name[7] == ':' &&
         IsHexRun(name, 8, 2) && name[10] == '.' && IsHexRun(name, 11, 1);
}

std::optional<unsigned> ScsiLun(const std::string& name) {
  size_t at = 0;
  std::optional<unsigned> part;
  for (int i = 0; i < 4; ++i) {
    if (i > 0 && (at >= name.size() || name[at++] != ':')) return std::nullopt;
    // Overwritten on each pass, so the fourth field is what remains: "6:0:0:1" gives 1.
    part = Number(name, at, 9999);
    if (!part) return std::nullopt;
  }
  if (at != name.size()) return std::nullopt;
  return part;
}

bool IsScsiDiskName(const std::string& name) {
  if (name.size() < 3 || name.size() > 5 || name.compare(0, 2, "sd") != 0) return false;
  return std::all_of(name.begin() + 2, name.end(), [](char c) { return c >= 'a' && c <= 'z'; });
}

bool IsNvmeDiskName(const std::string& name) {
  size_t at = 4;
  if (name.compare(0, 4, "nvme") != 0 || !Number(name, at, 9999)) return false;
  if (at >= name.size() || name[at++] != 'n') return false;
  // "nvme0n1p2" stops at 'p' with text left and is refused; "nvme0c0n1" already failed at 'c'.
  return Number(name, at, 99999) && at == name.size();
}

bool DiskNameLess(const std::string& a, const std::string& b) {
  // False sorts before true, so sd disks lead; then shorter names, then text order, which puts
  // nvme9n1 before nvme10n1.
  return std::make_tuple(a.compare(0, 2, "sd") != 0, a.size(), a) <
         std::make_tuple(b.compare(0, 2, "sd") != 0, b.size(), b);
}

}  // namespace linuxplatform
