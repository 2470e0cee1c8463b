#include "tests/platform_linux/emulated_sg_io.h"

#include <scsi/sg.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "tests/platform_linux/sysfs_tree.h"

namespace sysfstest {

namespace {
constexpr unsigned short kDidTimeOut = 0x03;  // host_status
constexpr unsigned short kDriverSense = 0x08;
}  // namespace

void EmulatedSgIo::Attach(const std::string& blockName, sim::Disk& disk) {
  std::lock_guard lock(mutex_);
  drives_[blockName] = std::make_unique<sim::Drive>(disk);
}

linuxplatform::DeviceCalls EmulatedSgIo::Calls() {
  linuxplatform::DeviceCalls calls;
  calls.open = [this](const std::string& blockName) { return Open(blockName); };
  calls.ioctl = [this](int fd, unsigned long request, void* argument) { return Ioctl(fd, request, argument); };
  calls.close = [this](int fd) {
    std::lock_guard lock(mutex_);
    open_.erase(fd);
  };
  return calls;
}

size_t EmulatedSgIo::OpenCount() const {
  std::lock_guard lock(mutex_);
  return open_.size();
}

int EmulatedSgIo::Open(const std::string& blockName) {
  std::lock_guard lock(mutex_);
  auto it = drives_.find(blockName);
  if (it == drives_.end()) {
    errno = ENOENT;
    return -1;
  }
  open_[next_] = it->second.get();
  return next_++;
}

int EmulatedSgIo::Ioctl(int fd, unsigned long request, void* argument) {
  std::lock_guard lock(mutex_);
  auto it = open_.find(fd);
  if (it == open_.end() || request != SG_IO) {
    errno = it == open_.end() ? EBADF : ENOTTY;
    return -1;
  }
  sg_io_hdr_t& header = *static_cast<sg_io_hdr_t*>(argument);
  sim::ScsiCommand command;
  command.cdbLength = std::min<unsigned char>(header.cmd_len, sizeof command.cdb);
  std::memcpy(command.cdb, header.cmdp, command.cdbLength);
  command.dataIn = header.dxfer_direction == SG_DXFER_FROM_DEV;
  command.length = header.dxfer_len;
  const auto* data = static_cast<const uint8_t*>(header.dxferp);
  if (header.dxfer_direction == SG_DXFER_TO_DEV) command.dataOut.assign(data, data + header.dxfer_len);
  sim::Drive& drive = *it->second;
  const sim::ScsiAnswer answer = drive.Answer(command);
  if (drive.TakeNoAnswer()) {
    // The device never answered: the kernel gives up at the time-out.
    header.status = header.masked_status = 0;
    header.host_status = kDidTimeOut;
    header.driver_status = 0;
    header.resid = static_cast<int>(header.dxfer_len);
    return 0;
  }
  header.status = answer.status;
  header.masked_status = answer.status >> 1;
  header.host_status = 0;
  header.driver_status = answer.status == sim::kScsiCheckCondition ? kDriverSense : 0;
  size_t moved = 0;
  if (command.dataIn) {
    moved = std::min<size_t>(answer.dataIn.size(), header.dxfer_len);
    if (moved) std::memcpy(header.dxferp, answer.dataIn.data(), moved);
  } else if (answer.status == sim::kScsiGood) {
    moved = header.dxfer_len;
  }
  header.resid = static_cast<int>(header.dxfer_len - moved);
  return 0;
}

void AttachInTreeOrder(EmulatedSgIo& sgIo, sim::Machine& machine) {
  unsigned next = 0;
  // Port by port, into a hub where it sits, as the device tree orders the disks.
  auto attach = [&](auto& self, sim::Hub& hub) -> void {
    for (sim::Port& port : hub.ports) {
      if (port.device && port.device->disk) sgIo.Attach(SdName(next++), *port.device->disk);
      if (port.hub) self(self, *port.hub);
    }
  };
  for (sim::HostController& controller : machine.hostControllers) attach(attach, controller.rootHub);
  unsigned nvme = 0;
  for (sim::StorageController& controller : machine.storageControllers)
    for (sim::Disk& disk : controller.disks) sgIo.Attach("nvme" + std::to_string(nvme++) + "n1", disk);
}

}  // namespace sysfstest
