/*
 * Learns a drive's geometry from its parameter area, then probes the code block copies for a
 * signed info page. VP_GetSSDParameter comes first: it fills the flash settings and the two copies
 * of channel 0, bank 0 that later reads and probes rely on. Page reads pass through ReadPage,
 * which clears the work buffer and checks sizes before it sends a command. All steps share the
 * caller's buffer, so a page must be used or copied before the next read replaces it.
 */
#include "controller/ssd_parameter.h"

#include <cstdio>
#include <cstring>

#include "controller/geometry.h"
#include "foundation/byteorder.h"
#include "foundation/text.h"
#include "foundation/trace.h"
#include "vendor_protocol/vendor_commands.h"

const uint8_t kCodeBlockSignature[16] = {'L', 'D', 'B', 'K', ' ', 'B', 'L', 'O',
                                         'C', 'K', 'S', ' ', 'V', '0', '0', 0};

namespace {

constexpr uint32_t kParameterSectors = 8;
constexpr uint32_t kInfoPageSectors = 8;
constexpr size_t kProbeClearBytes = 0x10000;
constexpr uint16_t kInfoPage = 0;

// Where the parameter area keeps what the readout takes.
constexpr size_t kFwVersionOffset = 0x1C0;
constexpr size_t kBankMapOffset = 0x30C;
constexpr size_t kChannelMapOffset = 0x314;
constexpr size_t kCodeBlockMaskOffset = 0x31C;
constexpr size_t kResRatioOffset = 0x35C;
constexpr size_t kCustomizeOffset = 0x3A8;
constexpr size_t kCustomizeFeatureOffset = 0x3AC;
constexpr size_t kFlashRecordOffset = 0x4C0;
constexpr size_t kDefRatioOffset = 0x4D0;
// And the info page.
constexpr size_t kFlashModelOffset = 0x1E0;
constexpr size_t kInfoWordsOffset = 0x320;

// Pads to four digits and grows when needed: 0x1F gives 001F. A full 32-bit value takes 8 digits
// and a terminator, which fits the 12 bytes.
void FormatCustomize(char (&field)[12], uint32_t value) {
  std::snprintf(field, sizeof field, "%04X", value);
}

}  // namespace

// Does no length check: ram must hold the whole parameter area. It fills only what the area
// carries, so the flash model and the info words are left to VP_GetSSDParameter.
void DecodeParameterArea(const uint8_t* ram, DriveContext& drive, uint16_t (&codeBlockCopies)[2]) {
  Variable& variable = drive.variable;
  FwSet& fw = drive.fwSet;
  FormatCustomize(variable.SyS_FM_CUSTOMIZE_Ver, GetLE32(ram + kCustomizeOffset));
  TracePrint("######### - AP_Variable.SyS_FM_CUSTOMIZE_Ver is %s\n", variable.SyS_FM_CUSTOMIZE_Ver);
  FormatCustomize(variable.SyS_FM_CUSTOMIZE_FEATURE_Ver, GetLE32(ram + kCustomizeFeatureOffset));
  TracePrint("######### - AP_Variable.SyS_FM_CUSTOMIZE_FEATURE_Ver is %s\n", variable.SyS_FM_CUSTOMIZE_FEATURE_Ver);

  // The first two copies the mask names, lowest block first; a copy the
  // mask does not name keeps its block.
  const uint8_t mask = ram[kCodeBlockMaskOffset];
  int copy = 0;
  // Mask 0x0A gives blocks 1 and 3, and 0x0F gives 0 and 1. Mask 0x04 puts block 2 in the first
  // entry and leaves the second as it was.
  for (uint16_t block = 0; block < 4 && copy < 2; ++block) {
    if (mask & (1u << block)) codeBlockCopies[copy++] = block;
  }

  FlashSet& flash = drive.flashSet;
  const uint8_t* record = ram + kFlashRecordOffset;
  flash.ucFlashVendor = record[0];
  flash.ucFlashType = record[1];
  flash.wBlocks = GetLE16(record + 2);
  flash.wPages = GetLE16(record + 4);
  flash.wPageSize = GetLE16(record + 6);
  flash.ucDiePerCE = record[8];
  flash.ucPlanes = record[9];
  flash.ucLdpcMode = record[11];
  flash.ucBlockAttribute = record[12];
  flash.ucChannel = record[13];
  flash.ucBankNum = record[14];
  flash.ucCE = record[15];
  flash.wExtendBlocks = 0;
  std::memcpy(flash.ucBankMap, ram + kBankMapOffset, sizeof flash.ucBankMap);
  std::memcpy(flash.ucChannelMap, ram + kChannelMapOffset, sizeof flash.ucChannelMap);
  // The page size is in KiB and a sector is 512 bytes, so a 16 KiB page gives 32 sectors. The slot
  // offsets of an all-channel read are built from this value.
  flash.ucSectorsPerPage = static_cast<uint8_t>(2 * (flash.wPageSize & 0xFF));
  fw.wDefRatio = GetLE16(ram + kDefRatioOffset);
  fw.wResRatio = GetLE16(ram + kResRatioOffset);
  std::memcpy(fw.szFwVersion, ram + kFwVersionOffset, sizeof fw.szFwVersion);

  TracePrint("######### - AP_FlashSet.ucFlashVendor is %d\n", flash.ucFlashVendor);
  TracePrint("######### - AP_FlashSet.ucFlashType is %d\n", flash.ucFlashType);
  TracePrint("######### - AP_FlashSet.wBlocks is %d\n", flash.wBlocks);
  TracePrint("######### - AP_FlashSet.wPages is %d\n", flash.wPages);
  TracePrint("######### - AP_FlashSet.wPageSize is %d\n", flash.wPageSize);
  TracePrint("######### - AP_FlashSet.ucDiePerCE is %d\n", flash.ucDiePerCE);
  TracePrint("######### - AP_FlashSet.ucPlanes is %d\n", flash.ucPlanes);
  TracePrint("######### - AP_FlashSet.ucLdpcMode is %d\n", flash.ucLdpcMode);
  TracePrint("######### - AP_FlashSet.ucBlockAttribute is %d\n", flash.ucBlockAttribute);
  TracePrint("######### - AP_FlashSet.ucChannel is %d\n", flash.ucChannel);
  TracePrint("######### - AP_FlashSet.ucBankNum is %d\n", flash.ucBankNum);
  TracePrint("######### - AP_FlashSet.ucCE is %d\n", flash.ucCE);
  TracePrint("######### - AP_FwSet.wResRatio is %d\n", fw.wResRatio);
  TracePrint("######### - AP_FwSet.wDefRatio is %d\n", fw.wDefRatio);
}

namespace {

// All 16 bytes must match, the closing zero included. A cleared buffer therefore never passes as
// signed.
bool IsSigned(const uint8_t* page) { return std::memcmp(page, kCodeBlockSignature, sizeof kCodeBlockSignature) == 0; }

// The info page of a code block copy: the probe always sends the channel
// count as the channel, bank 0, LDPC mode 0 and scrambling on.
bool ReadInfoPage(Drive& drive, GeometryGuard& guard, uint16_t block, uint8_t* buffer) {
  std::memset(buffer, 0, kProbeClearBytes);
  const FlashSet& flash = guard.Flash();
  // The caller must have ruled out 0 planes before this division. On 2-plane flash, block 3 lies
  // in unit 1.
  const uint16_t blockUnit = static_cast<uint16_t>(block / flash.ucPlanes);
  // A nonzero channel count makes this a single-channel read into slot 0, where the signature is
  // looked for. With a count of 0, ReadPage takes its all-channel path, reads nothing and still
  // returns true; the signature check then turns the cleared buffer down.
  return ReadPage(drive, guard, flash.ucChannel, 0, blockUnit, block, kInfoPage, 0, 1, buffer, kInfoPageSectors) &&
         IsSigned(buffer);
}

}  // namespace

bool ReadPage(Drive& drive, GeometryGuard& guard, uint8_t ucChMap, uint8_t ucBank, uint16_t wBlockUnit,
              uint16_t wBlock, uint16_t wPageNo, uint8_t bLDPCmode, uint8_t bScramble, uint8_t* buffer,
              uint32_t sectors) {
  TracePrint("######### - VA_SysReadPage - ucChMap = %d, ucBank = %d, wBlockUnit = 0x%X, wBlock = 0x%X, wPageNo = 0x%X, "
             "bLDPCmode = %d, bScramble = %d \n",
             ucChMap, ucBank, wBlockUnit, wBlock, wPageNo, bLDPCmode, bScramble);
  // Cleared before the checks, so a refused read leaves zeros and not an earlier page that could
  // still look signed.
  std::memset(buffer, 0, kWorkBufferSize);
  if (sectors == 0) {
    TracePrint("######### - VA_SysReadPage - a page read of 0 sectors fails\n");
    return false;
  }
  if (ucChMap != 0) {
    // Multiplied in 64 bits because 0x800000 sectors would wrap to 0 bytes in 32 bits and pass.
    // The largest read that fits is 512 sectors.
    if (static_cast<uint64_t>(sectors) * 512 > kWorkBufferSize) {
      TracePrint("######### - VA_SysReadPage - %u sectors do not fit the buffer\n", sectors);
      return false;
    }
    return VC_SYS_ReadPage(drive, ucChMap, ucBank, wBlockUnit, wPageNo, bLDPCmode, bScramble, buffer, sectors, 0) ==
           1;
  }
  // The all-channel read: channel c's page goes to slot c.
  const size_t slotBytes = static_cast<size_t>(guard.Flash().ucSectorsPerPage) * 512;
  const int channels = guard.Channels();
  for (int c = 0; c < channels; ++c) {
    // SlotFits must come first: it proves that c x slotBytes lies within the buffer, so the
    // subtraction cannot wrap. With 32 sectors per page, slot 7 starts at 114688 and leaves room
    // for 288 sectors. One failing channel fails the whole read, though earlier slots may already
    // be filled.
    if (!guard.SlotFits(c) || static_cast<uint64_t>(sectors) * 512 > kWorkBufferSize - c * slotBytes) return false;
    if (VC_SYS_ReadPage(drive, static_cast<uint8_t>(c), ucBank, wBlockUnit, wPageNo, bLDPCmode, bScramble,
                        buffer + c * slotBytes, sectors, 0) != 1) {
      return false;
    }
  }
  return true;
}

// Builds a guard for this one call. It uses the drive's trace flags, so repeated calls don't
// repeat the trace of a limit.
bool VA_SysReadPage(const DriveContext& drive, uint8_t ucChMap, uint8_t ucBank, uint16_t wBlockUnit, uint16_t wBlock,
                    uint16_t wPageNo, uint8_t bLDPCmode, uint8_t bScramble, uint8_t* buffer, uint32_t sectors) {
  GeometryGuard guard(drive);
  return ReadPage(drive.drive, guard, ucChMap, ucBank, wBlockUnit, wBlock, wPageNo, bLDPCmode, bScramble, buffer,
                  sectors);
}

bool VP_GetSSDParameter(DriveContext& drive, uint8_t* buffer) {
  Drive& target = drive.drive;
  if (VC_LDR_CmdReadRam(target, buffer, kParameterSectors, 0) != 1) return false;
  // Must run before the guard below is built, since a guard copies the flash settings and would
  // otherwise keep the previous geometry.
  DecodeParameterArea(buffer, drive, target.wCodeBlock[0][0]);

  // The readout of a refresh starts here.
  BeginGeometryReadout(target);
  FlashSet& flash = drive.flashSet;
  GeometryGuard guard(drive);
  for (int copy = 0; copy < 2; ++copy) {
    // Tested before the probe because ReadInfoPage divides by the plane count. The values decoded
    // above stay in the records although the readout fails.
    if (flash.ucPlanes == 0) {
      std::memset(buffer, 0, kProbeClearBytes);
      TracePrint("######### - ucPlanes Fail!!!  AP_FlashSet.ucPlanes is %d\n", flash.ucPlanes);
      return false;
    }
    // The first signed copy wins; the second is read only when the first cannot be read or lacks
    // the signature.
    if (ReadInfoPage(target, guard, target.wCodeBlock[0][0][copy], buffer)) {
      std::memcpy(flash.szFlashModel, buffer + kFlashModelOffset, sizeof flash.szFlashModel);
      for (int word = 0; word < 384; ++word) {
        // Word 9 comes from offset 0x332. The 384 words end at 0x620, well inside the 4096 bytes
        // the probe reads.
        flash.wInfoWords[word] = GetLE16(buffer + kInfoWordsOffset + 2 * word);
      }
      return true;
    }
  }
  // No signed info page: nothing of an earlier drive's code block stays.
  std::memset(flash.szFlashModel, 0, sizeof flash.szFlashModel);
  std::memset(flash.wInfoWords, 0, sizeof flash.wInfoWords);
  return true;
}

// Probes at most 8 channels x 4 banks x 2 copies, 64 reads in all. A false result means that no
// copy was signed or that visit stopped at none of them.
bool FindCodeBlock(Drive& drive, GeometryGuard& guard, uint8_t* buffer,
                   const std::function<bool(const CodeBlockHit&)>& visit) {
  if (guard.Flash().ucPlanes == 0) return false;
  const int channels = guard.Channels();
  const int banks = guard.CodeBlockBanks();
  for (int c = 0; c < channels; ++c) {
    for (int b = 0; b < banks; ++b) {
      for (int copy = 0; copy < 2; ++copy) {
        const uint16_t block = drive.wCodeBlock[c][b][copy];
        // A failed read and an unsigned page count alike: the walk goes on to the next candidate.
        if (!ReadInfoPage(drive, guard, block, buffer)) continue;
        const CodeBlockHit hit{static_cast<uint8_t>(c), static_cast<uint8_t>(b), block,
                               static_cast<uint16_t>(block / guard.Flash().ucPlanes)};
        // At this point the buffer still holds the signed info page. visit may read other pages
        // into it, since the next probe fills it afresh.
        if (visit(hit)) return true;
      }
    }
  }
  return false;
}

bool VP_FindCodeBlock(const DriveContext& drive, uint8_t* buffer,
                      const std::function<bool(const CodeBlockHit&)>& visit) {
  GeometryGuard guard(drive);
  return FindCodeBlock(drive.drive, guard, buffer, visit);
}
