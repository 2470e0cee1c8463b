#pragma once
// velmar-io's whole life, apart from which calls reach the disks and which
// sysfs tells where they sit: the production program passes the system's and
// /sys, a test build emulated drives and a generated tree.

#include <string>

#include "platform/linux/device_calls.h"

namespace velmario {

// Closes every descriptor past standard error, forgets its environment, keeps
// CAP_SYS_RAWIO alone, then answers requests on standard input and output
// until standard input closes. The exit status:
// 0 after a clean end, 1 when it could not take up its rights or a frame broke
// the exchange, 2 when started with arguments (it is no command for people);
// --help alone prints what it is and exits 0.
int HelperMain(int argc, char** argv, const linuxplatform::DeviceCalls& calls, const std::string& sysRoot);

}  // namespace velmario
