#include "tests/support/request_check.h"

#include <cstdio>

namespace testsupport {

namespace {

// Offsets written out here, not taken from the product's encoders: an
// offset slip in both would otherwise cancel out.
constexpr size_t kJmCommandBlockAt = 8;   // the 64-byte command block in a JM583 payload, after "NVME" and 4 zeros
constexpr size_t kOpcodeAt = 0;           // in the command block
constexpr size_t kCdw10At = 40;

// Why a command block is not one the system sends; empty when it is.
std::string CommandBlockFault(const std::vector<uint8_t>& data, size_t at) {
  if (data.size() < at + 64) return "a command block cut short";
  const uint8_t opcode = data[at + kOpcodeAt];
  char text[64];
  if (opcode == 0x02) {
    const uint8_t log = data[at + kCdw10At];
    if (log == 0x02 || log == 0xC0 || log == 0xC1) return {};
    std::snprintf(text, sizeof text, "Get Log Page of log %02Xh", log);
    return text;
  }
  if (opcode == 0x06 || opcode == 0xC1 || opcode == 0xC2) return {};
  std::snprintf(text, sizeof text, "NVMe admin command %02Xh", opcode);
  return text;
}

bool IsVendorHeader(const std::vector<uint8_t>& data) { return data.size() >= 3 && data[0] == 0xFF && data[1] == 0xE5; }

std::string Fault(const sim::RecordedRequest& request) {
  const std::vector<uint8_t>& data = request.dataSent;
  switch (request.kind) {
    case sim::CdbKind::Inquiry:
    case sim::CdbKind::TestUnitReady:
    case sim::CdbKind::ReadCapacity:
    case sim::CdbKind::JmNoData:
    case sim::CdbKind::JmDataIn:
    case sim::CdbKind::AsmDataIn:
      return request.dataSent.empty() ? std::string() : "data sent with a command that sends none";
    case sim::CdbKind::JmPayload:
      if (data.size() < 4 || std::string(data.begin(), data.begin() + 4) != "NVME") return "a payload without NVME";
      return CommandBlockFault(data, kJmCommandBlockAt);
    case sim::CdbKind::AsmCommandBlock:
      if (request.cdb[0] != 0xEA) return "a command-block phase that reads";
      return CommandBlockFault(data, 0);
    case sim::CdbKind::JmDataOut:
    case sim::CdbKind::AsmDataOut:
      return IsVendorHeader(data) ? std::string() : "data that is not a vendor command header";
    case sim::CdbKind::Other:
      break;
  }
  return "a CDB of no allowed kind";
}

}  // namespace

std::vector<std::string> DisallowedRequests(const std::vector<sim::RecordedRequest>& record) {
  std::vector<std::string> lines;
  for (size_t i = 0; i < record.size(); ++i) {
    const std::string fault = Fault(record[i]);
    if (fault.empty()) continue;
    char head[64];
    std::snprintf(head, sizeof head, "request %zu (CDB %02Xh %02Xh) to ", i + 1, record[i].cdb[0], record[i].cdb[1]);
    lines.push_back(head + record[i].path + ": " + fault);
  }
  return lines;
}

}  // namespace testsupport
