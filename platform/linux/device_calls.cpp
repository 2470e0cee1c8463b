/*
 * Opens a disk's node and sends it SCSI commands through the kernel's SG_IO ioctl, reaching the
 * system calls through a table of functions. The caller takes that table (SystemDeviceCalls binds
 * the real calls), gets a descriptor from OpenDisk, which checks the node against sysfs, and
 * passes it to SendCdb once per command. SendCdb fills the header on its own stack and folds the
 * SCSI, host and driver statuses that come back into one result. Nothing is remembered between
 * calls, and a descriptor OpenDisk returns is the caller's to close.
 */
#include "platform/linux/device_calls.h"

#include <fcntl.h>
#include <scsi/sg.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdint>

namespace linuxplatform {

// The texts are compared whole: numbers 8 and 16 match "8:16" but not "8:16" followed by a
// newline.
bool IsTheSysfsDisk(bool blockDevice, unsigned major, unsigned minor, const std::optional<std::string>& sysfsNumbers) {
  return blockDevice && sysfsNumbers && *sysfsNumbers == std::to_string(major) + ":" + std::to_string(minor);
}

int OpenDisk(const DeviceCalls& calls, const std::string& blockName, const std::optional<std::string>& sysfsNumbers) {
  const int fd = calls.open(blockName);
  if (fd < 0) return -1;
  // The check asks about the open descriptor, not the name, so the node cannot be swapped between
  // the check and its use.
  const std::optional<NodeStatus> node = calls.status(fd);
  if (!node || !IsTheSysfsDisk(node->blockDevice, node->major, node->minor, sysfsNumbers)) {
    calls.close(fd);
    // Set after the close, which may change errno itself.
    errno = ENODEV;
    return -1;
  }
  return fd;
}

namespace {

// Values the kernel reports in sg_io_hdr (not in the C library's headers).
constexpr unsigned kDidTimeOut = 0x03;     // host_status: the command timed out
constexpr unsigned kDriverTimeout = 0x06;  // driver_status, low nibble
constexpr unsigned kDriverSense = 0x08;    // driver_status: sense data came with the status
constexpr unsigned char kSenseLength = 32;

}  // namespace

bool IsSendable(const platform::ScsiPassThroughRequest& request) {
  return request.cdbLength != 0 && request.cdbLength <= sizeof request.cdb && (request.buffer || !request.length);
}

CdbOutcome SendCdb(const DeviceCalls& calls, int fd, const platform::ScsiPassThroughRequest& request) {
  CdbOutcome outcome;
  platform::ScsiPassThroughResult& result = outcome.result;
  result.opened = true;
  if (!IsSendable(request)) {
    result.lastError = EINVAL;
    return outcome;
  }
  // The header takes a non-const CDB pointer and the request is const, hence the copy.
  unsigned char cdb[sizeof request.cdb];
  std::copy(std::begin(request.cdb), std::end(request.cdb), cdb);
  unsigned char sense[kSenseLength] = {};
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
  // Cleared so that a replaced ioctl that fails without setting errno gives EIO below, not a stale
  // error.
  errno = 0;
  const int status = calls.ioctl(fd, SG_IO, &header);
  const int error = errno;
  if (status != 0) {
    result.lastError = error ? static_cast<uint32_t>(error) : EIO;
    outcome.refused = error == EPERM;
    return outcome;
  }
  result.scsiStatus = header.status;
  // resid is the part not moved: 112 left of 512 gives 400 transferred. The clamp holds the count
  // within 0 to length even when a driver reports a negative or oversized residual.
  const int64_t residual = std::clamp<int64_t>(header.resid, 0, request.length);
  result.transferred = static_cast<uint32_t>(request.length - residual);
  if (header.driver_status & kDriverSense)
    outcome.sense.assign(sense, sense + std::min<unsigned>(header.sb_len_wr, kSenseLength));
  // The sense bit by itself is no failure: driver_status 0x08 passes, while 0x06 and 0x26 both
  // count as time-outs because only the low nibble is compared.
  if (header.host_status != 0 || (header.driver_status & ~kDriverSense) != 0) {
    const bool timedOut = header.host_status == kDidTimeOut || (header.driver_status & 0x0F) == kDriverTimeout;
    result.lastError = timedOut ? ETIMEDOUT : EIO;
    result.timedOut = timedOut;
    return outcome;
  }
  result.requestOk = true;
  return outcome;
}

DeviceCalls SystemDeviceCalls() {
  DeviceCalls calls;
  calls.open = [](const std::string& blockName) {
    const std::string node = "/dev/" + blockName;
    // O_NONBLOCK lets the open succeed on a drive without a medium; O_CLOEXEC keeps the descriptor
    // out of programs started later.
    return ::open(node.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  };
  calls.status = [](int fd) -> std::optional<NodeStatus> {
    struct stat status {};
    if (::fstat(fd, &status) != 0) return std::nullopt;
    // st_rdev is the device the node stands for; st_dev would be the file system that holds the
    // node.
    return NodeStatus{S_ISBLK(status.st_mode), major(status.st_rdev), minor(status.st_rdev)};
  };
  calls.ioctl = [](int fd, unsigned long request, void* argument) { return ::ioctl(fd, request, argument); };
  calls.close = [](int fd) { ::close(fd); };
  return calls;
}

}  // namespace linuxplatform
