#pragma once
// Bounded reads of a sysfs tree. Everything sysfs holds is treated as
// untrusted: attributes may be missing, empty, huge or odd, folders may hold
// any number of entries, links may point anywhere. Nothing here follows a
// link out of the tree's root.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace linuxplatform::sysfs {

constexpr size_t kMaxAttributeBytes = 4096;  // a sysfs attribute is at most one page
constexpr size_t kMaxFolderEntries = 4096;

// The sysfs root to read: $SYSFS_PATH when set and not empty, else /sys.
std::string DefaultRoot();

// The text of an attribute file with its trailing line end and blanks cut, at
// most kMaxAttributeBytes read. Nothing when the file cannot be read.
std::optional<std::string> Read(const std::string& path);

// An attribute read as a decimal or hexadecimal (base 16) number no greater
// than max. Nothing when it is missing, not a number, or out of range.
std::optional<unsigned long> ReadNumber(const std::string& path, int base, unsigned long max);

// The names in a folder (without "." and ".."), sorted, at most
// kMaxFolderEntries. Empty when the folder cannot be read.
std::vector<std::string> List(const std::string& folder);

bool Exists(const std::string& path);

// The path with every link resolved, when it exists and stays inside root
// (itself resolved). Nothing otherwise.
std::optional<std::string> Resolve(const std::string& root, const std::string& path);

// A link's target as the link holds it, read with one system call. Nothing
// when path is not a readable link or its target is longer than
// kMaxAttributeBytes.
std::optional<std::string> LinkTarget(const std::string& path);

// Whether path is a link whose target is exactly target: one system call,
// nothing allocated.
bool LinksTo(const std::string& path, std::string_view target);

// The last component of a link's target: the name of a bound driver for a
// device's "driver" link. Nothing when path is not a readable link.
std::optional<std::string> LinkTargetName(const std::string& path);

// The components of a path, in order ("/a/b" gives "a", "b").
std::vector<std::string> Components(const std::string& path);

}  // namespace linuxplatform::sysfs
