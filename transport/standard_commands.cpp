/*
 * Builds three fixed CDBs, zero-filled to 12 bytes, and passes them through Send, which folds the
 * -1 and -2 of ScsiCdbPassThrough into a single failure code, 2.
 */
#include "transport/standard_commands.h"

#include "transport/drive.h"
#include "transport/scsi_pass_through.h"

namespace {

constexpr uint8_t kStandardCdbLength = 12;
constexpr uint8_t kInquiryLength = 40;
constexpr uint32_t kSectorSize = 512;

int Send(Drive& drive, uint8_t read, const uint8_t* cdb, uint8_t* buffer, uint32_t length) {
  return ScsiCdbPassThrough(drive, read, cdb, kStandardCdbLength, buffer, length) == 1 ? 1 : 2;
}

}  // namespace

int VC_STD_Inquiry(Drive& drive, uint8_t* buffer) {
  if (!drive.bUSBDevice) return 1;
  uint8_t cdb[kStandardCdbLength] = {0x12, 0, 0, 0, kInquiryLength};
  return Send(drive, 1, cdb, buffer, kInquiryLength);
}

int VC_STD_TestUnitReady(Drive& drive, uint8_t* buffer) {
  if (!drive.bUSBDevice) return 1;
  uint8_t cdb[kStandardCdbLength] = {0x00};
  return Send(drive, 0, cdb, buffer, 0);
}

int VC_STD_ReadCapacity(Drive& drive, uint8_t* buffer, uint32_t sectors) {
  if (!drive.bUSBDevice) return 1;
  uint8_t cdb[kStandardCdbLength] = {0x25};
  // The guard admits this command for one sector only, so sectors must be 1: 1 x 512 = 512 bytes.
  return Send(drive, 1, cdb, buffer, sectors * kSectorSize);
}
