#include "cli/commands.h"

namespace cg::cli {

void AddProcessCommand(CLI::App& /*app*/, int& /*exit_code*/) {}

}  // namespace cg::cli
