#pragma once
// The emulated machine: USB host controllers with their root hubs, external
// hubs to any depth, ports, USB devices with the disks behind them, and
// internal disks on storage controllers. Names the platform would report
// (instance IDs, interface paths, driver keys) are derived by Finalize unless
// a scenario sets them.

#include <memory>
#include <string>
#include <vector>

#include "sim/controller_description.h"
#include "sim/disk_faults.h"

namespace sim {

// Queries of one port that fail before they succeed: n fails the next n
// queries of that kind, -1 fails every one.
struct PortFaults {
  int connectionInformation = 0;
  int connectionName = 0;
  int driverKey = 0;
};

enum class DiskKind { Usbstor, Uas, Internal };
enum class BridgeKind { None, JM583, ASM2362 };

struct Disk {
  DiskKind kind = DiskKind::Usbstor;
  std::string vendor = "ZR";
  std::string product = "VELMAR";
  std::string revision = "0001";
  std::string instance;       // last part of the disk node ID; derived when empty
  std::string nodeId;         // disk drive node ID; derived when empty
  std::string interfacePath;  // disk interface path; derived when empty
  BridgeKind bridge = BridgeKind::None;
  bool failDeviceId = false;  // the disk node's ID cannot be read
  bool failParent = false;    // the disk node's parent cannot be found
  // The storage path: what the disk answers to SCSI commands.
  uint64_t sectors = 31277232;       // capacity of a disk without a bridge, in 512-byte sectors
  int deviceNumber = -1;             // storage device number; -1: numbered in order, internal disks first
  ControllerDescription controller;  // the NVMe controller behind a JM583 or ASM2362 bridge
  DiskFaults faults;
};

struct Hub;

struct UsbDevice {
  std::string vid = "152D";
  std::string pid = "0583";
  std::string serial;      // empty: the platform makes up a location-based instance
  std::string instanceId;  // derived when empty
  std::string driverKey;   // derived when empty
  bool driverKeyUnknown = false;  // the hub names a key no device node carries
  std::unique_ptr<Disk> disk;
};

struct Port {
  int status = 0;  // ConnectionStatus when nothing is connected (0 none, 2..255 failures)
  std::unique_ptr<UsbDevice> device;
  // The device that belongs in this port while it is pulled: it stays alive,
  // so requests still in flight to its disk end cleanly, and plugging it back
  // brings the same device with the same names.
  std::unique_ptr<UsbDevice> unplugged;
  std::unique_ptr<Hub> hub;
  PortFaults faults;
};

struct Hub {
  std::string vid = "05E3";  // external hubs only
  std::string pid = "0610";
  std::string instanceId;     // derived when empty
  std::string interfacePath;  // derived when empty
  std::string connectionName;  // what the parent port reports; derived when empty
  std::string driverKey;       // derived when empty
  std::vector<Port> ports;  // the hub reports ports.size() (at most 255) as its port count
  bool failOpen = false;
  int failNodeInformation = 0;  // as PortFaults
};

struct HostController {
  std::string instanceId;  // derived when empty
  std::string rootHubKind = "root_hub30";  // root_hub20, root_hub30, asmediaroot_hub, ...
  Hub rootHub;
};

struct StorageController {
  std::string instanceId;  // derived when empty
  std::vector<Disk> disks;  // internal disks: kind Internal
};

struct MachineFaults {
  bool hubList = false;   // the hub interface list cannot be obtained
  bool diskList = false;  // the disk interface list cannot be obtained
  bool diskNodeList = false;
  uint32_t locateRootStatus = 0;  // non-zero: the device tree root cannot be located
  uint32_t reenumerateStatus = 0;
};

// One step of a machine's plug timeline: atMs after the timeline starts, the
// USB device of the port at port (a path such as
// "hostControllers[0].ports[3].hub.ports[1]") is pulled, or plugged back.
struct PlugEvent {
  uint32_t atMs = 0;
  bool plug = false;
  std::string port;
};

struct Machine {
  std::vector<HostController> hostControllers;
  std::vector<StorageController> storageControllers;
  std::vector<std::string> otherDiskInterfaces;  // interfaces of other stacks (ide, sd, ...)
  std::string windowsDirectory = "C:\\WINDOWS";
  MachineFaults faults;
  // How long every SCSI request takes, as a USB bridge's round trip does.
  uint32_t requestLatencyUs = 0;
  // Plugs and pulls, in time order.
  std::vector<PlugEvent> timeline;

  // Fills every derived name. Idempotent; call after building or loading.
  void Finalize();
};

// Calls visit(hub, depth) for every hub of the machine, root hubs first in
// host controller order, depth first into external hubs.
template <typename Visit>
void ForEachHub(Hub& hub, int depth, Visit&& visit) {
  visit(hub, depth);
  for (Port& port : hub.ports)
    if (port.hub) ForEachHub(*port.hub, depth + 1, visit);
}

// The port a path names, in the form a scenario names places:
// "hostControllers[h].ports[p]", then ".hub.ports[p]" for each external hub
// on the way. nullptr when there is no such port.
Port* FindPort(Machine& machine, const std::string& path);

// Pulls the port's device (it moves to unplugged), or plugs it back. False,
// changing nothing, when there is no device to pull or none to plug back.
bool PullDevice(Port& port);
bool PlugDevice(Port& port);

// A port holding a USB device with a disk of the given bridge (convenience for
// building machines in code).
Port DevicePort(std::string serial, DiskKind kind = DiskKind::Usbstor, BridgeKind bridge = BridgeKind::JM583);
Port HubPort(std::vector<Port> ports);
Port EmptyPort();

}  // namespace sim
