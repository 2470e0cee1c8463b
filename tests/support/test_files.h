#pragma once
// Test helpers for files.

#include <filesystem>
#include <string>

namespace testsupport {

// The whole content of a file, byte for byte; empty when it cannot be read.
std::string ReadFile(const std::filesystem::path& path);

// Expects text to equal the golden file. With VELMAR_UPDATE_FIXTURES set a
// golden file that differs is rewritten from text, and the test fails all the
// same: a rewrite is never taken for a pass. CI (CI set) never rewrites.
void ExpectFixture(const std::string& text, const std::filesystem::path& golden);

}  // namespace testsupport
