#pragma once
// The sysfs tree of a Linux machine equivalent to the simulated machine's
// built-in one: the same hubs, ports, devices, serial numbers and disks.

#include "tests/platform_linux/sysfs_tree.h"

namespace sysfstest {

// usb1 is the USB 3 root hub with 6 ports (walked first, as the built-in
// machine's first host controller), usb2 a USB 2 root hub with 2 ports.
void AddBuiltinMachine(SysfsTree& tree);

}  // namespace sysfstest
