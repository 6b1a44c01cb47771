// cindral-ground serve (also what cindral-ground does with no subcommand): the main window in
// the user's browser, served from this program on 127.0.0.1.
#include <iostream>
#include <memory>

#include "app/product_makers.h"
#include "cli/commands.h"
#include "platform/ini_settings.h"
#include "web/serve.h"

namespace cg::cli {
namespace {

// How the window's products are made: [Processing] and [Export] of the user's profile.
ProductMakers WindowMakers() {
  return BuiltInMakers(ReadProductSettings(IniSettingsStore(IniSettingsStore::DefaultPath())));
}

}  // namespace

void AddServeCommand(CLI::App& app, int& exit_code) {
  auto options = std::make_shared<web::ServeOptions>();
  CLI::App* serve = app.add_subcommand(
      "serve",
      "Open the main window in the browser: choose products per log, watch them being made, "
      "stop, browse for folders and open the results (the default command)");
  AddDirectoryOptions(*serve, options->input_dir, options->output_dir);
  serve->add_option("--port", options->port, "Port to listen on (default: any free port)")
      ->check(CLI::Range(0, 65535));
  serve
      ->add_option("--listen", options->listen_address,
                   "Address to listen on (default 127.0.0.1: this machine only)")
      ->capture_default_str();
  serve->add_flag(
      "--no-browser", [options](std::int64_t) { options->open_browser = false; },
      "Only print the address; do not open a browser");
  serve->callback([options, &exit_code] {
    exit_code = web::RunServe(*options, WindowMakers(), std::cout, std::cerr);
  });
}

int ServeWithDefaults() {
  return web::RunServe(web::ServeOptions{}, WindowMakers(), std::cout, std::cerr);
}

}  // namespace cg::cli
