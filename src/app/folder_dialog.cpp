/*
 * Cuts a path to its first 35 bytes plus three dots, 38 in all.
 */
#include "app/folder_dialog.h"

namespace cg {

std::string ShortenedSelection(std::string_view path) {
  constexpr std::size_t kShownCharacters = 35;
  if (path.size() <= kShownCharacters) return std::string(path);
  return std::string(path.substr(0, kShownCharacters)) + "...";
}

}  // namespace cg
