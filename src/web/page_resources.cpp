/*
 * Replaces addresses inside page text and decides which bundled files may be named. The rewriting
 * functions make one forward pass, copying the text between matches unchanged and never searching
 * their own output. One table, kResources, serves both directions: RewriteResourceUrls writes its
 * file names into pages, and PageResourceFile accepts just those names when they come back.
 */
#include "web/page_resources.h"

#include <array>
#include <cctype>
#include <utility>

namespace cg::web {

namespace {

constexpr std::string_view kResUrl = "res://CindralGroundHtml.exe/";

// Resource type and name as the pages write them, and the picture that stands for it.
constexpr std::array<std::pair<std::string_view, std::string_view>, 6> kResources = {{
    {"#2/#129", "page_background.svg"},    // bitmap 129: page background texture, 80 x 80
    {"#2/#132", "header_background.svg"},  // bitmap 132: header cell texture, 80 x 80
    {"GIF/#131", "system_logo.svg"},       // the system's logo, 173 x 103
    {"GIF/#134", "done.svg"},              // green check mark, 32 x 32
    {"GIF/#136", "not_available.svg"},     // red cross, 32 x 32
    {"GIF/#138", "in_progress.svg"},       // animated work sign, 47 x 46, five frames
}};

}  // namespace

std::string RewriteResourceUrls(std::string_view html) {
  std::string out;
  out.reserve(html.size());
  std::size_t pos = 0;
  while (true) {
    const std::size_t found = html.find(kResUrl, pos);
    if (found == std::string_view::npos) break;
    out.append(html.substr(pos, found - pos));
    // The part after the executable's name: for "GIF/#134" the table gives "done.svg", and the
    // page gets "/_cg/res/done.svg".
    const std::string_view rest = html.substr(found + kResUrl.size());
    bool replaced = false;
    for (const auto& [name, file] : kResources) {
      // The name must end there (a quote, a blank, ...), so "#2/#1290" is not "#2/#129".
      if (!rest.starts_with(name)) continue;
      const std::string_view after = rest.substr(name.size());
      if (!after.empty() && (std::isalnum(static_cast<unsigned char>(after.front())) != 0)) {
        continue;
      }
      out += kResourcePrefix;
      out += file;
      pos = found + kResUrl.size() + name.size();
      replaced = true;
      break;
    }
    // Moving past the prefix of an unknown URL keeps the search from finding the same one again.
    if (!replaced) {
      out.append(kResUrl);
      pos = found + kResUrl.size();
    }
  }
  out.append(html.substr(pos));
  return out;
}

// `marker` must not be empty, or the scan would stay at the first closing quote for ever.
std::string RewriteLinkTargets(std::string_view html, std::string_view marker,
                               const std::function<std::string(std::string_view)>& rewrite) {
  std::string out;
  out.reserve(html.size());
  std::size_t pos = 0;
  for (std::size_t found; (found = html.find(marker, pos)) != std::string_view::npos;) {
    const std::size_t start = found + marker.size();
    const std::size_t end = html.find('"', start);
    if (end == std::string_view::npos) break;
    out.append(html.substr(pos, start - pos));
    out += rewrite(html.substr(start, end - start));
    // The closing quote is left to be copied with the next piece, so `rewrite` returns the target
    // alone.
    pos = end;
  }
  out.append(html.substr(pos));
  return out;
}

// Apply once: a rewritten link still starts with '/' and ends with ".wrl", so a second pass would
// put the viewer's address in front again.
std::string RewriteWorldLinks(std::string_view html) {
  return RewriteLinkTargets(html, "href=\"", [](std::string_view link) {
    const bool world = link.starts_with('/') && link.ends_with(".wrl");
    return std::string(world ? kWorldViewer : "") + std::string(link);
  });
}

std::optional<std::string_view> ThreeModuleFile(std::string_view path) {
  static constexpr std::string_view kFiles[] = {
      "build/three.module.js",
      "build/three.core.js",
      "examples/jsm/loaders/VRMLLoader.js",
      "examples/jsm/libs/chevrotain.module.min.js",
      "examples/jsm/controls/OrbitControls.js",
  };
  // Whole paths are compared, and the table's own string is returned, so the result outlives the
  // caller's `path`.
  for (const std::string_view file : kFiles) {
    if (file == path) return file;
  }
  return std::nullopt;
}

// As above, the view returned is the table's, not the caller's; a name that differs in one
// character gives nothing.
std::optional<std::string_view> PageResourceFile(std::string_view name) {
  for (const auto& resource : kResources) {
    if (resource.second == name) return resource.second;
  }
  return std::nullopt;
}

}  // namespace cg::web
