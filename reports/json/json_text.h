#pragma once
// Drive texts and bytes in the JSON documents: the writers' own header.

#include <array>
#include <cstdint>
#include <string>

#include <nlohmann/json.hpp>

namespace reportjson {

// Keys keep the order they are written in, which is the order a reader expects.
using json = nlohmann::ordered_json;

std::string Hex(const uint8_t* bytes, size_t count);
std::string Hex(const std::string& bytes);
template <size_t N>
std::string Hex(const std::array<uint8_t, N>& bytes) {
  return Hex(bytes.data(), N);
}

// A drive's text under key: as it is when it is valid UTF-8 (control bytes
// come out escaped), else cleaned with its bytes in hex under key + "Hex".
void PutText(json& object, const std::string& key, const std::string& bytes);

}  // namespace reportjson
