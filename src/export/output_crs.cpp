/*
 * Checks a typed EPSG code and settles which CRS an export uses, with the PROJ steps and the
 * wording that go with it. OutputCrsWkt() turns the user's text into WKT; ExportCrsFor() later
 * takes such a WKT, or an empty string to choose the UTM zone from a position.
 */
#include "export/output_crs.h"

#include <ogr_spatialref.h>
#include <strings.h>

#include <cctype>
#include <charconv>

#include "export/gdal_session.h"
#include "export/gis_raster.h"
#include "export/grid_georef.h"
#include "export/provenance.h"

namespace cg {

std::optional<std::string> OutputCrsWkt(std::string_view text, std::string& error) {
  // The cast matters: std::isspace is undefined for negative char values, which UTF-8 bytes can
  // be.
  while (!text.empty() && std::isspace(static_cast<unsigned char>(text.front()))) {
    text.remove_prefix(1);
  }
  while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back()))) {
    text.remove_suffix(1);
  }
  const std::string shown(text);
  int code = 0;
  const std::string_view digits = text.size() > 5 ? text.substr(5) : std::string_view();
  // from_chars skips no blanks and stops at the first non-digit, so comparing `end` refuses
  // "EPSG:7855x" and "EPSG: 7855". A number too large for int sets `problem`, and "EPSG:-5" parses
  // but fails the test for a positive code.
  const auto [end, problem] = std::from_chars(digits.data(), digits.data() + digits.size(), code);
  if (text.size() <= 5 || ::strncasecmp(shown.c_str(), "EPSG:", 5) != 0 || problem != std::errc() ||
      end != digits.data() + digits.size() || code <= 0) {
    error = "\"" + shown + "\" is not a CRS code: give one as EPSG:n, for example EPSG:7855";
    return std::nullopt;
  }
  EnsureGdalRegistered();
  GdalErrorTrap trap;
  OGRSpatialReference crs;
  if (crs.importFromEPSG(code) != OGRERR_NONE) {
    error = "EPSG:" + std::to_string(code) + " is not a CRS that PROJ knows";
    return std::nullopt;
  }
  if (!crs.IsProjected()) {
    error = "EPSG:" + std::to_string(code) + " (" + (crs.GetName() ? crs.GetName() : "") +
            ") is not a projected CRS: the GIS files need a map grid in metres or feet, such "
            "as a UTM zone";
    return std::nullopt;
  }
  // GDAL allocates this text, so it is copied into a string before CPLFree.
  char* wkt = nullptr;
  const char* const options[] = {"FORMAT=WKT2_2019", nullptr};
  crs.exportToWkt(&wkt, options);
  std::string result = wkt != nullptr ? wkt : "";
  CPLFree(wkt);
  return result;
}

ExportCrs ExportCrsFor(const std::string& chosen_wkt, double latitude_deg, double longitude_deg) {
  ExportCrs crs;
  if (chosen_wkt.empty()) {
    const int epsg = UtmEpsgFor(latitude_deg, longitude_deg);
    // UTM codes are 326zz in the north and 327zz in the south: 32755 gives zone 55 with +south,
    // 32633 gives zone 33 without it.
    const bool south = epsg > 32700;
    crs.wkt = EpsgWkt(epsg);
    crs.projection = "+proj=utm +zone=" + std::to_string(epsg - (south ? 32700 : 32600)) +
                     (south ? " +south" : "") + " +ellps=WGS84";
    crs.text = UtmCrsText(epsg);
    return crs;
  }
  OGRSpatialReference srs;
  srs.importFromWkt(chosen_wkt.c_str());
  char* proj = nullptr;
  srs.exportToProj4(&proj);
  crs.wkt = chosen_wkt;
  // The positions are WGS 84's; a datum the chosen CRS names (GDA2020, ETRS89) differs from it
  // by less than the exports' error, so no shift is applied.
  crs.projection = proj != nullptr ? proj : "";
  CPLFree(proj);
  // These two mark a whole CRS definition, while the string is used as one step of a pipeline.
  // Each pattern includes its leading blank, so "+units=m +no_defs" becomes "+units=m".
  for (const char* drop : {" +no_defs", " +type=crs"}) {
    for (std::size_t at; (at = crs.projection.find(drop)) != std::string::npos;) {
      crs.projection.erase(at, std::string(drop).size());
    }
  }
  // Null when the WKT's root carries no code; the text then leaves out the EPSG part.
  const char* code = srs.GetAuthorityCode(nullptr);
  crs.text = std::string(srs.GetName() ? srs.GetName() : "chosen CRS") +
             (code ? std::string(" (EPSG:") + code + ")" : std::string()) +
             "; positions computed in WGS 84, no datum shift applied";
  return crs;
}

}  // namespace cg
