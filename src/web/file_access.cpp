#include "web/file_access.h"

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <system_error>

#include "app/folder_dialog.h"
#include "app/products.h"
#include "export/mosaic_export.h"
#include "export/ortho_export.h"
#include "heat/heat_corrections.h"
#include "heat/heat_files.h"
#include "platform/beneath_open.h"
#include "util/json_writer.h"
#include "util/paths.h"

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

std::string LowerExtension(std::string_view file_name) {
  const std::size_t dot = file_name.rfind('.');
  if (dot == std::string_view::npos) return {};
  std::string ext(file_name.substr(dot + 1));
  std::transform(ext.begin(), ext.end(), ext.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return ext;
}

// The parts of `path` below `dir` (both lexically normal), or nothing when it is not below it.
std::optional<std::vector<std::string>> PartsBelow(const fs::path& path, std::string_view dir) {
  if (dir.empty()) return std::nullopt;
  const fs::path base = fs::path(std::string(dir)).lexically_normal();
  auto p = path.begin();
  for (const fs::path& d : base) {
    if (d.empty()) break;  // the empty last component of a path ending in '/'
    if (p == path.end() || *p != d) return std::nullopt;
    ++p;
  }
  std::vector<std::string> parts;
  for (; p != path.end(); ++p) parts.push_back(p->string());
  if (parts.empty()) return std::nullopt;
  // Hidden files and folders are never the page's.
  for (const std::string& part : parts) {
    if (part.empty() || part.front() == '.') return std::nullopt;
  }
  return parts;
}

bool EqualsIgnoringCase(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) ==
                  std::tolower(static_cast<unsigned char>(y));
         });
}

// True when the name is a log's product or companion: its title, then '_' or '.'; or its
// group's mosaic, the group name then "_mosaic".
bool NamedAfterALog(std::string_view name, const LinkedFiles& linked) {
  // A product's working file ("<title>_ortho.tmp" while the ortho runs) is no product yet.
  if (name.ends_with(".tmp")) return false;
  const auto named_after = [&](const std::string& title) {
    return !title.empty() && name.size() > title.size() && name.starts_with(title) &&
           (name[title.size()] == '_' || name[title.size()] == '.');
  };
  const auto mosaic_of = [&](const std::string& group) {
    return !group.empty() && name.starts_with(group + "_mosaic");
  };
  return std::any_of(linked.titles.begin(), linked.titles.end(), named_after) ||
         std::any_of(linked.groups.begin(), linked.groups.end(), mosaic_of);
}

// The rules below look at a path's parts under the input or the output directory.
bool InputPartsLinked(const std::vector<std::string>& p, const LinkedFiles& linked) {
  if (p.size() != 1) return false;
  return std::any_of(linked.titles.begin(), linked.titles.end(), [&](const std::string& title) {
    return EqualsIgnoringCase(p.front(), title + ".tif");
  });
}

// The names the GIS exports, the heat maps and the interpreter's log give their files in gis/, for
// every log and group.
bool GisExportName(std::string_view name, const LinkedFiles& linked) {
  const auto named = [&](const std::string& path) { return FileNamePart(path) == name; };
  const auto of_title = [&](const std::string& title) {
    const OrthoGisPaths ortho = OrthoGisPathsFor("/", title);
    const HeatPaths heat = HeatPathsFor("/", title);
    return named(ortho.ortho_tif) || named(ortho.counts_tif) || named(ortho.ortho_kmz) ||
           named(heat.gpkg) || named(heat.kmz) || named(InterpreterLogPath("/", title));
  };
  const auto of_group = [&](const std::string& group) {
    const MosaicGisPaths mosaic = MosaicGisPathsFor("/", group);
    const HeatPaths heat = HeatPathsFor("/", group);
    return named(mosaic.mosaic_tif) || named(mosaic.mosaic_kmz) || named(heat.gpkg) ||
           named(heat.kmz) || named(InterpreterLogPath("/", group));
  };
  return std::any_of(linked.titles.begin(), linked.titles.end(), of_title) ||
         std::any_of(linked.groups.begin(), linked.groups.end(), of_group);
}

// The names of an incident package's files in incident/: a linked group's flight minute
// ("yymodd_hhmi_"), an incident's name, then one of the package's suffixes.
bool IncidentPackageName(std::string_view name, const LinkedFiles& linked) {
  const auto of_group = [&](const std::string& group) {
    if (group.size() < 12 || group[11] != '_') return false;
    const std::string_view minute(group.data(), 12);
    return std::ranges::any_of(InfoOf(Product::kPackage).files, [&](const ProductFileInfo& f) {
      return name.size() > minute.size() + f.suffix.size() && name.starts_with(minute) &&
             name.ends_with(f.suffix);
    });
  };
  return std::any_of(linked.groups.begin(), linked.groups.end(), of_group);
}

bool OutputPartsLinked(const std::vector<std::string>& p, const LinkedFiles& linked) {
  if (p.size() == 1) return NamedAfterALog(p[0], linked);
  const std::string& folder = p[0];
  if (folder == "incident") return p.size() == 2 && IncidentPackageName(p[1], linked);
  if (folder == "jpeg") return p.size() == 2 && NamedAfterALog(p[1], linked);
  if (folder != "vrml" && folder != "gis") return false;
  // A VRML world loads its tiles and the partner logos beside it; a product may also keep its
  // files in a folder named after it.
  if (p.size() == 2) {
    return NamedAfterALog(p[1], linked) || p[1].ends_with("_Logo.png") ||
           (folder == "gis" && GisExportName(p[1], linked));
  }
  const auto is_stem = [&](const std::string& stem) { return p[1] == stem; };
  return NamedAfterALog(p[1], linked) ||
         std::any_of(linked.titles.begin(), linked.titles.end(), is_stem) ||
         std::any_of(linked.groups.begin(), linked.groups.end(), is_stem);
}

using PartsRule = bool (*)(const std::vector<std::string>&, const LinkedFiles&);

bool LinkedBelow(const fs::path& path, std::string_view dir, PartsRule rule,
                 const LinkedFiles& linked) {
  const std::optional<std::vector<std::string>> parts = PartsBelow(path, dir);
  return parts && rule(*parts, linked);
}

std::string JoinParts(const fs::path& path, std::string_view dir) {
  std::string relative;
  for (const std::string& part : PartsBelow(path, dir).value_or(std::vector<std::string>{})) {
    relative += (relative.empty() ? "" : "/") + part;
  }
  return relative;
}

}  // namespace

std::optional<ProductFile> OpenProductFile(std::string_view request_path,
                                           const LinkedFiles& linked) {
  if (request_path.empty() || request_path.front() != '/') return std::nullopt;
  if (HasControlCharacter(request_path)) return std::nullopt;
  const fs::path requested = fs::path(std::string(request_path)).lexically_normal();
  const bool from_input = LinkedBelow(requested, linked.input_dir, InputPartsLinked, linked);
  const bool from_output =
      !from_input && LinkedBelow(requested, linked.output_dir, OutputPartsLinked, linked);
  if (!from_input && !from_output) return std::nullopt;
  const std::string& dir = from_input ? linked.input_dir : linked.output_dir;
  const std::optional<fs::path> real_dir = CanonicalDirectory(dir);
  if (!real_dir) return std::nullopt;
  // One open, never led out of the directory; then the file it reached must be one the page
  // links too, whatever the link that led there was named.
  std::string error;
  std::optional<BeneathFile> opened =
      OpenBeneath(real_dir->string(), JoinParts(requested, dir), error);
  if (!opened || !opened->regular) return std::nullopt;
  const fs::path reached(opened->real_path);
  const std::string real_dir_text = real_dir->string() + "/";
  if (!LinkedBelow(reached, real_dir_text, from_input ? InputPartsLinked : OutputPartsLinked,
                   linked)) {
    return std::nullopt;
  }
  return ProductFile{.fd = std::move(opened->fd), .path = reached.string(), .bytes = opened->bytes};
}

std::optional<std::string> ProductFileFor(std::string_view request_path,
                                          const LinkedFiles& linked) {
  std::optional<ProductFile> file = OpenProductFile(request_path, linked);
  if (!file) return std::nullopt;
  return file->path;
}

ContentType ContentTypeFor(std::string_view file_name) {
  const std::string ext = LowerExtension(file_name);
  if (ext == "jpg" || ext == "jpeg") return {"image/jpeg", false};
  if (ext == "tif" || ext == "tiff") return {"image/tiff", true};
  if (ext == "wrl") return {"model/vrml", true};
  // Google Earth and the map apps on phones open these by their registered types.
  if (ext == "kmz") return {"application/vnd.google-earth.kmz", true};
  if (ext == "gpkg") return {"application/geopackage+sqlite3", true};
  // The incident package: its map, its zipped shapefiles and its log, kept as files.
  if (ext == "pdf") return {"application/pdf", true};
  if (ext == "zip") return {"application/zip", true};
  if (ext == "txt") return {"text/plain; charset=utf-8", true};
  if (ext == "json") return {"application/json", false};  // a world's viewpoints, for the viewer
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
  listing.path = WithoutTrailingSeparator(path.string());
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

std::vector<GisFile> ListGisFiles(const LinkedFiles& linked) {
  std::vector<GisFile> files;
  if (linked.output_dir.empty()) return files;
  // gis/ by the files' names, then the incident packages by "incident/" and their names.
  for (const std::string_view sub : {"gis/", "incident/"}) {
    const std::string folder = linked.output_dir + std::string(sub);
    const std::string shown = sub == "gis/" ? "" : std::string(sub);
    std::error_code ec;
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
      const std::string path = folder + it->path().filename().string();
      const std::optional<ProductFile> file = OpenProductFile(path, linked);
      if (file) files.push_back({shown + it->path().filename().string(), path, file->bytes});
    }
  }
  std::sort(files.begin(), files.end(),
            [](const GisFile& a, const GisFile& b) { return a.name < b.name; });
  return files;
}

std::string GisFilesJson(const LinkedFiles& linked, const std::vector<GisFile>& files) {
  JsonWriter json;
  json.BeginObject();
  json.Key("folder").String(linked.output_dir.empty() ? "" : linked.output_dir + "gis/");
  json.Key("files").BeginArray();
  for (const GisFile& file : files) {
    json.BeginObject();
    json.Key("name").String(file.name);
    json.Key("path").String(file.path);
    json.Key("bytes").Integer(static_cast<std::int64_t>(file.bytes));
    json.EndObject();
  }
  json.EndArray();
  json.EndObject();
  return json.Text();
}

std::string FolderListingJson(const FolderListing& listing) {
  JsonWriter json;
  json.BeginObject();
  json.Key("path").String(listing.path);
  json.Key("parent").String(listing.parent);
  json.Key("status").String(ShortenedSelection(listing.path));
  json.Key("folders").BeginArray();
  for (const std::string& folder : listing.folders) json.String(folder);
  json.EndArray();
  json.EndObject();
  return json.Text();
}

}  // namespace cg::web
