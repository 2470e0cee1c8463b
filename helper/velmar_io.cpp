// velmar-io: sends the bridges' commands for velmar and velmar-cli, which run
// as the user without CAP_SYS_RAWIO (see helper_service.h).

#include "helper/helper_main.h"

int main(int argc, char**) { return velmario::HelperMain(argc, linuxplatform::SystemDeviceCalls()); }
