/*
 * Answers SG_IO requests from emulated drives and describes the same machine as a sysfs tree.
 * Attach files a drive under its block name, the callbacks from Calls turn that name into a
 * descriptor number, and Ioctl follows the number back to the drive, translating the sg header
 * both ways. One mutex guards the maps and settings; each node has a second one for the time its
 * drive works. AttachInTreeOrder and AddSimMachine walk the machine in the same order, on which
 * the matching disk names depend.
 */
#include "tests/platform_linux/emulated_sg_io.h"

#include <linux/capability.h>
#include <scsi/sg.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <optional>
#include <cstring>
#include <thread>

#include "tests/platform_linux/sysfs_tree.h"

namespace sysfstest {

namespace {
constexpr unsigned short kDidTimeOut = 0x03;  // host_status
constexpr unsigned short kDriverSense = 0x08;
// The commands the kernel passes for a process without CAP_SYS_RAWIO on a
// descriptor opened for reading: TEST UNIT READY, REQUEST SENSE, READ(6),
// INQUIRY, MODE SENSE(6), READ CAPACITY(10), READ(10), MODE SENSE(10), ...
// The bridges' A1h, EAh and EBh are not among them.
bool PassesWithoutRawIo(uint8_t opcode) {
  for (uint8_t allowed : {0x00, 0x03, 0x08, 0x12, 0x1A, 0x25, 0x28, 0x5A, 0x88, 0xA8})
    if (opcode == allowed) return true;
  return false;
}

bool ProcessHoldsRawIo() {
  // Pid 0 asks about the calling thread. Version 3 fills two 32-bit words, hence the array of two;
  // CAP_SYS_RAWIO is in the first, and a failed call counts as not holding it.
  __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
  __user_cap_data_struct data[2] = {};
  return ::syscall(SYS_capget, &header, data) == 0 && (data[0].effective & (1u << CAP_SYS_RAWIO));
}

}  // namespace

void EmulatedSgIo::SetRawIo(RawIo rawIo) {
  std::lock_guard lock(mutex_);
  rawIo_ = rawIo;
}

void EmulatedSgIo::Attach(const std::string& blockName, sim::Disk& disk, unsigned major, unsigned minor) {
  std::lock_guard lock(mutex_);
  // Attaching a name again destroys its former drive and busy mutex, so no request on that name
  // may be running then.
  nodes_[blockName] = {std::make_unique<sim::Drive>(disk), {true, major, minor}, std::make_unique<std::mutex>()};
}

linuxplatform::DeviceCalls EmulatedSgIo::Calls() {
  linuxplatform::DeviceCalls calls;
  // The callbacks capture this, so the object must outlive every copy of them.
  calls.open = [this](const std::string& blockName) { return Open(blockName); };
  calls.status = [this](int fd) -> std::optional<linuxplatform::NodeStatus> {
    std::lock_guard lock(mutex_);
    auto it = open_.find(fd);
    if (it == open_.end()) return std::nullopt;
    return it->second->status;
  };
  calls.ioctl = [this](int fd, unsigned long request, void* argument) { return Ioctl(fd, request, argument); };
  calls.close = [this](int fd) {
    std::lock_guard lock(mutex_);
    open_.erase(fd);
  };
  return calls;
}

void EmulatedSgIo::SetLatency(std::chrono::microseconds latency) {
  std::lock_guard lock(mutex_);
  latency_ = latency;
}

size_t EmulatedSgIo::OpenCount() const {
  std::lock_guard lock(mutex_);
  return open_.size();
}

int EmulatedSgIo::Open(const std::string& blockName) {
  std::lock_guard lock(mutex_);
  auto it = nodes_.find(blockName);
  if (it == nodes_.end()) {
    errno = ENOENT;
    return -1;
  }
  // Map elements keep their address, so the pointer survives later Attach calls. Numbers only go
  // up: a closed one is not handed out again and later gets EBADF.
  open_[next_] = &it->second;
  return next_++;
}

int EmulatedSgIo::Ioctl(int fd, unsigned long request, void* argument) {
  std::unique_lock lock(mutex_);
  auto it = open_.find(fd);
  if (it == open_.end() || request != SG_IO) {
    errno = it == open_.end() ? EBADF : ENOTTY;
    return -1;
  }
  sg_io_hdr_t& header = *static_cast<sg_io_hdr_t*>(argument);
  const bool rawIo = rawIo_ == RawIo::Held || (rawIo_ == RawIo::AsTheProcessHolds && ProcessHoldsRawIo());
  // The length is tested first so that an empty CDB is refused without reading its opcode.
  if (!rawIo && (header.cmd_len == 0 || !PassesWithoutRawIo(header.cmdp[0]))) {
    errno = EPERM;
    return -1;
  }
  // The drive, not the whole machine, is busy while it answers.
  Node& node = *it->second;
  // Copied while mutex_ is still held, as SetLatency may change it once the lock is gone. The node
  // stays valid after that too, since closing erases only the descriptor's entry.
  const std::chrono::microseconds latency = latency_;
  lock.unlock();
  // Taken only after mutex_ is released, or waiting for one drive would hold up the others. With a
  // latency of 10 ms, two requests to one drive need at least 20 ms, while two drives overlap.
  std::lock_guard busy(*node.busy);
  if (latency.count() > 0) std::this_thread::sleep_for(latency);
  sim::ScsiCommand command;
  command.cdbLength = std::min<unsigned char>(header.cmd_len, sizeof command.cdb);
  std::memcpy(command.cdb, header.cmdp, command.cdbLength);
  command.dataIn = header.dxfer_direction == SG_DXFER_FROM_DEV;
  command.length = header.dxfer_len;
  const auto* data = static_cast<const uint8_t*>(header.dxferp);
  if (header.dxfer_direction == SG_DXFER_TO_DEV) command.dataOut.assign(data, data + header.dxfer_len);
  sim::Drive& drive = *node.drive;
  const sim::ScsiAnswer answer = drive.Answer(command);
  // Asked after Answer, still under the busy lock, so the result belongs to this command. The
  // ioctl itself succeeds; the caller learns of the time-out from host_status, with the whole
  // length left as residual.
  if (drive.TakeNoAnswer()) {
    // The device never answered: the kernel gives up at the time-out.
    header.status = header.masked_status = 0;
    header.host_status = kDidTimeOut;
    header.driver_status = 0;
    header.resid = static_cast<int>(header.dxfer_len);
    return 0;
  }
  header.status = answer.status;
  // The older form of the status, shifted right by one: CHECK CONDITION 02h becomes 01h.
  header.masked_status = answer.status >> 1;
  header.host_status = 0;
  header.driver_status = answer.status == sim::kScsiCheckCondition ? kDriverSense : 0;
  size_t moved = 0;
  if (command.dataIn) {
    // The shorter length wins, so the caller's buffer is not overrun: 36 bytes answered to a
    // request for 512 leave a residual of 476.
    moved = std::min<size_t>(answer.dataIn.size(), header.dxfer_len);
    if (moved) std::memcpy(header.dxferp, answer.dataIn.data(), moved);
  } else if (answer.status == sim::kScsiGood) {
    // Outgoing data counts as moved in full on good status and otherwise not at all.
    moved = header.dxfer_len;
  }
  header.resid = static_cast<int>(header.dxfer_len - moved);
  return 0;
}

void AttachInTreeOrder(EmulatedSgIo& sgIo, sim::Machine& machine, bool kernelNumbers) {
  // Advances only for ports with a disk, so a keyboard between two disks leaves no gap in the
  // names.
  unsigned next = 0;
  // Port by port, into a hub where it sits, as the device tree orders the disks.
  auto attach = [&](auto& self, sim::Hub& hub) -> void {
    for (sim::Port& port : hub.ports) {
      if (port.device && port.device->disk) {
        sgIo.Attach(SdName(next), *port.device->disk, kernelNumbers ? SdMajor(next) : kDiskMajor,
                    kernelNumbers ? SdKernelMinor(next) : SdMinor(next));
        ++next;
      }
      // The lambda receives itself as an argument because it cannot name itself while being
      // defined.
      if (port.hub) self(self, *port.hub);
    }
  };
  for (sim::HostController& controller : machine.hostControllers) attach(attach, controller.rootHub);
  unsigned nvme = 0;
  // The count runs on across controllers, so two with one disk each give nvme0n1 and nvme1n1.
  for (sim::StorageController& controller : machine.storageControllers)
    for (sim::Disk& disk : controller.disks) {
      sgIo.Attach("nvme" + std::to_string(nvme) + "n1", disk, kDiskMajor, NvmeMinor(nvme));
      ++nvme;
    }
}

void AddSimMachine(SysfsTree& tree, const sim::Machine& machine) {
  auto hex = [](const std::string& text) { return static_cast<uint16_t>(std::stoul(text, nullptr, 16)); };
  auto add = [&](auto& self, const UsbDevice& at, const sim::Hub& hub) -> void {
    for (size_t p = 0; p < hub.ports.size(); ++p) {
      const sim::Port& port = hub.ports[p];
      // Ports are numbered from 1, the vector from 0.
      const unsigned number = static_cast<unsigned>(p + 1);
      if (const sim::UsbDevice* device = port.device.get()) {
        const UsbDevice added =
            tree.AddDevice(at, number, hex(device->vid), hex(device->pid),
                           device->serial.empty() ? std::nullopt : std::optional<std::string>(device->serial));
        if (const sim::Disk* disk = device->disk.get())
          tree.AddUsbDisk(added, disk->kind == sim::DiskKind::Uas ? UsbDriver::Uas : UsbDriver::UsbStorage,
                          {disk->vendor, disk->product, disk->revision});
      }
      if (port.hub)
        self(self, tree.AddHub(at, number, hex(port.hub->vid), hex(port.hub->pid),
                               static_cast<unsigned>(port.hub->ports.size())),
             *port.hub);
    }
  };
  unsigned bus = 0, function = 0;
  for (const sim::HostController& controller : machine.hostControllers) {
    ++bus;
    const std::string& kind = controller.rootHubKind;
    const std::string speed = kind.find("30") != std::string::npos   ? "5000"
                              : kind.find("20") != std::string::npos ? "480"
                                                                     : "12";
    char address[16];
    // The first controller gets 0000:00:10.0, the next 0000:00:11.0, while their buses are 1 and
    // 2.
    std::snprintf(address, sizeof address, "0000:00:%02x.0", 0x10 + function++);
    const UsbDevice root = tree.AddRootHub(tree.AddPciFunction(address, 0x8086, 0xa36d), bus, speed,
                                           static_cast<unsigned>(controller.rootHub.ports.size()));
    add(add, root, controller.rootHub);
  }
  unsigned nvme = 0;
  for (const sim::StorageController& controller : machine.storageControllers)
    for (const sim::Disk& disk : controller.disks) {
      char address[32];
      // Every internal disk has its own PCI function behind the same bridge, on bus 3d, then 3e.
      std::snprintf(address, sizeof address, "0000:00:1c.0/0000:%02x:00.0", 0x3d + nvme++);
      tree.AddNvmeDisk(tree.AddPciFunction(address, 0x144d, 0xa808), disk.product);
    }
}

}  // namespace sysfstest
