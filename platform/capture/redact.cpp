#include "platform/capture/redact.h"

#include <algorithm>
#include <cctype>
#include <map>
#include <utility>

namespace capture {

namespace {

using nlohmann::json;

std::string Upper(std::string text) {
  for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return text;
}
std::string Lower(std::string text) {
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

std::string Hex(const std::string& bytes, bool upper) {
  const char* digits = upper ? "0123456789ABCDEF" : "0123456789abcdef";
  std::string text;
  for (unsigned char byte : bytes) {
    text += digits[byte >> 4];
    text += digits[byte & 15];
  }
  return text;
}

// Each pair is applied to the whole text in turn. The search resumes after the inserted text, so a
// replacement that contains its own original cannot loop; an empty original would, and Redact's
// minimum length keeps it out.
void ReplaceAll(std::string& text, const std::vector<std::pair<std::string, std::string>>& replacements) {
  for (const auto& [from, to] : replacements)
    for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
      text.replace(at, from.size(), to);
}

// Walks arrays and objects recursively; object keys and numbers stay as they are.
void ReplaceInStrings(json& value, const std::vector<std::pair<std::string, std::string>>& replacements) {
  if (value.is_string()) ReplaceAll(value.get_ref<std::string&>(), replacements);
  else if (value.is_structured())
    for (json& item : value) ReplaceInStrings(item, replacements);
}

const char* KindName(SecretKind kind) {
  switch (kind) {
    case SecretKind::SerialNumber: return "serial numbers";
    case SecretKind::Psid: return "PSIDs";
    case SecretKind::Nguid: return "NGUIDs";
    case SecretKind::Eui64: return "EUI64s";
  }
  return "";
}

}  // namespace

// Writes n from the right, keeping the length and, in text, the place of digits, capitals, small
// letters and punctuation. Each position takes its own base: "S3X9" with n = 37 gives '7', then 3
// is left for 'X', giving "A0D7". Binary takes n as big-endian bytes, so 258 ends in 01 02.
std::string Replacement(const std::string& original, uint64_t n, bool binary) {
  std::string text = original;
  if (binary) {
    for (size_t i = text.size(); i-- > 0;) {
      text[i] = static_cast<char>(n & 0xFF);
      n >>= 8;
    }
    return text;
  }
  for (size_t i = text.size(); i-- > 0;) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    if (std::isdigit(c)) {
      text[i] = static_cast<char>('0' + n % 10);
      n /= 10;
    } else if (std::isupper(c) || std::islower(c)) {
      text[i] = static_cast<char>((std::isupper(c) ? 'A' : 'a') + n % 26);
      n /= 26;
    }
  }
  return text;
}

std::vector<Secret> UsbSerialNumbers(const CaptureDocument& document) {
  std::vector<Secret> serials;
  for (const Shape& shape : document.shapes) {
    if (shape.op != "GetNodeDeviceId") continue;
    const std::string& id = shape.result.at("text").get_ref<const std::string&>();
    if (Upper(id).rfind("USB\\VID_", 0) != 0) continue;
    const size_t last = id.rfind('\\');
    const std::string serial = id.substr(last + 1);
    // An '&' in the last part marks an instance id that Windows made up for a device without a
    // serial. "USB\VID_1234&PID_5678\ABC123" yields "ABC123".
    if (last != std::string::npos && serial.find('&') == std::string::npos && !serial.empty())
      serials.push_back({SecretKind::SerialNumber, serial});
  }
  return serials;
}

std::vector<Secret> IdentifySerialNumbers(const CaptureDocument& document) {
  std::vector<Secret> serials;
  const auto printable = [](const std::string& page, size_t from, size_t to) {
    for (size_t i = from; i < to; ++i)
      if (page[i] < 0x20 || page[i] > 0x7E) return false;
    return true;
  };
  // Walks the calls, not the shapes, because the reply belongs to the call.
  for (const Call& call : document.calls) {
    const Shape& shape = document.ShapeOf(call);
    if (shape.op != "ScsiPassThrough" || shape.args.at("length") != 4096 || call.reply == kNoBlob) continue;
    const std::string& page = document.blobs.at(call.reply);
    // In an NVMe Identify Controller page the serial fills bytes 4 to 23 and the model 24 to 63;
    // requiring printable text in both weeds out other 4096-byte replies.
    if (page.size() < 64 || !printable(page, 4, 64)) continue;
    std::string serial = page.substr(4, 20);
    // For an all-blank field npos + 1 wraps to 0, which erases everything.
    serial.erase(serial.find_last_not_of(' ') + 1);
    serial.erase(0, serial.find_first_not_of(' '));
    if (!serial.empty()) serials.push_back({SecretKind::SerialNumber, serial});
  }
  return serials;
}

void Redact(CaptureDocument& document, const std::vector<Secret>& secrets) {
  // Each distinct secret once, numbered in the order given; the longest are
  // replaced first, so that one holding another is replaced whole.
  std::map<SecretKind, uint64_t> counts;
  std::vector<std::pair<std::string, std::string>> replacements;
  std::map<std::string, bool> seen;
  uint64_t n = 0;
  for (const Secret& secret : secrets) {
    const bool binary = secret.kind == SecretKind::Nguid || secret.kind == SecretKind::Eui64;
    // A very short secret would match unrelated text.
    if (secret.bytes.size() < 4) continue;
    // An all-zero identifier would match zero padding throughout the blobs.
    if (binary && secret.bytes.find_first_not_of('\0') == std::string::npos) continue;
    // Text secrets that differ only in case count as one.
    const std::string key = binary ? secret.bytes : Upper(secret.bytes);
    if (seen[key]) continue;
    seen[key] = true;
    ++counts[secret.kind];
    std::string to = Replacement(secret.bytes, ++n, binary);
    // A replacement that happens to equal its original takes the next number.
    while (to == secret.bytes) to = Replacement(secret.bytes, ++n, binary);
    replacements.emplace_back(secret.bytes, to);
    if (binary) {
      replacements.emplace_back(Hex(secret.bytes, true), Hex(to, true));
      replacements.emplace_back(Hex(secret.bytes, false), Hex(to, false));
    } else {
      replacements.emplace_back(Upper(secret.bytes), Upper(to));
      replacements.emplace_back(Lower(secret.bytes), Lower(to));
    }
  }
  std::stable_sort(replacements.begin(), replacements.end(),
                   [](const auto& a, const auto& b) { return a.first.size() > b.first.size(); });
  for (std::string& blob : document.blobs) ReplaceAll(blob, replacements);
  for (Shape& shape : document.shapes) {
    ReplaceInStrings(shape.args, replacements);
    ReplaceInStrings(shape.result, replacements);
  }
  document.redacted.clear();
  for (SecretKind kind : {SecretKind::SerialNumber, SecretKind::Psid, SecretKind::Nguid, SecretKind::Eui64})
    document.redacted.push_back(std::string(KindName(kind)) + ": " + std::to_string(counts[kind]));
}

}  // namespace capture
