#pragma once
// Test helpers: a simulated machine for one test, passed to what it tests.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "foundation/registry.h"
#include "foundation/trace.h"
#include "platform/platform.h"
#include "platform/sim/sim_backend.h"
#include "sim/machine.h"
#include "transport/drive.h"

namespace testsupport {

// A machine with one host controller whose root hub has the given ports.
sim::Machine OneRootHub(std::vector<sim::Port> ports, std::string rootHubKind = "root_hub30");

// Appends a host controller to the machine.
void AddRootHub(sim::Machine& machine, std::vector<sim::Port> ports, std::string rootHubKind = "root_hub30");

// A simulated machine's backend for the life of the object; *sim is what a
// test passes on.
class ScopedSimBackend {
public:
  explicit ScopedSimBackend(sim::Machine machine);
  ~ScopedSimBackend();
  simplatform::SimBackend& operator*() { return *backend_; }
  simplatform::SimBackend* operator->() { return backend_.get(); }

private:
  std::unique_ptr<simplatform::SimBackend> backend_;
};

// The disk of the machine's USB device with that serial number (throws when
// there is none).
sim::Disk& DiskOf(sim::Machine& machine, const std::string& serial);

// Ties the disk at interfacePath to a drive as the scan does: its path, a USB
// drive of the bridge's chip type.
void TieDrive(Drive& drive, const std::string& interfacePath, uint8_t chipType);

// Counts how often needle occurs in text.
size_t CountOf(const std::string& text, const std::string& needle);

}  // namespace testsupport
