/*
 * Registers the subcommands on one parser, whose callbacks leave their status in exit_code for
 * main to return.
 */
#include <CLI/CLI.hpp>
#include <cstdio>

#include "cli/commands.h"
#include "logdata/base_doc.h"

int main(int argc, char** argv) {
  CLI::App app{"Cindral Ground: turns infrared line scanner logs into wildfire map products"};
  app.set_version_flag("--version", cg::CCindralBaseDoc::VersionText());
  int exit_code = 0;
  cg::cli::AddScanCommand(app, exit_code);
  cg::cli::AddInfoCommand(app, exit_code);
  cg::cli::AddSimulateCommand(app, exit_code);
  cg::cli::AddProcessCommand(app, exit_code);
  cg::cli::AddServeCommand(app, exit_code);
  // Returns from main itself on --help, --version or a parse error, so the lines below run only
  // after a successful parse.
  CLI11_PARSE(app, argc, argv);
  // Without a subcommand the program opens its window, as the desktop program did.
  if (app.get_subcommands().empty()) exit_code = cg::cli::ServeWithDefaults();
  return exit_code;
}
