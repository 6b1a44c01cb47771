// The CRS the GIS files are written in when the user names one ("EPSG:7855", GDA2020 / MGA
// zone 55): any projected CRS that PROJ knows by its EPSG code. Without one, each strip's files
// are in WGS 84 / UTM of its zone.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace cg {

// The WKT of "EPSG:n" (any letter case, blanks around it ignored). Nullopt with `error` saying
// why for another text, a code PROJ does not know, or a CRS that is not projected (latitude
// and longitude, geocentric, vertical): the exports' grids, areas and scale bars need metres
// or feet.
std::optional<std::string> OutputCrsWkt(std::string_view text, std::string& error);

// Where an export puts a strip or a mosaic: the chosen CRS, or WGS 84 / UTM of the zone of the
// place's centre.
struct ExportCrs {
  std::string wkt;
  std::string projection;  // the PROJ steps from longitude and latitude (radians) to the CRS
  std::string text;        // in words, for the files' provenance
};
// `chosen_wkt` empty: the UTM zone of (latitude, longitude), degrees.
ExportCrs ExportCrsFor(const std::string& chosen_wkt, double latitude_deg, double longitude_deg);

}  // namespace cg
