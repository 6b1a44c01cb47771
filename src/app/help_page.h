// The help page: log naming, the job table and every option of the options page. A fixed
// text, made once when the processing control is created.
#pragma once

#include <string>

namespace cg {

std::string GenerateHelpPage();

}  // namespace cg
