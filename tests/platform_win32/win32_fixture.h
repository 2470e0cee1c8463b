#pragma once
// The Windows backend over the built-in machine, its Win32 calls answered by
// the emulation, with the trace captured.

#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "foundation/trace.h"
#include "platform/win32/win32_backend.h"
#include "sim/machine.h"
#include "tests/platform_win32/emulated_windows.h"

namespace win32test {

class BuiltinWindows : public ::testing::Test {
protected:
  BuiltinWindows();

  // The root hub with the external hub on its port 3, opened.
  platform::Handle OpenRootHub();
  // The first disk interface path (the JM583 drive on port 2).
  std::string FirstDiskPath();

  sim::Machine machine_;
  std::unique_ptr<EmulatedWindows> windows_;
  std::unique_ptr<win32platform::Win32Backend> backend_;
  trace::Capture trace_;
};

}  // namespace win32test
