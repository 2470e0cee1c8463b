#include "helper/privileges.h"

#include <linux/capability.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace velmario {

namespace {

constexpr uint32_t kRawIoBit = 1u << CAP_SYS_RAWIO;  // CAP_SYS_RAWIO (17) sits in the first word

bool GetSets(__user_cap_data_struct (&data)[2]) {
  __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
  return ::syscall(SYS_capget, &header, data) == 0;
}

std::string Failed(const char* what) { return std::string(what) + ": " + std::strerror(errno); }

}  // namespace

bool KeepOnlyRawIo(std::string& why) {
  __user_cap_data_struct data[2] = {};
  if (!GetSets(data)) {
    why = Failed("cannot read its capabilities");
    return false;
  }
  if (!(data[0].permitted & kRawIoBit)) {
    why = "it does not hold the CAP_SYS_RAWIO capability (as root: setcap cap_sys_rawio+ep on it)";
    return false;
  }
  // Started by root it may empty its bounding set; a file capability gives
  // no CAP_SETPCAP, and then no-new-privs below keeps an exec from gaining
  // anything (velmar-io execs nothing anyway).
  for (unsigned long cap = 0; cap <= 63; ++cap)
    if (cap != CAP_SYS_RAWIO && ::prctl(PR_CAPBSET_DROP, cap, 0, 0, 0) != 0 && errno == EINVAL) break;
  if (::prctl(PR_CAP_AMBIENT, PR_CAP_AMBIENT_CLEAR_ALL, 0, 0, 0) != 0 && errno != EINVAL) {
    why = Failed("cannot clear its ambient capabilities");
    return false;
  }
  __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
  __user_cap_data_struct only[2] = {};
  only[0].permitted = only[0].effective = kRawIoBit;
  if (::syscall(SYS_capset, &header, only) != 0) {
    why = Failed("cannot drop its other capabilities");
    return false;
  }
  if (::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0) {
    why = Failed("cannot set no-new-privs");
    return false;
  }
  // No PR_SET_DUMPABLE here: the kernel already makes a process that gained
  // a capability at exec undumpable, so the user's other processes can
  // neither trace it nor read its memory; started by root it needs no guard.
  __user_cap_data_struct now[2] = {};
  if (!GetSets(now) || now[0].permitted != kRawIoBit || now[0].effective != kRawIoBit || now[0].inheritable != 0 ||
      now[1].permitted != 0 || now[1].effective != 0 || now[1].inheritable != 0) {
    why = "its capabilities are not CAP_SYS_RAWIO alone after dropping the others";
    return false;
  }
  return true;
}

}  // namespace velmario
