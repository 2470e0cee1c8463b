#pragma once
// A drive's history: each save of a drive kept in a database, keyed by its
// serial number and the time its save pass started, with the whole JSON
// report and the trend values beside it as columns. Two stores behind one
// interface: SQLite in a file (the default, in the user's data folder) and a
// PostgreSQL server (libpq), with the same tables.
//
// Return convention: a call that can fail returns bool (or a null store) and
// leaves what went wrong, in words for the user, in Error(). A failure never
// changes what the database held before the call: each save is one
// transaction.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace history {

// The schema this build writes; a database of a later version is refused.
constexpr int kSchemaVersion = 2;

// The values a trend is drawn from; none where the save did not read them.
struct Trend {
  std::optional<int64_t> powerOnHours;
  std::optional<int64_t> dataUnitsWritten;  // thousands of 512-byte units, as the SMART log counts
  std::optional<double> eraseAverage;
  std::optional<int64_t> eraseMaximum;
  std::optional<int64_t> badEarly, badLater;  // bad block units by kind
  std::optional<double> temperatureC, sensor1C;  // composite and sensor 1, degrees Celsius
};

// One save of one drive. serial and model are the drive's bytes as it gave
// them (they may be any bytes); savedAt is "YYYY-MM-DDTHH:MM:SSZ".
struct Save {
  std::string serial, model, savedAt;
  Trend trend;
};

struct DriveSummary {
  std::string serial, model;  // the model of its latest save
  int64_t saves = 0;
  std::string first, last;    // the times of its first and latest saves
};

// Why a store could not do what it was asked; the message says it in words.
enum class Failure { None, Usage, Locked, Damaged, Newer, Unreachable, Other };

class Store {
 public:
  virtual ~Store() = default;

  // Adds one save with its JSON report, in one transaction.
  virtual bool Insert(const Save& save, const std::string& document) = 0;
  // Every drive with at least one save, by serial number.
  virtual bool Drives(std::vector<DriveSummary>& drives) = 0;
  // The saves of one drive, oldest first (saves of the same time in the order stored).
  virtual bool Saves(const std::string& serial, std::vector<Save>& saves) = 0;
  // The JSON report of the latest save of serial whose time is time, or
  // begins with it ("" or "latest": its latest save). False with
  // Failure::None when there is none.
  virtual bool Document(const std::string& serial, const std::string& time, Save& save, std::string& document) = 0;

  const std::string& Error() const { return error_; }
  Failure LastFailure() const { return failure_; }

  // For the tests: called inside each save's transaction, after its row is
  // written and before it is committed.
  void SetInsideTransaction(std::function<void()> hook) { inside_ = std::move(hook); }

 protected:
  bool Fail(Failure failure, std::string error) {
    failure_ = failure;
    error_ = std::move(error);
    return false;
  }
  void Clear() {
    failure_ = Failure::None;
    error_.clear();
  }
  std::function<void()> inside_;

 private:
  std::string error_;
  Failure failure_ = Failure::None;
};

struct OpenOptions {
  int busyTimeoutMs = 5000;  // SQLite: how long a save waits for another writer
  // For the tests: migrate no further than this version.
  int migrateTo = kSchemaVersion;
};

// The SQLite file of the user's history: $XDG_DATA_HOME/velmar/history.sqlite,
// or ~/.local/share/velmar/history.sqlite.
std::string DefaultDatabasePath();

// Checks a store's name without opening it: "" (the default file), a file
// path or "sqlite:PATH", or "postgresql://..." / "postgres://..." with no
// password in it. False with why in problem (never repeating a password).
bool CheckUrl(const std::string& url, std::string& problem);

// The store url names ("" : the default file), opened, created when missing
// and migrated forward to kSchemaVersion; null with why in error and failure.
std::unique_ptr<Store> Open(const std::string& url, std::string& error, Failure& failure,
                            const OpenOptions& options = {});

// The store's name as messages show it: a file's path, or a server URL
// without its query.
std::string DisplayName(const std::string& url);

}  // namespace history
