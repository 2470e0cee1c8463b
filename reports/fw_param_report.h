#pragma once
// The firmware parameter report in "FW Info": the factory identification,
// flash timing and system parameters, the feature and security switches and
// three mapping tables, decoded from the controller's parameter RAM and its
// vendor log C1h.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "reports/report_records.h"

namespace fwparamreport {

// A hex dump, 8 bytes a line, each line begun by "\r\n\t", each byte "%2.2x ".
std::string HexDump(const uint8_t* bytes, size_t count);

// Lines from 512 bytes of parameter RAM at address 0.
std::vector<std::string> FactoryIdentifyLines(const uint8_t* ram0);
// Lines from log page C1h.
std::vector<std::string> IdentifierLines(const uint8_t* logC1);
// Lines from 512 bytes of parameter RAM at address 512: flash timing, system
// parameters, feature and security switches.
std::vector<std::string> FlashTimingAndSystemLines(const uint8_t* ram512);
// Lines from 512 bytes of parameter RAM at address 1024: the three tables.
std::vector<std::string> ParamTableLines(const uint8_t* ram1024);

// The named fields of the same blocks, into record, and the lines made from
// them.
void DecodeFactoryIdentify(const uint8_t* ram0, records::FirmwareParameters& record);
void DecodeIdentifiers(const uint8_t* logC1, records::FirmwareParameters& record);
void DecodeFlashTimingAndSystem(const uint8_t* ram512, records::FirmwareParameters& record);
void DecodeParamTables(const uint8_t* ram1024, records::FirmwareParameters& record);
std::vector<std::string> FactoryIdentifyLines(const records::FirmwareParameters& record);
std::vector<std::string> IdentifierLines(const records::FirmwareParameters& record);
std::vector<std::string> FlashTimingAndSystemLines(const records::FirmwareParameters& record);
std::vector<std::string> ParamTableLines(const records::FirmwareParameters& record);

}  // namespace fwparamreport
