/*
 * Registers the session options with a CLI11 app and, once it has parsed, turns what was given
 * into SessionOptions.
 */
#pragma once
// The options both front ends take to set up their session: --simulate[=FILE],
// --replay=FILE and --trace FILE.

#include <string>

#include <CLI/CLI.hpp>

#include "app/session.h"

class SessionFlags {
public:
  // The app writes into this object's members while parsing, so the object must stay in place and
  // outlive the parse.
  explicit SessionFlags(CLI::App& app) {
    simulate_ = app.add_option("--simulate", scenario_,
                               "Run against the simulated machine: the built-in one, or the scenario file given as "
                               "--simulate=SCENARIO.json")
                    ->expected(0, 1);
    // Giving both --replay and --simulate is a parse error, so at most one machine is chosen.
    replay_ = app.add_option("--replay", replayFile_,
                             "Run against the machine a capture file recorded (velmar-cli capture FILE); no "
                             "real drive is opened")
                  ->excludes(simulate_);
    trace_ = app.add_option("--trace", traceFile_, "Write trace lines to FILE ('-' or 'stderr' for standard error)");
  }
  // After parsing.
  SessionOptions Options() const {
    SessionOptions options;
    // The count decides, not the text: a bare --simulate leaves scenario_ empty yet must still set
    // the option.
    if (simulate_->count()) options.simulate = scenario_;
    if (trace_->count()) options.trace = traceFile_;
    if (replay_->count()) options.replay = replayFile_;
    return options;
  }

private:
  std::string scenario_;
  std::string traceFile_;
  std::string replayFile_;
  CLI::Option* simulate_ = nullptr;
  CLI::Option* replay_ = nullptr;
  CLI::Option* trace_ = nullptr;
};
