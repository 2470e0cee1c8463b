#include "app/capture_command.h"

#include <filesystem>

#include "app/form_commands.h"
#include "app/session.h"
#include "foundation/file_path.h"
#include "platform/capture/capture_backends.h"
#include "platform/temp_folder.h"

namespace {

#ifdef _WIN32
constexpr const char* kNullDevice = "NUL";
#else
constexpr const char* kNullDevice = "/dev/null";
#endif

}  // namespace

int RunCaptureCommand(std::FILE* out, Session& session, const std::string& file, std::optional<long> drive,
                      const std::string& program) {
  namespace fs = std::filesystem;
  capture::RecordingBackend* recorder = session.Recorder();
  if (!recorder) return 2;
  std::error_code error;
  const fs::path parent = PathFromUtf8(file).parent_path();
  if (file.empty() || (!parent.empty() && !fs::is_directory(parent, error))) {
    std::fprintf(stderr, "velmar-cli: capture: the folder of %s does not exist\n", file.c_str());
    return 2;
  }
  // The reads go where a save or report puts them, and are dropped again: the
  // capture is what they asked and were answered.
  std::string why;
  const std::string folder = platform::MakeTempFolder("velmar-capture-", why);
  if (folder.empty()) {
    std::fprintf(stderr, "velmar-cli: capture: %s\n", why.c_str());
    return 1;
  }
  std::FILE* discard = std::fopen(kNullDevice, "w");
  if (!discard) {
    std::fprintf(stderr, "velmar-cli: capture: cannot open %s\n", kNullDevice);
    fs::remove_all(PathFromUtf8(folder), error);
    return 1;
  }
  int status = drive ? RunReportCommand(discard, drive) : RunSaveCommand(discard, folder);
  std::fclose(discard);
  fs::remove_all(PathFromUtf8(folder), error);
  capture::CaptureDocument document;
  document = recorder->Document();
  document.program = program;
  if (!capture::WriteCaptureFile(file, document, why)) {
    std::fprintf(stderr, "velmar-cli: capture: %s\n", why.c_str());
    return 1;
  }
  std::fprintf(out, "%s\n", file.c_str());
  return status;
}
