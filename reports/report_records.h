#pragma once
// A drive's reports as typed records: what the decoders read from the drive,
// before any renderer lays it out. The memo and grid texts are made from
// them, and so is the JSON document of velmar-cli. Texts are kept as the
// drive's bytes (up to their first zero byte, never past their field).
//
// Return convention of the reports: a decoder returns its record, and a
// section that could not be read says so in its record (Fail) rather than
// through a return value; a pass that reads the drive itself (the bad block
// and UART passes) returns bool, true when it ran.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "controller/bad_unit.h"

namespace records {

// Every section says whether it was read; one that was not holds its error
// and nothing else is to be taken from it.
struct Section {
  bool read = false;
  std::string error = "not read";
  void Read() {
    read = true;
    error.clear();
  }
  void Fail(std::string why) {
    read = false;
    error = std::move(why);
  }
};

// A 128-bit counter of the SMART log, little-endian halves.
struct Counter128 {
  uint64_t low = 0;
  uint64_t high = 0;
};

// Identify Controller, the fields the Device Info tab shows.
struct IdentifyController : Section {
  uint16_t vid = 0, ssvid = 0;
  std::string model, serial, firmware;
  uint8_t rab = 0;
  std::array<uint8_t, 3> ieeeOui{};  // bytes 73..75 as stored
  uint8_t cmic = 0, mdts = 0;
  uint16_t cntlid = 0;
  uint32_t ver = 0, rtd3r = 0, rtd3e = 0, oaes = 0;
  std::array<uint8_t, 16> fguid{};
  uint8_t ctratt = 0;    // the low byte, as the tab shows it
  uint8_t acl = 0;       // as stored: the limit is one more
  uint8_t aerl = 0;      // as stored: the limit is one more
  uint8_t elpe = 0;      // as stored
  uint16_t mtfa = 0;
  Counter128 tnvmcap;    // bytes
  bool namespaceAttributeNotices = false;  // OAES bit 8
  bool firmwareSlot1ReadOnly = false;      // FRMW bit 0
  bool securitySendReceive = false;        // OACS bit 0
};

// Identify Namespace, the fields the SSD Setting lines show.
struct IdentifyNamespace : Section {
  uint64_t nsze = 0;  // 512-byte sectors
  std::array<uint8_t, 16> nguid{};
  std::array<uint8_t, 8> eui64{};
};

// The parameter readout's settings and the texts read beside them.
struct SsdSettings : Section {
  uint8_t channels = 0, banks = 0, ldpcMode = 0;
  uint16_t defectRatio = 0, reservedRatio = 0;  // tenths of a percent
  std::vector<uint8_t> channelMap, bankMap;     // as far as the tab shows them
  std::string firmwareVersion, customerId, customerFeatureId;
  std::optional<std::string> psid;              // none: it could not be read
  std::optional<std::string> fullFirmwareName;  // none: page 41 could not be read
  IdentifyNamespace identifyNamespace;
};

// The flash geometry of the parameter readout.
struct FlashGeometry : Section {
  std::string flashModel;
  uint8_t vendor = 0, type = 0;
  uint16_t blocksPerDie = 0, pagesPerBlock = 0, pageSizeKiB = 0, extendBlocks = 0;
  uint8_t diesPerCe = 0, cesPerPackage = 0, planes = 0, sectorsPerPage = 0;
  uint32_t blocksPerCe = 0;
  int64_t ceMiB = 0;  // whole MiB of one CE
};

// The flash ID of one channel and bank.
struct FlashId {
  int channel = 0, bank = 0;
  bool read = false;
  std::vector<uint8_t> bytes;  // up to the first zero, 8 at most
};

// The standard SMART / Health Information log (02h).
struct StandardSmart : Section {
  std::string customizeVersion;  // the firmware's, which names some of the grid's rows
  uint8_t criticalWarning = 0;
  uint16_t compositeKelvin = 0;
  uint8_t availableSpare = 0, availableSpareThreshold = 0, percentageUsed = 0;
  Counter128 dataUnitsRead, dataUnitsWritten, hostReadCommands, hostWriteCommands, controllerBusyMinutes,
      powerCycles, powerOnHours, unsafeShutdowns, mediaErrors, errorLogEntries;
  uint32_t warningTemperatureMinutes = 0, criticalTemperatureMinutes = 0;
  uint16_t sensor1Kelvin = 0;
  uint32_t thermal1Transitions = 0, thermal2Transitions = 0, thermal1Seconds = 0, thermal2Seconds = 0;
};

// The controller's vendor SMART log (C0h).
enum class VendorLayout { A, B, C };
struct VendorAttribute {
  uint8_t id = 0, value = 0, worst = 0;
  std::array<uint8_t, 6> raw{};  // little-endian
  const char* name = nullptr;    // none: the layout does not know the ID
};
struct VendorField {
  const char* label;
  size_t offset;
  int width;  // bytes
  uint64_t value;
};
struct VendorSmart : Section {
  VendorLayout layout = VendorLayout::C;
  std::string customizeVersion;
  std::vector<VendorField> fields;               // layout A
  std::array<VendorAttribute, 19> attributes{};  // every layout (the summary lines read them)
};

// The erase count of every block unit in every channel/CE column.
struct EraseCounts : Section {
  static constexpr uint32_t kNoCount = 0xFFFFFFFF;
  int channels = 0;                   // column m: channel m % channels, CE m / channels
  int columns = 0;
  int units = 0;                      // rows
  int repliedUnits = 0;               // units the reply holds a count for
  std::vector<uint32_t> counts;       // per unit; kNoCount: none
  std::vector<uint8_t> marks;         // units x columns, 1: marked later bad
  bool Marked(int unit, int column) const { return marks[static_cast<size_t>(unit) * columns + column] != 0; }
};

// The firmware parameter blocks.
struct NamedValue {
  const char* key;
  uint32_t value;
};
struct NamedSwitch {
  const char* key;
  bool enabled;
};
struct FirmwareParameters : Section {
  bool factoryRead = false, identifiersRead = false, systemRead = false, tablesRead = false;
  uint32_t dramSize = 0, dramType = 0;
  std::string binFileVersion;
  std::vector<NamedValue> identifiers;  // log C1h
  std::vector<NamedValue> flashTiming, systemParameters;
  std::array<uint8_t, 8> bankRemap{}, channelRemap{};
  std::array<uint8_t, 64> ldrBlock{};
  std::array<uint16_t, 4> eraseCountThresholds{};
  std::vector<NamedSwitch> features;
  std::string aspm;          // "L0s & L1", "L1", "L0s" or "Disable"
  uint8_t securityType = 0;  // bits 1-0 of the security word
  std::vector<NamedSwitch> security;
  std::array<uint8_t, 64> die2CeCh{};
  std::array<uint8_t, 128> ceCh2Die{};
  std::array<uint8_t, 32> dpdParamCom{};
};

// The bad block pass: the summary counters and what the analysis found.
struct BadBlocks : Section {
  uint8_t planes = 0;             // flash blocks in one block unit, as the summary notes it
  int channels = 0, ces = 0;
  std::vector<int32_t> counters;  // [channel][ce][7], the analysis's columns
  std::array<int32_t, 7> totals{};
  BadUnitFindings findings;
  std::string analysis;  // the analysis's detailed text
  int32_t At(int channel, int ce, int column) const {
    return counters[(static_cast<size_t>(channel) * ces + ce) * 7 + column];
  }
};

// The UART log pass.
struct UartLog : Section {
  std::string text;  // the chunks joined; empty when there was none
  int chunks = 0;
};

// Everything one refresh and its worker read from a drive.
struct DriveReport {
  IdentifyController identify;
  SsdSettings settings;
  FlashGeometry flash;
  Section flashIdSection;
  std::vector<FlashId> flashIds;
  StandardSmart smart;
  VendorSmart vendorSmart;
  EraseCounts eraseCounts;
  FirmwareParameters firmware;
  BadBlocks badBlocks;
  UartLog uartLog;
  std::vector<std::string> failedCommands;  // the reports' commands that failed, in order

  // Every section not read yet gives why as its error (a refresh that ended early).
  void NotRead(const std::string& why) {
    for (Section* section : {static_cast<Section*>(&identify), static_cast<Section*>(&settings),
                             static_cast<Section*>(&flash), &flashIdSection, static_cast<Section*>(&smart),
                             static_cast<Section*>(&vendorSmart), static_cast<Section*>(&eraseCounts),
                             static_cast<Section*>(&firmware), static_cast<Section*>(&badBlocks),
                             static_cast<Section*>(&uartLog)})
      if (!section->read) section->Fail(why);
  }
};

}  // namespace records
