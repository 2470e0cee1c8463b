// Identify Controller data as the Device Info tab decodes it, and as the JSON
// document carries it: the document always parses, and the drive's texts
// keep every byte (as text when they are UTF-8, else in hex beside it).
// Input: one chunk.

#include <cstdlib>

#include <nlohmann/json.hpp>

#include "tests/fuzz/fuzz_input.h"
#include "reports/device_info.h"
#include "reports/json/report_json.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzzinput::Reader input(data, size);
  const std::vector<uint8_t> identify = input.Chunk(4096);
  DeviceInfoLines(identify.data());

  records::DriveReport report;
  report.identify = DecodeIdentifyController(identify.data());
  reportjson::DriveEntry entry;
  entry.report = &report;
  const nlohmann::json document =
      nlohmann::json::parse(reportjson::ReportDocument({"velmar-cli", "0", "2026-01-01T00:00:00Z"}, {entry}));
  const nlohmann::json& id = document["drives"][0]["sections"]["deviceInfo"];
  // Hex of the bytes, as the document writes it.
  auto hex = [](const std::string& bytes) {
    std::string text;
    for (unsigned char c : bytes) text += "0123456789ABCDEF"[c >> 4], text += "0123456789ABCDEF"[c & 15];
    return text;
  };
  const struct {
    const char* key;
    const std::string& bytes;
  } texts[] = {{"model", report.identify.model}, {"serial", report.identify.serial}, {"firmware", report.identify.firmware}};
  for (const auto& text : texts) {
    const std::string hexKey = std::string(text.key) + "Hex";
    if (id.contains(hexKey) ? id[hexKey] != hex(text.bytes) : id[text.key] != text.bytes) std::abort();
  }
  return 0;
}
