/*
 * Looks up embedded files by exact name and picks a content type from the name's ending.
 */
#include <array>
#include <utility>

#include "web/embedded_files.h"

namespace cg::web {

// A linear, case-sensitive scan; the result is a view of the embedded bytes.
std::optional<std::string_view> FindEmbeddedFile(std::string_view name) {
  for (const EmbeddedFile& file : EmbeddedFiles()) {
    if (file.name == name) return file.data;
  }
  return std::nullopt;
}

std::string_view MimeTypeFor(std::string_view name) {
  static constexpr std::array<std::pair<std::string_view, std::string_view>, 9> kTypes = {{
      {".html", "text/html; charset=utf-8"},
      {".js", "text/javascript; charset=utf-8"},
      {".mjs", "text/javascript; charset=utf-8"},
      {".css", "text/css; charset=utf-8"},
      {".svg", "image/svg+xml"},
      {".png", "image/png"},
      {".jpg", "image/jpeg"},
      {".json", "application/json"},
      {".wasm", "application/wasm"},
  }};
  // Order does not matter, since no entry ends with another: "a.json" does not match ".js".
  // Upper-case extensions fall through to the default.
  for (const auto& [extension, type] : kTypes) {
    if (name.ends_with(extension)) return type;
  }
  return "application/octet-stream";
}

}  // namespace cg::web
