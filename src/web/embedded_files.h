// The files of the window that the program carries inside itself: every file of resources/web/
// (its page, script, style and icons), embedded at build time by cmake/EmbedFiles.cmake and
// served under /_cg/<name>. A file added to resources/web/ is served without further code.
#pragma once

#include <optional>
#include <span>
#include <string_view>

namespace cg::web {

struct EmbeddedFile {
  std::string_view name;  // file name without directory, e.g. "main.js"
  std::string_view data;  // its bytes
};

std::span<const EmbeddedFile> EmbeddedFiles();

// The embedded file of that name; nothing for any other name.
std::optional<std::string_view> FindEmbeddedFile(std::string_view name);

// The Content-Type to serve a file of that name with (by its extension).
std::string_view MimeTypeFor(std::string_view name);

}  // namespace cg::web
