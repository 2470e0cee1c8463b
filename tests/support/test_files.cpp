/*
 * Reads files unchanged and holds test output against golden files, which it rewrites only on
 * request.
 */
#include "tests/support/test_files.h"

#include <cstdlib>
#include <fstream>
#include <sstream>

#include <gtest/gtest.h>

namespace testsupport {

std::string ReadFile(const std::filesystem::path& path) {
  std::ifstream file(path, std::ios::binary);
  std::ostringstream text;
  text << file.rdbuf();
  return text.str();
}

void ExpectFixture(const std::string& text, const std::filesystem::path& golden) {
  const std::string expected = ReadFile(golden);
  // Only presence counts: either variable set to 0 is still set.
  if (text != expected && std::getenv("VELMAR_UPDATE_FIXTURES") && !std::getenv("CI")) {
    std::ofstream(golden, std::ios::binary) << text;
    // ADD_FAILURE does not leave the function; the return skips a second failure from the
    // comparison.
    ADD_FAILURE() << "rewrote " << golden.string() << "; check the change, then run again without VELMAR_UPDATE_FIXTURES";
    return;
  }
  EXPECT_EQ(text, expected) << golden.string();
}

}  // namespace testsupport
