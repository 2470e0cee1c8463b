#pragma once
// Paths travel through the program as UTF-8 texts (what the command line, the
// folder picker and the system's temporary folder give, converted once) and
// become std::filesystem::path only through these two, so that on Windows
// every file call gets the wide name the user typed. A path made straight
// from a std::string there takes each byte for a character of its own.

#include <filesystem>
#include <string>
#include <string_view>

std::filesystem::path PathFromUtf8(std::string_view utf8);
std::string Utf8FromPath(const std::filesystem::path& path);
