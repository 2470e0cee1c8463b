#pragma once
// Test helpers for files.

#include <filesystem>
#include <string>

namespace testsupport {

// The whole content of a file, byte for byte; empty when it cannot be read.
std::string ReadFile(const std::filesystem::path& path);

}  // namespace testsupport
