#include "app/capture_command.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>

#include <nlohmann/json.hpp>

#include "app/form_commands.h"
#include "app/session.h"
#include "foundation/file_path.h"
#include "platform/capture/capture_backends.h"
#include "platform/capture/redact.h"
#include "platform/temp_folder.h"

namespace {

#ifdef _WIN32
constexpr const char* kNullDevice = "NUL";
#else
constexpr const char* kNullDevice = "/dev/null";
#endif

std::string Trimmed(const std::string& text) {
  const size_t first = text.find_first_not_of(' ');
  return first == std::string::npos ? std::string() : text.substr(first, text.find_last_not_of(' ') - first + 1);
}

std::string FromHex(const std::string& hex) {
  std::string bytes;
  for (size_t i = 0; i + 1 < hex.size(); i += 2) bytes += static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16));
  return bytes;
}

// The serial numbers, PSIDs, NGUIDs and EUI64s a report document names, its
// texts by their bytes where it gives them in hex.
void SecretsOf(const nlohmann::json& value, std::vector<capture::Secret>& secrets) {
  if (value.is_array())
    for (const nlohmann::json& item : value) SecretsOf(item, secrets);
  if (!value.is_object()) return;
  const struct {
    const char* key;
    capture::SecretKind kind;
    bool hex;
  } fields[] = {{"serial", capture::SecretKind::SerialNumber, false}, {"serialHex", capture::SecretKind::SerialNumber, true},
                {"psid", capture::SecretKind::Psid, false},           {"psidHex", capture::SecretKind::Psid, true},
                {"nguid", capture::SecretKind::Nguid, true},          {"eui64", capture::SecretKind::Eui64, true}};
  for (auto it = value.begin(); it != value.end(); ++it) {
    for (const auto& field : fields)
      if (it.key() == field.key && it->is_string()) {
        const std::string text = it->get<std::string>();
        const bool binary = field.kind == capture::SecretKind::Nguid || field.kind == capture::SecretKind::Eui64;
        const std::string bytes = field.hex ? FromHex(text) : text;
        secrets.push_back({field.kind, binary ? bytes : Trimmed(bytes)});
      }
    SecretsOf(*it, secrets);
  }
}

// The secrets of every JSON document under folder, the documents in the
// order of their paths (the drives' in port order), so that the counter
// numbers them the same way on every system.
std::vector<capture::Secret> SecretsIn(const std::filesystem::path& folder) {
  std::vector<std::filesystem::path> documents;
  std::error_code error;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(folder, error))
    if (entry.is_regular_file() && entry.path().extension() == ".json") documents.push_back(entry.path());
  std::sort(documents.begin(), documents.end());
  std::vector<capture::Secret> secrets;
  for (const std::filesystem::path& path : documents) {
    std::ifstream file(path, std::ios::binary);
    const nlohmann::json document =
        nlohmann::json::parse(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>(), nullptr, false);
    SecretsOf(document, secrets);
  }
  return secrets;
}

}  // namespace

int RunCaptureCommand(std::FILE* out, Session& session, const std::string& file, std::optional<long> drive,
                      bool redact, const std::string& program) {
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
  // A redacted capture learns what to replace from the reads' JSON documents:
  // the save's, or the report's written into that folder.
  const fs::path reportFile = PathFromUtf8(folder) / "report.json";
  const std::string discardPath = drive && redact ? Utf8FromPath(reportFile) : std::string(kNullDevice);
  std::FILE* discard = std::fopen(discardPath.c_str(), "w");
  if (!discard) {
    std::fprintf(stderr, "velmar-cli: capture: cannot open %s\n", discardPath.c_str());
    fs::remove_all(PathFromUtf8(folder), error);
    return 1;
  }
  const reportjson::Origin origin{"velmar-cli", "capture", reportjson::UtcNow()};
  const reportjson::Origin* json = redact ? &origin : nullptr;
  int status = drive ? RunReportCommand(session.Backend(), discard, drive, 0, json)
                     : RunSaveCommand(session.Backend(), discard, folder, 0, json);
  std::fclose(discard);
  capture::CaptureDocument document = recorder->Document();
  document.program = program;
  if (redact) {
    std::vector<capture::Secret> secrets = SecretsIn(PathFromUtf8(folder));
    for (capture::Secret& serial : capture::UsbSerialNumbers(document)) secrets.push_back(std::move(serial));
    for (capture::Secret& serial : capture::IdentifySerialNumbers(document)) secrets.push_back(std::move(serial));
    capture::Redact(document, secrets);
  }
  fs::remove_all(PathFromUtf8(folder), error);
  if (!capture::WriteCaptureFile(file, document, why)) {
    std::fprintf(stderr, "velmar-cli: capture: %s\n", why.c_str());
    return 1;
  }
  std::fprintf(out, "%s\n", file.c_str());
  return status;
}
