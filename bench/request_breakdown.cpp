#include "bench/request_breakdown.h"

#include <cstdio>
#include <string>

#include "foundation/byteorder.h"

namespace bench {

namespace {

// Where the JM583 payload carries its NVMe command, and the command's fields.
constexpr size_t kCommandOffset = 8;
constexpr size_t kCommandSize = 64;
constexpr size_t kCdw10 = 40;
constexpr size_t kCdw14 = 56;
constexpr size_t kCdw15 = 60;
constexpr uint32_t kVendorEnable = 0x5C81D7;
constexpr uint32_t kFirstPhase = 0x1234FF;

std::string Hex(unsigned value) {
  char text[16];
  std::snprintf(text, sizeof text, "%02Xh", value);
  return text;
}

std::string VendorName(uint8_t subOpcode) {
  switch (subOpcode) {
    case 0x86: return "read RAM";
    case 0x04: return "read page";
    case 0x00: return "bad unit list";
    case 0x36: return "flash ID";
    case 0x01: return "erase counts";
    case 0x21: return "UART log chunk";
    case 0x41: return "PSID";
    default: return "sub-opcode";
  }
}

// The vendor header a first phase sends: FFh E5h, the sub-opcode, then its
// parameters.
std::string VendorLabel(const std::vector<uint8_t>& header) {
  if (header.size() < 16 || header[0] != 0xFF || header[1] != 0xE5) return "vendor first phase, no header";
  const uint8_t subOpcode = header[2];
  std::string label = "vendor " + Hex(subOpcode) + " " + VendorName(subOpcode);
  char detail[96];
  if (subOpcode == 0x04) {
    // The channels of one all-channel read count together.
    std::snprintf(detail, sizeof detail, ": page %u, bank %u, unit %u%s", GetBE16(&header[7]), header[4],
                  GetBE16(&header[5]), header[3] < 8 ? "" : (", channel " + std::to_string(header[3])).c_str());
    label += detail;
  } else if (subOpcode == 0x86) {
    std::snprintf(detail, sizeof detail, " at 0x%X", static_cast<unsigned>(GetBE16(&header[4])) << 16 | GetBE16(&header[6]));
    label += detail;
  } else if (subOpcode == 0x00 || subOpcode == 0x36) {
    std::snprintf(detail, sizeof detail, " (%u, %u)", header[3], header[4]);
    label += detail;
  }
  return label;
}

// The label of the NVMe command a JM583 payload carries; a vendor first
// phase is named by the header in the data of the execution CDB after it.
std::string CommandLabel(const std::vector<uint8_t>& payload, const sim::RecordedRequest* execution) {
  if (payload.size() < kCommandOffset + kCommandSize) return "malformed payload";
  const uint8_t* command = payload.data() + kCommandOffset;
  const uint8_t opcode = command[0];
  const uint32_t cdw14 = GetLE32(command + kCdw14);
  switch (opcode) {
    case 0x06: return "Identify CNS " + Hex(command[kCdw10]);
    case 0x02: return "Get Log Page " + Hex(command[kCdw10]);
    case 0xC1:
      if (cdw14 == kVendorEnable) return "vendor-command mode enable";
      if (cdw14 == kFirstPhase && execution) return VendorLabel(execution->dataSent);
      return "vendor first phase";
    case 0xC2:
      // The second phase is counted with its first phase.
      return "";
    default: return "NVMe opcode " + Hex(opcode) + " cdw15 " + std::to_string(GetLE32(command + kCdw15));
  }
}

}  // namespace

std::vector<std::pair<std::string, int>> BreakDown(const std::vector<sim::RecordedRequest>& requests) {
  std::vector<std::pair<std::string, int>> counts;
  std::string current;  // the command the last payload started
  auto count = [&](const std::string& label) {
    if (counts.empty() || counts.back().first != label) counts.emplace_back(label, 1);
    else ++counts.back().second;
  };
  for (size_t i = 0; i < requests.size(); ++i) {
    const sim::RecordedRequest& request = requests[i];
    switch (request.kind) {
      case sim::CdbKind::JmPayload: {
        const sim::RecordedRequest* next = i + 1 < requests.size() ? &requests[i + 1] : nullptr;
        const std::string label = CommandLabel(request.dataSent, next);
        if (!label.empty()) current = label;
        count(current);
        break;
      }
      case sim::CdbKind::JmNoData:
      case sim::CdbKind::JmDataIn:
      case sim::CdbKind::JmDataOut:
        count(current.empty() ? std::string("JM583 execution without payload") : current);
        break;
      default:
        count(sim::CdbKindName(request.kind));
        current.clear();
        break;
    }
  }
  return counts;
}

}  // namespace bench
