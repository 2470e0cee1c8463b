/*
 * Finds out which firmware a controller runs, by two independent routes. VP_GetCurrentMode reads
 * controller RAM with a vendor command, so vendor-command mode must be on first, and compares a
 * five-byte signature; VP_IsLoaderMode searches the text of a standard Identify reply instead.
 * Each works on its own zeroed stack buffer, and nothing is kept between calls.
 */
#include "vendor_protocol/firmware_mode.h"

#include <cstring>
#include <string_view>

#include "foundation/trace.h"
#include "transport/admin_dispatch.h"
#include "vendor_protocol/vendor_commands.h"

namespace {

// Must stay equal to kRamAreaSectors x 512 (8 x 512 = 4096), because the read fills whole sectors.
constexpr size_t kRamAreaSize = 4096;
constexpr uint32_t kRamAreaSectors = 8;
constexpr size_t kSignatureOffset = 448;
constexpr size_t kSignatureLength = 5;
constexpr size_t kIdentifySize = 4096;
constexpr size_t kLoaderTextOffset = 32;  // the last 32 bytes of the model number, then the revision
// 32 bytes of model number plus 8 of revision: the window runs from byte 32 to byte 71.
constexpr size_t kLoaderTextLength = 40;
constexpr uint8_t kIdentifyController = 1;

}  // namespace

uint8_t VP_GetCurrentMode(Drive& drive) {
  uint8_t ram[kRamAreaSize] = {};
  if (VC_LDR_CmdReadRam(drive, ram, kRamAreaSectors, 0) != 1) {
    TracePrint("######### - [%d]VP_GetCurrentMode - VC_LDR_CmdReadRam fail!\n", drive.Port());
    return kFirmwareModeNone;
  }
  const uint8_t* signature = ram + kSignatureOffset;
  if (std::memcmp(signature, "ZRSSD", kSignatureLength) == 0) {
    TracePrint("######### - [%d]VP_GetCurrentMode is SYS FW\n", drive.Port());
    return kFirmwareModeSysFw;
  }
  if (std::memcmp(signature, "ZRGDP", kSignatureLength) == 0) {
    TracePrint("######### - [%d]VP_GetCurrentMode is GDP\n", drive.Port());
    return kFirmwareModeGdp;
  }
  if (std::memcmp(signature, "ZRRDT", kSignatureLength) == 0) {
    TracePrint("######### - [%d]VP_GetCurrentMode is RDT\n", drive.Port());
    return kFirmwareModeRdt;
  }
  // Whatever matches no signature counts as a loader, an all-zero area included; only a failed
  // read gives kFirmwareModeNone.
  TracePrint("######### - [%d]VP_GetCurrentMode is Loader\n", drive.Port());
  return kFirmwareModeLoader;
}

bool VP_IsLoaderMode(Drive& drive) {
  uint8_t identify[kIdentifySize] = {};
  if (!VP_ReadIdentify(drive, identify, kIdentifyController)) {
    TracePrint("######### - [%d]Read Identify fail!\n", drive.Port());
    return false;
  }
  std::string_view text(reinterpret_cast<const char*>(identify + kLoaderTextOffset), kLoaderTextLength);
  // Without a zero byte find gives npos and substr keeps all 40 bytes. A zero inside the model
  // number cuts the revision off from the search.
  text = text.substr(0, text.find('\0'));
  if (text.find("Loader") != std::string_view::npos) {
    TracePrint("######### - [%d]VP_IsLoaderMode is true\n", drive.Port());
    return true;
  }
  TracePrint("######### - [%d]VP_IsLoaderMode is false\n", drive.Port());
  return false;
}

bool VP_ReadIdentify(Drive& drive, uint8_t* buffer, uint8_t cns) {
  return VC_STD_IdentifyCmd(drive, buffer, cns) == 1;
}

const char* FirmwareModeName(uint8_t mode) {
  switch (mode) {
    case kFirmwareModeLoader: return "Loader";
    case kFirmwareModeGdp: return "GDP";
    case kFirmwareModeRdt: return "RDT";
    case kFirmwareModeSysFw: return "SYS FW";
    default: return "read failed";
  }
}
