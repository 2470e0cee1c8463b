#pragma once
// Helpers for the vendor layer's tests: drives whose controller is already
// in vendor-command mode, the vendor command blocks as the system builds
// them, and a check of one whole vendor exchange in the sim's record.

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "sim/request_record.h"
#include "tests/transport/transport_fixture.h"

namespace vendortest {

// Describes a drive whose controller starts in vendor-command mode, then
// lets more change its vendor description.
std::function<void(sim::Disk&)> InVendorMode(const std::function<void(sim::VendorDescription&)>& more = {});

using testsupport::JmPayload;
using testsupport::VendorBlock;
// The first phase's 512-byte block: the header, zeros after it.
std::vector<uint8_t> HeaderBlock(const std::vector<uint8_t>& header);

// Checks the requests of one vendor exchange from requests[first] on, byte
// for byte: two for the first phase and, when sectors is not 0, two for the
// second.
void ExpectVendorExchange(const std::vector<sim::RecordedRequest>& requests, size_t first, sim::BridgeKind bridge,
                          const std::vector<uint8_t>& header, uint32_t sectors);

// The lines of a trace that come from the vendor layer and the commands
// (those that start "######### -"), in order.
std::string VendorLines(const std::string& trace);

}  // namespace vendortest
