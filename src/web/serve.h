// The program with its window: the processing control created as at application start, the
// window's server, the printed address, the user's browser, and the message loop on the main
// thread until the program is interrupted.
#pragma once

#include <ostream>
#include <string>

#include "app/product_makers.h"

namespace cg::web {

struct ServeOptions {
  std::string input_dir;   // empty: derived as at start-up
  std::string output_dir;  // empty: the stored output directory
  int port = 0;            // 0: any free port
  std::string listen_address = "127.0.0.1";
  bool open_browser = true;  // only when there is a display
};

// Returns the exit code: 0 after an interrupt (Ctrl+C, SIGTERM, SIGHUP), 1 when it cannot
// start; a second interrupt ends the program at once with status 130.
int RunServe(const ServeOptions& options, const ProductMakers& makers, std::ostream& out,
             std::ostream& errors);

}  // namespace cg::web
