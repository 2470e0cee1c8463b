#pragma once
// The program's command line and environment as UTF-8 texts, whatever the
// system's code page: on Windows read wide from the system (the argv main
// receives there, and getenv, hold each name in the ANSI code page, with '?'
// for what it cannot show), on other systems as they are.

#include <optional>
#include <string>
#include <vector>

// The environment variable's value; nothing when it is not set.
std::optional<std::string> EnvironmentVariable(const char* name);

class ProgramArguments {
public:
  ProgramArguments(int argc, char** argv);
  ProgramArguments(const ProgramArguments&) = delete;
  ProgramArguments& operator=(const ProgramArguments&) = delete;

  int argc() const { return static_cast<int>(texts_.size()); }
  // Null-terminated, as main's argv; valid while this object lives.
  char** argv() { return pointers_.data(); }

private:
  std::vector<std::string> texts_;
  std::vector<char*> pointers_;
};
