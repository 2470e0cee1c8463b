#pragma once
// velmar-cli scan, report and save: the scan and the drives' reads of the
// reader, without a form; each gives what the window's scan, refresh and save
// pass give. Message boxes go to standard error.

#include <cstddef>
#include <cstdio>
#include <functional>
#include <optional>
#include <string>

#include "platform/platform.h"
#include "reports/json/report_json.h"

// Each command talks to backend, and takes json: when given, it writes JSON documents from that
// origin beside (save) or instead of (scan, report) its text.

// The device list as the window shows it, one tab-separated row per drive
// under a header row. 0 when a drive was listed, else 1 (standard error
// then says what the scan saw).
int RunScanCommand(platform::Backend& backend, std::FILE* out, const reportjson::Origin* json = nullptr);

// Refreshes each listed drive (or the one whose PhyN is drive), waits for its
// worker and prints its reports as sections of the system information file,
// then its UART log, drive by drive in list order; with json one document of
// every drive instead. jobs: how many drives are read at the same time, each
// on a thread of its own (0: all; 1: one after another, each printed as soon
// as it is read). 0 when every drive's reports were read, else 1.
int RunReportCommand(platform::Backend& backend, std::FILE* out, std::optional<long> drive, size_t jobs = 0,
                     const reportjson::Origin* json = nullptr);

// The save pass into folder; one line per drive folder written, in port
// order. jobs as for report; 1 is the window's save pass, one drive after
// another; otherwise the drives' folders are numbered in port order before
// any drive is read, and their files are the same bytes. With json each drive
// folder also gets "<date>_<time>_Report.json"; with pictures its wear map and
// bad block map as PNG files. A progress bar goes to standard error when it is
// a terminal. 0 when every listed drive's reports were read and written, else
// 1; 2, before any drive is read, when folder is not a folder that can be
// written, or this build cannot draw the pictures asked for.
// keep, when given, is handed each drive's JSON document (made with its
// origin when json is not given) as soon as it is made.
struct ReportKeeper {
  reportjson::Origin origin;
  std::function<void(const reportjson::DriveEntry& entry, const std::string& document)> keep;
};
int RunSaveCommand(platform::Backend& backend, std::FILE* out, const std::string& folder, size_t jobs = 0,
                   const reportjson::Origin* json = nullptr, bool pictures = false,
                   const ReportKeeper* keep = nullptr);
