/*
 * Writes raw bytes as upper-case hex and puts text of unknown encoding into a JSON object. PutText
 * steps through the bytes with ValidSequence, copies whole sequences, replaces bad bytes and, if
 * there were any, adds the original bytes through Hex.
 */
#include "reports/json/json_text.h"

namespace reportjson {

namespace {

// The length of the UTF-8 sequence at text[i], 0 when it is not a valid one
// (overlong forms, surrogates and values past U+10FFFF included).
size_t ValidSequence(const std::string& text, size_t i) {
  const auto byte = [&](size_t k) { return static_cast<unsigned char>(text[k]); };
  const unsigned char c = byte(i);
  if (c < 0x80) return 1;
  size_t length;
  unsigned char low = 0x80, high = 0xBF;  // bounds of the second byte
  if (c >= 0xC2 && c <= 0xDF) {
    length = 2;
  } else if (c >= 0xE0 && c <= 0xEF) {
    length = 3;
    // E0 80 80 would be an overlong zero and ED A0 80 the surrogate D800, so these lead bytes
    // narrow the second byte's range.
    if (c == 0xE0) low = 0xA0;
    if (c == 0xED) high = 0x9F;
  } else if (c >= 0xF0 && c <= 0xF4) {
    length = 4;
    if (c == 0xF0) low = 0x90;
    if (c == 0xF4) high = 0x8F;
  } else {
    return 0;
  }
  // Must come before the reads below: a sequence cut off by the end of the text counts as invalid.
  if (i + length > text.size()) return 0;
  if (byte(i + 1) < low || byte(i + 1) > high) return 0;
  for (size_t k = 2; k < length; ++k)
    if (byte(i + k) < 0x80 || byte(i + k) > 0xBF) return 0;
  return length;
}

}  // namespace

std::string Hex(const uint8_t* bytes, size_t count) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  std::string hex;
  hex.reserve(2 * count);
  for (size_t i = 0; i < count; ++i) {
    hex += kDigits[bytes[i] >> 4];
    hex += kDigits[bytes[i] & 15];
  }
  return hex;
}
std::string Hex(const std::string& bytes) { return Hex(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()); }

void PutText(json& object, const std::string& key, const std::string& bytes) {
  std::string cleaned;
  bool valid = true;
  for (size_t i = 0; i < bytes.size();) {
    const size_t length = ValidSequence(bytes, i);
    if (length == 0) {
      valid = false;
      cleaned += "\xEF\xBF\xBD";
      // One byte on, so a good character right after a bad byte survives: 41 FF 42 gives A,
      // U+FFFD, B and the hex 41FF42.
      ++i;
    } else {
      cleaned.append(bytes, i, length);
      i += length;
    }
  }
  object[key] = std::move(cleaned);
  if (!valid) object[key + "Hex"] = Hex(bytes);
}

}  // namespace reportjson
