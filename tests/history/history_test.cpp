// The history store, one table of cases run against SQLite and against a
// real PostgreSQL server (started by with_postgres.sh, which names it in
// VELMAR_TEST_POSTGRES_URL): saves kept and found by serial number and time,
// hostile texts kept as they came, the schema migrated forward and a newer
// one refused, two programs writing at once, a writer killed inside its
// transaction, and velmar-cli's save, history and compare over it.

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>
#include <libpq-fe.h>
#include <sqlite3.h>

#include "history/history_store.h"
#include "reports/drive_compare.h"
#include "reports/json/report_json.h"
#include "tests/support/save_folder.h"
#include "tests/support/test_files.h"

namespace {

namespace fs = std::filesystem;
using history::Failure;

std::string Quoted(const std::string& text) {
  std::string quoted = "'";
  for (char c : text) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return quoted + "'";
}

// ---- the two databases, reached directly (not through the store) ----

struct Cell {
  bool ok = false;
  std::string value;  // the first column of the first row
};

Cell SqliteExec(const std::string& path, const std::string& sql) {
  Cell cell;
  sqlite3* db = nullptr;
  if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr) == SQLITE_OK) {
    sqlite3_stmt* statement = nullptr;
    if (sqlite3_prepare_v2(db, sql.c_str(), -1, &statement, nullptr) == SQLITE_OK) {
      int rc = sqlite3_step(statement);
      if (rc == SQLITE_ROW && sqlite3_column_text(statement, 0))
        cell.value = reinterpret_cast<const char*>(sqlite3_column_text(statement, 0));
      while (rc == SQLITE_ROW) rc = sqlite3_step(statement);
      cell.ok = rc == SQLITE_DONE;
    }
    sqlite3_finalize(statement);
  }
  sqlite3_close(db);
  return cell;
}

Cell PostgresExec(const std::string& url, const std::string& sql) {
  Cell cell;
  PGconn* connection = PQconnectdb(url.c_str());
  if (PQstatus(connection) == CONNECTION_OK) {
    PGresult* result = PQexec(connection, sql.c_str());
    cell.ok = PQresultStatus(result) == PGRES_TUPLES_OK || PQresultStatus(result) == PGRES_COMMAND_OK;
    if (cell.ok && PQntuples(result) > 0 && PQnfields(result) > 0) cell.value = PQgetvalue(result, 0, 0);
    if (!cell.ok) ADD_FAILURE() << sql << ": " << PQresultErrorMessage(result);
    PQclear(result);
  } else {
    ADD_FAILURE() << PQerrorMessage(connection);
  }
  PQfinish(connection);
  return cell;
}

struct Backend {
  const char* name;
  bool server;
  const char* indexCount;  // 1 when the index of schema version 2 exists
};
void PrintTo(const Backend& backend, std::ostream* out) { *out << backend.name; }

const Backend kSqlite{"sqlite", false, "SELECT count(*) FROM sqlite_master WHERE name = 'saves_by_drive'"};
const Backend kPostgres{"postgresql", true, "SELECT count(*) FROM pg_indexes WHERE indexname = 'saves_by_drive'"};

std::vector<Backend> Backends() {
  std::vector<Backend> backends{kSqlite};
  if (std::getenv("VELMAR_TEST_POSTGRES_URL")) backends.push_back(kPostgres);
  return backends;
}

// ---- programs run beside the test ----

// A program with its standard input and output piped to the test.
class Child {
 public:
  explicit Child(const std::vector<std::string>& args) {
    int in[2], out[2];
    if (pipe(in) != 0 || pipe(out) != 0) std::abort();
    pid_ = fork();
    if (pid_ == 0) {
      dup2(in[0], 0);
      dup2(out[1], 1);
      close(in[1]);
      close(out[0]);
      std::vector<char*> argv;
      for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
      argv.push_back(nullptr);
      execv(argv[0], argv.data());
      _exit(127);
    }
    close(in[0]);
    close(out[1]);
    toChild_ = in[1];
    fromChild_ = fdopen(out[0], "r");
  }
  ~Child() {
    if (fromChild_) std::fclose(fromChild_);
    if (toChild_ >= 0) close(toChild_);
    if (pid_ > 0 && !waited_) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
  }
  // The next line it writes, without its newline; "" when it ended.
  std::string ReadLine() {
    char line[256];
    if (!std::fgets(line, sizeof line, fromChild_)) return {};
    std::string text = line;
    if (!text.empty() && text.back() == '\n') text.pop_back();
    return text;
  }
  void WriteLine(const std::string& text) {
    const std::string line = text + "\n";
    ASSERT_EQ(write(toChild_, line.data(), line.size()), static_cast<ssize_t>(line.size()));
  }
  void Kill() { kill(pid_, SIGKILL); }
  // Its wait status.
  int Wait() {
    int status = 0;
    waitpid(pid_, &status, 0);
    waited_ = true;
    return status;
  }

 private:
  pid_t pid_ = -1;
  int toChild_ = -1;
  FILE* fromChild_ = nullptr;
  bool waited_ = false;
};

struct CliRun {
  int status = -1;
  std::string out, err;
};

// velmar-cli with args (each quoted for the shell), in folder.
CliRun Cli(const fs::path& folder, const std::vector<std::string>& args) {
  std::string command = "cd " + Quoted(folder.string()) + " && " + Quoted(VELMAR_CLI);
  for (const std::string& a : args) command += " " + Quoted(a);
  command += " > cli.out 2> cli.err";
  CliRun run;
  const int status = std::system(command.c_str());
  run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  run.out = testsupport::ReadFile(folder / "cli.out");
  run.err = testsupport::ReadFile(folder / "cli.err");
  return run;
}

// Every file under folder, by its path inside it, with its bytes.
std::map<std::string, std::string> FilesUnder(const fs::path& folder) {
  std::map<std::string, std::string> files;
  for (const fs::directory_entry& entry : fs::recursive_directory_iterator(folder))
    if (entry.is_regular_file()) files[fs::relative(entry.path(), folder).string()] = testsupport::ReadFile(entry.path());
  return files;
}

// The names of the files under folder with each drive folder's date and time
// left out ("1_SERIAL(0)/_SystemInfo.txt").
std::multiset<std::string> Shapes(const fs::path& folder) {
  std::multiset<std::string> shapes;
  for (const auto& [name, bytes] : FilesUnder(folder)) {
    const size_t slash = name.find('/');
    const size_t underscore = name.rfind('_');
    shapes.insert(name.substr(0, slash + 1) + (underscore == std::string::npos ? name : name.substr(underscore)));
  }
  return shapes;
}

history::Save SaveOf(const std::string& serial, const std::string& at, int64_t hours) {
  history::Save save;
  save.serial = serial;
  save.model = "MODEL " + serial;
  save.savedAt = at;
  save.trend.powerOnHours = hours;
  save.trend.dataUnitsWritten = hours * 1000;
  save.trend.eraseAverage = 10.25 + static_cast<double>(hours);
  save.trend.eraseMaximum = 30 + hours;
  save.trend.badEarly = 5;
  save.trend.badLater = hours / 10;
  save.trend.temperatureC = 36.85;
  return save;
}

class HistoryTable : public testing::TestWithParam<Backend> {
 protected:
  void SetUp() override {
    if (!GetParam().server) {
      url_ = (folder_.path() / "history.sqlite").string();
      return;
    }
    // A database of its own on the test's server.
    static int count = 0;
    const std::string server = std::getenv("VELMAR_TEST_POSTGRES_URL");
    const std::string name = "velmar_" + std::to_string(getpid()) + "_" + std::to_string(++count);
    ASSERT_TRUE(PostgresExec(server, "CREATE DATABASE " + name).ok);
    url_ = server;
    url_.replace(url_.find("/postgres?"), 10, "/" + name + "?");
  }

  // The store, opened (and made, and migrated) with options.
  std::unique_ptr<history::Store> Open(const history::OpenOptions& options = {}) {
    std::string error;
    Failure failure = Failure::None;
    std::unique_ptr<history::Store> store = history::Open(url_, error, failure, options);
    EXPECT_TRUE(store) << error;
    return store;
  }
  Cell Exec(const std::string& sql) { return GetParam().server ? PostgresExec(url_, sql) : SqliteExec(url_, sql); }

  testsupport::TempFolder folder_{"velmar_history"};
  std::string url_;
};

TEST_P(HistoryTable, KeepsSavesAndFindsThemBySerialAndTime) {
  std::unique_ptr<history::Store> store = Open();
  ASSERT_TRUE(store);
  ASSERT_TRUE(store->Insert(SaveOf("A", "2026-12-17T08:00:00Z", 10), "{\"a\":1}"));
  ASSERT_TRUE(store->Insert(SaveOf("B", "2026-12-18T09:00:00Z", 50), "{\"b\":1}"));
  ASSERT_TRUE(store->Insert(SaveOf("A", "2026-12-18T08:00:00Z", 20), "{\"a\":2}"));
  ASSERT_TRUE(store->Insert(SaveOf("A", "2026-12-18T08:00:00Z", 21), "{\"a\":3}"));

  std::vector<history::DriveSummary> drives;
  ASSERT_TRUE(store->Drives(drives));
  ASSERT_EQ(drives.size(), 2u);
  EXPECT_EQ(drives[0].serial, "A");
  EXPECT_EQ(drives[0].model, "MODEL A");
  EXPECT_EQ(drives[0].saves, 3);
  EXPECT_EQ(drives[0].first, "2026-12-17T08:00:00Z");
  EXPECT_EQ(drives[0].last, "2026-12-18T08:00:00Z");
  EXPECT_EQ(drives[1].serial, "B");
  EXPECT_EQ(drives[1].saves, 1);

  std::vector<history::Save> saves;
  ASSERT_TRUE(store->Saves("A", saves));
  ASSERT_EQ(saves.size(), 3u);
  const int64_t hours[] = {10, 20, 21};
  for (size_t i = 0; i < saves.size(); ++i) {
    const history::Save expected = SaveOf("A", saves[i].savedAt, hours[i]);
    EXPECT_EQ(saves[i].trend.powerOnHours, expected.trend.powerOnHours);
    EXPECT_EQ(saves[i].trend.dataUnitsWritten, expected.trend.dataUnitsWritten);
    EXPECT_EQ(saves[i].trend.eraseAverage, expected.trend.eraseAverage);
    EXPECT_EQ(saves[i].trend.eraseMaximum, expected.trend.eraseMaximum);
    EXPECT_EQ(saves[i].trend.badEarly, 5);
    EXPECT_EQ(saves[i].trend.badLater, expected.trend.badLater);
    EXPECT_NEAR(*saves[i].trend.temperatureC, 36.85, 1e-9);
    EXPECT_FALSE(saves[i].trend.sensor1C);  // not read: NULL, not 0
  }

  // TIME: exact, a prefix (the latest save that begins with it), "latest".
  const struct {
    const char* time;
    const char* document;
  } finds[] = {{"2026-12-17T08:00:00Z", "{\"a\":1}"}, {"2026-12-18T08:00:00Z", "{\"a\":3}"},
               {"2026-12-17", "{\"a\":1}"},           {"2026-12", "{\"a\":3}"},
               {"latest", "{\"a\":3}"},               {"", "{\"a\":3}"}};
  for (const auto& find : finds) {
    SCOPED_TRACE(find.time);
    history::Save save;
    std::string document;
    ASSERT_TRUE(store->Document("A", find.time, save, document)) << store->Error();
    EXPECT_EQ(document, find.document);
  }
  history::Save save;
  std::string document;
  for (const char* missing : {"2027", "2026-12-18T08:00:00Z!"}) {
    EXPECT_FALSE(store->Document("A", missing, save, document));
    EXPECT_EQ(store->LastFailure(), Failure::None) << store->Error();
  }
  EXPECT_FALSE(store->Document("C", "latest", save, document));
}

TEST_P(HistoryTable, KeepsHostileTextsAsTheyCame) {
  std::unique_ptr<history::Store> store = Open();
  ASSERT_TRUE(store);
  ASSERT_TRUE(store->Insert(SaveOf("KEEP", "2026-12-18T08:00:00Z", 1), "{}"));
  const std::string serial = std::string("\x01\x1b[2J'; DROP TABLE saves; --\xff\xc3(\"%s%n$1?", 35) + std::string(1, '\0') + "\\";
  history::Save hostile = SaveOf(serial, "2026-12-18T08:00:00Z", 2);
  hostile.model = "M'); DELETE FROM saves; --\t\r\n\x7f";
  const std::string report = "{\"serial\":\"'; DROP TABLE saves; --\\u0001\\\\\",\"x\":\"$1 ?1 %s\"}";
  ASSERT_TRUE(store->Insert(hostile, report)) << store->Error();

  std::vector<history::DriveSummary> drives;
  ASSERT_TRUE(store->Drives(drives));
  ASSERT_EQ(drives.size(), 2u);
  std::vector<history::Save> saves;
  ASSERT_TRUE(store->Saves(serial, saves));
  ASSERT_EQ(saves.size(), 1u);
  EXPECT_EQ(saves[0].serial, serial);
  EXPECT_EQ(saves[0].model, hostile.model);
  history::Save found;
  std::string document;
  ASSERT_TRUE(store->Document(serial, "latest", found, document));
  EXPECT_EQ(document, report);
  ASSERT_TRUE(store->Saves("KEEP", saves));
  EXPECT_EQ(saves.size(), 1u);
}

// The hostile scenario saved through velmar-cli: each drive's JSON report is
// in the history byte for byte, and history lists its serial number as the
// reports show it.
TEST_P(HistoryTable, KeepsTheHostileScenarioAsSaved) {
  fs::create_directories(folder_.path() / "out");
  const CliRun save = Cli(folder_.path(), {"--simulate=" + std::string(VELMAR_FIXTURES) + "/hostile_texts.json", "save",
                                        "out", "--json", "--history=" + url_});
  ASSERT_EQ(save.status, 0) << save.err;
  const CliRun list = Cli(folder_.path(), {"history", "--history=" + url_});
  ASSERT_EQ(list.status, 0) << list.err;
  std::unique_ptr<history::Store> store = Open();
  ASSERT_TRUE(store);
  int reports = 0;
  for (const auto& [name, bytes] : FilesUnder(folder_.path() / "out")) {
    if (name.size() < 12 || name.compare(name.size() - 12, 12, "_Report.json") != 0) continue;
    ++reports;
    std::string problem;
    const std::optional<reportjson::ReadDocument> read = reportjson::ReadReportDocument(bytes, problem);
    ASSERT_TRUE(read) << problem;
    const std::string serial = drivecompare::SerialOf(read->drives.at(0).report);
    SCOPED_TRACE(serial);
    history::Save found;
    std::string document;
    ASSERT_TRUE(store->Document(serial, read->origin.startedAt, found, document)) << store->Error();
    EXPECT_EQ(document, bytes);
    EXPECT_NE(list.out.find("\n" + serial + "\t"), std::string::npos) << list.out;
  }
  EXPECT_EQ(reports, 2);
}

TEST_P(HistoryTable, MigratesAnOlderSchemaForward) {
  history::OpenOptions first;
  first.migrateTo = 1;
  {
    std::unique_ptr<history::Store> store = Open(first);
    ASSERT_TRUE(store);
    ASSERT_TRUE(store->Insert(SaveOf("A", "2026-12-18T08:00:00Z", 1), "{\"kept\":1}"));
  }
  EXPECT_EQ(Exec("SELECT version FROM velmar_schema").value, "1");
  EXPECT_EQ(Exec(GetParam().indexCount).value, "0");
  std::unique_ptr<history::Store> store = Open();
  ASSERT_TRUE(store);
  EXPECT_EQ(Exec("SELECT version FROM velmar_schema").value, std::to_string(history::kSchemaVersion));
  EXPECT_EQ(Exec(GetParam().indexCount).value, "1");
  history::Save save;
  std::string document;
  ASSERT_TRUE(store->Document("A", "latest", save, document));
  EXPECT_EQ(document, "{\"kept\":1}");
}

TEST_P(HistoryTable, RefusesANewerSchemaAndChangesNothing) {
  {
    std::unique_ptr<history::Store> store = Open();
    ASSERT_TRUE(store);
    ASSERT_TRUE(store->Insert(SaveOf("A", "2026-12-18T08:00:00Z", 1), "{}"));
  }
  const std::string newer = std::to_string(history::kSchemaVersion + 1);
  ASSERT_TRUE(Exec("UPDATE velmar_schema SET version = " + newer).ok);
  std::string error;
  Failure failure = Failure::None;
  EXPECT_FALSE(history::Open(url_, error, failure));
  EXPECT_EQ(failure, Failure::Newer);
  EXPECT_NE(error.find("schema version " + newer + "; this velmar knows versions up to "), std::string::npos) << error;
  EXPECT_NE(error.find("use a newer velmar"), std::string::npos) << error;
  EXPECT_EQ(Exec("SELECT version FROM velmar_schema").value, newer);
  EXPECT_EQ(Exec("SELECT count(*) FROM saves").value, "1");
}

TEST_P(HistoryTable, TwoWritersAtOnceLoseNothing) {
  // Both open the store while it does not exist yet, so both make and
  // migrate it at once too; then both save at once.
  constexpr int kEach = 60;
  Child a({HISTORY_WRITER, url_, "A", std::to_string(kEach)});
  Child b({HISTORY_WRITER, url_, "B", std::to_string(kEach)});
  ASSERT_EQ(a.ReadLine(), "open");
  ASSERT_EQ(b.ReadLine(), "open");
  a.WriteLine("go");
  b.WriteLine("go");
  const int statusA = a.Wait(), statusB = b.Wait();
  ASSERT_TRUE(WIFEXITED(statusA) && WEXITSTATUS(statusA) == 0);
  ASSERT_TRUE(WIFEXITED(statusB) && WEXITSTATUS(statusB) == 0);
  std::unique_ptr<history::Store> store = Open();
  ASSERT_TRUE(store);
  for (const char* serial : {"A", "B"}) {
    std::vector<history::Save> saves;
    ASSERT_TRUE(store->Saves(serial, saves));
    ASSERT_EQ(saves.size(), static_cast<size_t>(kEach)) << serial;
    for (int i = 0; i < kEach; ++i) EXPECT_EQ(saves[static_cast<size_t>(i)].trend.powerOnHours, i);  // in the order stored
  }
}

TEST_P(HistoryTable, AWriterKilledInsideItsTransactionLeavesTheDatabaseAsBefore) {
  {
    std::unique_ptr<history::Store> store = Open();
    ASSERT_TRUE(store);
    ASSERT_TRUE(store->Insert(SaveOf("X", "2026-12-18T06:00:00Z", 1), "{\"before\":1}"));
    ASSERT_TRUE(store->Insert(SaveOf("X", "2026-12-18T06:30:00Z", 2), "{\"before\":2}"));
  }
  Child writer({HISTORY_WRITER, url_, "X", "1", "stop"});
  ASSERT_EQ(writer.ReadLine(), "open");
  writer.WriteLine("go");
  ASSERT_EQ(writer.ReadLine(), "inside");  // its row is written, not committed
  writer.Kill();
  const int status = writer.Wait();
  ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);

  std::unique_ptr<history::Store> store = Open();
  ASSERT_TRUE(store);
  std::vector<history::Save> saves;
  ASSERT_TRUE(store->Saves("X", saves));
  ASSERT_EQ(saves.size(), 2u);
  EXPECT_EQ(saves[1].trend.powerOnHours, 2);
  if (!GetParam().server) {
    EXPECT_EQ(Exec("PRAGMA integrity_check").value, "ok");
  }
  // The next save lands.
  ASSERT_TRUE(store->Insert(SaveOf("X", "2026-12-18T07:00:00Z", 3), "{}")) << store->Error();
  ASSERT_TRUE(store->Saves("X", saves));
  EXPECT_EQ(saves.size(), 3u);
}

// velmar-cli: save --history keeps each drive; history prints, exports and
// draws a drive's trend; compare reads SERIAL@TIME from the history and says
// what it says of the same two saves' folders.
TEST_P(HistoryTable, VelmarCliKeepsShowsAndComparesSaves) {
  const fs::path& f = folder_.path();
  for (const char* out : {"one", "two"}) {
    fs::create_directories(f / out);
    const CliRun save = Cli(f, {"--simulate", "save", out, "--json", "--history=" + url_});
    ASSERT_EQ(save.status, 0) << save.err;
  }
  const std::string serial = "ZR22110A00013A42";
  const CliRun trend = Cli(f, {"history", serial, "--history=" + url_});
  ASSERT_EQ(trend.status, 0) << trend.err;
  EXPECT_EQ(trend.out.rfind("Drive " + serial + ": 2 saves\nSaved at\tPower-on hours\t", 0), 0u) << trend.out;
  // The built-in machine's first drive, as its reports show it.
  EXPECT_NE(trend.out.find("\t1187\t2291844\t141.04\t301\t5\t6\t37.85\t40.85\n"), std::string::npos) << trend.out;

  const CliRun exported = Cli(f, {"history", serial, "--json", "--history=" + url_});
  ASSERT_EQ(exported.status, 0) << exported.err;
  std::ofstream(f / "trend.json") << exported.out;
  std::ofstream(f / "trend.txt") << trend.out;
  EXPECT_EQ(std::system(("python3 " + Quoted(VELMAR_CHECK_HISTORY_JSON) + " " + Quoted(VELMAR_HISTORY_SCHEMA) + " " +
                         Quoted((f / "trend.json").string()) + " " + Quoted((f / "trend.txt").string()))
                            .c_str()),
            0);

  const CliRun plot = Cli(f, {"history", serial, "--plot", "trend.png", "--history=" + url_});
  ASSERT_EQ(plot.status, 0) << plot.err;
  EXPECT_EQ(testsupport::ReadFile(f / "trend.png").substr(0, 8), "\x89PNG\r\n\x1a\n");

  std::string first;
  {
    std::unique_ptr<history::Store> store = Open();
    ASSERT_TRUE(store);
    std::vector<history::Save> saves;
    ASSERT_TRUE(store->Saves(serial, saves));
    ASSERT_EQ(saves.size(), 2u);
    first = saves[0].savedAt;
  }
  const auto changes = [](const std::string& text) {
    std::string kept;
    for (size_t at = 0; at < text.size();) {
      const size_t end = text.find('\n', at);
      const std::string line = text.substr(at, end - at);
      if (line.rfind("Old: ", 0) != 0 && line.rfind("New: ", 0) != 0) kept += line + "\n";
      at = end == std::string::npos ? text.size() : end + 1;
    }
    return kept;
  };
  const CliRun fromHistory = Cli(f, {"compare", serial + "@" + first, serial + "@latest", "--history=" + url_});
  ASSERT_EQ(fromHistory.status, 0) << fromHistory.err;
  EXPECT_NE(fromHistory.out.find("Old: " + serial + "@" + first + " (started " + first + ")"), std::string::npos)
      << fromHistory.out;
  std::string folderOne, folderTwo;
  for (const auto& [name, bytes] : FilesUnder(f / "one"))
    if (name.find(serial) != std::string::npos && name.find("_Report.json") != std::string::npos) folderOne = name;
  for (const auto& [name, bytes] : FilesUnder(f / "two"))
    if (name.find(serial) != std::string::npos && name.find("_Report.json") != std::string::npos) folderTwo = name;
  const CliRun fromFiles = Cli(f, {"compare", "one/" + folderOne, "two/" + folderTwo});
  ASSERT_EQ(fromFiles.status, 0) << fromFiles.err;
  EXPECT_EQ(changes(fromHistory.out), changes(fromFiles.out));

  const CliRun missing = Cli(f, {"compare", serial + "@2001", serial + "@latest", "--history=" + url_});
  EXPECT_EQ(missing.status, 2);
  EXPECT_NE(missing.err.find("no save of the drive \"" + serial + "\" at \"2001\" in the history"), std::string::npos)
      << missing.err;
}

// A save whose history cannot take it still writes its files in full, keeps
// what the database held, says why and exits 1.
TEST_P(HistoryTable, ASaveWhoseHistoryFailsWritesItsFilesAndExits1) {
  const fs::path& f = folder_.path();
  fs::create_directories(f / "plain");
  ASSERT_EQ(Cli(f, {"--simulate", "save", "plain", "--json"}).status, 0);
  {
    std::unique_ptr<history::Store> store = Open();
    ASSERT_TRUE(store);
    ASSERT_TRUE(store->Insert(SaveOf("A", "2026-12-18T08:00:00Z", 1), "{}"));
  }
  const std::string newer = std::to_string(history::kSchemaVersion + 1);
  ASSERT_TRUE(Exec("UPDATE velmar_schema SET version = " + newer).ok);
  fs::create_directories(f / "kept");
  const CliRun save = Cli(f, {"--simulate", "save", "kept", "--json", "--history=" + url_});
  EXPECT_EQ(save.status, 1);
  EXPECT_NE(save.err.find("holds history of schema version " + newer), std::string::npos) << save.err;
  EXPECT_NE(save.err.find("the save's files are written; its reports were not kept in the history"), std::string::npos);
  EXPECT_EQ(Shapes(f / "kept"), Shapes(f / "plain"));
  EXPECT_EQ(Exec("SELECT count(*) FROM saves").value, "1");
}

INSTANTIATE_TEST_SUITE_P(Stores, HistoryTable, testing::ValuesIn(Backends()),
                         [](const testing::TestParamInfo<Backend>& info) { return std::string(info.param.name); });

// ---- what only one of the two has: a file to lock or damage, a server to miss ----

TEST(HistorySqlite, ALockedDatabaseGetsTheLockedMessage) {
  testsupport::TempFolder folder("velmar_history_locked");
  const std::string path = (folder.path() / "history.sqlite").string();
  std::string error;
  Failure failure = Failure::None;
  ASSERT_TRUE(history::Open(path, error, failure)) << error;
  sqlite3* other = nullptr;
  ASSERT_EQ(sqlite3_open(path.c_str(), &other), SQLITE_OK);
  ASSERT_EQ(sqlite3_exec(other, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr), SQLITE_OK);
  history::OpenOptions options;
  options.busyTimeoutMs = 200;
  EXPECT_FALSE(history::Open(path, error, failure, options));
  EXPECT_EQ(failure, Failure::Locked);
  EXPECT_EQ(error, path + " is locked by another program, still after 0.2 s");
  sqlite3_exec(other, "ROLLBACK", nullptr, nullptr, nullptr);
  sqlite3_close(other);
  EXPECT_TRUE(history::Open(path, error, failure, options)) << error;
}

TEST(HistorySqlite, ADamagedOrForeignFileIsLeftAsItWas) {
  testsupport::TempFolder folder("velmar_history_damaged");
  const fs::path good = folder.path() / "good.sqlite";
  {
    std::string error;
    Failure failure;
    std::unique_ptr<history::Store> store = history::Open(good.string(), error, failure);
    ASSERT_TRUE(store) << error;
    ASSERT_TRUE(store->Insert(SaveOf("A", "2026-12-18T08:00:00Z", 1), "{}"));
  }
  std::string damaged = testsupport::ReadFile(good);
  damaged.replace(0, 16, "not a database!!");
  const fs::path foreign = folder.path() / "foreign.sqlite";
  {
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(foreign.string().c_str(), &db), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(db, "CREATE TABLE other (x)", nullptr, nullptr, nullptr), SQLITE_OK);
    sqlite3_close(db);
  }
  const struct {
    const char* name;
    std::string bytes;  // none: as made above
    const char* says;
  } cases[] = {
      {"text.sqlite", "velmar history?\n",
       "is damaged or not a velmar history database (file is not a database); nothing was changed in it"},
      {"header.sqlite", damaged,
       "is damaged or not a velmar history database (file is not a database); nothing was changed in it"},
      {"foreign.sqlite", "", "is an SQLite database of another program, not a velmar history (nothing was changed in it)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path path = folder.path() / c.name;
    if (!c.bytes.empty()) std::ofstream(path, std::ios::binary) << c.bytes;
    const std::map<std::string, std::string> before = FilesUnder(folder.path());
    std::string error;
    Failure failure = Failure::None;
    EXPECT_FALSE(history::Open(path.string(), error, failure));
    EXPECT_EQ(failure, Failure::Damaged);
    EXPECT_EQ(error, path.string() + " " + c.says);
    const std::map<std::string, std::string> after = FilesUnder(folder.path());
    EXPECT_TRUE(after == before) << "the folder's files changed; now " << after.size() << " files";
    for (const auto& [name, bytes] : after) EXPECT_TRUE(before.count(name) && before.at(name) == bytes) << name;
  }
}

TEST(HistoryServer, AnUnreachableServerGetsAClearMessage) {
  std::string error;
  Failure failure = Failure::None;
  EXPECT_FALSE(history::Open("postgresql:///velmar?host=/nonexistent/velmar-socket", error, failure));
  EXPECT_EQ(failure, Failure::Unreachable);
  EXPECT_EQ(error.rfind("cannot reach the history server postgresql:///velmar: ", 0), 0u) << error;
}

TEST(HistoryUrl, APasswordIsRefusedAndNeverRepeated) {
  const struct {
    const char* url;
    bool accepted;
    const char* shown;
  } cases[] = {
      {"", true, nullptr},
      {"/var/tmp/h.sqlite", true, "/var/tmp/h.sqlite"},
      {"sqlite:/var/tmp/h.sqlite", true, "/var/tmp/h.sqlite"},
      {"postgresql://lab-db/velmar", true, "postgresql://lab-db/velmar"},
      {"postgres://bench@lab-db:5433/velmar?sslmode=require", true, "postgres://bench@lab-db:5433/velmar"},
      {"postgresql://bench:s3cret@lab-db/velmar", false, nullptr},
      {"postgresql://lab-db/velmar?user=bench&password=s3cret", false, nullptr},
      {"postgresql://lab-db/velmar?PassWord=s3cret", false, nullptr},
      {"mysql://lab-db/velmar", false, nullptr},
      {"sqlite:", false, nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.url);
    std::string problem;
    EXPECT_EQ(history::CheckUrl(c.url, problem), c.accepted) << problem;
    EXPECT_EQ(problem.find("s3cret"), std::string::npos);
    if (c.shown) {
      EXPECT_EQ(history::DisplayName(c.url), c.shown);
    }
    EXPECT_EQ(history::DisplayName(c.url).find("s3cret"), std::string::npos);
    if (std::string(c.url).find("s3cret") != std::string::npos)
      EXPECT_NE(problem.find("put it in ~/.pgpass"), std::string::npos) << problem;
  }
}

}  // namespace
