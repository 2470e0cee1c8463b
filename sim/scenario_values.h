#pragma once
// Reading the values of a scenario's drive keys: each throws ScenarioError
// naming the place of the first problem (see scenarios/README.md).

#include <cstdint>
#include <initializer_list>
#include <limits>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "sim/byte_image.h"

namespace sim::scenariovalues {

[[noreturn]] void Fail(const std::string& where, const std::string& what);

// value must be an object whose keys are all among keys.
void ExpectKeys(const nlohmann::json& value, const std::string& where, std::initializer_list<const char*> keys);

// An unsigned number: a JSON number, or a text in decimal or with 0x; at most max.
uint64_t Number(const nlohmann::json& value, const std::string& where, uint64_t max);

template <typename T>
void ReadNumber(const nlohmann::json& object, const char* key, T& out, const std::string& where) {
  auto it = object.find(key);
  if (it != object.end()) out = static_cast<T>(Number(*it, where + "." + key, std::numeric_limits<T>::max()));
}

void ReadBool(const nlohmann::json& object, const char* key, bool& out, const std::string& where);
void ReadText(const nlohmann::json& object, const char* key, std::string& out, size_t maxLength,
              const std::string& where);

// Bytes written as hex digits, two per byte, blanks ignored.
std::vector<uint8_t> HexBytes(const std::string& text, const std::string& where);

// An array of patches over an image of imageSize bytes.
BytePatches ParsePatches(const nlohmann::json& value, size_t imageSize, const std::string& where);

}  // namespace sim::scenariovalues
