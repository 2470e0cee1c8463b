#pragma once
// velmar-cli's drives read at the same time: each on a thread of its own by
// the reader, without a form, so each drive's commands go in the order of a
// refresh of its own. Folders are made before
// any drive is read, in list order, so their numbers do not depend on which
// thread runs first.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "reader/drive_reader.h"
#include "reader/scan.h"

struct DriveJob {
  uint8_t port = 0;
  std::string driveFolder;  // the drive's folder for its files; none: no files are written
  reader::DriveOutcome outcome;
  std::vector<std::string> messages;  // its message boxes, to be said once all drives are read
};

// Called from a job's thread with the job's index and its gauge's progress.
using GaugeListener = std::function<void(size_t job, int progress)>;

// The save pass's drives: every qualified port of the scan in port order,
// each with its folder made in folder (as the window's save pass names it).
std::vector<DriveJob> SaveJobs(const reader::DriveScan& scan, const std::string& folder);

// The listed drives' reads (only the one with PhyN drive, when given; the
// list's captions are the PhyN), in list order, each with its folder made in
// folder (none when folder is empty).
std::vector<DriveJob> ListedJobs(const reader::DriveScan& scan, const std::string& folder, const std::string* drive);

// Reads the job's drive on the calling thread; gauge hears its progress as job
// index; refreshEnded runs as reader::ReadDriveInto says.
void ReadDriveJob(const reader::DriveScan& scan, DriveJob& job, const GaugeListener& gauge = {}, size_t index = 0,
                  const std::function<void()>& refreshEnded = {});

// Reads every job's drive, at most maxJobs at once (0: all), taking them in
// order; returns when all are read.
void ReadDrivesAtOnce(const reader::DriveScan& scan, std::vector<DriveJob>& jobs, size_t maxJobs,
                      const GaugeListener& gauge = {});
