#pragma once
// velmar-io's rights. It gets CAP_SYS_RAWIO from its file capability (or all
// of root's when root starts it) and keeps that one alone for the rest of its
// life; its user and groups stay those of whoever started it, with the group
// velmar-disk its setgid bit adds as installed, so it opens a disk only where
// that user or that group may.

#include <string>

namespace velmario {

// Keeps CAP_SYS_RAWIO in the permitted and effective sets and nothing else
// (nothing inheritable or ambient; the bounding set too, where it may), then
// sets no-new-privs. False, with why, when the process does not hold
// CAP_SYS_RAWIO or the sets cannot be changed.
bool KeepOnlyRawIo(std::string& why);

}  // namespace velmario
