#include "app/drive_jobs.h"

#include <algorithm>
#include <atomic>
#include <thread>

#include "reader/drive_reader.h"
#include "window/main_form.h"

void ReadDriveJob(const TMainForm& mainForm, DriveJob& job, const GaugeListener& gauge, size_t index) {
  DriveContext drive((*mainForm.DriveTable())[job.port]);
  std::function<void(int)> progress;
  if (gauge) progress = [&gauge, index](int value) { gauge(index, value); };
  reader::ReadDriveInto(drive, job.driveFolder, mainForm.Registry().g_ListedDeviceCount(),
                        mainForm.Scanned().PortSerialNumber[job.port], job.outcome, progress);
  job.messages = job.outcome.messages;
}

namespace {

DriveJob JobFor(const TMainForm& mainForm, int port, const std::string& folder) {
  DriveJob job;
  job.port = static_cast<uint8_t>(port);
  if (!folder.empty())
    job.driveFolder = MakeDriveFolder(folder, mainForm.PortDrive(static_cast<uint8_t>(port)).dwPhysicalDriveNo, mainForm.Scanned().PortSerialNumber[port]);
  return job;
}

}  // namespace

std::vector<DriveJob> SaveJobs(const TMainForm& mainForm, const std::string& folder) {
  std::vector<DriveJob> jobs;
  const PortRegistry& registry = mainForm.Registry();
  for (int k = 0; k < registry.RecordedPorts(); ++k)
    if (registry.g_PortDevInfo[k].qualified) jobs.push_back(JobFor(mainForm, k, folder));
  return jobs;
}

std::vector<DriveJob> ListedJobs(const TMainForm& mainForm, const std::string& folder, const std::string* drive) {
  std::vector<DriveJob> jobs;
  const std::vector<ui::ListItem>& rows = mainForm.Layout().DeviceListView.Items();
  const std::vector<int32_t>& listed = mainForm.Registry().g_ListedPortIndex;
  for (size_t row = 0; row < listed.size() && row < rows.size(); ++row)
    if (!drive || rows[row].caption == *drive) jobs.push_back(JobFor(mainForm, listed[row], folder));
  return jobs;
}

void ReadDrivesAtOnce(const TMainForm& mainForm, std::vector<DriveJob>& jobs, size_t maxJobs,
                      const GaugeListener& gauge) {
  const size_t threads = std::min(maxJobs == 0 ? jobs.size() : maxJobs, jobs.size());
  std::atomic<size_t> next = 0;
  std::vector<std::thread> readers;
  readers.reserve(threads);
  for (size_t t = 0; t < threads; ++t) {
    readers.emplace_back([&] {
      for (size_t i; (i = next++) < jobs.size();) ReadDriveJob(mainForm, jobs[i], gauge, i);
    });
  }
  for (std::thread& reader : readers) reader.join();
}
