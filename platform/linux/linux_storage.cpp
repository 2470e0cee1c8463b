// The storage operations of the Linux backend: SG_IO pass-through and the
// drive number.

#include <scsi/sg.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <optional>
#include <utility>

#include "platform/linux/linux_backend.h"
#include "platform/linux/sysfs.h"

namespace linuxplatform {

namespace {

// Values the kernel reports in sg_io_hdr (not in the C library's headers).
constexpr unsigned kDidTimeOut = 0x03;     // host_status: the command timed out
constexpr unsigned kDriverTimeout = 0x06;  // driver_status, low nibble
constexpr unsigned kDriverSense = 0x08;    // driver_status: sense data came with the status
constexpr unsigned char kSenseLength = 32;

std::optional<std::string> BlockNameOf(const std::string& path) {
  const std::string name = path.substr(path.rfind('#') + 1);
  if (path.find('#') == std::string::npos || (!IsScsiDiskName(name) && !IsNvmeDiskName(name))) return std::nullopt;
  return name;
}

// sda 0, ..., sdz 25, sdaa 26: the letters count in base 26 with no zero digit.
uint32_t SdNumber(const std::string& name) {
  uint32_t number = 0;
  for (size_t i = 2; i < name.size(); ++i) number = number * 26 + static_cast<uint32_t>(name[i] - 'a' + 1);
  return number - 1;
}

}  // namespace

std::optional<LinuxBackend::KnownDisk> LinuxBackend::Identify(const std::string& root, const std::string& name,
                                                               const std::string& resolved) {
  const std::string entry = root + "/block/" + name;
  // The link first: a disk that takes the name after this has another
  // resolved folder, and the check below drops it.
  std::optional<std::string> link = sysfs::LinkTarget(entry);
  if (!link || sysfs::Resolve(root, entry) != resolved) return std::nullopt;
  return KnownDisk{name, *link, sysfs::Read(entry + "/dev")};
}

void LinuxBackend::RememberDisks() {
  std::map<std::string, KnownDisk> known;
  for (const DiskEntry& disk : machine_.disks)
    if (const TreeNode* node = machine_.Node(disk.node))
      if (std::optional<KnownDisk> identity = Identify(options_.sysfsRoot, disk.name, node->key))
        known[disk.interfacePath] = std::move(*identity);
  std::lock_guard lock(disksMutex_);
  knownDisks_ = std::move(known);
}

std::optional<LinuxBackend::KnownDisk> LinuxBackend::DiskOf(const std::string& path) {
  std::optional<std::string> name = BlockNameOf(path);
  if (!name) return std::nullopt;
  std::optional<KnownDisk> known;
  {
    std::lock_guard lock(disksMutex_);
    auto it = knownDisks_.find(path);
    if (it != knownDisks_.end()) known = it->second;
  }
  if (!known) {
    // A path from before the last reading: read the machine to find it.
    NodeNumbers numbers;
    SysfsMachine machine = ReadSysfsMachine(options_.sysfsRoot, numbers);
    for (const DiskEntry& disk : machine.disks)
      if (const TreeNode* node = machine.Node(disk.node); node && disk.interfacePath == path)
        known = Identify(options_.sysfsRoot, disk.name, node->key);
  }
  // The same link is the same disk: a disk plugged in again gets a new SCSI
  // host number and so another link. The opened node's numbers are checked
  // against the remembered ones when it is opened.
  if (!known || known->name != *name || sysfs::LinkTarget(options_.sysfsRoot + "/block/" + *name) != known->link)
    return std::nullopt;
  return known;
}

void LinuxBackend::NoteRefusal(uint32_t error) {
  if (error == EACCES || error == EPERM) accessDenied_ = true;
}

std::string LinuxBackend::AccessHint() const {
  if (!accessDenied_) return {};
  return "the system refused access to a drive. The bridges' commands need the CAP_SYS_RAWIO capability: "
         "run as root, or give the program the capability (setcap cap_sys_rawio+ep <program>).";
}

platform::ScsiPassThroughResult LinuxBackend::ScsiPassThrough(const std::string& path,
                                                            const platform::ScsiPassThroughRequest& request) {
  platform::ScsiPassThroughResult result;
  std::optional<KnownDisk> disk = DiskOf(path);
  if (!disk) {
    result.lastError = ENOENT;
    return result;
  }
  const int fd = OpenDisk(calls_, disk->name, disk->numbers);
  if (fd < 0) {
    result.lastError = errno ? static_cast<uint32_t>(errno) : EIO;
    NoteRefusal(result.lastError);
    return result;
  }
  result.opened = true;
  if (request.cdbLength == 0 || request.cdbLength > sizeof request.cdb || (!request.buffer && request.length)) {
    calls_.close(fd);
    result.lastError = EINVAL;
    return result;
  }
  // The path, target and LUN of the request address a disk behind a Windows
  // adapter; SG_IO addresses the disk the descriptor is open on.
  unsigned char cdb[sizeof request.cdb];
  std::copy(std::begin(request.cdb), std::end(request.cdb), cdb);
  unsigned char sense[kSenseLength] = {};  // asked for, as the kernel likes, and not used
  sg_io_hdr_t header{};
  header.interface_id = 'S';
  header.dxfer_direction = request.length == 0                                ? SG_DXFER_NONE
                           : request.direction == platform::ScsiDirection::In ? SG_DXFER_FROM_DEV
                                                                              : SG_DXFER_TO_DEV;
  header.cmd_len = request.cdbLength;
  header.cmdp = cdb;
  header.mx_sb_len = kSenseLength;
  header.sbp = sense;
  header.dxfer_len = request.length;
  header.dxferp = request.length ? request.buffer : nullptr;
  // UINT_MAX would mean no time-out at all.
  header.timeout = static_cast<unsigned>(std::min<uint64_t>(uint64_t{request.timeOutSeconds} * 1000, UINT_MAX - 1));
  errno = 0;
  const int status = calls_.ioctl(fd, SG_IO, &header);
  const int error = errno;
  calls_.close(fd);
  if (status != 0) {
    result.lastError = error ? static_cast<uint32_t>(error) : EIO;
    NoteRefusal(result.lastError);
    return result;
  }
  result.scsiStatus = header.status;
  const int64_t residual = std::clamp<int64_t>(header.resid, 0, request.length);
  result.transferred = static_cast<uint32_t>(request.length - residual);
  // A status with sense data (CHECK CONDITION) is a request carried out, as
  // on Windows; a host adapter or driver error is not.
  if (header.host_status != 0 || (header.driver_status & ~kDriverSense) != 0) {
    const bool timedOut = header.host_status == kDidTimeOut || (header.driver_status & 0x0F) == kDriverTimeout;
    result.lastError = timedOut ? ETIMEDOUT : EIO;
    result.timedOut = timedOut;
    return result;
  }
  result.requestOk = true;
  return result;
}

platform::DeviceNumberResult LinuxBackend::StorageDeviceNumber(const std::string& path) {
  platform::DeviceNumberResult result;
  std::optional<KnownDisk> disk = DiskOf(path);
  const int fd = disk ? OpenDisk(calls_, disk->name, disk->numbers) : -1;
  if (fd < 0) {
    result.lastError = !disk ? ENOENT : errno ? static_cast<uint32_t>(errno) : EIO;
    return result;
  }
  calls_.close(fd);
  result.opened = true;
  if (!IsScsiDiskName(disk->name)) {
    result.lastError = ENOTTY;  // only sd disks are numbered
    return result;
  }
  result.ok = true;
  result.deviceNumber = SdNumber(disk->name);
  return result;
}

}  // namespace linuxplatform
