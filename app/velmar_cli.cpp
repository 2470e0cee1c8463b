// velmar-cli: the scan, reports and save pass without a window.

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include <CLI/CLI.hpp>

#include "app/capture_command.h"
#include "app/compare_command.h"
#include "app/discover_command.h"
#include "app/form_commands.h"
#ifdef VELMAR_HISTORY
#include "app/history_command.h"
#endif
#include "app/program_arguments.h"
#include "app/session.h"
#include "app/session_flags.h"
#include "foundation/file_path.h"
#include "foundation/trace.h"

#ifdef _WIN32
#include <windows.h>
#endif

// Control runs in stages: the options are declared, the line is parsed, and wrong usage is refused
// with status 2. compare and history then return early, since they work without a session. What
// remains opens a Session and runs one command on its backend, whose result becomes the exit
// status.
int main(int systemArgc, char** systemArgv) {
  // Names as the user typed them, in UTF-8: on Windows from the wide command
  // line, and the console shows what is printed as UTF-8.
  ProgramArguments arguments(systemArgc, systemArgv);
  const int argc = arguments.argc();
  char** const argv = arguments.argv();
#ifdef _WIN32
  SetConsoleOutputCP(CP_UTF8);
#endif
  CLI::App app{"velmar-cli: finds ZR Velmar SSDs behind JM583 and ASM2362 USB bridges and reads what they know."};
  app.set_version_flag("--version", std::string("velmar-cli ") + VELMAR_VERSION);
  // The flags register themselves on app, so this comes before the parse; flags.Options() is read
  // after it.
  SessionFlags flags(app);
  // Which command is missing or unknown is said below, in our words.
  app.require_subcommand(0, 1);
  // app owns the subcommands. These pointers are kept to ask parsed() later which one the user
  // gave.
  CLI::App* discover = app.add_subcommand("discover", "Number the USB ports and list the disk interfaces");
  CLI::App* scan = app.add_subcommand("scan", "Scan for drives and print the device list");
  CLI::App* report = app.add_subcommand("report", "Print every report of each listed drive, then its UART log");
  // Shared by report and capture. The value 0 does not mean "not given": the option's count()
  // decides that below, so --drive 0 still asks for drive 0.
  long drive = 0;
  CLI::Option* driveOption = report->add_option("--drive", drive, "Only the drive whose PhyN is N");
  // Drives are read at the same time, one thread each, unless limited.
  size_t jobs = 0;
  // PositiveNumber refuses a typed 0, so jobs is 0 just when the option is absent, and that stands
  // for no limit. report and save share the variable and this text.
  const char* jobsHelp = "Read at most N drives at the same time (default: all; 1: one after another)";
  report->add_option("--jobs", jobs, jobsHelp)->check(CLI::PositiveNumber);
  // One variable serves the --json of several commands. They cannot disturb each other, because at
  // most one subcommand is accepted per run.
  bool json = false;
  for (CLI::App* command : {scan, report})
    command->add_flag("--json", json, "Print one JSON document (see docs/velmar-report.schema.json)");
  CLI::App* save = app.add_subcommand("save", "Save every drive's reports and UART log into a new folder each");
  std::string saveFolder;
  save->add_option("DIR", saveFolder, "The folder the drive folders are made in")->required();
  save->add_option("--jobs", jobs, jobsHelp)->check(CLI::PositiveNumber);
  save->add_flag("--json", json, "Also write each drive's JSON document into its folder");
  bool pictures = false;
  save->add_flag("--pictures", pictures, "Also draw each drive's \"Wear Map.png\" and \"Bad Block Map.png\" into its folder");
#ifdef VELMAR_HISTORY
  // --history alone: the default file; --history=URL another store.
  std::string historyUrl;
  const char* historyHelp = "The history database: a file, sqlite:FILE or postgresql://... (default: "
                            "$XDG_DATA_HOME/velmar/history.sqlite)";
  // expected(0, 1) makes the value optional. A bare --history is counted as well, so the code
  // below asks saveHistory->count() and not whether historyUrl has text.
  CLI::Option* saveHistory =
      save->add_option("--history", historyUrl, std::string("Also keep each drive's report in the history. ") + historyHelp)
          ->expected(0, 1);
  CLI::App* historyCommand =
      app.add_subcommand("history", "List the drives in the history, or print, draw or export one drive's trend");
  std::string historySerial;
  CLI::Option* serialOption = historyCommand->add_option("SERIAL", historySerial, "The drive's serial number");
  historyCommand->add_option("--history", historyUrl, historyHelp);
  std::string plotFile;
  CLI::Option* plotOption = historyCommand->add_option("--plot", plotFile, "Draw the drive's trend into FILE.png");
  historyCommand->add_flag("--json", json, "Print the drive's trend as one JSON document (see docs/velmar-history.schema.json)");
#endif
  CLI::App* capture = app.add_subcommand(
      "capture", "Read the drives as save does and record every call and answer into FILE, for --replay=FILE");
  std::string captureFile;
  capture->add_option("FILE", captureFile, "The capture file to write")->required();
  // This writes to the same drive variable as report's option but has its own count(), so the
  // capture branch must test captureDrive, not driveOption.
  CLI::Option* captureDrive = capture->add_option("--drive", drive, "Only the drive whose PhyN is N");
  bool redact = false;
  capture->add_flag("--redact", redact,
                    "Replace every serial number, PSID, NGUID and EUI64 throughout the capture, each by a value of "
                    "the same length and kind of characters");
  CLI::App* compare = app.add_subcommand("compare", "Print what changed on a drive between two saves of it");
  std::string oldSave, newSave;
  compare->add_option("OLD", oldSave, "The older save: a drive folder saved with --json, or its JSON report")->required();
  compare->add_option("NEW", newSave, "The newer save, the same way")->required();
  bool anyDrive = false;
  compare->add_flag("--any-drive", anyDrive, "Compare saves of two different drives (serial numbers) all the same");
  drivecompare::Thresholds thresholds;
  // The option is bound to the struct's field, so capture_default_str() shows the default that
  // Thresholds itself sets, and the help follows when that default changes.
  compare->add_option("--new-bad-blocks", thresholds.newBadBlocks,
                      "New bad block units and physical bad blocks allowed before the exit status is 1")
      ->capture_default_str()
      ->check(CLI::NonNegativeNumber);
  compare->add_flag("--json", json, "Print one JSON document (see docs/velmar-compare.schema.json)");
#ifdef VELMAR_HISTORY
  compare->add_option("--history", historyUrl, "Where SERIAL@TIME saves are looked up. " + std::string(historyHelp));
#endif
  std::string growthPictures;
  CLI::Option* growthOption = compare->add_option(
      "--pictures", growthPictures,
      "Also draw \"Erase Count Growth.png\" and \"New Bad Blocks.png\" into the folder DIR");
  // Words that app does not know no longer make parse() throw. They are collected in
  // app.remaining() and reported after the parse.
  app.allow_extras();

  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& e) {
    int status = app.exit(e);
    // CLI11 throws for --help and --version too, and exit() returns 0 for them after printing. Its
    // differing codes for real errors are all folded into 2, the status for wrong usage.
    return status == 0 ? 0 : 2;
  }
  // Either leftover words or a missing command ends the run here. The loop works just in the
  // second case: for "velmar-cli --simulate frob" extras starts empty, the loop adds "frob", and
  // the message names it.
  if (std::vector<std::string> extras = app.remaining(); !extras.empty() || app.get_subcommands().empty()) {
    // "--simulate WORD" takes WORD for a scenario file: without a command, it
    // was the command.
    for (int i = 1; extras.empty() && i + 1 < argc; ++i)
      if (std::string(argv[i]) == "--simulate" && argv[i + 1][0] != '-') extras.push_back(argv[i + 1]);
#ifdef VELMAR_HISTORY
    const char* commands = "discover, scan, report [--drive N] [--jobs N], save [--jobs N] DIR [--pictures] "
                           "[--history[=URL]], capture FILE [--drive N] [--redact], compare OLD NEW, history [SERIAL]";
#else
    const char* commands = "discover, scan, report [--drive N] [--jobs N], save [--jobs N] DIR [--pictures], "
                           "capture FILE [--drive N] [--redact], compare OLD NEW";
#endif
    // Just the first leftover word is reported. rfind('-', 0) can match at position 0 alone, so it
    // tests for a leading dash, which separates options from command names.
    if (extras.empty()) std::fprintf(stderr, "velmar-cli: a command is required: %s\n", commands);
    else if (extras.front().rfind('-', 0) == 0) std::fprintf(stderr, "velmar-cli: unknown option %s\n", extras.front().c_str());
    else std::fprintf(stderr, "velmar-cli: unknown command \"%s\"; the commands are %s\n", extras.front().c_str(), commands);
    std::fprintf(stderr, "Run velmar-cli --help for more.\n");
    return 2;
  }

  // Comparing two saves reads files alone, no drive.
  if (compare->parsed()) {
    const reportjson::Origin origin{"velmar-cli", VELMAR_VERSION, reportjson::UtcNow()};
    const std::filesystem::path pictureFolder = PathFromUtf8(growthPictures);
    // Stays null in a build without the history. Otherwise it points at fromHistory, a local of
    // this block that outlives the call below.
    const HistoryLookup* lookup = nullptr;
#ifdef VELMAR_HISTORY
    if (!CheckHistoryUrl(historyUrl)) return 2;
    const HistoryLookup fromHistory = HistoryLookupAt(historyUrl);
    lookup = &fromHistory;
#endif
    // Optional parts go in as pointers, null when not asked for: origin depends on --json, the
    // picture folder on whether --pictures was counted.
    return RunCompareCommand(stdout, PathFromUtf8(oldSave), PathFromUtf8(newSave), anyDrive, thresholds,
                             json ? &origin : nullptr,
                             growthOption->count() ? &pictureFolder : nullptr, lookup);
  }
#ifdef VELMAR_HISTORY
  // The history reads the database alone, no drive.
  if (historyCommand->parsed()) {
    if (!CheckHistoryUrl(historyUrl)) return 2;
    if (plotOption->count() && json) {
      std::fprintf(stderr, "velmar-cli: history: give --plot or --json, not both\n");
      return 2;
    }
    // A plot or a JSON document shows one drive's trend, while the command without SERIAL lists
    // the drives, so these options are refused there.
    if ((plotOption->count() || json) && !serialOption->count()) {
      std::fprintf(stderr, "velmar-cli: history: --plot and --json need a drive's SERIAL\n");
      return 2;
    }
    const reportjson::Origin origin{"velmar-cli", VELMAR_VERSION, reportjson::UtcNow()};
    return RunHistoryCommand(stdout, historyUrl,
                             serialOption->count() ? std::optional<std::string>(historySerial) : std::nullopt,
                             plotOption->count() ? &plotFile : nullptr, json ? &origin : nullptr);
  }
  // Checked before the session is made, so that a history URL that is refused stops the save
  // before it reads a drive.
  if (save->parsed() && saveHistory->count() && !CheckHistoryUrl(historyUrl)) return 2;
#endif

  // Messages the window would show in a box go to standard error here, and the
  // bus rescan's console lines too: standard output carries only reports.
  SetConsoleStream(stderr);
  SessionOptions options = flags.Options();
  // Must be set before the Session is constructed, which takes the options. Just the capture
  // command asks for recording.
  options.record = capture->parsed();
  Session session(options);
  if (!session.ok()) {
    std::fprintf(stderr, "velmar-cli: %s\n", session.error().c_str());
    return session.usageError() ? 2 : 1;
  }
  const reportjson::Origin origin{"velmar-cli", VELMAR_VERSION, reportjson::UtcNow()};
  // A null jsonOrigin tells the commands below that --json was not given.
  const reportjson::Origin* jsonOrigin = json ? &origin : nullptr;
  platform::Backend& backend = session.Backend();
  // One of the branches below replaces this value: a missing command was refused above, and
  // compare and history have already returned.
  int status = 2;
  if (discover->parsed()) status = RunDiscoverCommand(backend, stdout);
  if (scan->parsed()) status = RunScanCommand(backend, stdout, jsonOrigin);
  if (report->parsed())
    status = RunReportCommand(backend, stdout, driveOption->count() ? std::optional<long>(drive) : std::nullopt, jobs,
                              jsonOrigin);
#ifdef VELMAR_HISTORY
  // The else at the end of this block joins the plain save after the #endif, so a save runs once,
  // with the keeper or without. In a build without the history that last if stands alone.
  if (save->parsed() && saveHistory->count()) {
    // The keeper gathers during the save and stores afterwards. A failed Store() turns even a
    // successful save into status 1; with status 2 the && skips Store() altogether.
    HistoryKeeper keeper(historyUrl, origin);
    status = RunSaveCommand(backend, stdout, saveFolder, jobs, jsonOrigin, pictures, &keeper.Keeper());
    // A save that reached the drives is kept; one refused before (status 2) is not.
    if (status != 2 && keeper.Store() != 0) status = 1;
  } else
#endif
  if (save->parsed()) status = RunSaveCommand(backend, stdout, saveFolder, jobs, jsonOrigin, pictures);
  if (capture->parsed())
    status = RunCaptureCommand(stdout, session, captureFile,
                               captureDrive->count() ? std::optional<long>(drive) : std::nullopt, redact,
                               std::string("velmar-cli ") + VELMAR_VERSION);
  // Asked after the command has run. The hint goes to standard error and leaves the status as it
  // is.
  if (const std::string hint = session.AccessHint(); !hint.empty()) std::fprintf(stderr, "velmar-cli: %s\n", hint.c_str());
  return status;
}
