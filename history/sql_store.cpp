/*
 * Runs the history's schema changes, writes and queries through the Exec that each database's
 * connection supplies. Migrate and Insert wrap their statements in a transaction and leave through
 * Rollback when a statement inside it fails; the reading methods run one statement each. Migrate
 * has to succeed before the others are used, since it creates the table they name. Values go in as
 * bound parameters and come back as text cells, which are turned into saves by their position in
 * the row.
 */
#include "history/sql_store.h"

#include <cstdio>
#include <cstdlib>

namespace history {

// No value leaves the parameter at its default kind, Null, so an unknown reading is stored as NULL
// and stays distinct from a real 0.
Param IntParam(std::optional<int64_t> value) {
  Param p;
  if (value) {
    p.kind = Param::Int;
    p.integer = *value;
  }
  return p;
}
Param RealParam(std::optional<double> value) {
  Param p;
  if (value) {
    p.kind = Param::Real;
    p.real = *value;
  }
  return p;
}
Param TextParam(std::string value) {
  Param p;
  p.kind = Param::Text;
  p.bytes = std::move(value);
  return p;
}
Param BlobParam(std::string value) {
  Param p;
  p.kind = Param::Blob;
  p.bytes = std::move(value);
  return p;
}

namespace {

// The columns of a save, in the order the queries name them.
constexpr const char* kSaveColumns =
    "serial, model, saved_at, power_on_hours, data_units_written, erase_average, erase_maximum, bad_early, "
    "bad_later, temperature_c, sensor1_c";

std::optional<int64_t> Integer(const std::optional<std::string>& cell) {
  if (!cell) return std::nullopt;
  return std::strtoll(cell->c_str(), nullptr, 10);
}
std::optional<double> Real(const std::optional<std::string>& cell) {
  if (!cell) return std::nullopt;
  return std::strtod(cell->c_str(), nullptr);
}

// The positions follow kSaveColumns, so a change in that list must be made here too. Document adds
// the report after these eleven, at position 11.
Save SaveOfRow(const Row& row) {
  Save s;
  s.serial = row.at(0).value_or("");
  s.model = row.at(1).value_or("");
  s.savedAt = row.at(2).value_or("");
  s.trend.powerOnHours = Integer(row.at(3));
  s.trend.dataUnitsWritten = Integer(row.at(4));
  s.trend.eraseAverage = Real(row.at(5));
  s.trend.eraseMaximum = Integer(row.at(6));
  s.trend.badEarly = Integer(row.at(7));
  s.trend.badLater = Integer(row.at(8));
  s.trend.temperatureC = Real(row.at(9));
  s.trend.sensor1C = Real(row.at(10));
  return s;
}

}  // namespace

bool SqlStore::Rollback() {
  // The failure that made the rollback is the one to tell.
  const Failure failure = LastFailure();
  // Copied before ROLLBACK runs, because a failure of that statement would record itself over the
  // first one.
  const std::string error = Error();
  Exec("ROLLBACK", {}, nullptr);
  return Fail(failure, error);
}

// The steps and their version numbers share one transaction, so a failure part-way leaves the
// schema at the version it had. A target at or below the present version changes nothing.
bool SqlStore::Migrate(int target) {
  Clear();
  // Without a transaction there is nothing to roll back, so this failure returns directly.
  if (!Exec(dialect_.beginWrite, {}, nullptr)) return false;
  // Taken before looking for the schema table: a second program waits here and then finds the
  // table the first one made. PostgreSQL frees this lock when the transaction ends.
  if (*dialect_.migrationLock && !Exec(dialect_.migrationLock, {}, nullptr)) return Rollback();
  std::vector<Row> rows;
  if (!Exec(dialect_.schemaTableCount, {}, &rows)) return Rollback();
  const bool haveSchema = !rows.empty() && rows[0].at(0) && *rows[0][0] != "0";
  rows.clear();
  if (haveSchema) {
    if (!Exec("SELECT version FROM velmar_schema", {}, &rows)) return Rollback();
  } else {
    if (!MayCreateSchema()) return Rollback();
    if (!Exec(std::string("CREATE TABLE velmar_schema (version ") + dialect_.integer + " NOT NULL)", {}, nullptr) ||
        !Exec("INSERT INTO velmar_schema (version) VALUES (0)", {}, nullptr))
      return Rollback();
    // Takes the place of the SELECT's result, so a new database passes through the same checks as
    // one at version 0.
    rows = {Row{std::string("0")}};
  }
  // An empty version table, several rows or a NULL all leave the version unknown, and no step may
  // run on a guess.
  if (rows.size() != 1 || !rows[0].at(0)) {
    Fail(Failure::Damaged, Name() + " is not a velmar history database: its schema version is not one number");
    return Rollback();
  }
  const int64_t version = std::strtoll(rows[0][0]->c_str(), nullptr, 10);
  if (version > kSchemaVersion) {
    Fail(Failure::Newer, Name() + " holds history of schema version " + std::to_string(version) +
                             "; this velmar knows versions up to " + std::to_string(kSchemaVersion) +
                             ": use a newer velmar (nothing was changed in it)");
    return Rollback();
  }
  // Each step brings the schema from the version before it to its own.
  const std::string integer = dialect_.integer, real = dialect_.real, blob = dialect_.blob;
  // A step's place in the list is its version less one. Databases record how many steps they have
  // had, so new steps belong at the end and existing ones must keep their place.
  const std::vector<std::string> steps = {
      // 1: the saves, with the trend values as columns beside the whole report.
      std::string("CREATE TABLE saves (id ") + dialect_.id + ", serial " + blob + " NOT NULL, model " + blob +
          " NOT NULL, saved_at TEXT NOT NULL, power_on_hours " + integer + ", data_units_written " + integer +
          ", erase_average " + real + ", erase_maximum " + integer + ", bad_early " + integer + ", bad_later " +
          integer + ", temperature_c " + real + ", sensor1_c " + real + ", report TEXT NOT NULL)",
      // 2: a drive's saves found by its serial number and time.
      "CREATE INDEX saves_by_drive ON saves (serial, saved_at)",
  };
  // From version 0 to target 2 this runs steps 1 and 2; from version 1 it runs only the index; at
  // version 2 it runs none.
  for (int64_t step = version + 1; step <= target && step <= static_cast<int64_t>(steps.size()); ++step) {
    if (!Exec(steps[static_cast<size_t>(step - 1)], {}, nullptr) ||
        !Exec("UPDATE velmar_schema SET version = $1", {IntParam(step)}, nullptr))
      return Rollback();
  }
  if (!Exec("COMMIT", {}, nullptr)) return Rollback();
  return true;
}

bool SqlStore::Insert(const Save& save, const std::string& document) {
  Clear();
  if (!Exec(dialect_.beginWrite, {}, nullptr)) return false;
  const Trend& t = save.trend;
  // The order is that of the INSERT's own column list, where saved_at comes before model, unlike
  // in kSaveColumns.
  const std::vector<Param> params = {
      BlobParam(save.serial),        TextParam(save.savedAt),      BlobParam(save.model),
      IntParam(t.powerOnHours),      IntParam(t.dataUnitsWritten), RealParam(t.eraseAverage),
      IntParam(t.eraseMaximum),      IntParam(t.badEarly),         IntParam(t.badLater),
      RealParam(t.temperatureC),     RealParam(t.sensor1C),        TextParam(document)};
  if (!Exec("INSERT INTO saves (serial, saved_at, model, power_on_hours, data_units_written, erase_average, "
            "erase_maximum, bad_early, bad_later, temperature_c, sensor1_c, report) "
            "VALUES ($1, $2, $3, $4, $5, $6, $7, $8, $9, $10, $11, $12)",
            params, nullptr))
    return Rollback();
  // Called, when set, with the row written but not committed, so other connections cannot see the
  // save yet.
  if (inside_) inside_();
  if (!Exec("COMMIT", {}, nullptr)) return Rollback();
  return true;
}

// The model is taken from the drive's latest save, with the higher id deciding between equal
// times. Comparing times as text works because the fixed YYYY-MM-DDTHH:MM:SSZ form sorts in time
// order.
bool SqlStore::Drives(std::vector<DriveSummary>& drives) {
  Clear();
  std::vector<Row> rows;
  if (!Exec("SELECT s.serial, count(*), min(s.saved_at), max(s.saved_at), "
            "(SELECT l.model FROM saves l WHERE l.serial = s.serial ORDER BY l.saved_at DESC, l.id DESC LIMIT 1) "
            "FROM saves s GROUP BY s.serial ORDER BY s.serial",
            {}, &rows))
    return false;
  // Emptied only once the query has succeeded, so a failure leaves the caller's list as it was.
  drives.clear();
  for (const Row& row : rows) {
    DriveSummary d;
    d.serial = row.at(0).value_or("");
    d.saves = Integer(row.at(1)).value_or(0);
    d.first = row.at(2).value_or("");
    d.last = row.at(3).value_or("");
    d.model = row.at(4).value_or("");
    drives.push_back(std::move(d));
  }
  return true;
}

bool SqlStore::Saves(const std::string& serial, std::vector<Save>& saves) {
  Clear();
  std::vector<Row> rows;
  if (!Exec(std::string("SELECT ") + kSaveColumns + " FROM saves WHERE serial = $1 ORDER BY saved_at, id",
            {BlobParam(serial)}, &rows))
    return false;
  saves.clear();
  for (const Row& row : rows) saves.push_back(SaveOfRow(row));
  return true;
}

// A time may be just the beginning of one: "YYYY-MM" has 7 characters, so the first 7 of saved_at
// are compared and the month's latest save is returned. False means either that the query failed
// or that no save matched; no failure is set here for the second.
bool SqlStore::Document(const std::string& serial, const std::string& time, Save& save, std::string& document) {
  Clear();
  std::vector<Row> rows;
  const std::string columns = std::string(kSaveColumns) + ", report";
  bool ran;
  if (time.empty() || time == "latest")
    ran = Exec("SELECT " + columns + " FROM saves WHERE serial = $1 ORDER BY saved_at DESC, id DESC LIMIT 1",
               {BlobParam(serial)}, &rows);
  else
    ran = Exec("SELECT " + columns +
                   " FROM saves WHERE serial = $1 AND substr(saved_at, 1, $2) = $3 ORDER BY saved_at DESC, id DESC "
                   "LIMIT 1",
               {BlobParam(serial), IntParam(static_cast<int64_t>(time.size())), TextParam(time)}, &rows);
  if (!ran) return false;
  if (rows.empty()) return false;
  save = SaveOfRow(rows[0]);
  document = rows[0].at(11).value_or("");
  return true;
}

}  // namespace history
