/*
 * Passes the form's last save pass through the keeper that the command line uses, building a
 * report entry and a JSON document for each refreshed drive, and returns the messages instead of
 * printing them.
 */
#include "app/history_window.h"

#include "app/history_command.h"
#include "window/main_form.h"

std::vector<std::string> KeepSavedDrives(const TMainForm& form, const std::string& url, const std::string& program,
                                         const std::string& version) {
  HistoryKeeper keeper(url, {program, version, reportjson::UtcNow()});
  for (const TMainForm::SavedDrive& saved : form.SavedDrives()) {
    const TMainForm::DriveOutcome& outcome = form.Outcome(saved.instance);
    if (!outcome.refreshed) continue;
    reportjson::DriveEntry entry;
    entry.drive.port = saved.instance;
    // The folder stands in for the interface, so a message about an unread serial number names it.
    entry.drive.interface = saved.folder;
    const records::IdentifyController& identify = outcome.report.identify;
    entry.drive.model = identify.model;
    entry.drive.serial = identify.serial;
    entry.drive.firmware = identify.firmware;
    entry.failed = !outcome.reportsRead;
    entry.stoppedAnswering = outcome.stoppedAnswering;
    entry.messages = outcome.messages;
    entry.report = &outcome.report;
    keeper.Keeper().keep(entry, reportjson::ReportDocument(keeper.Keeper().origin, {entry}));
  }
  std::vector<std::string> problems;
  // The status can be dropped: each failure also leaves a message in problems.
  keeper.Store(&problems);
  return problems;
}
