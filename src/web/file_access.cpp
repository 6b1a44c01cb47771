#include "web/file_access.h"

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <system_error>

#include "app/folder_dialog.h"
#include "web/json_text.h"

namespace cg::web {

namespace fs = std::filesystem;

namespace {

std::optional<fs::path> CanonicalDirectory(std::string_view dir) {
  if (dir.empty()) return std::nullopt;
  std::error_code ec;
  fs::path canonical = fs::canonical(fs::path(std::string(dir)), ec);
  if (ec || !fs::is_directory(canonical, ec)) return std::nullopt;
  return canonical;
}

// True when path lies inside dir (both canonical): dir's components are a prefix of path's.
bool LiesInside(const fs::path& path, const fs::path& dir) {
  auto p = path.begin();
  for (auto d = dir.begin(); d != dir.end(); ++d, ++p) {
    if (d->empty()) continue;  // the empty last component of a path ending in '/'
    if (p == path.end() || *p != *d) return false;
  }
  return p != path.end();
}

std::string LowerExtension(std::string_view file_name) {
  const std::size_t dot = file_name.rfind('.');
  if (dot == std::string_view::npos) return {};
  std::string ext(file_name.substr(dot + 1));
  std::transform(ext.begin(), ext.end(), ext.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return ext;
}

}  // namespace

std::optional<std::string> ProductFileFor(std::string_view request_path, std::string_view input_dir,
                                          std::string_view output_dir) {
  if (request_path.empty() || request_path.front() != '/') return std::nullopt;
  if (HasControlCharacter(request_path)) return std::nullopt;
  std::error_code ec;
  const fs::path file = fs::canonical(fs::path(std::string(request_path)), ec);
  if (ec || !fs::is_regular_file(file, ec)) return std::nullopt;
  for (const std::string_view dir : {input_dir, output_dir}) {
    const std::optional<fs::path> canonical_dir = CanonicalDirectory(dir);
    if (canonical_dir && LiesInside(file, *canonical_dir)) return file.string();
  }
  return std::nullopt;
}

ContentType ContentTypeFor(std::string_view file_name) {
  const std::string ext = LowerExtension(file_name);
  if (ext == "jpg" || ext == "jpeg") return {"image/jpeg", false};
  if (ext == "tif" || ext == "tiff") return {"image/tiff", true};
  if (ext == "wrl") return {"model/vrml", true};
  return {"application/octet-stream", true};
}

std::string AttachmentHeader(std::string_view file_name) {
  std::string plain;
  std::string encoded;
  static constexpr char kDigits[] = "0123456789ABCDEF";
  for (const char c : file_name) {
    const auto b = static_cast<unsigned char>(c);
    const bool safe = b > 0x20 && b < 0x7F && c != '"' && c != '\\' && c != ';' && c != '%';
    plain += safe ? c : '_';
    if (std::isalnum(b) || c == '.' || c == '-' || c == '_' || c == '~') {
      encoded += c;
    } else {
      encoded += '%';
      encoded += kDigits[b >> 4];
      encoded += kDigits[b & 0x0F];
    }
  }
  return "attachment; filename=\"" + plain + "\"; filename*=UTF-8''" + encoded;
}

bool HasControlCharacter(std::string_view text) {
  return std::any_of(text.begin(), text.end(), [](char c) {
    const auto b = static_cast<unsigned char>(c);
    return b < 0x20 || b == 0x7F;
  });
}

std::optional<FolderListing> ListSubfolders(std::string_view folder) {
  // A NUL would cut the path short where the system reads it, and a line break would end up in
  // the settings file: such a path is never a folder the user picked.
  if (folder.empty() || folder.front() != '/' || HasControlCharacter(folder)) return std::nullopt;
  const fs::path path = fs::path(std::string(folder)).lexically_normal();
  std::error_code ec;
  if (!fs::is_directory(path, ec)) return std::nullopt;
  fs::directory_iterator it(path, fs::directory_options::skip_permission_denied, ec);
  if (ec) return std::nullopt;
  FolderListing listing;
  listing.path = path.string();
  while (listing.path.size() > 1 && listing.path.back() == '/') listing.path.pop_back();
  if (listing.path != "/") {
    const std::size_t last = listing.path.rfind('/');
    listing.parent = last == 0 ? "/" : listing.path.substr(0, last);
  }
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    if (ec) break;
    const std::string name = it->path().filename().string();
    if (name.empty() || name.front() == '.') continue;
    std::error_code type_ec;
    if (it->is_directory(type_ec)) listing.folders.push_back(name);
  }
  std::sort(listing.folders.begin(), listing.folders.end());
  return listing;
}

std::string FolderListingJson(const FolderListing& listing) {
  std::string json =
      "{\"path\":" + JsonString(listing.path) + ",\"parent\":" + JsonString(listing.parent) +
      ",\"status\":" + JsonString(ShortenedSelection(listing.path)) + ",\"folders\":[";
  for (std::size_t i = 0; i < listing.folders.size(); ++i) {
    if (i > 0) json += ',';
    json += JsonString(listing.folders[i]);
  }
  json += "]}";
  return json;
}

}  // namespace cg::web
