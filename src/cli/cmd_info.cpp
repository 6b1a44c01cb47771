#include "cli/commands.h"

namespace cg::cli {

void AddInfoCommand(CLI::App& /*app*/, int& /*exit_code*/) {}

}  // namespace cg::cli
