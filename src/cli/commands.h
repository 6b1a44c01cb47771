// The subcommands of cindral-ground. Each Add...Command registers its subcommand on the app;
// when it runs, its callback stores the program's exit code in `exit_code`.
#pragma once

#include <CLI/CLI.hpp>

namespace cg::cli {

void AddScanCommand(CLI::App& app, int& exit_code);
void AddInfoCommand(CLI::App& app, int& exit_code);
void AddSimulateCommand(CLI::App& app, int& exit_code);
void AddProcessCommand(CLI::App& app, int& exit_code);
void AddServeCommand(CLI::App& app, int& exit_code);

// What cindral-ground does without a subcommand: serve with the default options.
int ServeWithDefaults();

}  // namespace cg::cli
