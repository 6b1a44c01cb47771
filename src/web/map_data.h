// What the window's map shows of a mission group (its runs together, with the merged heat map and
// the mosaic) or of one run, read from the files the job table links: the north-up COGs of the
// GIS exports (drawn into tiles by the program, or read by the browser with range requests), the
// heat map's layers and its rejected sources, the flight line of every run (from its log) and
// the roads and rivers of the map layers. Only the files the window may fetch are read (the same
// rules as its links).
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "web/file_access.h"

namespace cg::web {

// A map the window can show: a mission group's or a run's.
struct MapChoice {
  bool group = false;
  std::string name;  // the group name or the run's title
};

// Every group of the job table (once, in table order) followed by every run.
std::vector<MapChoice> MapChoices(const LinkedFiles& linked);

// The map asked for by its group or run name (one of them set), or the first group when neither
// is; none when the name is not one of the table's.
std::optional<MapChoice> ChooseMap(const LinkedFiles& linked, std::string_view group,
                                   std::string_view run);

// The titles of the runs a map shows.
std::vector<std::string> MapRuns(const LinkedFiles& linked, const MapChoice& choice);

// The map as JSON for the window's map page: the choices, the imagery (each COG's link, its CRS
// as a PROJ string and its pixel size in metres), the heat map's features (GeoJSON in longitude and
// latitude, with their layer, number, area, counts and times), the rejected sources, the runs'
// flight lines and the map layers' lines. `map_layer_folders` are searched in order for each map
// layer.
std::string MapDataJson(const LinkedFiles& linked, const MapChoice& choice,
                        const std::vector<std::string>& map_layer_folders);

// A run's flight line: longitude, latitude of at most `points` of its image lines with
// navigation, evenly spread over the log. Empty when the log cannot be read.
std::vector<std::pair<double, double>> FlightLine(const std::string& log_path, int points);

}  // namespace cg::web
