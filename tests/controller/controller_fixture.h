#pragma once
// A drive in vendor-command mode for the controller data tests, and readers
// of what the controller layer sent it.

#include <array>
#include <cstdint>
#include <functional>
#include <vector>

#include "controller/ssd_parameter.h"
#include "tests/transport/transport_fixture.h"
#include "tests/vendor_protocol/vendor_fixture.h"

namespace controllertest {

using transporttest::kInstance;

// One vendor command as the controller received it: its header's bytes 2
// to 15 and the sectors of its reply.
struct SentCommand {
  uint8_t subOpcode = 0;
  std::array<uint8_t, 14> header = {};
  uint32_t sectors = 0;
  uint8_t Byte(int offset) const { return header[offset - 2]; }
  uint16_t Word(int offset) const { return static_cast<uint16_t>(Byte(offset) << 8 | Byte(offset + 1)); }
};

// A JM583 drive already in vendor-command mode whose vendor description
// describe sets; its drive object has fresh zero-filled table buffers.
class VendorDrive {
public:
  explicit VendorDrive(const std::function<void(sim::VendorDescription&)>& describe = {},
                       sim::BridgeKind bridge = sim::BridgeKind::JM583);
  // The vendor commands sent since the drive started (or since Forget).
  std::vector<SentCommand> Commands();
  // Forgets the commands sent so far.
  void Forget() { skip_ = drive_.Requests().size(); }
  transporttest::OneDrive& Drive() { return drive_; }
  ::Drive& Target() { return drive_.Target(); }

private:
  transporttest::OneDrive drive_;
  size_t skip_ = 0;
};

// The page reads among commands: (channel, bank, block unit, page, sectors).
struct PageRead {
  int channel, bank, unit, page;
  uint32_t sectors;
  bool operator==(const PageRead&) const = default;
};
std::vector<PageRead> PageReads(const std::vector<SentCommand>& commands);

// A work buffer of the size every page read needs.
std::vector<uint8_t> WorkBuffer();

}  // namespace controllertest
