/*
 * Turns a scan's ports into jobs and reads their drives, one on the calling thread or several on
 * threads of their own. SaveJobs and ListedJobs choose the ports and build each job through
 * JobFor, which makes the folder there and then. ReadDrivesAtOnce then shares the finished list
 * among its threads, and each read leaves its result in its own job.
 */
#include "app/drive_jobs.h"

#include <algorithm>
#include <atomic>
#include <thread>

#include "reports/report_files.h"

void ReadDriveJob(const reader::DriveScan& scan, DriveJob& job, const GaugeListener& gauge, size_t index,
                  const std::function<void()>& refreshEnded) {
  DriveContext drive(scan.PortDrive(job.port));
  std::function<void(int)> progress;
  // Holds gauge by reference, so the listener must last as long as progress can be called.
  if (gauge) progress = [&gauge, index](int value) { gauge(index, value); };
  reader::ReadDriveInto(drive, job.driveFolder, scan.Registry().g_ListedDeviceCount(),
                        scan.Result().PortSerialNumber[job.port], job.outcome, progress, refreshEnded);
  // A copy: outcome keeps its messages too, and form_commands.cpp judges failure by those.
  job.messages = job.outcome.messages;
}

namespace {

DriveJob JobFor(const reader::DriveScan& scan, int port, const std::string& folder) {
  DriveJob job;
  job.port = static_cast<uint8_t>(port);
  if (!folder.empty())
    job.driveFolder = MakeDriveFolder(folder, scan.PortDrive(job.port).dwPhysicalDriveNo,
                                      scan.Result().PortSerialNumber[job.port]);
  return job;
}

}  // namespace

std::vector<DriveJob> SaveJobs(const reader::DriveScan& scan, const std::string& folder) {
  std::vector<DriveJob> jobs;
  const PortRegistry& registry = scan.Registry();
  for (int k = 0; k < registry.RecordedPorts(); ++k)
    if (registry.g_PortDevInfo[k].qualified) jobs.push_back(JobFor(scan, k, folder));
  return jobs;
}

std::vector<DriveJob> ListedJobs(const reader::DriveScan& scan, const std::string& folder, const std::string* drive) {
  std::vector<DriveJob> jobs;
  const std::vector<reader::DeviceListRow>& rows = scan.Result().rows;
  const std::vector<int32_t>& listed = scan.Registry().g_ListedPortIndex;
  // Row n of the list describes port listed[n]: with listed {2, 5}, a caption matching row 1 reads
  // port 5.
  for (size_t row = 0; row < listed.size() && row < rows.size(); ++row)
    if (!drive || rows[row].caption == *drive) jobs.push_back(JobFor(scan, listed[row], folder));
  return jobs;
}

void ReadDrivesAtOnce(const reader::DriveScan& scan, std::vector<DriveJob>& jobs, size_t maxJobs,
                      const GaugeListener& gauge) {
  // With 5 jobs, a maxJobs of 0 or 8 gives 5 threads and 2 gives 2; without jobs no thread starts.
  const size_t threads = std::min(maxJobs == 0 ? jobs.size() : maxJobs, jobs.size());
  std::atomic<size_t> next = 0;
  std::vector<std::thread> readers;
  readers.reserve(threads);
  for (size_t t = 0; t < threads; ++t) {
    readers.emplace_back([&] {
      // The atomic increment hands each index to one thread, so no two threads touch the same job.
      for (size_t i; (i = next++) < jobs.size();) ReadDriveJob(scan, jobs[i], gauge, i);
    });
  }
  // The threads use next and jobs by reference, so they must end before this returns.
  for (std::thread& reader : readers) reader.join();
}
