/*
 * Runs the vendor exchange as a small state machine: an enable opens the mode, a first phase
 * leaves its header in stored_, and a second phase takes that header and gets data built from the
 * description. BeforeCommand has to run ahead of Execute, so that a described reset takes effect
 * before the command it names. Execute reports failure through the completion status; for an
 * unanswered command it also raises noAnswer_, which the caller collects with TakeNoAnswer.
 */
#include "sim/vendor_controller.h"

#include <algorithm>
#include <cstring>

#include "foundation/byteorder.h"
#include "sim/controller_ram.h"
#include "sim/flash_pages.h"
#include "sim/vendor_replies.h"

namespace sim {

namespace {

constexpr uint32_t kEnableCdw14 = 0x5C81D7;
constexpr uint32_t kFirstPhaseCdw14 = 0x1234FF;
constexpr uint32_t kSecondPhaseCdw14 = 0x123400;
constexpr uint32_t kHeaderBlockSize = 512;
constexpr uint32_t kSectorSize = 512;

constexpr uint8_t kSubReadRam = 0x86;
constexpr uint8_t kSubReadPage = 0x04;
constexpr uint8_t kSubGetBadUnit = 0x00;
constexpr uint8_t kSubGetFlashId = 0x36;
constexpr uint8_t kSubGetEraseCount = 0x01;
constexpr uint8_t kSubGetUartLog = 0x21;
constexpr uint8_t kSubGetPsid = 0x41;

constexpr uint8_t kUartMarker[4] = {'e', 'M', 'V', 'N'};

// The index counts 4-byte words from the start of the command: index 14 reads bytes 56 to 59,
// CDW14.
uint32_t Dword(const uint8_t* command, int index) { return GetLE32(command + 4 * index); }

AdminCompletion Fail(uint16_t status) { return AdminCompletion{status, {}}; }

// Asked for the k-th time (from 0), does a "not ready" count still hold?
bool StillNotReady(int notReady, int answered) { return notReady < 0 || answered < notReady; }

// A short reply cuts the marker, and the status needs 8 bytes: length 6 gives the marker and two
// zeros.
std::vector<uint8_t> UartMarker(uint32_t status, uint32_t length) {
  std::vector<uint8_t> reply(length, 0);
  std::copy_n(kUartMarker, std::min<size_t>(4, length), reply.begin());
  if (length >= 8) PutLE32(reply.data() + 4, status);
  return reply;
}

}  // namespace

VendorController::VendorController(const ControllerDescription& description) : description_(description) {
  Reset();
}

// commands_ keeps running here. If it went back to 0, the reset at command n would come again n
// commands later.
void VendorController::Reset() {
  vendorMode_ = description_.vendor.vendorModeOn;
  stored_.reset();
  perSubOpcode_.clear();
  notReadyAnswers_.clear();
  endNotReadyAnswers_ = 0;
}

void VendorController::BeforeCommand() {
  ++commands_;
  if (description_.vendor.resetAtCommand > 0 && commands_ == description_.vendor.resetAtCommand) Reset();
}

AdminCompletion VendorController::Execute(const uint8_t* command, const std::vector<uint8_t>& dataOut,
                                          uint32_t dataInRoom) {
  // Tested before the mode, since this command must work while the mode is off. It leaves stored_
  // alone, so an enable between two phases does not lose the header.
  if (command[0] == kNvmeVendorWrite && Dword(command, 14) == kEnableCdw14) {
    if (Dword(command, 10) != 0 || Dword(command, 15) != 1) return Fail(kNvmeInvalidField);
    if (description_.vendor.refuseEnable) return Refuse(*description_.vendor.refuseEnable, 0);
    vendorMode_ = true;
    return AdminCompletion{};
  }
  // Outside vendor-command mode the controller does not know the opcodes.
  if (!vendorMode_) return Fail(kNvmeInvalidOpcode);
  return command[0] == kNvmeVendorWrite ? FirstPhase(command, dataOut) : SecondPhase(command, dataInRoom);
}

AdminCompletion VendorController::FirstPhase(const uint8_t* command, const std::vector<uint8_t>& dataOut) {
  stored_.reset();
  // CDW10 counts dwords, 512 / 4 = 128. The size test must precede the reads of dataOut[0] and
  // dataOut[1].
  if (Dword(command, 14) != kFirstPhaseCdw14 || Dword(command, 10) != kHeaderBlockSize / 4 ||
      Dword(command, 15) != 1 || dataOut.size() < kHeaderBlockSize || dataOut[0] != 0xFF || dataOut[1] != 0xE5)
    return Fail(kNvmeInvalidField);
  StoredHeader header;
  std::copy_n(dataOut.begin(), header.bytes.size(), header.bytes.begin());
  // Malformed first phases are not counted, but one refused by a fault is. The number stays with
  // the header, so both phases match faults by the same count.
  header.number = ++perSubOpcode_[header.bytes[2]];
  if (const VendorFault* fault = FaultFor(header.bytes[2], header.number, true)) return Refuse(fault->effect, 0);
  stored_ = header;
  return AdminCompletion{};
}

AdminCompletion VendorController::SecondPhase(const uint8_t* command, uint32_t dataInRoom) {
  if (!stored_) return Fail(kNvmeCommandSequenceError);
  const StoredHeader header = *stored_;
  // Dropped before the checks, so a second phase that fails them still uses the header up and a
  // retry needs a new first phase.
  stored_.reset();
  const uint32_t cdw14 = Dword(command, 14);
  const uint32_t sectors = Dword(command, 15);
  // The product is taken in 64 bits: 2000000h sectors x 128 would wrap to 0 in 32 bits and match a
  // CDW10 of 0.
  if ((cdw14 & 0xFFFFFF00) != kSecondPhaseCdw14 || (cdw14 & 0xFF) != header.bytes[2] ||
      static_cast<uint64_t>(sectors) * 128 != Dword(command, 10))
    return Fail(kNvmeInvalidField);
  const uint32_t length =
      static_cast<uint32_t>(std::min<uint64_t>(static_cast<uint64_t>(sectors) * kSectorSize, dataInRoom));
  // Looked up before the reply is built, so a faulted log read does not use up a "not ready"
  // answer.
  if (const VendorFault* fault = FaultFor(header.bytes[2], header.number, false)) return Refuse(fault->effect, length);
  std::optional<std::vector<uint8_t>> reply = Reply(header, sectors, length);
  if (!reply) return Fail(kNvmeInvalidField);
  for (const ReplyPatch& patch : description_.vendor.replyPatches) {
    if (patch.subOpcode == header.bytes[2] && (patch.nth == 0 || patch.nth == header.number))
      ApplyPatches(*reply, patch.patches);
  }
  return AdminCompletion{kNvmeSuccess, std::move(*reply)};
}

// The reply to a stored header: sectors x 512 bytes, of which the first
// length are built. None when the command cannot be answered.
std::optional<std::vector<uint8_t>> VendorController::Reply(const StoredHeader& stored, uint32_t sectors,
                                                            uint32_t length) {
  const VendorDescription& vendor = description_.vendor;
  const uint8_t* header = stored.bytes.data();
  // Range checks use the full size asked for, not length: two sectors starting 512 bytes before
  // the end of the RAM fail even if the host takes just 512 bytes.
  const uint64_t bytes = static_cast<uint64_t>(sectors) * kSectorSize;
  const uint8_t subOpcode = header[2];
  if (subOpcode == kSubReadRam) {
    const uint64_t address = GetBE32(header + 4);
    if (address + bytes > kControllerRamSize) return std::nullopt;
    const std::vector<uint8_t> ram = ControllerRamImage(vendor, description_.namespaceSectors);
    const auto from = ram.begin() + static_cast<std::ptrdiff_t>(address);
    return std::vector<uint8_t>(from, from + length);
  }
  if (vendor.firmwareMode == FirmwareMode::Loader) return std::nullopt;
  switch (subOpcode) {
    case kSubReadPage: {
      const uint16_t blockUnit = GetBE16(header + 5), pageNumber = GetBE16(header + 7);
      // A written page read with another LDPC mode, or unscrambled, does not
      // decode: the read fails.
      const std::optional<uint8_t> ldpcMode = WrittenLdpcMode(vendor, header[3], header[4], blockUnit, pageNumber);
      if (ldpcMode && (header[9] != *ldpcMode || header[10] != 1)) return std::nullopt;
      std::optional<std::vector<uint8_t>> page = FlashPage(vendor, header[3], header[4], blockUnit, pageNumber);
      // The page must cover the whole request; since length is at most bytes, the resize below can
      // shrink the page but not pad it.
      if (!page || bytes > page->size()) return std::nullopt;
      page->resize(length);
      return page;
    }
    case kSubGetBadUnit:
      // The limit is banks x dies, not banks: 4 banks with 2 dies accept CE 0 to 7.
      if (header[3] != 0 || header[4] >= vendor.flash.CeCount()) return std::nullopt;
      return BadUnitReply(vendor, header[4], length);
    case kSubGetFlashId:
      return FlashIdReply(vendor, header[3], header[4], length);
    case kSubGetEraseCount:
      if (header[3] != 0 || header[4] != 0) return std::nullopt;
      return EraseCountReply(vendor, length);
    case kSubGetUartLog:
      // This index is little-endian, unlike the page address above: bytes 01h 00h name chunk 1,
      // not 256.
      return UartChunk(GetLE16(header + 3), length);
    case kSubGetPsid:
      return PsidReply(vendor, length);
    default:
      return std::nullopt;
  }
}

AdminCompletion VendorController::Refuse(FaultEffect effect, uint32_t length) {
  switch (effect) {
    case FaultEffect::Zeros: return AdminCompletion{kNvmeSuccess, std::vector<uint8_t>(length, 0)};
    // The error completion is still returned; the flag alone tells the two effects apart. It stays
    // up until taken, and Reset does not clear it.
    case FaultEffect::NoAnswer: noAnswer_ = true; break;
    case FaultEffect::Error: break;
  }
  return Fail(kNvmeInvalidField);
}

bool VendorController::TakeNoAnswer() {
  const bool noAnswer = noAnswer_;
  noAnswer_ = false;
  return noAnswer;
}

std::vector<uint8_t> VendorController::UartChunk(uint16_t index, uint32_t length) {
  const UartLog& log = description_.vendor.uartLog;
  if (index >= log.chunks.size()) {
    // All indexes past the end share one counter: with endNotReady 2, two such requests get status
    // 1 and the third gets 0.
    if (StillNotReady(log.endNotReady, endNotReadyAnswers_)) {
      ++endNotReadyAnswers_;
      return UartMarker(1, length);
    }
    return UartMarker(0, length);
  }
  // The sim:: is needed because UartChunk alone names this method here.
  const sim::UartChunk& chunk = log.chunks[index];
  // Starts at 0 on first use and is kept after the chunk is served, so a repeated read gets the
  // text at once.
  int& answered = notReadyAnswers_[index];
  if (StillNotReady(chunk.notReady, answered)) {
    ++answered;
    return UartMarker(1, length);
  }
  std::vector<uint8_t> reply(length, 0);
  // The size is that of the whole text even when it is cut: 600 characters in a 512-byte reply
  // claim 600 and deliver 508.
  if (length >= 4) PutLE32(reply.data(), chunk.size.value_or(static_cast<uint32_t>(chunk.text.size())));
  // The guard also keeps length - 4 from wrapping around for lengths below 4.
  if (length > 4) std::copy_n(chunk.text.begin(), std::min<size_t>(chunk.text.size(), length - 4), reply.begin() + 4);
  return reply;
}

// The first match in list order wins. The pointer refers into the description, so it is valid
// while the faults list is unchanged.
const VendorFault* VendorController::FaultFor(uint8_t subOpcode, int number, bool header) const {
  for (const VendorFault& fault : description_.vendor.faults)
    if (fault.subOpcode == subOpcode && fault.header == header && (fault.nth == 0 || fault.nth == number))
      return &fault;
  return nullptr;
}

}  // namespace sim
