/*
 * Copies arguments and environment values unchanged; the argument pointers are taken once texts_
 * is complete, since its growth could move the strings.
 */
#include "app/program_arguments.h"

#include <cstdlib>

std::optional<std::string> EnvironmentVariable(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr ? std::optional<std::string>(value) : std::nullopt;
}

ProgramArguments::ProgramArguments(int argc, char** argv) : texts_(argv, argv + argc) {
  for (std::string& text : texts_) pointers_.push_back(text.data());
  pointers_.push_back(nullptr);
}
