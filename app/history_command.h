#pragma once
// velmar-cli's history (Linux): save --history keeps each drive's report in
// the history database, history lists the drives and prints, draws or
// exports one drive's trend, and compare reads SERIAL@TIME from it.

#include <cstdio>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "app/compare_command.h"
#include "app/form_commands.h"
#include "history/history_store.h"
#include "reports/json/report_json.h"

// The reports of one save pass, kept as the pass makes them and stored in the
// history at its end.
class HistoryKeeper {
 public:
  HistoryKeeper(std::string url, const reportjson::Origin& origin);
  const ReportKeeper& Keeper() const { return keeper_; }
  // Stores every kept report, each in a transaction of its own. 0 when all
  // were stored; 1 when any was not (standard error says why, and what the
  // database held stays as it was). A drive whose serial number was not read
  // is not kept, which standard error says. With problems, the messages go
  // there instead of standard error.
  int Store(std::vector<std::string>* problems = nullptr);

 private:
  std::string url_;
  ReportKeeper keeper_;
  std::vector<std::pair<history::Save, std::string>> saves_;
  std::vector<std::string> unnamed_;  // drives whose serial number was not read
};

// velmar-cli history [SERIAL]: without serial the drives and their saves;
// with it the drive's trend as text, or (origin) as one JSON document, or
// (plot) drawn into that PNG file. 0 when done, 1 when the history could not
// be read or holds no save of serial, 2 on a bad URL.
int RunHistoryCommand(std::FILE* out, const std::string& url, const std::optional<std::string>& serial,
                      const std::string* plot, const reportjson::Origin* origin);

// Finds "SERIAL@TIME" in the history at url for compare. TIME is a save's
// time as history SERIAL prints it, or its start (the latest save whose time
// begins with it), or "latest".
HistoryLookup HistoryLookupAt(const std::string& url);

// Whether url can name a history; false with why on standard error.
bool CheckHistoryUrl(const std::string& url);
