/*
 * Gives callers a null backend, which they must check for.
 */
#include "platform/native_backend.h"

namespace platform {

std::unique_ptr<Backend> MakeNativeBackend() { return nullptr; }

}  // namespace platform
