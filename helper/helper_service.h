#pragma once
// What velmar-io does with each request a program sends it (the frames of
// platform/linux/helper_protocol.h): it sends the CDB only when the read-only
// guard admits it, only to a whole SCSI disk, and opens that disk with the
// rights of the user who started it, as the program itself would.

#include "platform/linux/device_calls.h"
#include "platform/linux/helper_protocol.h"

namespace velmario {

// Carries out one request and says how it went. A CDB the guard refuses gets
// EPERM, a disk that is no whole SCSI disk ENODEV, one the user may not open
// EACCES; none of them reaches a device.
linuxplatform::helper::Answer Carry(const linuxplatform::helper::Request& request,
                                    const linuxplatform::DeviceCalls& calls);

// Answers the requests read from in on out until in closes. A request out of
// bounds is answered with EINVAL; a frame too long or cut short ends the
// service, since what follows cannot be read in step. 0 when in closed
// between frames, 1 otherwise.
int Serve(int in, int out, const linuxplatform::DeviceCalls& calls);

}  // namespace velmario
