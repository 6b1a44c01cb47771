// The north-up exports of a long strip, from its rows (no ortho pass): a strip of 1,600-node
// rows of 4.43 m cells along a track of 62 degrees, as the ortho's pass leaves it in its working
// file, placed on the Transverse Mercator grid of its meridian and exported in WGS 84 / UTM:
//   BM_TilesMake/<rows>/<level>   every tile of a level that the strip reaches made from the
//                                 rows (cells per second as items);
//   BM_SparseCog/<rows>           the picture's Cloud Optimized GeoTIFF, overviews included;
//   BM_OverlayKmz/<rows>          the KMZ overlay (a super-overlay beyond 4,096 cells a side).
// Times are wall-clock; the CPU column is the whole process's.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "export/grid_georef.h"
#include "export/node_rows_file.h"
#include "export/node_rows_raster.h"
#include "export/north_up_tiles.h"
#include "export/overlay_kmz.h"
#include "export/sparse_cog.h"

namespace cg {
namespace {

constexpr double kCellM = 4.434;
constexpr double kTrackDeg = 62.0;
constexpr int kMeridian = -121;
constexpr int kUtmEpsg = 32610;

class BenchDir {
 public:
  BenchDir() {
    std::string templ = (std::filesystem::temp_directory_path() / "cg-tiles-XXXXXX").string();
    if (::mkdtemp(templ.data()) != nullptr) path_ = templ;
  }
  ~BenchDir() {
    std::error_code ec;
    if (!path_.empty()) std::filesystem::remove_all(path_, ec);
  }
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

// A strip of `rows` rows written as the ortho's pass writes them, and its place.
struct Strip {
  explicit Strip(int rows) {
    file = std::make_unique<NodeRowsFile>(dir.path(), "bench");
    std::vector<Node> nodes(kRowNodes);
    std::vector<std::uint8_t> grey(kRowNodes);
    for (int r = 0; r < rows; ++r) {
      for (int c = 0; c < kRowNodes; ++c) {
        const double a = 3000 + 200 * std::sin(c * 0.01 + r * 0.003);
        nodes[c] = {a, 0.5 * a, 1.0, (c + r) % 97 == 0 ? 0 : 1, 0};
        grey[c] = static_cast<std::uint8_t>(static_cast<int>(a) % 250);
      }
      file->GridRow(nodes, grey);
    }
    file->Flush();
    const double t = kTrackDeg * 3.14159265358979323846 / 180.0;
    const double s = kCellM;
    // Rows run against the track, columns to its right, from a point near 44 N.
    const Geotransform gt{600000.0,  s * std::cos(t),  -s * std::sin(t),
                          4890000.0, -s * std::sin(t), -s * std::cos(t)};
    std::string error;
    grid_wkt = ProjWkt(GridCrsDefinition(kMeridian, kDatumWgs84));
    utm_wkt = EpsgWkt(kUtmEpsg);
    to_utm = GridToUtmPipeline(kMeridian, kDatumWgs84, kUtmEpsg);
    raster = RowsGridDataset(rows, gt, grid_wkt, error);
    if (raster) north_up = PlanNorthUpGrid(raster.get(), utm_wkt, to_utm, s, s, error);
    ok = north_up && cells.Open(file->Path(), rows, error);
  }
  BenchDir dir;
  std::unique_ptr<NodeRowsFile> file;
  std::string grid_wkt, utm_wkt, to_utm;
  GdalDataset raster;
  std::optional<NorthUpGrid> north_up;
  NodeRowsCells cells;
  bool ok = false;
};

Strip& SharedStrip(int rows) {
  static std::map<int, std::unique_ptr<Strip>> strips;
  auto& strip = strips[rows];
  if (!strip) strip = std::make_unique<Strip>(rows);
  return *strip;
}

void BM_TilesMake(benchmark::State& state) {
  Strip& strip = SharedStrip(static_cast<int>(state.range(0)));
  NorthUpTiles tiles;
  std::string error;
  if (!strip.ok || !tiles.Open(strip.raster.get(), *strip.north_up, strip.utm_wkt, strip.to_utm,
                               strip.cells, kCogBlockSize, error)) {
    state.SkipWithError("no strip");
    return;
  }
  const int level = static_cast<int>(state.range(1));
  if (level >= tiles.Levels()) {
    state.SkipWithError("no such level");
    return;
  }
  std::int64_t cells = 0;
  TileCells tile;
  for (auto _ : state) {
    for (const CellRect& rect : TilesOf(tiles.LevelSize(level), kCogBlockSize)) {
      if (!tiles.Reaches(level, rect)) continue;
      if (!tiles.Make(level, rect, tile, error)) state.SkipWithError("make failed");
      cells += static_cast<std::int64_t>(rect.Cells());
    }
  }
  state.SetItemsProcessed(cells);
}
BENCHMARK(BM_TilesMake)
    ->Args({7000, 0})
    ->Args({7000, 1})
    ->Args({7000, 3})
    ->Args({20000, 0})
    ->Args({20000, 4})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->MeasureProcessCPUTime();

void BM_SparseCog(benchmark::State& state) {
  Strip& strip = SharedStrip(static_cast<int>(state.range(0)));
  std::string error;
  for (auto _ : state) {
    NorthUpTiles tiles;
    SparseCogLayout layout;
    layout.bands = {TilePlane::kGrey};
    layout.valid_mask = true;
    if (!strip.ok ||
        !tiles.Open(strip.raster.get(), *strip.north_up, strip.utm_wkt, strip.to_utm, strip.cells,
                    kCogBlockSize, error) ||
        !WriteSparseCog(tiles, strip.utm_wkt, layout, strip.dir.path() + "/picture.tif", {}, {},
                        error)) {
      state.SkipWithError(error.c_str());
      return;
    }
  }
}
BENCHMARK(BM_SparseCog)
    ->Arg(7000)
    ->Arg(20000)
    ->Arg(50000)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->MeasureProcessCPUTime();

void BM_OverlayKmz(benchmark::State& state) {
  Strip& strip = SharedStrip(static_cast<int>(state.range(0)));
  std::string error;
  for (auto _ : state) {
    if (!strip.ok || !WriteOverlayKmz(strip.dir.path() + "/picture.kmz",
                                      {strip.raster.get(),
                                       &strip.cells,
                                       GridToLonLatPipeline(kMeridian, kDatumWgs84),
                                       kCellM,
                                       kMeridian,
                                       {}},
                                      OverlayLook::kOrthoPalette, {"bench", ""}, {}, error)) {
      state.SkipWithError(error.c_str());
      return;
    }
  }
}
BENCHMARK(BM_OverlayKmz)
    ->Arg(7000)
    ->Arg(20000)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->MeasureProcessCPUTime();

}  // namespace
}  // namespace cg
