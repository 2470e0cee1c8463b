#pragma once
// One emulated disk on the storage path: a SCSI target that answers INQUIRY,
// TEST UNIT READY and READ CAPACITY(10), and, behind a JM583 or ASM2362
// bridge, the bridge's NVMe tunnel to the controller. A disk without a
// bridge answers the tunnel CDBs of both bridges with CHECK CONDITION.

#include "sim/asm2362_bridge.h"
#include "sim/jm583_bridge.h"
#include "sim/machine.h"
#include "sim/nvme_controller.h"
#include "sim/scsi_exchange.h"

namespace sim {

class Drive {
public:
  // The disk must outlive the drive and stay where it is.
  explicit Drive(Disk& disk);
  Drive(const Drive&) = delete;
  Drive& operator=(const Drive&) = delete;

  Disk& Description() { return disk_; }
  NvmeController& Controller() { return controller_; }

  // Answers one command that reached the device.
  ScsiAnswer Answer(const ScsiCommand& command);
  // True once after a request the device left unanswered: the request fails
  // instead of being answered. A command the controller leaves unanswered
  // keeps its bridge waiting: that execution and every further one go
  // unanswered until the next command block (payload) arrives.
  bool TakeNoAnswer();
  // Plugged in again: the controller starts afresh (its vendor-command mode
  // as at power-up, no pending header) and the bridge waits for nothing.
  void PowerUp();

  // The capacity READ CAPACITY reports, in 512-byte sectors.
  uint64_t Sectors() const;

private:
  ScsiAnswer Inquiry(const ScsiCommand& command) const;
  ScsiAnswer ReadCapacity() const;

  Disk& disk_;
  NvmeController controller_;
  Jm583Bridge jm583_;
  Asm2362Bridge asm2362_;
  bool waiting_ = false;   // the bridge waits for a command the controller never answered
  bool noAnswer_ = false;  // the request just handled got no answer
};

}  // namespace sim
