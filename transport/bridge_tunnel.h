#pragma once
// How a USB-to-NVMe bridge carries an NVMe admin command: the 64-byte command
// block first ("[0]"), then a data phase in or out, or an execution without
// data ("[1]"). Each bridge kind has one tunnel, chosen when the bridge is
// identified and kept in the drive object, so no code above the
// identification asks which chip a drive sits behind.
//
// The JM583 wraps the block in a one-sector payload ("NVME", A1h 80h) and
// counts data in 512-byte sectors, so a length is cut to whole sectors; the
// ASM2362 sends the bare block (EAh phase 80h) and counts data in bytes, with
// a transfer code per exchange that the JM583 has no field for.

#include <cstdint>

#include "transport/drive.h"
#include "transport/nvme_command.h"

class BridgeTunnel {
public:
  // The failure lines of the tunnelled commands that differ between the
  // bridges, as each bridge's code path has always traced them.
  struct Texts {
    const char* logPageBlockFailed;
    const char* logPageDataFailed;
    const char* vendorWriteBlockFailed;
    const char* vendorWriteDataFailed;
    const char* vendorReadBlockFailed;
    const char* vendorReadDataFailed;
    const char* enableBlockFailed;       // the vendor-mode enable's block, first try
    const char* enableBlockRetryFailed;  // its second try, when the bridge gets one
  };

  virtual ~BridgeTunnel() = default;

  // CHIP_TYPE_JM583 or CHIP_TYPE_ASM2362, and the chip's name.
  uint8_t ChipType() const { return chipType_; }
  const char* Name() const { return name_; }
  const Texts& Trace() const { return texts_; }
  // Whether a failed enable block is sent a second time after a pause.
  bool RetriesEnableBlock() const { return retriesEnableBlock_; }

  // Each phase is one CDB through the pass-through; true when it went through.
  virtual bool CommandBlock(Drive& drive, const uint8_t block[kNvmeCommandBlockSize],
                            uint8_t transferCode) const = 0;
  virtual bool DataIn(Drive& drive, uint8_t* data, uint32_t length, uint8_t transferCode) const = 0;
  virtual bool DataOut(Drive& drive, uint8_t* data, uint32_t length, uint8_t transferCode) const = 0;

protected:
  BridgeTunnel(uint8_t chipType, const char* name, const Texts& texts, bool retriesEnableBlock)
      : chipType_(chipType), name_(name), texts_(texts), retriesEnableBlock_(retriesEnableBlock) {}

private:
  uint8_t chipType_;
  const char* name_;
  Texts texts_;
  bool retriesEnableBlock_;
};

// The tunnel of a chip type code; null for any other code.
const BridgeTunnel* TunnelForChipType(uint8_t chipType);

// Records the bridge a drive sits behind: its chip type code and its tunnel.
void AssignBridge(Drive& drive, uint8_t chipType);

// The drive's tunnel. Null, traced as an unknown chip type, when the drive
// sits behind no bridge velmar speaks to: nothing can be sent, and the caller
// reports a failure.
const BridgeTunnel* TunnelOf(const Drive& drive);
