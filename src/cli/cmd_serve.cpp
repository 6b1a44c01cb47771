#include "cli/commands.h"

namespace cg::cli {

void AddServeCommand(CLI::App& /*app*/, int& /*exit_code*/) {}

}  // namespace cg::cli
