#pragma once
// System-wide named mutexes as advisory locks (flock) on lock files: a lock
// file of the mutex's name in /run/lock, or in the temporary folder when
// /run/lock is not writable. Every program that locks the same file shares the
// mutex. The kernel drops a lock when its holder ends, so a holder that ended
// without releasing is never seen: the next waiter simply acquires.

#include <cstdint>
#include <string>

#include "platform/platform.h"

namespace linuxplatform {

// /run/lock when this process may create files there, else the temporary folder.
std::string DefaultLockFolder();

// Opens the lock file of that name in folder, creating it when missing.
// Returns the descriptor, or -1 when the name cannot be a file name or the
// file cannot be opened.
int OpenLockFile(const std::string& folder, const std::string& name);

// Tries to take the lock every few milliseconds until timeoutMs have passed.
platform::MutexWait WaitLockFile(int fd, uint32_t timeoutMs);

void ReleaseLockFile(int fd);

}  // namespace linuxplatform
