/*
 * Answers NVMe admin commands for one emulated controller, using byte images built afresh from its
 * description. Execute is the entry: it first tells the vendor part that a command has arrived,
 * then picks a handler by opcode. Identify and GetLogPage check their fields, build a whole image,
 * lay the description's patches over it and cut the result to what the host can take. A refused
 * command carries an error status and no data.
 */
#include "sim/nvme_controller.h"

#include <algorithm>

#include "foundation/byteorder.h"
#include "sim/vendor_controller.h"

namespace sim {

namespace {

constexpr uint8_t kOpGetLogPage = 0x02;
constexpr uint8_t kOpIdentify = 0x06;
constexpr uint8_t kCnsNamespace = 0x00;
constexpr uint8_t kCnsController = 0x01;
constexpr uint8_t kCnsActiveNamespaces = 0x02;
constexpr uint32_t kNamespaceId = 1;
// Identify Namespace takes this as well as namespace 1 and answers both with the same data.
constexpr uint32_t kBroadcastNamespace = 0xFFFFFFFF;

// Command dwords are little-endian and counted from 0, so index 10 (CDW10) reads bytes 40 to 43.
uint32_t Dword(const uint8_t* command, int index) { return GetLE32(command + 4 * index); }

// A text field: the bytes of text, padded with blanks to width.
void PutText(std::vector<uint8_t>& data, size_t at, const std::string& text, size_t width) {
  // Text longer than width is cut, and no terminating zero is written. The caller must leave width
  // bytes from at onwards.
  for (size_t i = 0; i < width; ++i) data[at + i] = i < text.size() ? static_cast<uint8_t>(text[i]) : ' ';
}

void PutLE64(uint8_t* p, uint64_t value) {
  PutLE32(p, static_cast<uint32_t>(value));
  PutLE32(p + 4, static_cast<uint32_t>(value >> 32));
}

// Builds the whole page from zeros, so whatever is not set below reads as zero, including the high
// halves of the counters. The tenth counter starts at 32 + 16 * 9 = 176 and ends just before the
// field at 192.
std::vector<uint8_t> SmartLogImage(const SmartHealth& smart) {
  std::vector<uint8_t> log(kLogPageImageSize, 0);
  uint8_t* p = log.data();
  p[0] = smart.criticalWarning;
  PutLE16(p + 1, smart.temperature);
  p[3] = smart.availableSpare;
  p[4] = smart.availableSpareThreshold;
  p[5] = smart.percentageUsed;
  const uint64_t counters[] = {smart.dataUnitsRead,      smart.dataUnitsWritten, smart.hostReadCommands,
                               smart.hostWriteCommands,  smart.controllerBusyTime, smart.powerCycles,
                               smart.powerOnHours,       smart.unsafeShutdowns,  smart.mediaErrors,
                               smart.errorLogEntries};
  // Ten 128-bit counters from byte 32; the values fit their low halves.
  for (size_t i = 0; i < std::size(counters); ++i) PutLE64(p + 32 + 16 * i, counters[i]);
  PutLE32(p + 192, smart.warningTemperatureTime);
  PutLE32(p + 196, smart.criticalTemperatureTime);
  PutLE16(p + 200, smart.temperatureSensor1);
  PutLE32(p + 216, smart.thermalTransitionCount1);
  PutLE32(p + 220, smart.thermalTransitionCount2);
  PutLE32(p + 224, smart.thermalTime1);
  PutLE32(p + 228, smart.thermalTime2);
  return log;
}

// Shortens but never pads: 4096 bytes with room for 512 become the first 512, and a room of 0
// gives success with no data.
AdminCompletion Data(std::vector<uint8_t> data, uint32_t room) {
  if (data.size() > room) data.resize(room);
  return AdminCompletion{kNvmeSuccess, std::move(data)};
}

AdminCompletion Error(uint16_t status) { return AdminCompletion{status, {}}; }

}  // namespace

// Both parts read the same description, held here by reference, so it has to stay in place as long
// as the controller does.
NvmeController::NvmeController(const ControllerDescription& description)
    : description_(description), vendor_(std::make_unique<VendorController>(description)) {}

// Defined here because destroying the unique_ptr needs the complete VendorController, which the
// header only declares.
NvmeController::~NvmeController() = default;

AdminCompletion NvmeController::Execute(const uint8_t* command, const std::vector<uint8_t>& dataOut,
                                        uint32_t dataInRoom) {
  // Runs ahead of the dispatch, so the vendor part hears of every command, including those that
  // end in an invalid opcode.
  vendor_->BeforeCommand();
  switch (command[0]) {
    case kOpIdentify: return Identify(command, dataInRoom);
    case kOpGetLogPage: return GetLogPage(command, dataInRoom);
    case kNvmeVendorWrite:
    case kNvmeVendorRead: return vendor_->Execute(command, dataOut, dataInRoom);
    default: return Error(kNvmeInvalidOpcode);
  }
}

std::vector<uint8_t> NvmeController::IdentifyControllerData() const {
  const ControllerDescription& d = description_;
  std::vector<uint8_t> data(kIdentifySize, 0);
  uint8_t* p = data.data();
  PutLE16(p + 0, d.pciVendorId);
  PutLE16(p + 2, d.pciSubsystemVendorId);
  PutText(data, 4, d.serial, 20);
  PutText(data, 24, d.model, 40);
  PutText(data, 64, d.firmware, 8);
  p[72] = 2;  // recommended arbitration burst
  // The identifier goes out low byte first: 0x123456 is stored as 56, 34, 12.
  p[73] = static_cast<uint8_t>(d.ieeeOui);
  p[74] = static_cast<uint8_t>(d.ieeeOui >> 8);
  p[75] = static_cast<uint8_t>(d.ieeeOui >> 16);
  p[77] = d.mdts;
  PutLE16(p + 78, d.controllerId);
  PutLE32(p + 80, d.version);
  PutLE32(p + 84, 500000);   // RTD3 resume latency, microseconds
  PutLE32(p + 88, 2000000);  // RTD3 entry latency
  PutLE32(p + 92, 0x200);    // firmware activation notices
  PutLE32(p + 96, 0x2);      // non-operational power state permissive mode
  PutLE16(p + 256, 0x0006);  // Format NVM and firmware download supported
  p[258] = 3;                // abort command limit (0's based)
  p[259] = 3;                // asynchronous event request limit
  p[260] = 0x02;             // one firmware slot, writable
  p[261] = 0x02;             // log page attributes
  p[262] = 63;               // error log page entries
  p[263] = 4;                // power states
  p[264] = 1;
  PutLE16(p + 266, 363);     // warning composite temperature threshold, kelvin
  PutLE16(p + 268, 368);     // critical
  PutLE64(p + 280, d.namespaceSectors * 512);  // total NVM capacity
  // Each half byte is a power of two, the low one the required size and the high one the maximum:
  // 6 means 64 bytes, the size of a command, and 4 below means 16.
  p[512] = 0x66;             // submission queue entry size
  p[513] = 0x44;             // completion queue entry size
  PutLE32(p + 516, 1);       // number of namespaces
  PutLE16(p + 520, 0x0014);  // optional NVM commands
  // Patches come last, so they can replace any field set above.
  ApplyPatches(data, d.identifyController);
  return data;
}

std::vector<uint8_t> NvmeController::IdentifyNamespaceData() const {
  const ControllerDescription& d = description_;
  std::vector<uint8_t> data(kIdentifySize, 0);
  uint8_t* p = data.data();
  PutLE64(p + 0, d.namespaceSectors);   // size
  PutLE64(p + 8, d.namespaceSectors);   // capacity
  PutLE64(p + 16, d.namespaceSectors);  // utilisation
  // The sector size is stored as a power of two: 2^9 = 512.
  p[130] = 9;                           // LBA format 0: 512-byte sectors
  ApplyPatches(data, d.identifyNamespace);
  return data;
}

// An empty result means the log does not exist, which GetLogPage turns into an error. A log the
// description lists exists even if its patch list is empty.
std::vector<uint8_t> NvmeController::LogPageImage(uint8_t logId) const {
  auto patches = description_.logPages.find(logId);
  std::vector<uint8_t> image;
  // Log 02h starts from the SMART values even when patches are listed for it; they are then
  // applied on top.
  if (logId == 0x02) image = SmartLogImage(description_.smart);
  else if (logId == 0xC0 || logId == 0xC1 || patches != description_.logPages.end())
    image.assign(kLogPageImageSize, 0);
  if (!image.empty() && patches != description_.logPages.end()) ApplyPatches(image, patches->second);
  return image;
}

AdminCompletion NvmeController::Identify(const uint8_t* command, uint32_t dataInRoom) const {
  const uint32_t nsid = Dword(command, 1);
  std::vector<uint8_t> data;
  switch (Dword(command, 10) & 0xFF) {
    case kCnsNamespace:
      if (nsid != kNamespaceId && nsid != kBroadcastNamespace) return Error(kNvmeInvalidNamespace);
      data = IdentifyNamespaceData();
      break;
    case kCnsController:
      data = IdentifyControllerData();
      break;
    case kCnsActiveNamespaces:
      // The list holds IDs above the given one, so the two highest values are refused as starting
      // points.
      if (nsid >= 0xFFFFFFFE) return Error(kNvmeInvalidNamespace);
      data.assign(kIdentifySize, 0);
      // With one namespace, a start of 0 lists ID 1, and a start of 1 or more gives an empty list
      // of zeros.
      if (nsid < kNamespaceId) PutLE32(data.data(), kNamespaceId);
      break;
    default:
      return Error(kNvmeInvalidField);
  }
  // Comes after the patches and so wipes them too. Size and success status stay, and commands
  // refused above still report their error.
  if (description_.allZeroIdentify) std::fill(data.begin(), data.end(), 0);
  return Data(std::move(data), dataInRoom);
}

AdminCompletion NvmeController::GetLogPage(const uint8_t* command, uint32_t dataInRoom) const {
  const uint32_t cdw10 = Dword(command, 10);
  // The cast keeps bits 7:0 of CDW10, the log ID.
  std::vector<uint8_t> image = LogPageImage(static_cast<uint8_t>(cdw10));
  if (image.empty()) return Error(kNvmeInvalidLogPage);
  // The dword count is 0's based: NUMDL in CDW10 bits 31:16, NUMDU in CDW11.
  const uint64_t dwords = ((static_cast<uint64_t>(Dword(command, 11) & 0xFFFF) << 16) | cdw10 >> 16) + 1;
  const uint64_t offset = Dword(command, 12) | static_cast<uint64_t>(Dword(command, 13)) << 32;
  // Also guards the subtraction below: 4092 is the last offset accepted for a 4096-byte image.
  if (offset % 4 != 0 || offset >= image.size()) return Error(kNvmeInvalidField);
  // A count field of 1023 asks for 1024 dwords, 4096 bytes; with room for 512, only 512 are
  // returned. The 64-bit type keeps the largest count from overflowing when multiplied.
  const uint64_t length = std::min<uint64_t>(dwords * 4, dataInRoom);
  std::vector<uint8_t> data(static_cast<size_t>(length), 0);
  const size_t available = image.size() - static_cast<size_t>(offset);
  // A read past the end of the image is filled with zeros: 16 bytes from offset 4092 give 4 bytes
  // of the log and 12 zeros.
  std::copy_n(image.begin() + static_cast<std::ptrdiff_t>(offset), std::min<size_t>(available, data.size()),
              data.begin());
  return AdminCompletion{kNvmeSuccess, std::move(data)};
}

}  // namespace sim
