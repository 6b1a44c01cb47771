// A run without a window: the job table of an input directory, the chosen products of the
// chosen logs made by the run loop, progress and messages on the terminal, and the table as
// it is on the disk afterwards.
#pragma once

#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "app/console_progress.h"
#include "app/product_makers.h"
#include "platform/message_sink.h"

namespace cg {

struct HeadlessRequest {
  std::string input_dir;
  std::string output_dir;  // made (with its parents) when it does not exist
  ProductSet products{};   // to make
  // Logs to process, by file name or file title in any letter case, or by a path into the
  // input directory (a path elsewhere is refused); empty: every log of the input directory.
  std::vector<std::string> logs;
  // The IANA zone whose clocks the logs' names read; empty: the machine's.
  std::string time_zone;
};

struct HeadlessIo {
  std::ostream& out;          // the final table
  std::ostream& errors;       // what keeps the run from starting
  ConsoleProgress& progress;  // the products' progress and a line per product
  MessageSink& messages;      // the products' message boxes
  // (errors also receives a summary line for every requested product that was not made)
  // Polled at every message-pump step; once it turns true the run is stopped as by the
  // "Stop Processing" button.
  std::function<bool()> stop_wanted;
};

inline constexpr int kExitStopped = 130;
inline constexpr int kExitNotMade = 3;

// Returns the exit code: 0 when every requested product was made, kExitNotMade when the run went
// through but some were not (each named in a summary line on `errors`), kExitStopped when it was
// stopped, 1 when it could not start (a missing input directory, a named log that is not there
// or lies elsewhere, an output directory that cannot be made, an unknown time zone), 2 when no
// product was chosen.
// An output directory made for the run is removed again when the run made nothing in it.
int RunHeadless(const HeadlessRequest& request, const HeadlessIo& io, const ProductMakers& makers,
                const std::string& program_path);

}  // namespace cg
