#pragma once
// velmar-cli scan, report and save: the window's scan, refresh and save pass
// run over a view without a window. Message boxes go to standard error.

#include <cstdio>
#include <optional>
#include <string>

// The device list as the window shows it, one tab-separated row per drive
// under a header row. 0 when a drive was listed, else 1 (standard error
// then says what the scan saw).
int RunScanCommand(std::FILE* out);

// Refreshes each listed drive (or the one whose PhyN is drive), waits for its
// worker and prints its reports as sections of the system information file,
// then its UART log. 0 when every drive's reports were read, else 1.
int RunReportCommand(std::FILE* out, std::optional<long> drive);

// The save pass into folder; one line per drive folder written. A progress
// bar goes to standard error when it is a terminal. 0 when every listed
// drive's reports were read and written, else 1; 2, before any drive is
// read, when folder is not a folder that can be written. With pictures, each
// drive folder also gets its wear map and bad block map as PNG files (2 before
// any drive is read where this build cannot draw them; 1 when one is not
// written).
int RunSaveCommand(std::FILE* out, const std::string& folder, bool pictures = false);
