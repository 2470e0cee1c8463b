// velmar-io: sends the bridges' commands for velmar and velmar-cli, which run
// as the user without CAP_SYS_RAWIO (see helper_service.h).

#include "helper/helper_main.h"

// sysfs at its fixed place: while it holds the capability, nothing from the
// environment (SYSFS_PATH) may move it.
int main(int argc, char** argv) { return velmario::HelperMain(argc, argv, linuxplatform::SystemDeviceCalls(), "/sys"); }
