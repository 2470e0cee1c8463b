/*
 * Answers SCSI commands for one emulated disk. INQUIRY, TEST UNIT READY and READ CAPACITY(10) come
 * straight from the disk's description; other commands go through the bridge to the controller. A
 * command left unanswered still returns a placeholder CHECK CONDITION, so the caller must ask
 * TakeNoAnswer right after Answer and drop that status when it is true.
 */
#include "sim/drive.h"

#include <algorithm>

#include "foundation/byteorder.h"
#include "sim/cdb_kind.h"
#include "sim/vendor_controller.h"

namespace sim {

namespace {

constexpr uint8_t kTestUnitReady = 0x00;
constexpr uint8_t kInquiry = 0x12;
constexpr uint8_t kReadCapacity10 = 0x25;
constexpr size_t kStandardInquirySize = 36;

bool IsTunnelOpcode(uint8_t opcode) { return opcode == 0xA1 || opcode == 0xEA || opcode == 0xEB; }

void PutPadded(std::vector<uint8_t>& data, size_t at, const std::string& text, size_t width) {
  for (size_t i = 0; i < width; ++i) data[at + i] = i < text.size() ? static_cast<uint8_t>(text[i]) : ' ';
}

}  // namespace

Drive::Drive(Disk& disk) : disk_(disk), controller_(disk.controller) {}

// Behind a bridge the controller's namespace sets the capacity, and the disk's own sector count is
// not used.
uint64_t Drive::Sectors() const {
  return disk_.bridge == BridgeKind::None ? disk_.sectors : disk_.controller.namespaceSectors;
}

ScsiAnswer Drive::Answer(const ScsiCommand& command) {
  switch (command.cdb[0]) {
    case kTestUnitReady: return Good();
    case kInquiry: return Inquiry(command);
    case kReadCapacity10: return ReadCapacity();
    default: break;
  }
  // Tested before the bridge kind, so a disk without a bridge can show this fault too.
  if (IsTunnelOpcode(command.cdb[0]) && disk_.faults.silentBridge)
    return Good(std::vector<uint8_t>(command.dataIn ? command.length : 0, 0));
  if (disk_.bridge == BridgeKind::None) return CheckCondition();
  const CdbKind kind = ClassifyCdb(command.cdb, command.cdbLength);
  // A new command block ends the wait before the bridge sees it, even if the bridge then rejects
  // it.
  if (kind == CdbKind::JmPayload || kind == CdbKind::AsmCommandBlock) {
    waiting_ = false;
  } else if (waiting_) {
    noAnswer_ = true;
    return CheckCondition();
  }
  ScsiAnswer answer = disk_.bridge == BridgeKind::JM583 ? jm583_.Handle(command, controller_)
                                                        : asm2362_.Handle(command, controller_);
  // noAnswer_ covers this request alone, while waiting_ makes the following ones fail as well.
  if (controller_.Vendor().TakeNoAnswer()) waiting_ = noAnswer_ = true;
  return answer;
}

bool Drive::TakeNoAnswer() {
  const bool noAnswer = noAnswer_;
  noAnswer_ = false;
  return noAnswer;
}

void Drive::PowerUp() {
  controller_.Vendor().Reset();
  waiting_ = noAnswer_ = false;
}

// Standard INQUIRY data of a direct-access device: the enclosure's vendor,
// product and revision texts, cut to the allocation length.
ScsiAnswer Drive::Inquiry(const ScsiCommand& command) const {
  if (command.cdb[1] & 0x01) return CheckCondition();  // no vital product data pages
  std::vector<uint8_t> data(kStandardInquirySize, 0);
  data[2] = 0x06;  // SPC-4
  data[3] = 0x02;  // response data format
  // Counts the bytes after byte 4: 36 - 5 = 31.
  data[4] = kStandardInquirySize - 5;
  PutPadded(data, 8, disk_.vendor, 8);
  PutPadded(data, 16, disk_.product, 16);
  PutPadded(data, 32, disk_.revision, 4);
  data.resize(std::min<size_t>(data.size(), command.cdb[4]));
  return Good(std::move(data));
}

// The last LBA (FFFFFFFFh when it does not fit) and the 512-byte block size.
ScsiAnswer Drive::ReadCapacity() const {
  std::vector<uint8_t> data(8, 0);
  const uint64_t sectors = Sectors();
  // Zero sectors report LBA 0 instead of wrapping around; 1000 sectors report 999.
  const uint64_t lastLba = sectors == 0 ? 0 : sectors - 1;
  PutBE32(data.data(), static_cast<uint32_t>(std::min<uint64_t>(lastLba, 0xFFFFFFFF)));
  PutBE32(data.data() + 4, 512);
  return Good(std::move(data));
}

}  // namespace sim
