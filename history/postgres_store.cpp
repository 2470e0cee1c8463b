// The history on a PostgreSQL server, through libpq: the same tables as the
// SQLite file. A lab points every bench at one server. Passwords come from
// libpq's own password file or environment, never from the URL.

#include <cstdio>
#include <cstring>

#include <libpq-fe.h>

#include "history/sql_store.h"
#include "history/sqlite_store.h"

namespace history {

namespace {

// The fixed type number of bytea in PostgreSQL's catalogue. Exec compares each result column with
// it, since bytea cells arrive as escaped text and must be decoded.
constexpr Oid kByteaOid = 17;

// Every drive's save waits for another only on its own row; the migration
// takes a lock of its own so two programs creating the tables take turns.
constexpr Dialect kPostgres{"BIGSERIAL PRIMARY KEY", "BYTEA", "BIGINT", "DOUBLE PRECISION", "BEGIN",
                            "SELECT pg_advisory_xact_lock(5739108201)",
                            "SELECT count(*) FROM information_schema.tables WHERE table_schema = current_schema() "
                            "AND table_name = 'velmar_schema'"};

// libpq ends its messages with a newline, which would split the one-line errors built from them. A
// null message becomes an empty text.
std::string Trimmed(const char* message) {
  std::string text = message ? message : "";
  while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.pop_back();
  return text;
}

class PostgresStore final : public SqlStore {
 public:
  explicit PostgresStore(const std::string& name) : SqlStore(kPostgres, name) {}
  // A connection that failed to open still has an object to release, and PQfinish does nothing on
  // null, so this holds whether or not Connect succeeded.
  ~PostgresStore() override { PQfinish(connection_); }

  bool Connect(const std::string& url) {
    connection_ = PQconnectdb(url.c_str());
    if (!connection_ || PQstatus(connection_) != CONNECTION_OK)
      return Fail(Failure::Unreachable, "cannot reach the history server " + Name() + ": " +
                                            Trimmed(connection_ ? PQerrorMessage(connection_) : "out of memory"));
    // Text parameters and results are then exchanged as UTF-8, whatever encoding the server would
    // choose for this client.
    if (PQsetClientEncoding(connection_, "UTF8") != 0)
      return Fail(Failure::Other, Name() + ": " + Trimmed(PQerrorMessage(connection_)));
    return true;
  }

 protected:
  bool Exec(const std::string& sql, const std::vector<Param>& params, std::vector<Row>* rows) override {
    // Owns the bytes that values points into. It has its full size before the first pointer is
    // taken, because growing it would move the strings, and it must live until PQexecParams
    // returns.
    std::vector<std::string> texts(params.size());
    std::vector<const char*> values(params.size());
    std::vector<int> lengths(params.size()), formats(params.size());
    for (size_t i = 0; i < params.size(); ++i) {
      const Param& p = params[i];
      char number[40];
      switch (p.kind) {
        // A null pointer is how libpq is told NULL. The continue skips the assignment after the
        // switch, which would turn it into an empty string.
        case Param::Null: values[i] = nullptr; continue;
        case Param::Int: std::snprintf(number, sizeof number, "%lld", static_cast<long long>(p.integer)); texts[i] = number; break;
        // Seventeen significant digits bring a double back exactly: 0.1 is sent as
        // 0.10000000000000001.
        case Param::Real: std::snprintf(number, sizeof number, "%.17g", p.real); texts[i] = number; break;
        case Param::Text: texts[i] = p.bytes; break;
        // Format 1 sends the bytes raw with their length, so zero bytes survive. The other kinds
        // keep format 0, text that ends at its first zero byte.
        case Param::Blob: texts[i] = p.bytes; formats[i] = 1; break;
      }
      values[i] = texts[i].data();
      lengths[i] = static_cast<int>(texts[i].size());
    }
    // The null type list leaves the server to infer each parameter's type from its place in the
    // statement; the last 0 asks for results as text.
    PGresult* result = PQexecParams(connection_, sql.c_str(), static_cast<int>(params.size()), nullptr, values.data(),
                                    lengths.data(), formats.data(), 0);
    const ExecStatusType status = PQresultStatus(result);
    // A query that finds no rows still reports PGRES_TUPLES_OK. A null result reports a fatal
    // error, so it is handled here too.
    if (status != PGRES_COMMAND_OK && status != PGRES_TUPLES_OK) {
      // Copied before PQclear, which frees the result's message.
      const std::string message = Trimmed(result ? PQresultErrorMessage(result) : PQerrorMessage(connection_));
      PQclear(result);
      if (PQstatus(connection_) == CONNECTION_BAD)
        return Fail(Failure::Unreachable, "lost the history server " + Name() + ": " + message);
      return Fail(Failure::Other, Name() + ": " + message);
    }
    if (rows) {
      for (int r = 0; r < PQntuples(result); ++r) {
        Row row;
        for (int c = 0; c < PQnfields(result); ++c) {
          // Asked first because PQgetvalue gives an empty string for NULL, which would look like
          // an empty value.
          if (PQgetisnull(result, r, c)) {
            row.emplace_back();
            continue;
          }
          const char* text = PQgetvalue(result, r, c);
          if (PQftype(result, c) == kByteaOid) {
            size_t size = 0;
            unsigned char* bytes = PQunescapeBytea(reinterpret_cast<const unsigned char*>(text), &size);
            row.emplace_back(std::string(reinterpret_cast<const char*>(bytes), size));
            PQfreemem(bytes);
          } else {
            row.emplace_back(std::string(text, static_cast<size_t>(PQgetlength(result, r, c))));
          }
        }
        rows->push_back(std::move(row));
      }
    }
    PQclear(result);
    return true;
  }

 private:
  PGconn* connection_ = nullptr;
};

}  // namespace

std::unique_ptr<Store> OpenPostgres(const std::string& url, const std::string& name, std::string& error,
                                    Failure& failure, const OpenOptions& options) {
  auto store = std::make_unique<PostgresStore>(name);
  if (!store->Connect(url) || !store->Migrate(options.migrateTo)) {
    error = store->Error();
    failure = store->LastFailure();
    return nullptr;
  }
  return store;
}

}  // namespace history
