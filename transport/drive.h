#pragma once
// One drive: everything that is this drive's own, handed by reference down
// every layer (transport, vendor protocol, controller, reports) instead of a
// port number into tables. Two drives never share any of it, so drives read on
// different threads need no lock between them; one drive is read by one thread
// at a time (its refresh, then its worker).
//
// It holds its port (for the trace lines that name it), the disk interface
// path it was tied to, its bridge and tunnel, its four table buffers and bad
// unit map, its failed-command and time-out counts, and the backend its
// requests go to. Requests leave through Send(): today straight to the
// backend; a connection of the drive's own (for instance to the helper
// velmar-io) would be a backend handed to this drive alone, with nothing above
// changed.
//
// Return convention of the transport: see transport/scsi_pass_through.h.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/platform.h"

constexpr size_t kTableBufferSize = 262144;  // each of the four table buffers
constexpr size_t kBadUnitMapSize = 524288;   // uint16_t [8 channels][8 CEs][4096 units]

// A bridge's way of carrying NVMe commands (transport/bridge_tunnel.h).
class BridgeTunnel;

// Which geometry limits the controller's guards have traced in the drive's
// current readout or analysis (controller/geometry.h).
struct TracedLimits {
  std::atomic<bool> channels{false};
  std::atomic<bool> codeBlockBanks{false};
  std::atomic<bool> mapBanks{false};
  std::atomic<bool> channelSlots{false};
};

// Whether the buffers of that many drives fit the address space the program
// may have (they are reserved, not touched, and given back at once).
bool DriveBuffersFit(int drives);

class Drive {
public:
  // The bytes of one drive's buffers: the four tables, then the map.
  static constexpr size_t kBufferBytes = 4 * kTableBufferSize + kBadUnitMapSize;

  // A drive on port index port whose requests go to backend, which must
  // outlive it. Its buffers are buffers (kBufferBytes, zero-filled, kept by
  // the caller for the drive's life: PortDrives), or else its own, allocated
  // zero-filled by the system, so pages nobody touches cost no memory; without
  // memory they stay null and every use of them is refused.
  Drive(uint8_t port, platform::Backend& backend, uint8_t* buffers = nullptr);
  ~Drive();
  Drive(const Drive&) = delete;
  Drive& operator=(const Drive&) = delete;

  // The port index (port number - 1): trace lines name the drive by it.
  uint8_t Port() const { return port_; }
  platform::Backend& Backend() const { return *backend_; }
  // Whether the buffers could be had.
  bool HasBuffers() const { return memory_ != nullptr; }

  // Ties the drive to a disk interface path: a USB drive from now on. Returns
  // whether the path is another than the one it was tied to (another disk:
  // what was learnt of the old one is not this one's).
  bool TieTo(const std::string& path);
  // The path follows its port's record: empty (nothing is sent) once the port
  // has no disk tied to it.
  void SetDevicePath(const std::string& path) { devicePath_ = path; }
  const std::string& DevicePath() const { return devicePath_; }

  // Sends one request to the drive's disk: the seam where a connection of the
  // drive's own would sit.
  platform::ScsiPassThroughResult Send(const platform::ScsiPassThroughRequest& request) const {
    return backend_->ScsiPassThrough(devicePath_, request);
  }

  // Clears the four table buffers in full before a refresh, so a page read
  // that fails never shows an earlier page. The bad unit map is left alone:
  // the bad block analysis clears it before it marks.
  void ResetTables();

  // What the scan learnt of the drive, as the routines have always named it.
  uint8_t bUSBDevice = 0;
  uint8_t ucChipType = 0;
  const BridgeTunnel* tunnel = nullptr;  // the tunnel of ucChipType's bridge, set with it
  uint16_t wCodeBlock[8][4][2] = {};
  uint8_t* pDefectTable = nullptr;
  uint8_t* pEarlyTable = nullptr;
  uint8_t* pRemapTable = nullptr;
  uint8_t* pVRemapTable = nullptr;
  uint8_t* pBadUnitMap = nullptr;
  int32_t dwPhysicalDriveNo = 0;

  // Requests that failed (the worker and the window both send).
  std::atomic<uint64_t> failedCommands{0};
  // Time-outs in a row; kTimeOutsInARow or more: it stopped answering.
  std::atomic<int> timeOutsInARow{0};
  // The geometry limits traced in the current readout or analysis.
  TracedLimits tracedLimits;
  // Whether the bad unit map may hold a mark: clearing a map nothing marked
  // would touch all its pages.
  bool mapMarked = false;

private:
  uint8_t port_;
  platform::Backend* backend_;
  std::string devicePath_;
  uint8_t* memory_ = nullptr;
  bool ownsMemory_ = false;
};

// The drive of every port index, each with its buffers in one block the
// system hands over zero-filled: made again and again (a form per scan and
// save), no drive's buffers are ever memory an earlier one touched and freed.
class PortDrives {
public:
  PortDrives(int count, platform::Backend& backend);
  ~PortDrives();
  PortDrives(const PortDrives&) = delete;
  PortDrives& operator=(const PortDrives&) = delete;

  int Count() const { return static_cast<int>(drives_.size()); }
  // The drive of port index port (0 <= port < Count()).
  Drive& operator[](int port) { return *drives_[static_cast<size_t>(port)]; }
  const Drive& operator[](int port) const { return *drives_[static_cast<size_t>(port)]; }

private:
  uint8_t* block_ = nullptr;
  std::vector<std::unique_ptr<Drive>> drives_;
};
