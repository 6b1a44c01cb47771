// Files that accompany the simulated logs on a mission disc: the aircraft's strip chart image
// of a run and the road and river map layers.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "sim/scene.h"
#include "sim/terrain.h"

namespace cg::sim {

// Writes an 8-bit grey little-endian TIFF of `rows` x `width` bytes (row 0 at the top; higher
// values darker, as the scanner's 8-bit rendering), tagged with GeoKeyDirectory and
// GeoDoubleParams whose first value is the run's central meridian in degrees (negative west).
bool WriteStripChartTiff(const std::string& path, int width, std::span<const std::uint8_t> pixels,
                         double central_meridian, std::string& error);

// Writes dir/layer.shp, .shx and .dbf: one line shape per MapLine of that layer, vertices as
// longitude (x) and latitude (y) in degrees, with a NAME attribute.
bool WriteMapLayer(const std::string& dir, const std::string& layer,
                   const std::vector<MapLine>& lines, const MissionFrame& frame,
                   std::string& error);

}  // namespace cg::sim
