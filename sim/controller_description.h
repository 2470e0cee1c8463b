#pragma once
// What the NVMe controller behind a bridge knows: the fields of its Identify
// data, its namespace, its SMART / health log, its vendor log pages and what
// it serves in vendor-command mode. The
// controller model (nvme_controller.h) answers from here.

#include <cstdint>
#include <map>
#include <string>

#include "sim/byte_image.h"
#include "sim/vendor_description.h"

namespace sim {

// The SMART / health information log (log page 02h), little-endian fields.
struct SmartHealth {
  uint8_t criticalWarning = 0;
  uint16_t temperature = 308;  // composite temperature, kelvin
  uint8_t availableSpare = 100;
  uint8_t availableSpareThreshold = 10;
  uint8_t percentageUsed = 0;
  uint64_t dataUnitsRead = 0;     // thousands of 512-byte units
  uint64_t dataUnitsWritten = 0;
  uint64_t hostReadCommands = 0;
  uint64_t hostWriteCommands = 0;
  uint64_t controllerBusyTime = 0;  // minutes
  uint64_t powerCycles = 0;
  uint64_t powerOnHours = 0;
  uint64_t unsafeShutdowns = 0;
  uint64_t mediaErrors = 0;
  uint64_t errorLogEntries = 0;
  uint32_t warningTemperatureTime = 0;
  uint32_t criticalTemperatureTime = 0;
  uint16_t temperatureSensor1 = 0;  // kelvin; 0 when not reported
  uint32_t thermalTransitionCount1 = 0;
  uint32_t thermalTransitionCount2 = 0;
  uint32_t thermalTime1 = 0;
  uint32_t thermalTime2 = 0;
};

struct ControllerDescription {
  // Identify Controller fields.
  uint16_t pciVendorId = 0x5A52;
  uint16_t pciSubsystemVendorId = 0x5A52;
  std::string serial = "ZR0000000000000001";  // up to 20 characters, padded with blanks
  std::string model = "ZR VELMAR SSD 512GB";  // up to 40
  std::string firmware = "VM100204";          // up to 8
  uint32_t ieeeOui = 0x00A0B1;
  uint8_t mdts = 6;
  uint16_t controllerId = 1;
  uint32_t version = 0x00010400;  // NVMe 1.4
  // Namespace 1, in 512-byte sectors; also what READ CAPACITY reports.
  uint64_t namespaceSectors = 1000215216;
  SmartHealth smart;
  // Explicit bytes over the built Identify data (4096 bytes each).
  BytePatches identifyController;
  BytePatches identifyNamespace;
  // Log pages by identifier (4096-byte images): 02h is built from smart and
  // then patched; C0h and C1h are zero unless patched; any other identifier
  // listed here is served too.
  std::map<uint8_t, BytePatches> logPages;
  // Fault: Identify succeeds with 4096 zero bytes.
  bool allZeroIdentify = false;
  // What the controller serves in vendor-command mode.
  VendorDescription vendor;
};

}  // namespace sim
