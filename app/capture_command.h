#pragma once
// velmar-cli capture FILE: reads the drives as save does (or one drive as
// report --drive does) through a session that records its backend's calls,
// then writes them to FILE (platform/capture/capture_file.h).

#include <cstdio>
#include <optional>
#include <string>

class Session;

// With redact every serial number, PSID, NGUID and EUI64 the reads met is
// replaced throughout the capture (platform/capture/redact.h).
// 0 when every drive read was read and the file written; 1 when a drive's
// reads failed (the file is still written) or the file could not be written;
// 2, before any drive is read, when the file's folder does not exist.
// program names the writer in the file's header.
int RunCaptureCommand(std::FILE* out, Session& session, const std::string& file, std::optional<long> drive,
                      bool redact, const std::string& program);
