// The job table as plain text for a terminal: one line per log with its record count, the
// files found for it and its mission group.
#pragma once

#include <span>
#include <string>
#include <string_view>

#include "app/log_job.h"

namespace cg {

inline constexpr std::string_view kNoLogFilesMessage = "There are no log files in input directory.";

// The text with every control character replaced by '?', for printing names found on a disc.
std::string PrintableText(std::string_view text);
// A message (whose lines are broken where a message box breaks them) as one printable line:
// line breaks become spaces, other control characters '?'.
std::string OneLineMessage(std::string_view text);

// The table with a header line, one line per row, a legend and a count of logs and mission
// groups; kNoLogFilesMessage and a line break for an empty table. Control characters in file
// names are shown as '?', so a name cannot drive the terminal. A "Selected" column appears
// when any row has products selected.
std::string JobTableText(std::span<const LogJob> jobs);

}  // namespace cg
