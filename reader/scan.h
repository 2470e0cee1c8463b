#pragma once
// The scan: discovery, each port tied to its disk, its bridge identified and
// vendor mode taken, and the device list's rows read from the drives that run
// system firmware. It knows no form: the window shows its rows in its list,
// velmar-cli prints them.

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "foundation/registry.h"
#include "platform/platform.h"
#include "reader/port_registry.h"
#include "transport/drive.h"

namespace reader {

// The device list's column captions, left to right.
const std::vector<std::string>& DeviceListColumns();

// One row of the device list: its caption (the PhyN) and its cells, as many
// as were read (the capacity and the interface only when Identify Namespace
// answered).
struct DeviceListRow {
  std::string caption;
  std::vector<std::string> cells;
};

// What the last scan found and listed.
struct ScanResult {
  PortRegistry registry;
  // The serial number text of each port's listed drive (Identify bytes 4 to 23).
  std::array<std::string, kPortRecordCount> PortSerialNumber;
  // The size in 512-byte sectors of each port's listed drive, when read.
  std::array<std::optional<uint64_t>, kPortRecordCount> PortSectors;
  // The interface path each port had in the last scan's discovery, whether
  // its drive answered or not; empty when none was on it.
  std::array<std::string, kPortRecordCount> scannedPaths;
  // The disk interfaces the last scan's discovery saw, USB or not.
  int disksSeen = 0;
  // The device list's rows, one per listed port (registry.g_ListedPortIndex).
  std::vector<DeviceListRow> rows;
};

// Discovery and qualification into scan's registry: each port's record, its
// drive's path and bridge; returns the number of qualified ports. With
// tryEveryDrive it tries also the drives that stopped answering; without,
// only those that left and came back since.
int GetZRChipConnectedNum(platform::Backend& backend, PortDrives& drives, ScanResult& scan, bool tryEveryDrive = true);

// The whole scan: GetZRChipConnectedNum, then each qualified drive's Identify
// read for its row; fills the listed ports, g_ChipConnectedNum and the rows.
void GetZRDevice(platform::Backend& backend, PortDrives& drives, ScanResult& scan, bool tryEveryDrive = true);

// A drive for every port index and what the last scan found of them: the
// window's form keeps one, velmar-cli scans and reads drives with its own.
// Copies share the drives (a form that reads drives beside the main form
// takes a copy of the main form's scan).
class DriveScan {
public:
  // Makes a drive for every port index, each talking to backend, which must
  // outlive the scan.
  explicit DriveScan(platform::Backend& backend);

  // The scan (GetZRDevice) of the drives.
  void Run(bool tryEveryDrive = true) { GetZRDevice(*backend_, *drives_, result_, tryEveryDrive); }

  platform::Backend& Backend() const { return *backend_; }
  // The drive on port index port (port 0's for a number past the table).
  ::Drive& PortDrive(uint8_t port) const { return (*drives_)[port < kPortRecordCount ? port : 0]; }
  // The table of drives by port index, shared with whoever reads drives beside it.
  const std::shared_ptr<PortDrives>& DriveTable() const { return drives_; }
  const ScanResult& Result() const { return result_; }
  const PortRegistry& Registry() const { return result_.registry; }

private:
  platform::Backend* backend_;
  std::shared_ptr<PortDrives> drives_;
  ScanResult result_;
};

}  // namespace reader
