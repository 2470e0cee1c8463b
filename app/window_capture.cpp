/*
 * Runs the form's own scan and drive reads while the recorder is switched on, then writes what it
 * noted to a file. The returns before Clear() leave the recorder untouched; after that, recording
 * is off again before the document is taken.
 */
#include "app/window_capture.h"

#include <filesystem>

#include "foundation/file_path.h"
#include "platform/temp_folder.h"

void CaptureListedDrives(TMainForm& form, ui::View& view, capture::RecordingBackend& recorder,
                         const std::string& startFolder, const std::string& program) {
  namespace fs = std::filesystem;
  if (form.ScanMustWait()) return;
  const std::optional<std::string> folder = view.SelectFolder("Please Select Capture Path", startFolder);
  if (!folder) return;
  std::string why;
  const std::string reads = platform::MakeTempFolder("velmar-capture-", why);
  if (reads.empty()) {
    view.ShowMessage("The capture could not be made: " + why);
    return;
  }
  recorder.Clear();
  recorder.SetRecording(true);
  // The scan as the window's first, then each drive as the save pass reads
  // it, one after another: what velmar-cli capture records.
  form.FormShow();
  const PortRegistry& registry = form.Registry();
  for (int k = 0; k < registry.RecordedPorts(); ++k) {
    // k remains the registry's index, so skipped ports leave gaps in the folder names.
    if (!registry.g_PortDevInfo[k].qualified) continue;
    const fs::path driveFolder = PathFromUtf8(reads) / std::to_string(k);
    std::error_code error;
    fs::create_directories(driveFolder, error);
    form.UpdateInfo(true, static_cast<uint8_t>(k), Utf8FromPath(driveFolder));
    // Finishes one drive before the next starts, and the last before recording stops.
    form.WaitForWorkers();
  }
  recorder.SetRecording(false);
  capture::CaptureDocument document = recorder.Document();
  recorder.Clear();
  document.program = program;
  std::error_code error;
  fs::remove_all(PathFromUtf8(reads), error);
  fs::path file = PathFromUtf8(*folder) / "Capture.capture";
  // With Capture.capture and Capture(1).capture present, this ends at Capture(2).capture.
  for (int n = 1; fs::exists(file, error); ++n) file = PathFromUtf8(*folder) / ("Capture(" + std::to_string(n) + ").capture");
  if (!capture::WriteCaptureFile(Utf8FromPath(file), document, why)) {
    view.ShowMessage("The capture could not be written: " + why);
    return;
  }
  view.ShowMessage("The capture was written to " + Utf8FromPath(file));
}
