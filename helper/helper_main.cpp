#include "helper/helper_main.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "helper/helper_service.h"
#include "helper/privileges.h"

namespace velmario {

namespace {

// Every descriptor past standard error: whatever the program that started it
// left open is not the helper's to use.
void CloseInherited() {
  if (::close_range(3, ~0u, 0) == 0) return;
  const long last = ::sysconf(_SC_OPEN_MAX);
  for (long fd = 3; fd < (last > 0 ? last : 1024); ++fd) ::close(static_cast<int>(fd));
}

}  // namespace

int HelperMain(int argc, char** argv, const linuxplatform::DeviceCalls& calls, const std::string& sysRoot) {
  CloseInherited();
  // Whoever started it chose the environment; while it holds a capability no
  // variable may name a path for it to read (the dynamic loader already
  // ignores the dangerous ones).
  ::clearenv();
  if (argc == 2 && std::strcmp(argv[1], "--help") == 0) {
    std::fputs("usage: velmar-io (no arguments)\n"
               "The helper that holds CAP_SYS_RAWIO for velmar and velmar-cli: they start it themselves and\n"
               "send it the guarded vendor requests for their drives on its standard input.\n",
               stdout);
    return 0;
  }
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
