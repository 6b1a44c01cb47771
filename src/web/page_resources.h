// The page images. The generated pages name them by "res://CindralGroundHtml.exe/" URLs (the
// executable's own resources); the server rewrites those URLs on the way out to its own
// resource addresses and serves the pictures from the program's resources/ directory.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace cg::web {

inline constexpr std::string_view kResourcePrefix = "/_cg/res/";

// The page text with every known "res://CindralGroundHtml.exe/<type>/<name>" URL replaced by
// kResourcePrefix + its file name. Unknown resource URLs are left as they are.
std::string RewriteResourceUrls(std::string_view html);

// The file name (in resources/) of a page picture, by the name after kResourcePrefix; nothing
// for any other name.
std::optional<std::string_view> PageResourceFile(std::string_view name);

// The address of the window's 3-D viewer; the world to show follows it after '#', as its
// absolute path.
inline constexpr std::string_view kWorldViewer = "/_cg/viewer.html#";

// The page text with the target of every link that `marker` (such as `<a href="`) begins
// replaced by `rewrite(target)`; the target runs to the next double quote, and a link without one
// ends the rewriting.
std::string RewriteLinkTargets(std::string_view html, std::string_view marker,
                               const std::function<std::string(std::string_view)>& rewrite);

// The page text with every link to a VRML world (href="/....wrl") turned into a link to the
// window's 3-D viewer of that world: browsers have no VRML plug-in any more.
std::string RewriteWorldLinks(std::string_view html);

// The three.js module files the viewer imports, by their path below /_cg/three/ (the same path
// below the program's resources/three/); nothing for any other path.
std::optional<std::string_view> ThreeModuleFile(std::string_view path);

}  // namespace cg::web
