#include "platform/native_backend.h"

#include <filesystem>

#include "platform/linux/linux_backend.h"

namespace platform {

namespace {

// velmar-io where it is installed with the program (bin/ and
// libexec/velmar/, or the build's own folders): the program runs as the user,
// so finding it from the program's own path crosses no privilege boundary.
std::string HelperBesideProgram() {
  std::error_code error;
  const std::filesystem::path program = std::filesystem::read_symlink("/proc/self/exe", error);
  if (error || program.empty()) return {};
  return (program.parent_path() / VELMAR_HELPER_FROM_PROGRAM).lexically_normal().string();
}

}  // namespace

std::unique_ptr<Backend> MakeNativeBackend() {
  linuxplatform::LinuxBackendOptions options;
  options.helperPath = HelperBesideProgram();
  return std::make_unique<linuxplatform::LinuxBackend>(std::move(options));
}

}  // namespace platform
