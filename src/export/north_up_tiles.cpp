#include "export/north_up_tiles.h"

#include <algorithm>
#include <cmath>

#include "export/gdal_session.h"
#include "export/node_rows_file.h"

namespace cg {
namespace {

// The linear approximation of the reprojection may be off by this much, in source cells.
constexpr double kLocateErrorCells = 0.02;
// Points along each side of a tile whose source positions outline it.
constexpr int kBorderSteps = 8;
// Source cells around the source raster that still count as reached: the outline between its
// points may bulge that far at most.
constexpr double kReachMargin = 2.0;

struct Point {
  double x = 0.0;
  double y = 0.0;
};

// The part of a polygon on the inner side of one edge of a box (Sutherland-Hodgman).
std::vector<Point> ClipEdge(const std::vector<Point>& in, int axis, double limit, bool below) {
  std::vector<Point> out;
  const auto inside = [&](const Point& p) {
    const double v = axis == 0 ? p.x : p.y;
    return below ? v <= limit : v >= limit;
  };
  for (std::size_t k = 0; k < in.size(); ++k) {
    const Point& a = in[k];
    const Point& b = in[(k + 1) % in.size()];
    if (inside(a)) out.push_back(a);
    if (inside(a) != inside(b)) {
      const double va = axis == 0 ? a.x : a.y, vb = axis == 0 ? b.x : b.y;
      const double t = (limit - va) / (vb - va);
      out.push_back({a.x + t * (b.x - a.x), a.y + t * (b.y - a.y)});
    }
  }
  return out;
}

// Whether a polygon overlaps the box [x0, x1] x [y0, y1].
bool Overlaps(std::vector<Point> polygon, double x0, double y0, double x1, double y1) {
  polygon = ClipEdge(polygon, 0, x0, false);
  if (!polygon.empty()) polygon = ClipEdge(polygon, 0, x1, true);
  if (!polygon.empty()) polygon = ClipEdge(polygon, 1, y0, false);
  if (!polygon.empty()) polygon = ClipEdge(polygon, 1, y1, true);
  return !polygon.empty();
}

}  // namespace

void TileCells::Reset(const CellRect& cells, bool with_counts) {
  rect = cells;
  const std::size_t n = cells.Cells();
  grey.assign(n, 0);
  valid.assign(n, 0);
  scan_a.assign(with_counts ? n : 0, kCountsNoData);
  scan_b.assign(with_counts ? n : 0, kCountsNoData);
}

bool NorthUpTiles::Open(GDALDatasetH source, const NorthUpGrid& grid, const std::string& wkt,
                        const std::string& pipeline, SourceCells& cells, int smallest,
                        std::string& error) {
  EnsureGdalRegistered();
  GdalErrorTrap trap;
  grid_ = grid;
  cells_ = &cells;
  GDALDriverH mem = GDALGetDriverByName("MEM");
  target_.reset(mem != nullptr ? GDALCreate(mem, "", grid.width, grid.height, 0, GDT_Byte, nullptr)
                               : nullptr);
  double gt[6];
  std::copy(grid.geotransform.begin(), grid.geotransform.end(), gt);
  if (!target_ || GDALSetGeoTransform(target_.get(), gt) != CE_None ||
      GDALSetProjection(target_.get(), wkt.c_str()) != CE_None) {
    error = trap.Text("cannot describe the " + std::to_string(grid.width) + " x " +
                      std::to_string(grid.height) + " grid");
    return false;
  }
  if (!locator_.Open(source, target_.get(), pipeline, kLocateErrorCells, error)) return false;
  // Halved until both sides fit, as GDAL's COG driver does it.
  sizes_.assign(1, CellRect{0, 0, grid.width, grid.height});
  for (int f = 1; smallest > 0 &&
                  ((grid.width + f - 1) / f > smallest || (grid.height + f - 1) / f > smallest);
       f *= 2) {
    sizes_.push_back(
        {0, 0, (grid.width + 2 * f - 1) / (2 * f), (grid.height + 2 * f - 1) / (2 * f)});
  }
  return true;
}

int NorthUpTiles::FullColumn(int level, int column) const {
  if (level == 0) return column;
  const double w = LevelSize(level).width;
  return std::min(grid_.width - 1, static_cast<int>((column + 0.5) * grid_.width / w));
}

int NorthUpTiles::FullRow(int level, int row) const {
  if (level == 0) return row;
  const double h = LevelSize(level).height;
  return std::min(grid_.height - 1, static_cast<int>((row + 0.5) * grid_.height / h));
}

bool NorthUpTiles::Reaches(int level, const CellRect& cells) {
  // The full-resolution box the cells sample from, outlined in the source's pixels.
  const CellRect& size = LevelSize(level);
  const double fx = static_cast<double>(grid_.width) / size.width;
  const double fy = static_cast<double>(grid_.height) / size.height;
  const double x0 = cells.x * fx, x1 = (cells.x + cells.width) * fx;
  const double y0 = cells.y * fy, y1 = (cells.y + cells.height) * fy;
  std::vector<Point> outline;
  for (int side = 0; side < 4; ++side) {
    for (int k = 0; k < kBorderSteps; ++k) {
      const double t = static_cast<double>(k) / kBorderSteps;
      switch (side) {
        case 0:
          outline.push_back({x0 + t * (x1 - x0), y0});
          break;
        case 1:
          outline.push_back({x1, y0 + t * (y1 - y0)});
          break;
        case 2:
          outline.push_back({x1 - t * (x1 - x0), y1});
          break;
        default:
          outline.push_back({x0, y1 - t * (y1 - y0)});
      }
    }
  }
  std::vector<double> xs(outline.size()), ys(outline.size());
  for (std::size_t k = 0; k < outline.size(); ++k) xs[k] = outline[k].x, ys[k] = outline[k].y;
  // A box whose outline cannot be carried into the source is made, to be sure.
  if (!locator_.ToSource(xs, ys)) return true;
  for (std::size_t k = 0; k < outline.size(); ++k) outline[k] = {xs[k], ys[k]};
  return Overlaps(outline, -kReachMargin, -kReachMargin, locator_.SourceColumns() + kReachMargin,
                  locator_.SourceRows() + kReachMargin);
}

bool NorthUpTiles::Make(int level, const CellRect& cells, TileCells& tile, std::string& error) {
  if (stopped_ && stopped_()) {
    error = "stopped";
    return false;
  }
  tile.Reset(cells, HasCounts());
  const auto width = static_cast<std::size_t>(cells.width);
  xs_.resize(width);
  numbers_.resize(cells.Cells());
  for (std::size_t c = 0; c < width; ++c) {
    xs_[c] = FullColumn(level, cells.x + static_cast<int>(c)) + 0.5;
  }
  for (int r = 0; r < cells.height; ++r) {
    const double row = FullRow(level, cells.y + r) + 0.5;
    locator_.LocatePoints(xs_, row,
                          std::span(numbers_).subspan(static_cast<std::size_t>(r) * width, width));
  }
  return cells_->Gather(numbers_, tile, error);
}

std::vector<CellRect> TilesOf(const CellRect& level, int block) {
  std::vector<CellRect> tiles;
  for (int y = 0; y < level.height; y += block) {
    for (int x = 0; x < level.width; x += block) {
      tiles.push_back({x, y, std::min(block, level.width - x), std::min(block, level.height - y)});
    }
  }
  return tiles;
}

}  // namespace cg
