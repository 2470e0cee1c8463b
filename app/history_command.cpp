/*
 * Keeps the reports of a save pass in the history database and reads them back as a drive list,
 * one drive's trend, or a document to compare. While a pass runs, the keeper's callback gathers
 * each drive's save and JSON document in memory; the store is opened when Store() is called after
 * it. Each reading path opens a store of its own for the call and turns a failure into a message
 * and a status.
 */
#include "app/history_command.h"

#include <cmath>
#include <memory>

#include <nlohmann/json.hpp>

#include "history/history_plot.h"
#include "history/history_trend.h"
#include "reports/json/json_text.h"

namespace {

// A message to standard error, or into problems when given.
void Say(std::vector<std::string>* problems, const std::string& text) {
  if (problems) problems->push_back(text);
  else std::fprintf(stderr, "velmar-cli: history: %s\n", text.c_str());
}

// Null when the store cannot be opened, with the reason already said and status set: 2 for a URL
// that cannot be used, 1 for other failures. On success status is left as it was, so the caller
// sets it beforehand.
std::unique_ptr<history::Store> OpenOrSay(const std::string& url, int& status,
                                          std::vector<std::string>* problems = nullptr) {
  std::string error;
  history::Failure failure = history::Failure::None;
  std::unique_ptr<history::Store> store = history::Open(url, error, failure);
  if (!store) {
    Say(problems, error);
    status = failure == history::Failure::Usage ? 2 : 1;
  }
  return store;
}

// An absent value prints as "-", which keeps the row's tab-separated columns in place and stays
// distinct from a real zero.
std::string Cell(const std::optional<int64_t>& value) { return value ? std::to_string(*value) : "-"; }
std::string Cell(const std::optional<double>& value) {
  if (!value) return "-";
  char text[48];
  // A very large double can need over 300 characters here; snprintf cuts the text to 47 and still
  // terminates it.
  std::snprintf(text, sizeof text, "%.2f", *value);
  return text;
}

// A real value as the JSON export gives it: two decimals, as the text does.
reportjson::json JsonReal(const std::optional<double>& value) {
  // Becomes JSON null, not zero.
  if (!value) return nullptr;
  // 12.346 becomes 1234.6, rounds to 1235 and is given as 12.35.
  return std::round(*value * 100) / 100;
}
reportjson::json JsonInteger(const std::optional<int64_t>& value) {
  if (!value) return nullptr;
  return *value;
}

}  // namespace

HistoryKeeper::HistoryKeeper(std::string url, const reportjson::Origin& origin) : url_(std::move(url)) {
  keeper_.origin = origin;
  // The callback holds this object's address, so the keeper must stay in place and outlive the
  // pass that calls it. The document is copied into saves_, and entry is needed during the call
  // alone.
  keeper_.keep = [this](const reportjson::DriveEntry& entry, const std::string& document) {
    // Each drive is given the start of the pass, not the moment its own reading ended.
    history::Save save = history::SaveOf(*entry.report, keeper_.origin.startedAt);
    // Without a serial number the drive is remembered by its interface, or by its port when that
    // is empty too: port 3 gives "port 3" in the message.
    if (save.serial.empty()) unnamed_.push_back(entry.drive.interface.empty() ? "port " + std::to_string(entry.drive.port)
                                                                              : entry.drive.interface);
    else saves_.emplace_back(std::move(save), document);
  };
}

// Meant to be called once, after the pass: saves_ is not emptied, so a second call would offer the
// same saves to the database again. Drives without a serial number are reported but leave the
// status at 0.
int HistoryKeeper::Store(std::vector<std::string>* problems) {
  int status = 0;
  // A drive in loader firmware, say: its files are its save; nothing names it in the history.
  for (const std::string& drive : unnamed_)
    Say(problems, "the drive on " + drive + " was not kept: its serial number was not read");
  // With nothing to keep the database is not opened, so a bad URL goes unreported here.
  if (saves_.empty()) return status;
  // Kept apart from status because a bad URL would set 2, while this method answers only 0 or 1.
  int openStatus = 0;
  std::unique_ptr<history::Store> store = OpenOrSay(url_, openStatus, problems);
  if (!store) {
    Say(problems, "the save's files are written; its reports were not kept in the history");
    return 1;
  }
  // One failed insert does not stop the others; the status stays 1 from then on.
  for (const auto& [save, document] : saves_)
    if (!store->Insert(save, document)) {
      Say(problems, "the report of " + save.serial + " was not kept: " + store->Error());
      status = 1;
    }
  return status;
}

// Without a serial, plot and origin are ignored. With one, plot goes before origin when both are
// given, and the text table is what remains when neither is.
int RunHistoryCommand(std::FILE* out, const std::string& url, const std::optional<std::string>& serial,
                      const std::string* plot, const reportjson::Origin* origin) {
  int status = 0;
  std::unique_ptr<history::Store> store = OpenOrSay(url, status);
  if (!store) return status;
  if (!serial) {
    std::vector<history::DriveSummary> drives;
    // False means the reading failed. A history that holds no drive still prints the header row
    // and gives 0.
    if (!store->Drives(drives)) {
      std::fprintf(stderr, "velmar-cli: history: %s\n", store->Error().c_str());
      return 1;
    }
    std::fprintf(out, "Serial number\tModel\tSaves\tFirst\tLatest\n");
    for (const history::DriveSummary& d : drives)
      std::fprintf(out, "%s\t%s\t%lld\t%s\t%s\n", d.serial.c_str(), d.model.c_str(), static_cast<long long>(d.saves),
                   d.first.c_str(), d.last.c_str());
    return 0;
  }
  std::vector<history::Save> saves;
  if (!store->Saves(*serial, saves)) {
    std::fprintf(stderr, "velmar-cli: history: %s\n", store->Error().c_str());
    return 1;
  }
  // The read worked but found nothing, which gets its own message and still counts as a failure.
  if (saves.empty()) {
    std::fprintf(stderr, "velmar-cli: history: no save of the drive \"%s\" in %s\n", serial->c_str(),
                 history::DisplayName(url).c_str());
    return 1;
  }
  // The picture goes to its file and nothing is written to out.
  if (plot) {
    std::string problem;
    if (!history::WriteTrendPlot(*plot, *serial, saves, problem)) {
      std::fprintf(stderr, "velmar-cli: history: %s\n", problem.c_str());
      return 1;
    }
    return 0;
  }
  if (origin) {
    using reportjson::json;
    json document = {{"program", origin->program}, {"version", origin->version}, {"startedAt", origin->startedAt}};
    json drive = json::object();
    reportjson::PutText(drive, "serial", *serial);
    json rows = json::array();
    for (const history::Save& s : saves) {
      const history::Trend& t = s.trend;
      json row = {{"savedAt", s.savedAt}};
      reportjson::PutText(row, "model", s.model);
      // The numeric keys stand in every row, null where the save has no value, so a reader need
      // not test for missing keys.
      row["powerOnHours"] = JsonInteger(t.powerOnHours);
      row["dataUnitsWritten"] = JsonInteger(t.dataUnitsWritten);
      row["eraseCountAverage"] = JsonReal(t.eraseAverage);
      row["eraseCountMaximum"] = JsonInteger(t.eraseMaximum);
      row["badBlockUnitsEarly"] = JsonInteger(t.badEarly);
      row["badBlockUnitsLater"] = JsonInteger(t.badLater);
      row["temperatureCelsius"] = JsonReal(t.temperatureC);
      row["sensor1Celsius"] = JsonReal(t.sensor1C);
      rows.push_back(std::move(row));
    }
    drive["saves"] = std::move(rows);
    document["drive"] = std::move(drive);
    std::fprintf(out, "%s\n", document.dump(1).c_str());
    return 0;
  }
  std::fprintf(out, "Drive %s: %zu save%s\n", serial->c_str(), saves.size(), saves.size() == 1 ? "" : "s");
  std::fprintf(out,
               "Saved at\tPower-on hours\tData units written\tErase count average\tErase count maximum\t"
               "Bad units early\tBad units later\tTemperature (C)\tSensor 1 (C)\n");
  for (const history::Save& s : saves) {
    const history::Trend& t = s.trend;
    // The nine cells must follow the order of the header above. The strings Cell returns live
    // until the call ends, so their c_str() pointers hold.
    std::fprintf(out, "%s\t%s\t%s\t%s\t%s\t%s\t%s\t%s\t%s\n", s.savedAt.c_str(), Cell(t.powerOnHours).c_str(),
                 Cell(t.dataUnitsWritten).c_str(), Cell(t.eraseAverage).c_str(), Cell(t.eraseMaximum).c_str(),
                 Cell(t.badEarly).c_str(), Cell(t.badLater).c_str(), Cell(t.temperatureC).c_str(),
                 Cell(t.sensor1C).c_str());
  }
  return 0;
}

// The returned function carries its own copy of url and opens the store anew for each lookup, so
// it can outlive the caller's string.
HistoryLookup HistoryLookupAt(const std::string& url) {
  return [url](const std::string& spec, HistorySave& found) {
    // The last '@' splits, so a serial may contain one: "A@B@latest" gives "A@B" and "latest". The
    // caller should pass a spec with an '@'; without it both parts are the whole text, as npos + 1
    // is 0.
    const size_t at = spec.rfind('@');
    const std::string serial = spec.substr(0, at), time = spec.substr(at + 1);
    int status = 0;
    std::unique_ptr<history::Store> store = OpenOrSay(url, status);
    if (!store) return false;
    history::Save save;
    if (!store->Document(serial, time, save, found.document)) {
      // Document() returns false both for a database failure and for a search without a match;
      // LastFailure() tells them apart.
      if (store->LastFailure() != history::Failure::None)
        std::fprintf(stderr, "velmar-cli: history: %s\n", store->Error().c_str());
      else
        std::fprintf(stderr, "velmar-cli: %s: no save of the drive \"%s\" at \"%s\" in the history %s\n", spec.c_str(),
                     serial.c_str(), time.c_str(), history::DisplayName(url).c_str());
      return false;
    }
    // Named by the save's own time rather than the text typed, so "latest" or a shortened time
    // shows which save was taken.
    found.name = serial + "@" + save.savedAt;
    return true;
  };
}

bool CheckHistoryUrl(const std::string& url) {
  std::string problem;
  if (history::CheckUrl(url, problem)) return true;
  std::fprintf(stderr, "velmar-cli: history: %s\n", problem.c_str());
  return false;
}
