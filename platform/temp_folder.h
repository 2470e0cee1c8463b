#pragma once
// A new folder of the program's own in the system's temporary folder (TMPDIR,
// else /tmp, on Linux; the user's temporary folder on Windows). Each system's
// backend library provides it.

#include <string>

namespace platform {

// Makes "<prefix><random>" in the temporary folder, a name nothing held
// before, and returns its path. Empty, with why in error, when no folder
// could be made.
std::string MakeTempFolder(const std::string& prefix, std::string& error);

}  // namespace platform
