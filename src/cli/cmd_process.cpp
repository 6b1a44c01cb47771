// cindral-ground process: makes the chosen products of the logs of an input directory without
// a window, as "Create Selected Products" would, and prints the job table afterwards.
#include <unistd.h>

#include <iostream>
#include <optional>
#include <string>
#include <vector>

#include "app/headless_run.h"
#include "cli/commands.h"
#include "export/output_crs.h"
#include "platform/interrupts.h"
#include "util/files.h"

namespace cg::cli {
// The option targets live in shared objects because parsing happens after this function has
// returned. The callback holds its own copies of the pointers it needs, while exit_code is held by
// reference and must outlive the parse.
void AddProcessCommand(CLI::App& app, int& exit_code) {
  auto request = std::make_shared<HeadlessRequest>();
  auto all = std::make_shared<bool>(false);
  CLI::App* command = app.add_subcommand(
      "process", "Make the chosen products of the logs of an input directory, without a window");
  // CLI11 rejects the command line before it runs the callback when a required option is missing,
  // so the callback can count on both directories having been given.
  command->add_option("--input", request->input_dir, "Directory holding the logs (*.plf)")
      ->required();
  command->add_option("--output", request->output_dir, "Directory that receives the products")
      ->required();
  for (const ProductInfo& info : Products()) {
    // Each flag writes straight into its product's element, so the elements must stay where they
    // are until parsing is over. A new entry in Products() gets its flag here without further
    // code.
    command->add_flag("--" + std::string(info.option), request->products[info.product],
                      std::string(info.help));
  }
  command->add_flag("--all", *all, "Every product");
  auto settings = std::make_shared<ProductSettings>();
  // Runs only when the flag is given; otherwise gis keeps the default of ProductSettings.
  command->add_flag(
      "--no-gis", [settings](std::int64_t) { settings->gis = false; },
      "Make no GIS exports (gis/ beside the products: UTM GeoTIFFs and KMZ overlays)");
  // Kept apart from settings->heat, whose final value also depends on --no-gis, and that flag may
  // come later on the command line.
  auto heat = std::make_shared<bool>(false);
  command->add_flag("--heat", *heat,
                    "Make the ortho of each log with its heat map (gis/<title>_heat.gpkg and "
                    ".kmz: heat perimeter, intense and scattered heat, isolated heat sources); "
                    "made by default whenever the GIS exports are");
  command
      ->add_option_function<std::string>(
          "--geometry",
          [settings](const std::string& text) {
            // A text that ParseGeometryMode does not know leaves the geometry as it was; the
            // IsMember check below is applied first and turns other words into a parse error.
            if (const std::optional<GeometryMode> mode = ParseGeometryMode(text)) {
              settings->geometry = *mode;
            }
          },
          "How pixels are placed on the ground: classic (default; the products as they have "
          "always been) or exact (meridian convergence, grid scale, earth curvature, converged "
          "terrain search)")
      ->check(CLI::IsMember({"classic", "exact"}, CLI::ignore_case));
  command->add_option("--crs", settings->crs,
                      "CRS of every GIS file, COGs and the incident package included, as EPSG:n "
                      "(a projected CRS, e.g. EPSG:7855 for GDA2020 / MGA zone 55); default: "
                      "WGS 84 / UTM of each strip's zone");
  command->add_option("--incident-name", settings->incident.name,
                      "Incident name for the package (default: the mission's name)");
  command->add_option("--incident-number", settings->incident.number,
                      "Incident number for the package");
  command->add_option("--interpreter", settings->incident.interpreter,
                      "The infrared interpreter named on the package");
  command
      ->add_option_function<std::string>(
          "--paper",
          [settings](const std::string& text) {
            settings->incident.paper = ParsePaper(text).value_or(Paper::kAuto);
          },
          "Paper of the PDF map: letter, a4 or auto (default: Letter in the Americas, A4 "
          "elsewhere; the orientation always fits the fire)")
      ->check(CLI::IsMember({"auto", "letter", "a4"}, CLI::ignore_case));
  command->add_option("--previous", settings->incident.previous_dir,
                      "The previous night's package (its incident folder or output directory): "
                      "the log reports the growth since then");
  command->add_option("--time-zone", request->time_zone,
                      "IANA time zone (America/Los_Angeles, UTC ...) whose clocks the logs' "
                      "names (yymodd_hhmi) were read on; default: this machine's");
  command->add_option("logs", request->logs,
                      "Logs to process (file name, title or path); default: every log");
  command->footer(
      "Logs are named by file name or title in any letter case, or by a path into the input "
      "directory (a log elsewhere needs its own --input). An interrupt (Ctrl-C, SIGTERM, a closed "
      "terminal) stops the run at the running product's next checkpoint; a second one quits at "
      "once; neither leaves a partial file under a product's name. Exit status: 0 when every "
      "requested product was made; 3 when some were not (a line on stderr names each and why); "
      "130 when stopped; 1 when the run could not start; 2 when no product was chosen.");
  command->callback([request, all, settings, heat, &exit_code] {
    // Combined with |= so that --all adds products and its absence takes none away: a product
    // chosen by its own flag stays true when *all is false.
    for (const ProductInfo& info : Products()) request->products[info.product] |= *all;
    // The heat map is made along with the ortho, so --heat alone is enough to choose that product.
    if (*heat) request->products[Product::kOrtho] = true;
    // Worked out only now that both flags are known: --no-gis alone gives false, --no-gis with
    // --heat gives true, and with GIS exports on it is true either way.
    settings->heat = *heat || settings->gis;
    // An empty text means each strip's own UTM zone and needs no check. Any other is tried here
    // for its error alone, the WKT being dropped, so that a bad CRS ends with status 1 before the
    // run starts.
    if (!settings->crs.empty()) {
      std::string error;
      if (!OutputCrsWkt(settings->crs, error)) {
        std::cerr << "cindral-ground process: --crs: " << error << '\n';
        exit_code = 1;
        return;
      }
    }
    // The first interrupt stops the run at the running product's next checkpoint; a second
    // quits at once, leaving no partial file behind.
    CatchInterrupts("\nStopping at the next checkpoint; interrupt again to quit at once.\n",
                    kExitStopped);
    // Declared before messages, which is built on it, so that it is destroyed after it.
    ConsoleProgress progress(std::cerr, ::isatty(STDERR_FILENO) != 0);
    ConsoleMessageSink messages(progress);
    // The regular output goes to stdout, errors and progress to stderr, so the two can be
    // redirected apart. stop_wanted is how the run learns of a first interrupt.
    const HeadlessIo io{.out = std::cout,
                        .errors = std::cerr,
                        .progress = progress,
                        .messages = messages,
                        .stop_wanted = [] { return InterruptRequested(); }};
    // The makers are built from the settings here, after the adjustments above; a change made to
    // *settings earlier than the callback would miss the parsed values.
    exit_code = RunHeadless(*request, io, BuiltInMakers(*settings), ProgramPath());
  });
}

}  // namespace cg::cli
