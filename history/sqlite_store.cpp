// The history in an SQLite file: WAL, so readers never wait for a writer; a
// busy time-out, so two programs saving at once take turns; BEGIN IMMEDIATE,
// so a save holds the write lock from its first statement and never fails
// half-way for want of it.

#include "history/sqlite_store.h"

#include <cstdio>

#include <sqlite3.h>

#include "history/sql_store.h"

namespace history {

namespace {

// AUTOINCREMENT never gives out an id again, even after rows are deleted, so a later save has the
// higher id when the queries use it to order equal times.
constexpr Dialect kSqlite{"INTEGER PRIMARY KEY AUTOINCREMENT", "BLOB", "INTEGER", "REAL", "BEGIN IMMEDIATE", "",
                          "SELECT count(*) FROM sqlite_master WHERE type = 'table' AND name = 'velmar_schema'"};

class SqliteStore final : public SqlStore {
 public:
  SqliteStore(const std::string& path, int busyTimeoutMs) : SqlStore(kSqlite, path), busyTimeoutMs_(busyTimeoutMs) {}
  // SQLite can leave a handle to close even when opening failed, and closing null does nothing.
  ~SqliteStore() override { sqlite3_close_v2(db_); }

  bool Connect(const std::string& path) {
    const int rc = sqlite3_open_v2(path.c_str(), &db_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
    if (rc != SQLITE_OK) return Failed(rc);
    // Set before the first statement, so the checks below also wait for a busy file.
    sqlite3_busy_timeout(db_, busyTimeoutMs_);
    // A database of another program is left as it is, its journal mode too.
    std::vector<Row> ours;
    // Opening does not yet read the file; this query does, so a file that is no database is found
    // out here.
    if (!Exec("SELECT count(*) FROM sqlite_master WHERE type = 'table' AND name = 'velmar_schema'", {}, &ours))
      return false;
    if (ours.empty() || ours[0].at(0) != "1") {
      if (!MayCreateSchema()) return false;
    }
    std::vector<Row> mode;
    // The mode is stored in the file itself, hence the ownership check before it. It also has to
    // come before Migrate, because SQLite cannot switch to WAL inside a transaction.
    if (!Exec("PRAGMA journal_mode = WAL", {}, &mode)) return false;
    return true;
  }

 protected:
  bool Exec(const std::string& text, const std::vector<Param>& params, std::vector<Row>* rows) override {
    // "$n" is SQLite's "?n": the same numbered parameter.
    std::string sql = text;
    // SQLite would take "$1" as a name and number it by first appearance. The replacement touches
    // each dollar sign in the text, so a statement must not hold one for another purpose.
    for (char& c : sql)
      if (c == '$') c = '?';
    sqlite3_stmt* statement = nullptr;
    int rc = sqlite3_prepare_v2(db_, sql.c_str(), static_cast<int>(sql.size()), &statement, nullptr);
    if (rc != SQLITE_OK) return Failed(rc);
    for (size_t i = 0; i < params.size() && rc == SQLITE_OK; ++i) {
      const Param& p = params[i];
      // SQLite counts parameters from 1.
      const int at = static_cast<int>(i + 1);
      switch (p.kind) {
        case Param::Null: rc = sqlite3_bind_null(statement, at); break;
        case Param::Int: rc = sqlite3_bind_int64(statement, at, p.integer); break;
        case Param::Real: rc = sqlite3_bind_double(statement, at, p.real); break;
        case Param::Text:
          rc = sqlite3_bind_text64(statement, at, p.bytes.data(), p.bytes.size(), SQLITE_TRANSIENT, SQLITE_UTF8);
          break;
        // An empty string still has a non-null data pointer, so it is bound as a blob of no bytes
        // and not as NULL, which the NOT NULL columns would refuse.
        case Param::Blob: rc = sqlite3_bind_blob64(statement, at, p.bytes.data(), p.bytes.size(), SQLITE_TRANSIENT); break;
      }
    }
    // Entered only when the binds succeeded; a bind error goes straight to the finalize and is
    // reported below. Without rows to fill, stepping still goes on until the statement is done.
    while (rc == SQLITE_OK || rc == SQLITE_ROW) {
      rc = sqlite3_step(statement);
      if (rc != SQLITE_ROW) break;
      if (!rows) continue;
      Row row;
      for (int c = 0; c < sqlite3_column_count(statement); ++c) {
        if (sqlite3_column_type(statement, c) == SQLITE_NULL) {
          row.emplace_back();
          continue;
        }
        const void* bytes = sqlite3_column_type(statement, c) == SQLITE_BLOB ? sqlite3_column_blob(statement, c)
                                                                              : sqlite3_column_text(statement, c);
        // Asked after the text or blob, because reading a number as text is what sets its length:
        // 12 becomes "12", 2 bytes.
        const int size = sqlite3_column_bytes(statement, c);
        row.emplace_back(std::string(static_cast<const char*>(bytes), static_cast<size_t>(size)));
      }
      rows->push_back(std::move(row));
    }
    // Comes before the result is judged, so a failed statement is released too and does not go on
    // holding its lock.
    sqlite3_finalize(statement);
    if (rc != SQLITE_DONE) return Failed(rc);
    return true;
  }

  // Counts every object in the file, indexes and views included, so only an empty database passes.
  // Migrate asks again inside its transaction, as another program may have filled the file since
  // Connect looked.
  bool MayCreateSchema() override {
    std::vector<Row> rows;
    if (!Exec("SELECT count(*) FROM sqlite_master", {}, &rows)) return false;
    if (!rows.empty() && rows[0].at(0) && *rows[0][0] == "0") return true;
    return Fail(Failure::Damaged, Name() + " is an SQLite database of another program, not a velmar history "
                                           "(nothing was changed in it)");
  }

 private:
  bool Failed(int rc) {
    const std::string what = db_ ? sqlite3_errmsg(db_) : sqlite3_errstr(rc);
    // The low byte of an extended code is its primary code: 517, a kind of busy, gives 5, which is
    // SQLITE_BUSY.
    switch (rc & 0xFF) {
      case SQLITE_BUSY:
      case SQLITE_LOCKED: {
        char seconds[32];
        std::snprintf(seconds, sizeof seconds, "%.1f", busyTimeoutMs_ / 1000.0);
        return Fail(Failure::Locked, Name() + " is locked by another program, still after " + seconds + " s");
      }
      case SQLITE_NOTADB:
      case SQLITE_CORRUPT:
        return Fail(Failure::Damaged,
                    Name() + " is damaged or not a velmar history database (" + what + "); nothing was changed in it");
      default: return Fail(Failure::Other, Name() + ": " + what);
    }
  }

  sqlite3* db_ = nullptr;
  int busyTimeoutMs_;
};

}  // namespace

std::unique_ptr<Store> OpenSqlite(const std::string& path, std::string& error, Failure& failure,
                                  const OpenOptions& options) {
  auto store = std::make_unique<SqliteStore>(path, options.busyTimeoutMs);
  if (!store->Connect(path) || !store->Migrate(options.migrateTo)) {
    // Copied out now, because the store that holds them is destroyed on return.
    error = store->Error();
    failure = store->LastFailure();
    return nullptr;
  }
  return store;
}

}  // namespace history
