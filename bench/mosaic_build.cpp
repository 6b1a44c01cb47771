// The mission mosaic of three 3,000-row orthos (6.5 m cells, a track of 30 degrees): the
// compositing pass (every band row read from its file and every imagery pixel placed), alone and
// with the orthos on another central meridian than the map's, and the whole mosaic with its
// JPEG, palette TIFF and world file. Ortho imagery pixels per second are reported as items per
// second.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "bil/bil.h"
#include "imageio/image.h"
#include "logdata/base_doc.h"
#include "mosaic/mosaic_builder.h"
#include "mosaic/mosaic_grid.h"
#include "ortho/ortho_tiff.h"
#include "platform/message_sink.h"

namespace cg {
namespace {

constexpr int kOrthos = 3;
constexpr int kBandRows = 3000;
constexpr int kLines = kBandRows + static_cast<int>(kOrthoNonBandRows);
constexpr double kCell = 6.5;                  // metres
constexpr double kTrack = 0.5235987755982988;  // 30 degrees

class BenchDir {
 public:
  BenchDir() {
    std::string templ = (std::filesystem::temp_directory_path() / "cg-bench-XXXXXX").string();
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

// Three orthos side by side, 10 km apart, on the grid of `meridian`, written by the ortho
// writer; their imagery a smooth texture with a few no-data cells.
std::vector<std::string> WriteOrthos(const std::string& dir, int meridian) {
  std::vector<std::string> paths;
  NullMessageSink messages;
  for (int k = 0; k < kOrthos; ++k) {
    BilHeader frame;
    zero_hdr(frame);
    set_hdr_dims(1600, 1600, 1, kBilInt8, frame);
    BilGeoref georef;
    georef.pix_siz_x = georef.pix_siz_y = kCell;
    georef.reg_x = 560000.0 + 10000.0 * k;
    georef.reg_y = 4900000.0;
    georef.registration = 1;
    georef.rotation = -30.0;
    georef.coord_type = 2;
    set_hdr_georef(georef, frame);
    const std::string base = dir + "/BENCH_" + std::to_string(k + 1) + "_ortho";
    COrthoTiffFile writer;
    if (!writer.OpenTiff(base + ".tmp")) return {};
    std::vector<std::uint8_t> line(kOrthoLineWidth, 0);
    for (int row = kLines - 1; row >= 0; --row) {
      for (int c = 0; c < kNodeGridSize; ++c) {
        line[static_cast<std::size_t>(kOrthoLeftMargin + c)] =
            (row * 7 + c * 13) % 997 == 0
                ? kOrthoNoData
                : static_cast<std::uint8_t>(120 + 60 * std::sin(row * 0.01) * std::cos(c * 0.02));
      }
      writer.WriteLine(line);
    }
    Georeference grid = Georeference::AboutMeridian(meridian, kDatumGrs80);
    grid.transform = OrthoModelTransformation(frame, 0.0);
    if (!writer.FinishTiff(grid, std::time(nullptr), messages) ||
        !writer.FlipTiff(base + ".tmp", 0, 0, 0, messages)) {
      return {};
    }
    paths.push_back(base + ".tif");
  }
  return paths;
}

// Pass 2 as the mosaic runs it: each ortho's band rows read one 1728-byte line at a time and
// composited into a map on meridian -120.
void CompositePass(benchmark::State& state, int ortho_meridian) {
  BenchDir dir;
  const std::vector<std::string> orthos = WriteOrthos(dir.path(), ortho_meridian);
  if (orthos.empty()) {
    state.SkipWithError("cannot write the orthos");
    return;
  }
  std::vector<OrthoPlacement> placements;
  std::vector<OrthoGeoHeader> headers;
  GridBox box;
  NullMessageSink messages;
  for (const std::string& path : orthos) {
    std::unique_ptr<std::FILE, int (*)(std::FILE*)> f(std::fopen(path.c_str(), "rb"), std::fclose);
    OrthoGeoHeader header;
    ReadOrthoGeoHeader(f.get(), path, header, messages);
    OrthoPlacement p;
    p.from = header.GeorefAbout(ortho_meridian);
    p.to = Georeference::AboutMeridian(-120, kDatumWgs84);
    p.reproject = ortho_meridian != -120;
    Image probe = *Image::Create24(1, 1, {});
    MosaicCompositor corners(probe, BilHeader{});
    for (const int i : {32, 1632}) {
      for (const int j : {609, kLines - 119}) {
        const GridPosition centre = corners.PixelCentre(p, i, j);
        box.Add(centre.x, centre.y);
      }
    }
    placements.push_back(p);
    headers.push_back(header);
  }
  const BilHeader raster = *MosaicRasterFor(box);
  std::vector<std::uint8_t> line(kOrthoLineWidth);
  for (auto _ : state) {
    Image image = *Image::Create24(raster.x, raster.y,
                                   {kMosaicBackground, kMosaicBackground, kMosaicBackground});
    MosaicCompositor compositor(image, raster);
    for (std::size_t k = 0; k < orthos.size(); ++k) {
      std::unique_ptr<std::FILE, int (*)(std::FILE*)> f(std::fopen(orthos[k].c_str(), "rb"),
                                                        std::fclose);
      for (int r = 0; r < kBandRows; ++r) {
        if (!ReadOrthoRow(f.get(), headers[k], kOrthoBandTopRow + r, line)) break;
        compositor.CompositeRow(placements[k], line, kOrthoBandTopRow + r);
      }
    }
    benchmark::DoNotOptimize(image.Row(0).data());
  }
  state.SetItemsProcessed(state.iterations() * kOrthos * kBandRows * kNodeGridSize);
  state.counters["map_cells"] = static_cast<double>(raster.x) * raster.y;
}

void BM_MosaicCompositePass(benchmark::State& state) { CompositePass(state, -120); }
BENCHMARK(BM_MosaicCompositePass)->Unit(benchmark::kMillisecond);

void BM_MosaicCompositePassOtherMeridian(benchmark::State& state) { CompositePass(state, -121); }
BENCHMARK(BM_MosaicCompositePassOtherMeridian)->Unit(benchmark::kMillisecond);

// The whole mosaic: both passes, the JPEG, the palette TIFF and the world file (no map layers,
// no elevation data).
void BM_MosaicBuild(benchmark::State& state) {
  BenchDir dir;
  const std::vector<std::string> orthos = WriteOrthos(dir.path(), -120);
  if (orthos.empty()) {
    state.SkipWithError("cannot write the orthos");
    return;
  }
  NullMessageSink messages;
  CCindralBaseDoc doc;
  const ProductContext context{
      .output_dir = dir.path() + "/", .program_dir = dir.path(), .doc = doc, .messages = messages};
  for (auto _ : state) BuildMosaic(context, orthos, dir.path() + "/");
  state.SetItemsProcessed(state.iterations() * kOrthos * kBandRows * kNodeGridSize);
}
BENCHMARK(BM_MosaicBuild)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace cg
