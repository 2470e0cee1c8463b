#pragma once
// The disks of an emulated machine as the storage stack reaches them: by
// disk interface path (case ignored). Carries each SCSI request to its
// drive, applies the drive's faults, keeps the request record and answers
// the storage device number query. Requests from several threads are taken
// one at a time. Drives are never removed: a pulled one stays, unreachable.

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "sim/drive.h"
#include "sim/machine.h"
#include "sim/request_record.h"
#include "sim/scsi_exchange.h"

namespace sim {

// Error codes the storage path reports, as the system names them.
constexpr uint32_t kErrorFileNotFound = 2;
constexpr uint32_t kErrorInvalidFunction = 1;
constexpr uint32_t kErrorInvalidParameter = 87;
constexpr uint32_t kErrorIoDevice = 1117;
constexpr uint32_t kErrorSemTimeout = 121;  // the request's time-out ran out

struct ScsiOutcome {
  bool opened = false;
  bool requestOk = false;
  uint8_t scsiStatus = 0;
  uint32_t transferred = 0;
  uint32_t lastError = 0;
  bool timedOut = false;  // the drive did not answer: the request took its whole time-out
};

struct DeviceNumberOutcome {
  bool opened = false;
  bool ok = false;
  uint32_t deviceNumber = 0;
  uint32_t lastError = 0;
};

class DriveSet {
public:
  // The machine must be finalized, outlive the set and stay where it is.
  // Disks without a device number are numbered in order: the internal disks
  // first, then the USB disks in tree order.
  explicit DriveSet(Machine& machine);

  // Carries one request to the drive at path. For a data-in command at most
  // command.length bytes of the answer are copied into dataIn.
  ScsiOutcome PassThrough(const std::string& path, const Addressing& addressing, const ScsiCommand& command,
                          uint8_t* dataIn);
  DeviceNumberOutcome DeviceNumber(const std::string& path);

  // A disk pulled out (with its USB device) or plugged back in. A pulled
  // disk's path no longer opens; a request that reached it before the pull
  // has ended. Plugged back, the drive starts from power-up.
  void SetPlugged(const Disk& disk, bool plugged);

  // The drive at path, or nullptr.
  Drive* Find(const std::string& path);
  // The device number a drive answers with.
  int DeviceNumberOf(const Drive& drive) const;

  std::vector<RecordedRequest> Requests() const;
  void ClearRequests();

private:
  struct Entry {
    std::unique_ptr<Drive> drive;
    int deviceNumber = 0;
    int requests = 0;  // requests that reached the drive so far
    bool pulled = false;
  };
  Entry* EntryAt(const std::string& path);
  void Add(Disk& disk, int& nextNumber, bool pulled = false);
  void AddUsbDisks(Hub& hub, int& nextNumber);

  mutable std::mutex mutex_;
  std::vector<Entry> entries_;
  std::vector<RecordedRequest> record_;
};

}  // namespace sim
