/*
 * Answers the map page's requests for map data, tiles and the saving of heat corrections, and puts
 * the map links into the job table. Each request handler first takes its own copy of the linked
 * files, so the same table is used from the choice of map to the reply. Data and tiles are
 * produced within the request, while a save is queued for the processing thread and waited for.
 * The names AddMapLinks encodes into its links are the ones ChooseMap later looks up.
 */
#include "web/map_routes.h"

#include <httplib.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdlib>
#include <ctime>
#include <memory>

#include "heat/heat_corrections.h"
#include "mosaic/map_overlays.h"
#include "util/files.h"
#include "util/json_writer.h"
#include "util/paths.h"
#include "web/map_data.h"
#include "web/map_tiles.h"
#include "web/post_queue.h"
#include "web/replies.h"
#include "web/window_state.h"

namespace cg::web {

namespace {

// A Save waits this long for the processing thread, which lets it through between the steps of
// a running product.
constexpr auto kSaveTimeout = std::chrono::minutes(2);

// Keeps letters, digits and the four marks a URL may hold unescaped, and writes other bytes as two
// hex digits: "Nord 1" becomes "Nord%201". The cast to unsigned matters because isalnum is
// undefined for negative values, which the bytes of UTF-8 text can be.
std::string EncodeComponent(std::string_view text) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (const char c : text) {
    const auto b = static_cast<unsigned char>(c);
    if (std::isalnum(b) != 0 || c == '-' || c == '_' || c == '.' || c == '~') {
      out += c;
    } else {
      out += '%';
      out += kHex[b >> 4];
      out += kHex[b & 15];
    }
  }
  return out;
}

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// A percent sign without two hex digits after it is copied as it stands, so "%41" becomes "A" but
// "%4" stays "%4".
std::string DecodePercent(std::string_view text) {
  std::string out;
  for (std::size_t k = 0; k < text.size(); ++k) {
    if (text[k] == '%' && k + 2 < text.size() && HexValue(text[k + 1]) >= 0 &&
        HexValue(text[k + 2]) >= 0) {
      out += static_cast<char>(HexValue(text[k + 1]) * 16 + HexValue(text[k + 2]));
      k += 2;
    } else {
      out += text[k];
    }
  }
  return out;
}

bool Listed(const std::vector<std::string>& names, const std::string& name) {
  return std::find(names.begin(), names.end(), name) != names.end();
}

// The map link for a product link, or "" when the link is not a run's ortho or a group's mosaic
// of the table.
std::string MapLinkFor(std::string_view href, const LinkedFiles& linked) {
  const std::string path = DecodePercent(href);
  // Only files directly in the output directory qualify; a further slash, as in a path below gis/,
  // gives no map link.
  if (!path.starts_with(linked.output_dir) ||
      path.find('/', linked.output_dir.size()) != std::string::npos) {
    return {};
  }
  const std::string name = FileNamePart(path);
  constexpr std::string_view kOrtho = "_ortho.tif";
  constexpr std::string_view kMosaic = "_mosaic.tif";
  if (name.ends_with(kOrtho)) {
    // Cutting the suffix gives back the table's name, "run7_ortho.tif" leaving "run7", which must
    // be listed or the link would lead to a 404.
    const std::string title = name.substr(0, name.size() - kOrtho.size());
    if (!Listed(linked.titles, title)) return {};
    return "&nbsp;<a href=\"" + std::string(kMapPage) + "?run=" + EncodeComponent(title) +
           "\" target=_blank>map</a>\n";
  }
  if (name.ends_with(kMosaic)) {
    const std::string group = name.substr(0, name.size() - kMosaic.size());
    if (!Listed(linked.groups, group)) return {};
    return "<br><br><a href=\"" + std::string(kMapPage) + "?group=" + EncodeComponent(group) +
           "\" target=_blank>map</a>\n";
  }
  return {};
}

void SetJson(httplib::Response& res, int status, bool saved, std::string_view text) {
  JsonWriter w;
  w.BeginObject().Key("saved").Bool(saved).Key("text").String(text).EndObject();
  res.status = status;
  res.set_content(w.Text(), "application/json");
}

}  // namespace

std::vector<std::string> MapLayerFolders(const LinkedFiles& linked,
                                         const std::string& resource_dir) {
  std::vector<std::string> folders;
  // The folder beside the logs is added only if found and comes first, so its layers are searched
  // before those of the resources.
  const std::string disc = FindIgnoringCase(linked.input_dir + std::string(kGeoDataFolder));
  if (!disc.empty()) folders.push_back(disc);
  folders.push_back(resource_dir + kSep + std::string(kGeoDataFolder));
  return folders;
}

void ServeMapData(const WindowState& state, const std::string& resource_dir,
                  const httplib::Request& req, httplib::Response& res) {
  const LinkedFiles linked = state.Linked();
  const std::optional<MapChoice> choice =
      ChooseMap(linked, req.get_param_value("group"), req.get_param_value("run"));
  if (!choice) return SetText(res, 404, "No such mission or run in the table.");
  res.set_content(MapDataJson(linked, *choice, MapLayerFolders(linked, resource_dir)),
                  "application/json");
}

void ServeMapTile(const WindowState& state, const httplib::Request& req, httplib::Response& res) {
  const LinkedFiles linked = state.Linked();
  const std::string reached = ProductFileFor(req.get_param_value("image"), linked).value_or("");
  // The test is on the path ProductFileFor returned, not on the one in the request. A refused
  // image yields an empty path, which fails the prefix test too.
  if (!reached.starts_with(linked.output_dir + "gis/") || !reached.ends_with(".tif")) {
    return SetText(res, 404, "Not found.");
  }
  const auto number = [&](int k) { return std::atoi(req.matches[k].str().c_str()); };
  std::string error;
  std::optional<std::string> png = RenderMapTile(reached, number(1), number(2), number(3), error);
  if (!png) return SetText(res, 404, "No such tile: " + error + ".");
  res.set_content(std::move(*png), "image/png");
}

void SaveMapCorrections(const WindowState& state, PostQueue& queue,
                        HeatCorrectionFollower* follower, const httplib::Request& req,
                        httplib::Response& res) {
  const LinkedFiles linked = state.Linked();
  const std::optional<MapChoice> choice =
      ChooseMap(linked, req.get_param_value("group"), req.get_param_value("run"));
  // ChooseMap falls back to the first map when no name is given. That suits viewing, but a save
  // has to name its target, or corrections could land on another map.
  if (!choice || (req.get_param_value("group").empty() && req.get_param_value("run").empty())) {
    return SetJson(res, 404, false, "No such mission or run in the table.");
  }
  std::string error;
  std::optional<std::vector<HeatChange>> changes =
      ParseHeatChanges(req.body, std::time(nullptr), error);
  if (!changes) return SetJson(res, 400, false, "The changes cannot be saved: " + error + ".");
  if (changes->empty()) return SetJson(res, 200, false, "Nothing to save.");

  // Written by the processing thread before it answers; read here after the answer.
  struct Outcome {
    bool saved = false;
    std::string text;
  };
  // Shared with the queued job, so the outcome outlives this function if the wait ends before the
  // job has run.
  auto outcome = std::make_shared<Outcome>();
  const std::string output_dir = linked.output_dir;
  const std::string name = choice->name;
  // Everything is captured by value because the job runs on another thread and must not refer to
  // this request's locals. The follower is copied only as a pointer, so it has to outlive the job.
  const std::int64_t id = queue.PushWork([=, changes = std::move(*changes)] {
    std::string why;
    const std::optional<std::string> text =
        SaveHeatCorrections(output_dir, name, changes, follower, why);
    outcome->saved = text.has_value();
    outcome->text = text ? *text : "The corrections were not saved: " + why;
  });
  if (!queue.WaitForAnswer(id, kSaveTimeout)) {
    return SetJson(res, 503, false,
                   "The corrections were not saved: the program is busy or ending; try again.");
  }
  SetJson(res, outcome->saved ? 200 : 500, outcome->saved, outcome->text);
}

// Returns the table's own entry and not the caller's view, so the result stays valid after the
// name is gone. Names are compared whole, so one with a directory in it matches nothing.
std::optional<std::string_view> OpenLayersFile(std::string_view name) {
  static constexpr std::string_view kFiles[] = {"ol.js", "ol.css", "geotiff.js", "proj4.js"};
  for (const std::string_view file : kFiles) {
    if (file == name) return file;
  }
  return std::nullopt;
}

std::string AddMapLinks(std::string_view html, const LinkedFiles& linked) {
  constexpr std::string_view kHref = "<a href=\"";
  std::string out;
  out.reserve(html.size());
  std::size_t pos = 0;
  for (;;) {
    const std::size_t link = html.find(kHref, pos);
    if (link == std::string_view::npos) break;
    const std::size_t start = link + kHref.size();
    const std::size_t end = html.find('"', start);
    const std::size_t cell_end = html.find("</td>", start);
    if (end == std::string_view::npos || cell_end == std::string_view::npos) break;
    const std::string map_link = MapLinkFor(html.substr(start, end - start), linked);
    if (map_link.empty()) {
      out.append(html.substr(pos, end - pos));
      pos = end;
      continue;
    }
    // The link goes in just before the cell's closing tag, after its other links. Searching
    // resumes at that tag, so a cell gets at most one map link, from the first product link in it
    // that has a map.
    out.append(html.substr(pos, cell_end - pos));
    out += map_link;
    pos = cell_end;
  }
  out.append(html.substr(pos));
  return out;
}

}  // namespace cg::web
