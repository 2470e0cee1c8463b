#include "reader/scan.h"

#include <algorithm>
#include <utility>

#include "discovery/disk_enum.h"
#include "discovery/usb_walk.h"
#include "foundation/byteorder.h"
#include "foundation/text.h"
#include "foundation/trace.h"
#include "controller/geometry.h"
#include "reports/device_info.h"
#include "transport/bridge_identify.h"
#include "transport/bridge_tunnel.h"
#include "transport/drive_number.h"
#include "transport/scsi_pass_through.h"
#include "vendor_protocol/firmware_mode.h"
#include "vendor_protocol/vendor_enable.h"

namespace reader {

namespace {

constexpr size_t kIdentifyBytes = 4096;

}  // namespace

const std::vector<std::string>& DeviceListColumns() {
  static const std::vector<std::string> columns{"PhyN",        "Model Name",   "Serial Number",
                                                "FW Revision", "Capacity(GB)", "Interface"};
  return columns;
}

int GetZRChipConnectedNum(platform::Backend& backend, PortDrives& drives, ScanResult& scan, bool tryEveryDrive) {
  // The user's scan tries every drive afresh, also one that stopped answering.
  if (tryEveryDrive)
    for (int i = 0; i < drives.Count(); ++i) TryDriveAgain(drives[i]);
  PortRegistry& registry = scan.registry;
  registry.found = DiscoverDevices(backend);
  std::vector<DevInfoEntry>& DevInfo = registry.found.DevInfo;
  const std::vector<PortDevInfo>& g_USBPortInfo = registry.found.usb.g_USBPortInfo;
  std::array<PortDevInfo, kPortRecordCount>& g_PortDevInfo = registry.g_PortDevInfo;
  const int32_t deviceCount = registry.found.deviceCount();
  scan.disksSeen = deviceCount;
  TracePrint("######### - deviceCount is %d\n", deviceCount);
  int qualifiedCount = 0;
  const std::string windowsDirectory = backend.WindowsDirectory();
  TracePrint("######### - System disk is %c\n", windowsDirectory.empty() ? '?' : windowsDirectory[0]);

  const auto portDrive = [&drives](int port) -> ::Drive& { return drives[port < kPortRecordCount ? port : 0]; };
  const int ports = registry.RecordedPorts();
  // A port with nothing on it in this walk keeps no record of an earlier one,
  // so a drive that moved is never named by the port it left.
  for (int i = ports; i < kPortRecordCount; ++i) {
    g_PortDevInfo[i] = PortDevInfo{};
    portDrive(i).SetDevicePath(std::string());
    scan.scannedPaths[i].clear();
  }
  for (int i = 0; i < ports; ++i) {
    PortDevInfo& pPortDevInfo = g_PortDevInfo[i];
    // The drive's path follows its port's record as this walk leaves it.
    struct FollowPort {
      ::Drive& drive;
      const PortDevInfo& record;
      ~FollowPort() { drive.SetDevicePath(record.devicePath); }
    } followPort{portDrive(i), pPortDevInfo};
    const std::string previousPath = pPortDevInfo.devicePath;
    // The path this walk sees on the port, whether its drive answers or not.
    std::string& scannedPath = scan.scannedPaths[i];
    const std::string previousScannedPath = std::exchange(scannedPath, std::string());
    if (g_USBPortInfo[i].connected) {
      pPortDevInfo.connected = g_USBPortInfo[i].connected;
      pPortDevInfo.deviceDesc = g_USBPortInfo[i].deviceDesc;
      pPortDevInfo.qualified = 0;
    } else {
      pPortDevInfo = PortDevInfo{};
    }
    pPortDevInfo.bridgeCode = 0;
    if (pPortDevInfo.connected != 1) continue;

    for (int32_t j = 0; j < deviceCount; ++j) {
      DevInfoEntry& entry = DevInfo[static_cast<size_t>(j)];
      TracePrint("######### - gJMGlobal.DevInfo[ii].deviceInstanceId is %s\n", entry.deviceInstanceId.c_str());
      TracePrint("######### - pPortDevInfo->deviceDesc is %s\n", pPortDevInfo.deviceDesc.c_str());
      if (entry.portAssigned) continue;
      pPortDevInfo.deviceDesc = AsciiLower(pPortDevInfo.deviceDesc);
      if (!PortTiesInterface(pPortDevInfo.deviceDesc, entry)) continue;
      pPortDevInfo.devicePath = entry.deviceInterfaceDetailData.DevicePath;
      scannedPath = pPortDevInfo.devicePath;
      // A drive that left and came back (another path, or none in the last
      // scan) is tried afresh, also when it had stopped answering before.
      ::Drive& instance = portDrive(i);
      if (scannedPath != previousScannedPath) TryDriveAgain(instance);
      instance.TieTo(pPortDevInfo.devicePath);
      // Another enclosure on this port: its bad unit marks are not this one's.
      if (pPortDevInfo.devicePath != previousPath) ClearBadUnitMap(instance);
      pPortDevInfo.bridgeCode = static_cast<int32_t>(VP_GetBridgeChipType(instance));
      const uint8_t chipType = ChipTypeOfBridgeCode(static_cast<uint32_t>(pPortDevInfo.bridgeCode));
      pPortDevInfo.chipType = chipType;
      AssignBridge(instance, chipType);
      entry.portAssigned = 1;
      break;
    }

    if (pPortDevInfo.bridgeCode != 0) {
      TracePrint("######### - AP_Instance[%d].pDevicePath is %s\n", i, pPortDevInfo.devicePath.c_str());
      if (VP_EnableVendorCmd(portDrive(i))) {
        pPortDevInfo.qualified = 1;
        ++qualifiedCount;
      } else {
        pPortDevInfo.qualified = 0;
        pPortDevInfo.connected = 0;
        TracePrint("######### - [%d]VP_EnableVendorCmd fail!\n", i);
      }
    } else {
      pPortDevInfo = PortDevInfo{};
    }
  }
  return qualifiedCount;
}

DriveScan::DriveScan(platform::Backend& backend)
    : backend_(&backend), drives_(std::make_shared<PortDrives>(kPortRecordCount, backend)) {}

void GetZRDevice(platform::Backend& backend, PortDrives& drives, ScanResult& scan, bool tryEveryDrive) {
  PortRegistry& registry = scan.registry;
  registry.g_ListedPortIndex.clear();
  scan.rows.clear();
  registry.g_ChipConnectedNum = GetZRChipConnectedNum(backend, drives, scan, tryEveryDrive);
  if (registry.g_ChipConnectedNum == 0) return;

  std::vector<uint8_t> identify(kIdentifyBytes);
  const int ports = registry.RecordedPorts();
  for (int i = 0; i < ports; ++i) {
    if (!registry.g_PortDevInfo[i].qualified) continue;
    ::Drive& instance = drives[i < kPortRecordCount ? i : 0];
    // Nothing of an earlier drive may name this one, listed or not.
    const std::string previousSerial = std::exchange(scan.PortSerialNumber[i], std::string());
    scan.PortSectors[i].reset();
    instance.dwPhysicalDriveNo = -1;
    TracePrint("DEVICE_USB\n");
    AssignBridge(instance, ChipTypeOfBridgeCode(VP_GetBridgeChipType(instance)));
    if (instance.ucChipType == 0) continue;
    if (!VP_EnableVendorCmd(instance)) continue;
    const int32_t driveNumber = GetPhysicalDriveNumber(instance.Backend(), instance.DevicePath());
    std::fill(identify.begin(), identify.end(), 0);
    // A bridge that stops answering now leaves chip type 0: no later command
    // reaches the drive, so it must not be listed as if they did.
    AssignBridge(instance, ChipTypeOfBridgeCode(VP_GetBridgeChipType(instance)));
    if (instance.ucChipType == 0) continue;
    instance.dwPhysicalDriveNo = driveNumber;
    if (VP_GetCurrentMode(instance) != kFirmwareModeSysFw) continue;
    if (!VP_ReadIdentify(instance, identify.data(), 1)) continue;

    DeviceListRow& row = scan.rows.emplace_back();
    row.caption = StringPrintf("%i", driveNumber);
    DeviceListCells cells = DeviceListRowCells(identify.data());
    // An SSD swapped inside the same enclosure keeps the bridge's interface
    // path: its serial number tells it apart, and the marks are not its own.
    if (cells.serialNumber != previousSerial) ClearBadUnitMap(instance);
    row.cells.push_back(std::move(cells.model));
    scan.PortSerialNumber[i] = std::move(cells.serialNumber);
    row.cells.push_back(std::move(cells.serialCell));
    row.cells.push_back(std::move(cells.firmware));
    registry.g_ListedPortIndex.push_back(i);

    std::fill(identify.begin(), identify.end(), 0);
    if (VP_ReadIdentify(instance, identify.data(), 0)) {
      const uint64_t nsze = GetLE64(identify.data());
      TracePrint("######### - pNVMeIdentify->NSZE is %d\n", static_cast<int>(static_cast<uint32_t>(nsze)));
      scan.PortSectors[i] = nsze;
      row.cells.push_back(CapacityText(nsze));
      row.cells.push_back(" USB ");
    }
  }
}

}  // namespace reader
