#pragma once
// The vendor part of the emulated NVMe controller: vendor-command mode and
// the two-phase exchange, answered from the description's vendor part.
//
// - C1h with CDW14 5C81D7h (CDW10 0, CDW15 1) switches vendor-command mode
//   on, unless the controller refuses it. The mode stays on until the
//   controller is reset. Before it every other vendor command fails.
// - The first phase (C1h, CDW10 128, CDW14 1234FFh, CDW15 1, 512 bytes that
//   begin FFh E5h) stores its header (16 bytes); any first phase, also one
//   that fails, drops the header stored before.
// - The second phase (C2h, CDW14 123400h + sub-opcode, CDW10 n x 128, CDW15
//   n) uses the stored header up: it fails without one, and when its
//   sub-opcode is not the header's; otherwise it answers n x 512 bytes.
// - A loader answers only 86h (read RAM); the system, GDP and RDT firmware
//   answer every sub-opcode velmar sends.
// - The enable refused and the faults of the description end their command
//   as their effect says (vendor_description.h).
// - A UART log chunk answers "eMVN" and a status of 1 while it is not ready,
//   its size (32 bits) and text when it is, and "eMVN" with a zero status
//   past the last chunk.

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <vector>

#include "sim/controller_description.h"
#include "sim/nvme_controller.h"

namespace sim {

constexpr uint8_t kNvmeVendorWrite = 0xC1;
constexpr uint8_t kNvmeVendorRead = 0xC2;
constexpr uint16_t kNvmeCommandSequenceError = 0x000C;

class VendorController {
public:
  // The description must outlive the controller.
  explicit VendorController(const ControllerDescription& description);

  // Counts every admin command the controller receives, before it runs: the
  // description's reset happens here.
  void BeforeCommand();
  // Executes a C1h or C2h command.
  AdminCompletion Execute(const uint8_t* command, const std::vector<uint8_t>& dataOut, uint32_t dataInRoom);

  // Power cycle: vendor-command mode off (unless the drive starts with it
  // on), no stored header, the counts of vendor commands and of not-ready
  // answers back to 0.
  void Reset();
  bool VendorMode() const { return vendorMode_; }
  bool HasStoredHeader() const { return stored_.has_value(); }
  // True once after a command the controller left unanswered: the bridge's
  // request then fails.
  bool TakeNoAnswer();

private:
  struct StoredHeader {
    std::array<uint8_t, 16> bytes;
    int number;  // the how-manieth command of its sub-opcode
  };

  AdminCompletion FirstPhase(const uint8_t* command, const std::vector<uint8_t>& dataOut);
  AdminCompletion SecondPhase(const uint8_t* command, uint32_t dataInRoom);
  AdminCompletion Refuse(FaultEffect effect, uint32_t length);
  std::optional<std::vector<uint8_t>> Reply(const StoredHeader& header, uint32_t sectors, uint32_t length);
  std::vector<uint8_t> UartChunk(uint16_t index, uint32_t length);
  const VendorFault* FaultFor(uint8_t subOpcode, int number, bool header) const;

  const ControllerDescription& description_;
  bool vendorMode_ = false;
  bool noAnswer_ = false;
  std::optional<StoredHeader> stored_;
  int commands_ = 0;
  std::map<uint8_t, int> perSubOpcode_;
  std::map<uint16_t, int> notReadyAnswers_;  // "not ready" answers given, by chunk index
  int endNotReadyAnswers_ = 0;
};

}  // namespace sim
