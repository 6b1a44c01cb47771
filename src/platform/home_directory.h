// The user's home directory, for the default output folder, the profile and runtime files.
#pragma once

#include <string>

namespace cg {

// $HOME when it is set and not empty, else the password database's entry for the user; empty
// when neither names one. As given: no separator is added or removed.
std::string HomeDirectory();

}  // namespace cg
