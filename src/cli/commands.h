// The subcommands of cindral-ground. Each Add...Command registers its subcommand on the app;
// when it runs, its callback stores the program's exit code in `exit_code`.
#pragma once

#include <CLI/CLI.hpp>
#include <string>

namespace cg::cli {

void AddScanCommand(CLI::App& app, int& exit_code);
void AddInfoCommand(CLI::App& app, int& exit_code);
void AddSimulateCommand(CLI::App& app, int& exit_code);
void AddProcessCommand(CLI::App& app, int& exit_code);
void AddServeCommand(CLI::App& app, int& exit_code);

// The --input and --output options of the commands whose directories default to the settings
// (an empty text means: take the default).
void AddDirectoryOptions(CLI::App& command, std::string& input_dir, std::string& output_dir);

// What cindral-ground does without a subcommand: serve with the default options.
int ServeWithDefaults();

}  // namespace cg::cli
