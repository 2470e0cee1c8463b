#pragma once
// What velmar-io does with each request a program sends it (the frames of
// platform/linux/helper_protocol.h): it sends the CDB only when the read-only
// guard admits it, only to a whole SCSI disk behind one of the two bridges,
// each bridge's tunnel only to its own bridge. It opens the disk with the
// rights of the user who started it and, as installed, of the group
// velmar-disk it runs setgid to: the bridges' disks are root:velmar-disk 0640
// and that group has no members, so the helper is the only way to them, and
// only for the group velmar, which alone may start it. (A1h, the JM583's
// tunnel, is ATA PASS-THROUGH to other USB disks: it must reach none of them.)

#include <cstdint>
#include <string>

#include "platform/linux/device_calls.h"
#include "platform/linux/helper_protocol.h"

namespace velmario {

// Which of the two bridges the disk with these numbers sits behind: its
// folder, sysRoot/dev/block/<major>:<minor> resolved, lies below a USB device
// with the bridge's IDs, JM583 152d:0583 or ASM2362 174c:2362.
enum class Bridge { None, Jm583, Asm2362 };
Bridge BridgeOf(const std::string& sysRoot, unsigned major, unsigned minor);
bool IsBridgeDisk(const std::string& sysRoot, unsigned major, unsigned minor);

// Whether a CDB may go to a disk behind that bridge: the JM583's tunnel (A1h)
// only to a JM583, the ASM2362's (EAh, EBh) only to an ASM2362, the standard
// commands to both.
bool FitsBridge(Bridge bridge, uint8_t opcode);

// Carries out one request and says how it went, reading sysfs under sysRoot
// (/sys; never a path from the environment). A CDB the guard refuses gets
// EPERM, a disk the user may not open EACCES. The disk is opened first, and
// sysfs asked about the numbers of the node it holds (fstat), so that the
// disk checked is the disk the CDB reaches: one that is no whole SCSI disk
// behind a bridge gets ENODEV. A tunnel CDB for the other bridge is answered
// as a bridge answers a command it does not know (CHECK CONDITION, ILLEGAL
// REQUEST, invalid command operation code), so that identifying the bridge
// by trial reads it as "not this bridge". None of them reaches a device.
//
// A helper serves one drive, so it may hold that drive's disk between
// requests (held): opened and checked once, kept while it answers. The
// descriptor pins the disk that was checked: a disk pulled, or another that
// took its node and numbers, fails the next request on it, which lets it go,
// and the request after that opens and checks again. A request for another
// disk lets the held one go too. Without held, every request opens, checks
// and closes.
struct HeldDisk {
  std::string disk;
  unsigned major = 0, minor = 0;
  int fd = -1;
  Bridge bridge = Bridge::None;

  bool Holds(const linuxplatform::helper::Request& request) const;
  void Release(const linuxplatform::DeviceCalls& calls);
};
linuxplatform::helper::Answer Carry(const linuxplatform::helper::Request& request,
                                    const linuxplatform::DeviceCalls& calls, const std::string& sysRoot,
                                    HeldDisk* held = nullptr);

// Answers the requests read from in on out until in closes, holding the disk
// between requests. A request out of
// bounds is answered with EINVAL; a frame too long or cut short ends the
// service, since what follows cannot be read in step. 0 when in closed
// between frames, 1 otherwise.
int Serve(int in, int out, const linuxplatform::DeviceCalls& calls, const std::string& sysRoot);

}  // namespace velmario
