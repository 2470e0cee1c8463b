#include "helper/helper_main.h"

#include <cstdio>
#include <cstdlib>
#include <string>

#include "helper/helper_service.h"
#include "helper/privileges.h"

namespace velmario {

int HelperMain(int argc, const linuxplatform::DeviceCalls& calls, const std::string& sysRoot) {
  // Whoever started it chose the environment; while it holds a capability no
  // variable may name a path for it to read (the dynamic loader already
  // ignores the dangerous ones).
  ::clearenv();
  if (argc > 1) {
    std::fputs("velmar-io: velmar and velmar-cli start this helper themselves; it takes no arguments\n", stderr);
    return 2;
  }
  std::string why;
  if (!KeepOnlyRawIo(why)) {
    std::fprintf(stderr, "velmar-io: %s\n", why.c_str());
    return 1;
  }
  return Serve(0, 1, calls, sysRoot);
}

}  // namespace velmario
