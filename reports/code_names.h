#pragma once
// The names the reports give a drive's codes, in the text reports and in JSON
// alike: each table is the one home of its names.

#include <array>
#include <cstddef>

namespace codenames {

inline constexpr std::array<const char*, 7> kFlashVendors = {"Micron", "Samsung", "Toshiba", "Hynix",
                                                             "Intel",  "SanDisk", "Cyxx"};
inline constexpr std::array<const char*, 3> kFlashTypes = {"SLC", "MLC", "TLC"};
inline constexpr std::array<const char*, 5> kLdpcModes = {"N/A", "LDPC Rate 1", "LDPC Rate 2", "LDPC Rate 3",
                                                          "LDPC Rate 4"};
// The firmware's security type: two bits, so every value has a name.
inline constexpr std::array<const char*, 4> kSecurityTypes = {"Disable Security Function", "ATA Security Enable",
                                                              "TCG OPAL Enable", "This Type Is Not Exsit"};

// A code's name, or nullptr when the table has none for it.
template <size_t N>
constexpr const char* Find(const std::array<const char*, N>& names, unsigned code) {
  return code < N ? names[code] : nullptr;
}

}  // namespace codenames
