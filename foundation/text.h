#pragma once
// Small helpers for 8-bit byte strings as the platform and the drives give them.

#include <string>
#include <string_view>

// Lower-cases ASCII letters; other bytes stay as they are.
std::string AsciiLower(std::string_view text);

// Compares two texts without regard to ASCII case.
bool EqualsIgnoringCase(std::string_view a, std::string_view b);

// True when needle occurs in haystack at any position, ASCII case ignored.
bool ContainsIgnoringCase(std::string_view haystack, std::string_view needle);

// Formats with the C printf rules into a string of any length. Device texts
// reach it as %s arguments, never as the format.
std::string StringPrintf(const char* format, ...) __attribute__((format(printf, 1, 2)));
