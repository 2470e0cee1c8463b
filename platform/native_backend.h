#pragma once
// The backend of the machine the program runs on. Each system's backend
// library provides it; a build for a system without one provides a stand-in
// that returns nothing.

#include <memory>

#include "platform/platform.h"

namespace platform {

// A backend for the real machine, or nothing when this build has none.
std::unique_ptr<Backend> MakeNativeBackend();

}  // namespace platform
