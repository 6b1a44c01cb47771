// Small hand-built logs for the replay tests.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "logdata/cindral_dsp_log.h"
#include "logdata/log_rec.h"

namespace cg::test {

// A plausible image line: gain 1, 3000 m, heading 90, over 39N 120W, stepping by 1.
LogRec MakeLine(std::uint32_t line_index);
// Writes the records as a log of `version`; returns the path (empty on failure).
std::string WriteLog(const std::string& path, std::span<const LogRec> records, int version = 1);
// The on-disk bytes of the records.
std::string EncodeRecords(std::span<const LogRec> records, int version);
struct PassLine {
  std::uint32_t line_index;
  bool missing_data;
  bool operator==(const PassLine&) const = default;
};
// Runs a product pass from the source's current state: hands out the lines of the current
// advance, oldest first, then advances until the log ends. Returns every line handed out.
std::vector<PassLine> ReplayPass(CindralDspLog& log);

}  // namespace cg::test
