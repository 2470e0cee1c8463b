#pragma once
// velmar-cli discover: the discovery pass, printed as plain aligned text.

#include <cstdio>

// Runs the discovery pass and prints the ports and disk interfaces. Returns
// the exit status: 0 on success, 1 when discovery failed.
int RunDiscoverCommand(std::FILE* out);
