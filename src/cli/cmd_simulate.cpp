#include "cli/commands.h"

namespace cg::cli {

void AddSimulateCommand(CLI::App& /*app*/, int& /*exit_code*/) {}

}  // namespace cg::cli
