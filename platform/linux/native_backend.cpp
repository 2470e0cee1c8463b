#include "platform/native_backend.h"

#include "platform/linux/linux_backend.h"

namespace platform {

std::unique_ptr<Backend> MakeNativeBackend() { return std::make_unique<linuxplatform::LinuxBackend>(); }

}  // namespace platform
