// The window's map (/_cg/map.html, a file of resources/web/): the routes behind it and its links
// in the job table. The map's data is read from the files the window may fetch, on the HTTP
// thread; a Save of the interpreter's corrections is work for the processing thread, which the
// request waits for. Every route sits behind the window's access guard like the others.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "web/file_access.h"

namespace httplib {
struct Request;
struct Response;
}  // namespace httplib

namespace cg {
class HeatCorrectionFollower;
}

namespace cg::web {

class PostQueue;
class WindowState;

// The address of the map; "?group=<name>" or "?run=<title>" chooses what it shows.
inline constexpr std::string_view kMapPage = "/_cg/map.html";

// The folders whose map layers (roads and rivers) the map shows, in the order they are searched:
// "GeoData" beside the logs, then among the program's resources.
std::vector<std::string> MapLayerFolders(const LinkedFiles& linked,
                                         const std::string& resource_dir);

// GET /_cg/map-data?group=G or ?run=T (or neither: the first group): the map as JSON.
void ServeMapData(const WindowState& state, const std::string& resource_dir,
                  const httplib::Request& req, httplib::Response& res);

// GET /_cg/map-tile/<z>/<x>/<y>.png?image=<COG's path>: a tile of an export's COG drawn by the
// program (map_tiles.h); only the COGs of the output directory's gis/ the window may fetch.
void ServeMapTile(const WindowState& state, const httplib::Request& req, httplib::Response& res);

// POST /_cg/map-save?group=G or ?run=T, the body the list of changes (heat_corrections.h): the
// corrections saved by the processing thread; the answer is a JSON object with "saved" and the
// text to show.
void SaveMapCorrections(const WindowState& state, PostQueue& queue,
                        HeatCorrectionFollower* follower, const httplib::Request& req,
                        httplib::Response& res);

// The OpenLayers files the map loads, by their name below /_cg/ol/ (the same below the
// program's resources/ol/); nothing for any other name.
std::optional<std::string_view> OpenLayersFile(std::string_view name);

// The job table with a "map" link after each run's ortho links and each group's mosaic links.
std::string AddMapLinks(std::string_view html, const LinkedFiles& linked);

}  // namespace cg::web
