#pragma once
// A simulated machine with one USB drive on port 1, tied to a drive object on
// port index 0 the way the scan ties it, and helpers to read the sim's request record.

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

#include "sim/request_record.h"
#include "tests/support/nvme_blocks.h"
#include "tests/support/sim_fixture.h"

namespace transporttest {

constexpr uint8_t kInstance = 0;

class OneDrive {
public:
  // describe may change the disk (its controller, its faults) before the
  // machine starts. ucChipType is set to the drive's bridge.
  explicit OneDrive(sim::BridgeKind bridge, const std::function<void(sim::Disk&)>& describe = {});

  simplatform::SimBackend& Sim() { return *sim_; }
  // The drive object on port index kInstance, tied to the disk.
  ::Drive& Target() { return *target_; }
  const std::string& Path() const { return path_; }
  std::vector<sim::RecordedRequest> Requests() { return sim_->Drives().Requests(); }
  // The kinds of the recorded requests, in order.
  std::vector<sim::CdbKind> Kinds();

private:
  testsupport::ScopedSimBackend sim_;
  std::string path_;
  std::unique_ptr<::Drive> target_;
};

std::vector<uint8_t> Bytes(std::initializer_list<int> values);

// Checks one recorded request: the CDB bytes the device received (and zeros
// after them up to 16), the direction, the transfer length, and the
// addressing every command is sent with.
void ExpectRequest(const sim::RecordedRequest& request, const std::vector<uint8_t>& cdb, bool dataIn, uint32_t length);

using testsupport::CommandBlock;
using testsupport::JmPayload;

// A request fault rule for describe callbacks.
sim::RequestFault FailKind(sim::CdbKind kind, uint8_t scsiStatus = 0);

}  // namespace transporttest
