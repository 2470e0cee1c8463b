#include "app/discover_command.h"

#include <string>
#include <utility>
#include <vector>

#include "app/text_table.h"
#include "discovery/disk_enum.h"
#include "discovery/usb_walk.h"
#include "foundation/registry.h"
#include "foundation/text.h"
#include "transport/bridge_cdb.h"
#include "transport/bridge_identify.h"
#include "transport/bridge_tunnel.h"
#include "transport/drive.h"
#include "transport/drive_number.h"
#include "vendor_protocol/firmware_mode.h"
#include "vendor_protocol/vendor_enable.h"

namespace {

// The port each disk interface ties to, as the scan ties them: ports are taken
// in order and each interface ties to one port at most.
std::vector<int> TiePorts(const Discovery& found) {
  const int32_t deviceCount = found.deviceCount();
  const int recordedPorts = RecordedPortCount(found.TotalUSBPortCount());
  std::vector<int> tiedPort(static_cast<size_t>(deviceCount), 0);
  for (int p = 0; p < recordedPorts; ++p) {
    const PortDevInfo& port = found.usb.g_USBPortInfo[static_cast<size_t>(p)];
    if (!port.connected) continue;
    for (int32_t j = 0; j < deviceCount; ++j) {
      if (tiedPort[j] == 0 && PortTiesInterface(port.deviceDesc, found.DevInfo[static_cast<size_t>(j)])) {
        tiedPort[j] = p + 1;
        break;
      }
    }
  }
  return tiedPort;
}

// Ties the port's drive to the interface path, identifies the bridge and asks
// the drive number, as the scan does before it switches vendor mode on.
// Returns the port's record: its path and bridge.
PortDevInfo IdentifyTiedDrive(Drive& drive, const std::string& path) {
  PortDevInfo record;
  record.devicePath = path;
  drive.TieTo(path);
  const uint32_t code = VP_GetBridgeChipType(drive);
  record.bridgeCode = static_cast<int32_t>(code);
  record.chipType = ChipTypeOfBridgeCode(code);
  AssignBridge(drive, ChipTypeOfBridgeCode(code));
  drive.dwPhysicalDriveNo = GetPhysicalDriveNumber(drive.Backend(), path);
  return record;
}

// Switches a drive behind a bridge into vendor-command mode, as the scan
// does, and asks which firmware it runs. "-" for both when no bridge
// answered.
std::pair<std::string, std::string> VendorState(Drive& drive, const PortDevInfo& record) {
  if (record.bridgeCode == 0) return {"-", "-"};
  if (!VP_EnableVendorCmd(drive)) return {"refused", "-"};
  return {"enabled", FirmwareModeName(VP_GetCurrentMode(drive))};
}

}  // namespace

int RunDiscoverCommand(platform::Backend& backend, std::FILE* out) {
  const Discovery found = DiscoverDevices(backend);
  const int32_t TotalUSBPortCount = found.TotalUSBPortCount();
  const int32_t deviceCount = found.deviceCount();
  const int recorded = RecordedPortCount(TotalUSBPortCount);

  std::fprintf(out, "TotalUSBPortCount  %d\n\n", TotalUSBPortCount);
  TextTable ports({"Port", "Connected", "Device instance ID"});
  for (int p = 0; p < recorded; ++p) {
    const PortDevInfo& port = found.usb.g_USBPortInfo[static_cast<size_t>(p)];
    ports.AddRow({std::to_string(p + 1), std::to_string(port.connected), port.deviceDesc});
  }
  ports.Print(out);
  if (TotalUSBPortCount > recorded)
    std::fprintf(out, "(ports %d to %d are numbered but not recorded)\n", recorded + 1, TotalUSBPortCount);

  std::fprintf(out, "\n");
  TextTable disks({"Interface", "Path", "Parent device instance ID", "Tied to port"});
  std::vector<int> tiedPort = TiePorts(found);
  for (int32_t j = 0; j < deviceCount; ++j) {
    const DevInfoEntry& entry = found.DevInfo[static_cast<size_t>(j)];
    disks.AddRow({std::to_string(j), entry.deviceInterfaceDetailData.DevicePath, entry.deviceInstanceId,
                  tiedPort[j] ? std::to_string(tiedPort[j]) : "-"});
  }
  disks.Print(out);

  std::fprintf(out, "\n");
  TextTable drives({"Port", "Bridge chip", "Drive number", "Vendor mode", "Firmware mode"});
  for (int32_t j = 0; j < deviceCount; ++j) {
    if (!tiedPort[j]) continue;
    const int port = tiedPort[j] - 1;
    // Each interface ties to another port: one drive each.
    Drive drive(static_cast<uint8_t>(port), backend);
    const PortDevInfo record =
        IdentifyTiedDrive(drive, found.DevInfo[static_cast<size_t>(j)].deviceInterfaceDetailData.DevicePath);
    const auto [vendorMode, firmwareMode] = VendorState(drive, record);
    drives.AddRow({std::to_string(tiedPort[j]), drive.tunnel ? drive.tunnel->Name() : "none",
                   std::to_string(drive.dwPhysicalDriveNo), vendorMode, firmwareMode});
  }
  drives.Print(out);
  return found.failed ? 1 : 0;
}
