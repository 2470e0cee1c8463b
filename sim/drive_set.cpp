/*
 * Routes requests by path to the emulated drives and decides whether a fault or the drive itself
 * settles each one. The constructor walks the machine once and makes one entry per disk; later
 * pulls and plugs only flip a flag in that entry. The mutex guards the entries, their request
 * counters and the record, and the private helpers take no lock themselves.
 */
#include "sim/drive_set.h"

#include <algorithm>
#include <cstring>

namespace sim {

namespace {

bool SamePath(const std::string& a, const std::string& b) {
  auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
  return a.size() == b.size() &&
         std::equal(a.begin(), a.end(), b.begin(), [&](char x, char y) { return lower(x) == lower(y); });
}

// The first matching rule in list order wins, so a narrow rule must stand before a general one.
const RequestFault* MatchingFault(const DiskFaults& faults, int request, CdbKind kind) {
  for (const RequestFault& fault : faults.requests) {
    if ((fault.request == 0 || fault.request == request) && (!fault.kind || *fault.kind == kind)) return &fault;
  }
  return nullptr;
}

// A pulled drive no longer opens: for good, or from its n-th request on.
bool Gone(const DiskFaults& faults, int requestsSoFar) {
  // The next request would be number requestsSoFar + 1. With vanishAtRequest 3 the path closes
  // once two requests are counted, so a device number query fails from then on as well.
  return faults.vanished || (faults.vanishAtRequest > 0 && requestsSoFar + 1 >= faults.vanishAtRequest);
}

}  // namespace

DriveSet::DriveSet(Machine& machine) {
  int nextNumber = 0;
  for (StorageController& controller : machine.storageControllers)
    for (Disk& disk : controller.disks) Add(disk, nextNumber);
  for (HostController& controller : machine.hostControllers) AddUsbDisks(controller.rootHub, nextNumber);
}

// Port by port, into each external hub where it hangs: the order the
// platform lists the disks in.
void DriveSet::AddUsbDisks(Hub& hub, int& nextNumber) {
  for (Port& port : hub.ports) {
    // A port yields one thing at most: its hub, else its device, else its pulled device. A pulled
    // disk still takes a number, so plugging it in later shifts no other disk.
    if (port.hub) AddUsbDisks(*port.hub, nextNumber);
    else if (port.device && port.device->disk) Add(*port.device->disk, nextNumber);
    else if (port.unplugged && port.unplugged->disk) Add(*port.unplugged->disk, nextNumber, true);
  }
}

void DriveSet::Add(Disk& disk, int& nextNumber, bool pulled) {
  Entry entry;
  // The drive lives on the heap, so pointers to it hold while entries_ grows.
  entry.drive = std::make_unique<Drive>(disk);
  entry.pulled = pulled;
  entry.deviceNumber = disk.deviceNumber >= 0 ? disk.deviceNumber : nextNumber;
  // Advances even when the disk brings its own number: disks with -1, 5 and -1 become 0, 5 and 2.
  ++nextNumber;
  entries_.push_back(std::move(entry));
}

// The caller must hold mutex_. If two disks share a path, the earlier entry answers.
DriveSet::Entry* DriveSet::EntryAt(const std::string& path) {
  for (Entry& entry : entries_)
    if (SamePath(entry.drive->Description().interfacePath, path)) return &entry;
  return nullptr;
}

void DriveSet::SetPlugged(const Disk& disk, bool plugged) {
  std::lock_guard lock(mutex_);
  for (Entry& entry : entries_) {
    // Compared by address, so the caller must pass the machine's own Disk object, not a copy.
    if (&entry.drive->Description() != &disk) continue;
    // Only a real change from pulled to plugged powers the drive up; plugging in a drive that is
    // already in keeps its state.
    if (plugged && entry.pulled) entry.drive->PowerUp();
    entry.pulled = !plugged;
  }
}

// Finds pulled drives too; the lock covers the lookup only.
Drive* DriveSet::Find(const std::string& path) {
  std::lock_guard lock(mutex_);
  Entry* entry = EntryAt(path);
  return entry ? entry->drive.get() : nullptr;
}

int DriveSet::DeviceNumberOf(const Drive& drive) const {
  std::lock_guard lock(mutex_);
  for (const Entry& entry : entries_)
    if (entry.drive.get() == &drive) return entry.deviceNumber;
  return -1;
}

ScsiOutcome DriveSet::PassThrough(const std::string& path, const Addressing& addressing, const ScsiCommand& command,
                                  uint8_t* dataIn) {
  std::lock_guard lock(mutex_);
  RecordedRequest record;
  record.path = path;
  std::copy(std::begin(command.cdb), std::end(command.cdb), record.cdb.begin());
  record.cdbLength = command.cdbLength;
  record.dataIn = command.dataIn;
  record.length = command.length;
  if (!command.dataIn) record.dataSent = command.dataOut;
  record.addressing = addressing;
  // Classified once, so the record and the fault rules see the same kind.
  record.kind = ClassifyCdb(command.cdb, command.cdbLength);

  ScsiOutcome outcome;
  Entry* entry = EntryAt(path);
  const DiskFaults* faults = entry ? &entry->drive->Description().faults : nullptr;
  if (!entry || entry->pulled || Gone(*faults, entry->requests)) {
    outcome.lastError = kErrorFileNotFound;
  } else {
    outcome.opened = true;
    // Counted before the rules are matched, which makes the first request number 1. Requests that
    // end in a fault count as well.
    const int number = ++entry->requests;
    const RequestFault* fault = MatchingFault(*faults, number, record.kind);
    // Rules for zeros or a short transfer let the drive run the command and spoil the data
    // afterwards; a status or error code in such a rule is not used.
    const bool answered = !fault || fault->zeros || fault->transfer;
    // A stall comes before any rule, and the drive never sees the command.
    if (faults->stallFromRequest > 0 && number >= faults->stallFromRequest) {
      outcome.timedOut = true;
      outcome.lastError = kErrorSemTimeout;
    } else if (!answered && fault->scsiStatus != 0) {
      outcome.requestOk = true;
      outcome.scsiStatus = fault->scsiStatus;
    } else if (!answered) {
      outcome.lastError = fault->lastError;
    } else if (ScsiAnswer answer = entry->drive->Answer(command); entry->drive->TakeNoAnswer()) {
      outcome.lastError = kErrorIoDevice;  // the device never answered: the bridge gave the request up
    } else {
      outcome.requestOk = true;
      outcome.scsiStatus = answer.status;
      if (command.dataIn) {
        // The smallest limit wins: a 512-byte answer to a 4096-byte request under a transfer limit
        // of 100 moves 100 bytes.
        size_t moved = std::min<size_t>(answer.dataIn.size(), command.length);
        if (fault && fault->transfer) moved = std::min<size_t>(moved, *fault->transfer);
        if (fault && fault->zeros) std::fill(answer.dataIn.begin(), answer.dataIn.end(), 0);
        if (moved) std::memcpy(dataIn, answer.dataIn.data(), moved);
        outcome.transferred = static_cast<uint32_t>(moved);
      } else {
        // Outgoing data count as moved in full or not at all; a transfer limit does not apply
        // here.
        outcome.transferred = answer.status == kScsiGood ? command.length : 0;
      }
    }
  }
  record.opened = outcome.opened;
  record.requestOk = outcome.requestOk;
  record.scsiStatus = outcome.scsiStatus;
  record.transferred = outcome.transferred;
  record.lastError = outcome.lastError;
  record.timedOut = outcome.timedOut;
  // Failed requests are recorded too, including those whose path did not open.
  record_.push_back(std::move(record));
  return outcome;
}

// This query neither counts as a request nor enters the record.
DeviceNumberOutcome DriveSet::DeviceNumber(const std::string& path) {
  std::lock_guard lock(mutex_);
  DeviceNumberOutcome outcome;
  Entry* entry = EntryAt(path);
  if (!entry || entry->pulled || Gone(entry->drive->Description().faults, entry->requests)) {
    outcome.lastError = kErrorFileNotFound;
    return outcome;
  }
  outcome.opened = true;
  if (entry->drive->Description().faults.failDeviceNumber) {
    outcome.lastError = kErrorInvalidFunction;
    return outcome;
  }
  outcome.ok = true;
  outcome.deviceNumber = static_cast<uint32_t>(entry->deviceNumber);
  return outcome;
}

std::vector<RecordedRequest> DriveSet::Requests() const {
  std::lock_guard lock(mutex_);
  return record_;
}

void DriveSet::ClearRequests() {
  std::lock_guard lock(mutex_);
  record_.clear();
}

}  // namespace sim
