/*
 * Creates the Win32 backend and returns it as a plain Backend.
 */
#include "platform/native_backend.h"

#include "platform/win32/win32_backend.h"

namespace platform {

std::unique_ptr<Backend> MakeNativeBackend() { return std::make_unique<win32platform::Win32Backend>(); }

}  // namespace platform
