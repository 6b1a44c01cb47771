#include "cli/commands.h"

namespace cg::cli {

void AddScanCommand(CLI::App& /*app*/, int& /*exit_code*/) {}

}  // namespace cg::cli
