#include "history/history_store.h"

#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <system_error>

#include "history/sqlite_store.h"

namespace history {

namespace {

bool StartsWith(const std::string& text, const char* prefix) { return text.rfind(prefix, 0) == 0; }

bool IsServerUrl(const std::string& url) { return StartsWith(url, "postgresql://") || StartsWith(url, "postgres://"); }

std::string Lower(std::string text) {
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

// The file an SQLite store's name means.
std::string FileOf(const std::string& url) {
  if (url.empty()) return DefaultDatabasePath();
  if (StartsWith(url, "sqlite:")) return url.substr(7);
  return url;
}

}  // namespace

// XDG_DATA_HOME counts only as an absolute path; failing that and a non-empty HOME, the result is
// relative to the working directory. Nothing is created here.
std::string DefaultDatabasePath() {
  const char* data = std::getenv("XDG_DATA_HOME");
  std::filesystem::path folder;
  if (data && data[0] == '/') folder = data;
  else if (const char* home = std::getenv("HOME"); home && *home) folder = std::filesystem::path(home) / ".local/share";
  else folder = ".";
  return (folder / "velmar" / "history.sqlite").string();
}

bool CheckUrl(const std::string& url, std::string& problem) {
  if (IsServerUrl(url)) {
    const size_t start = url.find("://") + 3;
    const size_t end = url.find_first_of("/?#", start);
    const std::string authority = url.substr(start, end == std::string::npos ? std::string::npos : end - start);
    const size_t at = authority.rfind('@');
    // Only a colon before the last '@' counts: "ann:x@db" is refused, while the port in
    // "ann@db:5432" or "db:5432" is let through.
    const bool inUserInfo = at != std::string::npos && authority.substr(0, at).find(':') != std::string::npos;
    const size_t query = url.find('?');
    const bool inQuery = query != std::string::npos && Lower(url.substr(query)).find("password=") != std::string::npos;
    if (inUserInfo || inQuery) {
      problem = "the history URL holds a password; velmar takes none in a URL, where the process list and the "
                "shell's history would show it: put it in ~/.pgpass (or the file PGPASSFILE names)";
      return false;
    }
    return true;
  }
  // Server URLs have returned by now, so "://" here means a scheme no store handles; without this
  // check it would be taken for a file path.
  if (const size_t scheme = url.find("://"); scheme != std::string::npos) {
    problem = "the history URL \"" + DisplayName(url) + "\" is neither a file nor postgresql://...";
    return false;
  }
  if (FileOf(url).empty()) {
    problem = "the history URL \"sqlite:\" names no file";
    return false;
  }
  return true;
}

// After the scheme, "ann:x@db:5432/hist?a=b" is shown as "ann@db:5432/hist": the query goes first,
// then the text from the first colon up to the '@'.
std::string DisplayName(const std::string& url) {
  if (IsServerUrl(url) || url.find("://") != std::string::npos) {
    // The query may carry connection settings; the rest names the server.
    std::string shown = url.substr(0, url.find_first_of("?#"));
    const size_t start = shown.find("://") + 3;
    const size_t end = shown.find('/', start);
    const std::string authority = shown.substr(start, end == std::string::npos ? std::string::npos : end - start);
    if (const size_t at = authority.rfind('@'); at != std::string::npos)
      if (const size_t colon = authority.substr(0, at).find(':'); colon != std::string::npos)
        shown = shown.substr(0, start) + authority.substr(0, colon) + authority.substr(at) +
                (end == std::string::npos ? "" : shown.substr(end));
    return shown;
  }
  return FileOf(url);
}

std::unique_ptr<Store> Open(const std::string& url, std::string& error, Failure& failure, const OpenOptions& options) {
  if (!CheckUrl(url, error)) {
    failure = Failure::Usage;
    return nullptr;
  }
  if (IsServerUrl(url)) return OpenPostgres(url, DisplayName(url), error, failure, options);
  const std::string file = FileOf(url);
  // A missing database is made, with the folder it lies in.
  std::error_code ignored;
  // A bare file name has no parent folder to make. A failure here is not reported; OpenSqlite is
  // called all the same.
  if (const std::filesystem::path folder = std::filesystem::path(file).parent_path(); !folder.empty())
    std::filesystem::create_directories(folder, ignored);
  return OpenSqlite(file, error, failure, options);
}

}  // namespace history
