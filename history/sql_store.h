#pragma once
// The store's logic over one SQL connection: the schema and its migrations,
// the save's transaction and the queries, the same for both databases. A
// database supplies the connection: statements with numbered parameters
// ($1, $2, ...), never a value written into the text.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "history/history_store.h"

namespace history {

struct Param {
  enum Kind { Null, Int, Real, Text, Blob } kind = Null;
  int64_t integer = 0;
  double real = 0;
  std::string bytes;
};
Param IntParam(std::optional<int64_t> value);
Param RealParam(std::optional<double> value);
Param TextParam(std::string value);
Param BlobParam(std::string value);

// A result row: each column as text (numbers in decimal, blobs as their
// bytes), none for NULL.
using Row = std::vector<std::optional<std::string>>;

// The column types that differ between the two databases.
struct Dialect {
  const char* id;    // the row number column
  const char* blob;  // bytes kept as they came
  const char* integer;
  const char* real;
  const char* beginWrite;  // starts a save's transaction
  const char* migrationLock;  // inside the migration's transaction; "" when beginWrite locks already
  const char* schemaTableCount;  // one row, one number: 1 when the table velmar_schema exists
};

class SqlStore : public Store {
 public:
  bool Insert(const Save& save, const std::string& document) override;
  bool Drives(std::vector<DriveSummary>& drives) override;
  bool Saves(const std::string& serial, std::vector<Save>& saves) override;
  bool Document(const std::string& serial, const std::string& time, Save& save, std::string& document) override;

  // Brings the schema to version target (creating it in an empty database);
  // refuses a database of a later version than kSchemaVersion.
  bool Migrate(int target);

 protected:
  SqlStore(Dialect dialect, std::string name) : dialect_(dialect), name_(std::move(name)) {}
  // Runs one statement; rows, when given, get its result. False with the
  // failure set (Fail) when it did not run.
  virtual bool Exec(const std::string& sql, const std::vector<Param>& params, std::vector<Row>* rows) = 0;
  // Whether a database with no schema table may get one (SQLite: it holds no
  // tables of another program); false with the failure set when not.
  virtual bool MayCreateSchema() { return true; }
  const std::string& Name() const { return name_; }

 private:
  bool Rollback();
  Dialect dialect_;
  std::string name_;
};

}  // namespace history
