// File operations on the native file system: existence, size, times, directories, and deleting
// or copying the files that match a pattern "<dir>/<wildcard or name>".
#pragma once

#include <cstdint>
#include <ctime>
#include <string>
#include <string_view>
#include <vector>

#include "util/unique_file.h"

namespace cg {

// Full path of the running executable (empty when it cannot be read).
std::string ProgramPath();
// Directory of the running executable, without a trailing separator.
std::string ProgramDirectory();
// Where the program's own files (logos, map layers, page pictures, in resources/) lie for an
// executable in `program_dir`: that directory itself when it holds a resources/ folder (the
// build tree, or a self-contained copy of the program); otherwise
// <program_dir>/../share/cindral-ground when it exists (the installed layout, e.g.
// /usr/bin/cindral-ground with /usr/share/cindral-ground/resources/); otherwise program_dir.
// No trailing separator.
std::string ProgramDataDirectory(const std::string& program_dir);
// True when a file or directory of that exact path exists.
bool Exists(const std::string& path);
// True when the path is a regular file (links followed).
bool IsRegularFile(const std::string& path);
bool IsDirectory(const std::string& path);
// Opens an existing file for reading as a stream, only when it is a regular file: the open
// never waits on a named pipe or a device (it is made non-blocking and the descriptor checked
// before the stream is handed out). Null with the reason in `error` ("is not a regular file"
// for a pipe, device or folder; the system's text otherwise).
UniqueFile OpenRegularFile(const std::string& path, std::string& error);
// Size in bytes; 0 when the file does not exist, cannot be read or is not a regular file.
std::uint64_t FileSize(const std::string& path);
// Creation time in seconds since 1970; 0 when the file's status cannot be read.
std::time_t CreationTime(const std::string& path);
// True when the path already exists; otherwise creates that one directory (its parent must exist).
bool MakeDirectory(const std::string& path);
// Files matching "<dir>/<pattern>", in the order the directory lists them, as paths: the
// pattern's directory text (separator included) + the name. The wildcards are '*' and '?'
// only; every other character stands for itself. Subdirectories that match are listed too.
// With ignore_case the wildcard matches without regard to letter case (mission discs come from
// Windows); the names are returned as found.
std::vector<std::string> MatchingFiles(const std::string& pattern, bool ignore_case = false);
// The path itself when it exists; otherwise the first entry of its directory whose name equals
// the path's name without regard to ASCII letter case (names returned as found); empty when
// there is none. For companion files on mission discs written on Windows.
std::string FindIgnoringCase(const std::string& path);
// Deletes every file matching the pattern; true when at least one was deleted.
bool DeleteMatching(const std::string& pattern);
// Copies every match to dest_dir + "/" + its name, overwriting; false at the first failure or
// when nothing matches.
bool CopyMatching(const std::string& pattern, const std::string& dest_dir);

}  // namespace cg
