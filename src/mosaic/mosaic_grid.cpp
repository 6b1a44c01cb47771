#include "mosaic/mosaic_grid.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace cg {
namespace {

const std::array<std::uint8_t, 256> kGreys = [] {
  std::array<std::uint8_t, 256> greys{};
  for (int v = 0; v < 256; ++v) greys[static_cast<std::size_t>(v)] = OrthoPaletteGrey(v);
  return greys;
}();

bool IsRowEnd(std::uint8_t v) {
  return v == kOrthoMargin || v == kOrthoEmptyCell || v == kOrthoInk;
}

// Cells along one side for an extent in metres; 0 when it is not a usable extent.
int CellsFor(double extent) {
  const double cells = extent / kMosaicCellSize + 1.0;
  if (!(cells >= 1.0 && cells < kMaxMosaicSide)) return 0;
  return static_cast<int>(cells) + 1;
}

}  // namespace

void GridBox::Add(double x, double y) {
  if (x <= min_x) min_x = x;
  if (x >= max_x) max_x = x;
  if (y <= min_y) min_y = y;
  if (y >= max_y) max_y = y;
}

std::optional<BilHeader> MosaicRasterFor(const GridBox& box) {
  if (box.Empty() || !std::isfinite(box.min_x) || !std::isfinite(box.max_x) ||
      !std::isfinite(box.min_y) || !std::isfinite(box.max_y)) {
    return std::nullopt;
  }
  const int width = CellsFor(box.max_x - box.min_x);
  const int height = CellsFor(box.max_y - box.min_y);
  if (width == 0 || height == 0 || std::int64_t{width} * height > kMaxMosaicCells) {
    return std::nullopt;
  }
  BilHeader raster;
  zero_hdr(raster);
  set_hdr_dims(width, height, 1, kBilInt8, raster);
  // (min_x, max_y) is the centre of cell (0, 0) (registration 0); rows run south.
  set_hdr_georef({.pix_siz_x = kMosaicCellSize,
                  .pix_siz_y = kMosaicCellSize,
                  .reg_x = box.min_x,
                  .reg_y = box.max_y,
                  .coord_type = 2},
                 raster);
  return raster;
}

std::uint8_t OrthoPaletteGrey(int v) {
  const double shade = static_cast<double>(v) / 255.0;
  return static_cast<std::uint8_t>(255 - static_cast<int>(255.0 * shade * shade + 0.5));
}

void ReprojectToMeridian(const Georeference& from, double& x, double& y, const Georeference& to) {
  double latitude = 0;
  double longitude = 0;
  from.TmToGeo(y, x, latitude, longitude, from.datum);
  to.GeoToTm(latitude, longitude, y, x, to.datum);
}

MosaicCompositor::MosaicCompositor(Image& image, const BilHeader& raster)
    : image_(image), raster_(raster) {}

GridPosition MosaicCompositor::PixelCentre(const OrthoPlacement& ortho, int column, int row) {
  const GridTransform& t = ortho.from.transform;
  const double i = column + 0.5;
  const double j = row + 0.5;
  GridPosition p{t.a * i + t.b * j + t.c, t.d * i + t.e * j + t.f};
  if (ortho.reproject) ReprojectToMeridian(ortho.from, p.x, p.y, ortho.to);
  return p;
}

void MosaicCompositor::RowPositions(const OrthoPlacement& ortho, int first, int last, int row) {
  if (!ortho.reproject) {
    const GridTransform& t = ortho.from.transform;
    const double j = row + 0.5;
    const double x0 = t.b * j + t.c;
    const double y0 = t.e * j + t.f;
    for (int c = first; c <= last; ++c) {
      const double i = c + 0.5;
      xs_[static_cast<std::size_t>(c)] = t.a * i + x0;
      ys_[static_cast<std::size_t>(c)] = t.d * i + y0;
    }
    return;
  }
  // Exact at knots, linear between them.
  int knot = first;
  const GridPosition start = PixelCentre(ortho, knot, row);
  xs_[static_cast<std::size_t>(knot)] = start.x;
  ys_[static_cast<std::size_t>(knot)] = start.y;
  while (knot < last) {
    const int next = std::min(knot + kReprojectionKnotSpacing, last);
    const auto a = static_cast<std::size_t>(knot);
    const auto b = static_cast<std::size_t>(next);
    const GridPosition end = PixelCentre(ortho, next, row);
    xs_[b] = end.x;
    ys_[b] = end.y;
    const double span = next - knot;
    for (int c = knot + 1; c < next; ++c) {
      const double t = (c - knot) / span;
      const auto k = static_cast<std::size_t>(c);
      xs_[k] = xs_[a] + (xs_[b] - xs_[a]) * t;
      ys_[k] = ys_[a] + (ys_[b] - ys_[a]) * t;
    }
    knot = next;
  }
}

void MosaicCompositor::CompositeRow(const OrthoPlacement& ortho, std::span<const std::uint8_t> line,
                                    int row) {
  if (line.size() < kOrthoLineWidth) return;
  int first = kOrthoLeftMargin;
  while (first <= kOrthoLastImageryColumn && IsRowEnd(line[static_cast<std::size_t>(first)])) {
    ++first;
  }
  int last = kOrthoLastImageryColumn;
  while (last >= first && IsRowEnd(line[static_cast<std::size_t>(last)])) --last;
  if (first > last) return;
  RowPositions(ortho, first, last, row);

  const double width = image_.Width();
  const double height = image_.Height();
  for (int c = first; c <= last; ++c) {
    double px = 0;
    double py = 0;
    world_2_pix(xs_[static_cast<std::size_t>(c)], ys_[static_cast<std::size_t>(c)], px, py,
                raster_);
    if (!(px >= 0.0 && px < width && py >= 0.0 && py < height)) continue;
    std::uint8_t* cell =
        image_.MutableRow(static_cast<int>(py)).data() + 3 * static_cast<std::size_t>(px);
    // A mosaic cell spans some thirty ortho pixels: one pixel without data (a dropout, a
    // scan line's gap) must not blot out what the others saw, so red only marks a cell that
    // nothing with data reached, and the first pixel with data replaces it.
    const bool red = cell[0] == 255 && cell[1] == 0;
    const std::uint8_t v = line[static_cast<std::size_t>(c)];
    if (v == kOrthoNoData) {
      if (cell[0] == kMosaicBackground) {
        cell[0] = 255;
        cell[1] = 0;
        cell[2] = 0;
      }
      continue;
    }
    int grey = kGreys[v];
    if (!red && cell[0] != kMosaicBackground) grey = (grey + cell[0]) / 2;
    cell[0] = cell[1] = cell[2] = static_cast<std::uint8_t>(grey);
  }
}

std::string MosaicWorldFileText(const BilHeader& raster, const Georeference& georef) {
  auto geographic = [&](double column, double row, double& lon, double& lat) {
    double easting = 0;
    double northing = 0;
    pix_2_world(column + 0.5, row + 0.5, easting, northing, raster);  // the cell's centre
    georef.TmToGeo(northing, easting, lat, lon, kDatumWgs84);
  };
  // Degrees cannot follow a metre grid exactly (a degree of longitude is shorter to the
  // north), so the map's middle is placed exactly and the steps are taken across its middle
  // row and column: the error grows toward the corners, a quarter of what steps taken from a
  // corner would leave there. Steps along a row change the latitude too, and steps down a
  // column the longitude: the turn between grid north and true north away from the meridian.
  const double mid_x = (raster.x - 1) / 2.0;
  const double mid_y = (raster.y - 1) / 2.0;
  const double across = raster.x > 1 ? raster.x - 1 : 1;
  const double down = raster.y > 1 ? raster.y - 1 : 1;
  double lon_c = 0, lat_c = 0, lon_w = 0, lat_w = 0, lon_e = 0, lat_e = 0;
  double lon_n = 0, lat_n = 0, lon_s = 0, lat_s = 0;
  geographic(mid_x, mid_y, lon_c, lat_c);
  geographic(mid_x - across / 2, mid_y, lon_w, lat_w);
  geographic(mid_x + across / 2, mid_y, lon_e, lat_e);
  geographic(mid_x, mid_y - down / 2, lon_n, lat_n);
  geographic(mid_x, mid_y + down / 2, lon_s, lat_s);
  const double lon_per_column = (lon_e - lon_w) / across;
  const double lat_per_column = (lat_e - lat_w) / across;
  const double lon_per_row = (lon_s - lon_n) / down;
  const double lat_per_row = (lat_s - lat_n) / down;
  // The north-west cell's centre as the six values place it.
  const double lon0 = lon_c - lon_per_column * mid_x - lon_per_row * mid_y;
  const double lat0 = lat_c - lat_per_column * mid_x - lat_per_row * mid_y;
  char text[256];
  std::snprintf(text, sizeof text, "%.10f\n%.10f\n%.10f\n%.10f\n%.10f\n%.10f\n", lon_per_column,
                lat_per_column, lon_per_row, lat_per_row, lon0, lat0);
  return text;
}

}  // namespace cg
