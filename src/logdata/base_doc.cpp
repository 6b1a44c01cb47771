#include "logdata/base_doc.h"

#include <cstdlib>

#include "util/paths.h"

namespace cg {

std::string CCindralBaseDoc::OutputBase() const { return output_dir_ + GroupName(log_path_); }

int CCindralBaseDoc::RunNumber() const {
  const std::string title = FileTitle(log_path_);
  const auto underscore = title.rfind('_');
  if (underscore == std::string::npos) return 0;
  // Read like the C library's atoi: leading digits, anything after them ignored.
  return std::atoi(title.c_str() + underscore + 1);
}

}  // namespace cg
