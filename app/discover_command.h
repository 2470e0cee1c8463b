#pragma once
// velmar-cli discover: the discovery pass, printed as plain aligned text.

#include <cstdio>

#include "platform/platform.h"

// Runs the discovery pass on backend and prints the ports and disk interfaces. Returns
// the exit status: 0 on success, 1 when discovery failed.
int RunDiscoverCommand(platform::Backend& backend, std::FILE* out);
