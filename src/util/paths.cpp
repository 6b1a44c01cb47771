#include "util/paths.h"

namespace cg {
namespace {

// Position of the last separator, or npos.
std::size_t LastSep(std::string_view path) { return path.rfind(kSep); }

}  // namespace

std::string DirectoryPart(std::string_view path) {
  const std::size_t b = LastSep(path);
  if (b == std::string_view::npos) return {};
  return std::string(path.substr(0, b));
}

std::string FileNamePart(std::string_view path) {
  const std::size_t b = LastSep(path);
  if (b == std::string_view::npos) return std::string(path);
  return std::string(path.substr(b + 1));
}

std::string ExtensionPart(std::string_view path) {
  const std::size_t d = path.rfind('.');
  if (d == std::string_view::npos) return {};
  // A period inside a directory name ("/a.b/c") is no extension: the result would otherwise
  // contain a separator.
  const std::size_t b = LastSep(path);
  if (b != std::string_view::npos && d < b) return {};
  return std::string(path.substr(d));
}

std::string FileTitle(std::string_view path) {
  const std::size_t b = LastSep(path);
  const std::size_t d = path.rfind('.');
  if (b == std::string_view::npos && d == std::string_view::npos) return std::string(path);
  if (d == std::string_view::npos) return {};  // a directory but no period
  const std::size_t start = (b == std::string_view::npos) ? 0 : b + 1;
  if (d < start) return {};  // the period lies in a directory name
  return std::string(path.substr(start, d - start));
}

std::string PathWithoutExtension(std::string_view path) {
  // A bare name stays relative: no separator is put in front of it.
  if (LastSep(path) == std::string_view::npos) return FileTitle(path);
  return DirectoryPart(path) + kSep + FileTitle(path);
}

std::string LeadingPart(std::string_view path) {
  const std::size_t first = path.find(kSep);
  if (first == std::string_view::npos) return std::string(path);
  return std::string(path.substr(0, first));
}

std::string GroupName(std::string_view path) {
  const std::string title = FileTitle(path);
  const std::size_t underscore = title.rfind('_');
  if (underscore == std::string::npos) return {};
  return title.substr(0, underscore);
}

std::string WithTrailingSeparator(std::string_view dir) {
  std::string out(dir);
  if (out.empty() || out.back() != kSep) out += kSep;
  return out;
}

std::string WithoutTrailingSeparator(std::string_view dir) {
  while (dir.size() > 1 && dir.back() == kSep) dir.remove_suffix(1);
  return std::string(dir);
}

}  // namespace cg
