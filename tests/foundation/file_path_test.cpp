// Paths from UTF-8 texts and back: on Windows each character becomes one wide
// character of the name (not each byte), and the text comes back unchanged.
#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "foundation/file_path.h"

namespace {

struct Case {
  std::u8string text;
};

TEST(FilePath, AUtf8TextIsThePathOfTheSameCharacters) {
  const Case cases[] = {{u8"C:/users/Public/Prüfung"}, {u8"/tmp/検査フォルダ/12_18_2026_SystemInfo.txt"},
                        {u8"ascii.txt"}, {u8"Ünïcödé 😀"}, {u8""}};
  for (const Case& c : cases) {
    const std::string utf8(c.text.begin(), c.text.end());
    SCOPED_TRACE(utf8);
    const std::filesystem::path path = PathFromUtf8(utf8);
    EXPECT_EQ(path.native(), std::filesystem::path(c.text).native());
    EXPECT_EQ(Utf8FromPath(path), utf8);
  }
}

}  // namespace
