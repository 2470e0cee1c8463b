#pragma once
// For the tests that save reports: fixed date and time texts for the file
// names, and a folder of the test's own to save into. (Header only: the tests
// that include it link the reports, the others need not.)

#include <atomic>
#include <chrono>
#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "reports/report_files.h"

namespace testsupport {

// The file names' date and time texts while it lives, the earlier clock again
// after it.
class FixedClock {
public:
  explicit FixedClock(reportfiles::DateTimeTexts texts = {"2026/12/16", "9:30:00"})
      : previous_(reportfiles::SetClock([texts] { return texts; })) {}
  ~FixedClock() { reportfiles::SetClock(previous_); }
  FixedClock(const FixedClock&) = delete;
  FixedClock& operator=(const FixedClock&) = delete;

private:
  reportfiles::Clock previous_;
};

// An empty folder of its own under the test folder, removed with everything
// in it when it goes.
class TempFolder {
public:
  explicit TempFolder(const std::string& name)
      : path_(std::filesystem::path(::testing::TempDir()) /
              (name + "_" + std::to_string(std::chrono::steady_clock::now().time_since_epoch().count()) + "_" +
               std::to_string(Next()))) {
    std::filesystem::remove_all(path_);
    std::filesystem::create_directories(path_);
  }
  ~TempFolder() {
    std::error_code error;
    std::filesystem::remove_all(path_, error);
  }
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;

  const std::filesystem::path& path() const { return path_; }
  std::string str() const { return path_.string(); }

private:
  static int Next() {
    static std::atomic<int> count = 0;
    return ++count;
  }
  std::filesystem::path path_;
};

}  // namespace testsupport
