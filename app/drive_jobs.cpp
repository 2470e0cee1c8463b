#include "app/drive_jobs.h"

#include <algorithm>
#include <atomic>
#include <thread>

#include "window/headless_view.h"
#include "window/main_form.h"

namespace {

// A drive's view: its message boxes kept, its gauge passed on.
class JobView : public ui::HeadlessView {
public:
  JobView(const GaugeListener& gauge, size_t job) : gauge_(gauge), job_(job) {}
  void ComponentChanged(ui::Component& component) override {
    HeadlessView::ComponentChanged(component);
    if (gauge_ && component.Kind() == ui::ComponentKind::Gauge)
      gauge_(job_, static_cast<ui::Gauge&>(component).Progress());
  }

private:
  const GaugeListener& gauge_;
  size_t job_;
};

void ReadDrive(const TMainForm& mainForm, DriveJob& job, const GaugeListener& gauge, size_t index) {
  JobView view(gauge, index);
  TMainForm form(view, mainForm);
  form.UpdateInfo(true, job.port, job.driveFolder);
  form.WaitForWorkers();
  job.outcome = form.Outcome(job.port);
  job.messages = view.messages;
}

DriveJob JobFor(const TMainForm& mainForm, int port, const std::string& folder) {
  DriveJob job;
  job.port = static_cast<uint8_t>(port);
  job.driveFolder = MakeDriveFolder(folder, mainForm.PortDrive(static_cast<uint8_t>(port)).dwPhysicalDriveNo, mainForm.PortSerialNumber[port]);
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
      for (size_t i; (i = next++) < jobs.size();) ReadDrive(mainForm, jobs[i], gauge, i);
    });
  }
  for (std::thread& reader : readers) reader.join();
}
