// Path texts: splitting a path into directory, name, title and extension. No file-system access.
// The separator is '/'; directory texts held by the program end with one, results here do not.
#pragma once

#include <string>
#include <string_view>

namespace cg {

inline constexpr char kSep = '/';

// Characters before the last separator (empty when there is none).
std::string DirectoryPart(std::string_view path);
// Characters after the last separator (all of the path when there is none).
std::string FileNamePart(std::string_view path);
// From the last period, the period included (empty when there is none, or when it lies in a
// directory name before the last separator).
std::string ExtensionPart(std::string_view path);
// Between the last separator and the last period; all of the path when it has neither; empty
// when it has a separator but no period, or the period comes before the separator.
std::string FileTitle(std::string_view path);
// Directory part + separator + file title; just the file title when the path has no separator.
std::string PathWithoutExtension(std::string_view path);
// Characters before the first separator (empty for an absolute path).
std::string LeadingPart(std::string_view path);
// Group name of a log: its file title up to, not including, the last underscore (empty if none).
std::string GroupName(std::string_view path);

// A directory text as the program holds it: one separator added unless it already ends with
// one ("" becomes "/").
std::string WithTrailingSeparator(std::string_view dir);
// A directory text for joining or showing: every separator at its end removed, except the one
// that is the root ("/" stays "/", "" stays "").
std::string WithoutTrailingSeparator(std::string_view dir);

}  // namespace cg
