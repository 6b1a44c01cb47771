// The parts the incident map is drawn from, shared by its drawing files: coordinate
// transformations that free themselves, map geometries carried onto the page and clipped to
// the frame, and the title block's furniture.
#pragma once

#include <ogr_geometry.h>
#include <ogr_spatialref.h>

#include <memory>
#include <string>
#include <vector>

#include "heat/incident_map.h"

namespace cg {

struct TransformDeleter {
  void operator()(OGRCoordinateTransformation* ct) const {
    OGRCoordinateTransformation::DestroyCT(ct);
  }
};
using CoordinateTransform = std::unique_ptr<OGRCoordinateTransformation, TransformDeleter>;

// The map's CRS and latitude/longitude (WGS 84), both ways.
struct MapTransforms {
  CoordinateTransform to_lonlat;
  CoordinateTransform from_lonlat;
  double metres_per_unit = 1.0;
};
// Empty transforms with `error` when the CRS has none.
bool MakeMapTransforms(const std::string& crs_wkt, MapTransforms& transforms, std::string& error);

// A map geometry (CRS units) carried onto the page and clipped to the frame; null when nothing
// of it lies in the frame.
OGRGeometryUniquePtr OnPage(const OGRGeometry& map_geometry, const MapLayout& layout);
// A page geometry clipped to the frame.
OGRGeometryUniquePtr ClipToFrame(const OGRGeometry& page_geometry, const MapLayout& layout);
std::string Wkt(const OGRGeometry& geometry);
// A circle of `diameter` points about (x, y), as a polygon.
std::string CircleWkt(double x, double y, double diameter);
std::string RectangleWkt(const Box& box);

// The title block with its legend, scale bars and north arrow.
void DrawTitleBlock(PdfComposition& pdf, const IncidentMapInput& input, const MapLayout& layout,
                    const MapTransforms& transforms);
// The interpreter's log on pages of the map's paper, as many as it takes.
void DrawLogPages(PdfComposition& pdf, const std::string& log_text, const MapLayout& layout);

}  // namespace cg
