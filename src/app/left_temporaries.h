// The temporaries a killed program leaves in an output directory. Every product file is written
// under a temporary name (and some products keep a working file while they run); a stop, an
// interrupt or a failure removes them, but a program killed outright cannot. The next start in
// that output directory removes them, and only them: files named as this program names its
// temporaries that no running program holds (a program writing a temporary holds a lock on it,
// see util/atomic_file.h), so a second program working in the same directory loses nothing.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace cg {

// True for the name (without directory) of a temporary of this program, or of a file a library
// writes beside one (GDAL's ".ovr.tmp", SQLite's "-journal"). `in_output_root`: the name lies in
// the output directory itself, where the Ortho's and the Clean's working files are written too.
bool IsLeftTemporaryName(std::string_view name, bool in_output_root);

// Removes the left temporaries of the output directory (ending with '/' or not) and of its
// folders jpeg/, vrml/ and gis/ and the folders below them, links not followed. Returns the
// paths removed.
std::vector<std::string> RemoveLeftTemporaries(const std::string& output_dir);

}  // namespace cg
