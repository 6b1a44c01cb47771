// Placement from 51 degrees north, where the orthos' grids are computed on Clarke 1866: a
// simulated mission at such a place is orthorectified and mosaicked, and GDAL's reading of the
// ortho TIFFs, the mosaic's world file and the mosaic's COG are measured against the
// simulator's truth and against each other.
#include <gdal.h>
#include <gtest/gtest.h>
#include <ogr_srs_api.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "export/gis_cog_reading.h"
#include "export/mosaic_export.h"
#include "logdata/base_doc.h"
#include "mosaic/mosaic_builder.h"
#include "mosaic/mosaic_grid.h"
#include "ortho/ortho_product.h"
#include "sim/mission.h"
#include "support/hot_blobs.h"
#include "support/outside_tool.h"
#include "support/recording_message_sink.h"
#include "support/temp_dir.h"
#include "support/truth_file.h"

namespace cg {
namespace {

using test::TruthFire;

// A composited mosaic kept for the test on its way to the GIS export.
class KeepingSink : public MosaicImageSink {
 public:
  explicit KeepingSink(MosaicImageSink& next) : next_(next) {}
  void Composited(const CompositedMosaic& mosaic) override {
    image = Image::Create24(mosaic.image.Width(), mosaic.image.Height(), {0, 0, 0});
    for (int y = 0; image && y < mosaic.image.Height(); ++y) {
      const std::span<const std::uint8_t> from = mosaic.image.Row(y);
      std::copy(from.begin(), from.end(), image->MutableRow(y).begin());
    }
    next_.Composited(mosaic);
  }
  std::optional<Image> image;

 private:
  MosaicImageSink& next_;
};

// The six numbers of a world file.
std::vector<double> ReadWorldFile(const std::string& path) {
  std::ifstream in(path);
  std::vector<double> v;
  double d = 0.0;
  while (in >> d) v.push_back(d);
  return v;
}

struct Located {
  double lat = 0.0;
  double lon = 0.0;
};

// Distance (m) from a point to the nearest of `points`; a large number when there are none.
double Nearest(double lat, double lon, const std::vector<Located>& points) {
  double best = 1e9;
  for (const Located& p : points)
    best = std::min(best, test::GroundDistance(lat, lon, p.lat, p.lon));
  return best;
}

double Percentile(std::vector<double> v, double p) {
  if (v.empty()) return 0.0;
  std::sort(v.begin(), v.end());
  return v[std::min(v.size() - 1, static_cast<std::size_t>(p * (v.size() - 1) + 0.5))];
}

// Hot spots of an ortho TIFF as GDAL places them: groups of hot imagery pixels (250..254 in the
// imagery columns, between the bands), through the file's own transform and CRS.
std::vector<Located> OrthoHotSpots(const std::string& tif) {
  const test::CogRaster ortho = test::ReadCog(tif);
  std::vector<Located> spots;
  if (ortho.width == 0) return spots;
  const int last_row = ortho.height - 120;
  for (const test::Blob& b : test::HotBlobs(ortho.width, ortho.height, [&](int x, int y) {
         const std::uint8_t v = ortho.at(x, y);
         return x >= 33 && x <= 1632 && y >= 609 && y <= last_row && v >= 250 && v <= 254;
       })) {
    Located p;
    test::PixelToLonLat(ortho, b.x, b.y, p.lon, p.lat);
    spots.push_back(p);
  }
  return spots;
}

// Dark cells (fires) of the mosaic placed by its world file.
std::vector<Located> MosaicHotSpots(const Image& image, const std::vector<double>& world) {
  std::vector<Located> spots;
  for (const test::Blob& b : test::HotBlobs(image.Width(), image.Height(), [&](int x, int y) {
         const std::uint8_t* rgb = image.Row(y).data() + 3 * static_cast<std::size_t>(x);
         return rgb[0] == rgb[1] && rgb[1] < 40;
       })) {
    // The world file places cell centres; a blob's centre is in corner coordinates.
    const double c = b.x - 0.5;
    const double r = b.y - 0.5;
    spots.push_back(
        {world[5] + world[1] * c + world[3] * r, world[4] + world[0] * c + world[2] * r});
  }
  return spots;
}

// Dark valid cells of the mosaic's COG placed by GDAL.
std::vector<Located> CogHotSpots(const test::CogRaster& cog) {
  std::vector<Located> spots;
  for (const test::Blob& b : test::HotBlobs(cog.width, cog.height, [&](int x, int y) {
         return cog.valid(x, y) && cog.at(x, y) < 40;
       })) {
    Located p;
    test::PixelToLonLat(cog, b.x, b.y, p.lon, p.lat);
    spots.push_back(p);
  }
  return spots;
}

// Where the mosaic's COG lies against its orthos as GDAL reads them (placed within metres of
// the truth above): the shift (metres east and north on the ortho's grid) that correlates the
// mosaic's greys best with the greys the orthos' pixels give, and that correlation.
struct Match {
  double east = 0.0;
  double north = 0.0;
  double r = -2.0;
};
Match BestMatch(const test::CogRaster& mosaic, const std::vector<std::string>& ortho_paths) {
  struct Ortho {
    test::CogRaster raster;
    double inverse[6] = {};  // grid to pixel
  };
  struct Sample {
    double grey;  // the mosaic's
    double x, y;  // the cell's centre on an ortho's grid
    const Ortho* ortho;
  };
  std::vector<Ortho> orthos(ortho_paths.size());
  for (std::size_t i = 0; i < orthos.size(); ++i) {
    orthos[i].raster = test::ReadCog(ortho_paths[i]);
    EXPECT_TRUE(GDALInvGeoTransform(orthos[i].raster.geotransform, orthos[i].inverse));
  }
  std::vector<Sample> samples;
  for (const Ortho& ortho : orthos) {
    const test::CogRaster& o = ortho.raster;
    OGRSpatialReferenceH from = OSRNewSpatialReference(mosaic.wkt.c_str());
    OGRSpatialReferenceH to = OSRNewSpatialReference(o.wkt.c_str());
    OSRSetAxisMappingStrategy(from, OAMS_TRADITIONAL_GIS_ORDER);
    OSRSetAxisMappingStrategy(to, OAMS_TRADITIONAL_GIS_ORDER);
    OGRCoordinateTransformationH t = OCTNewCoordinateTransformation(from, to);
    for (int y = 0; y < mosaic.height; y += 2) {
      for (int x = 0; x < mosaic.width; x += 2) {
        if (!mosaic.valid(x, y)) continue;
        const double* g = mosaic.geotransform;
        double e = g[0] + (x + 0.5) * g[1];
        double n = g[3] + (y + 0.5) * g[5];
        if (OCTTransform(t, 1, &e, &n, nullptr))
          samples.push_back({1.0 * mosaic.at(x, y), e, n, &ortho});
      }
    }
    OCTDestroyCoordinateTransformation(t);
    OSRDestroySpatialReference(from);
    OSRDestroySpatialReference(to);
  }
  constexpr int kSteps = 12;  // shifts of -60..60 m
  constexpr double kStepM = 5.0;
  Match best;
  for (int sy = -kSteps; sy <= kSteps; ++sy) {
    for (int sx = -kSteps; sx <= kSteps; ++sx) {
      double n = 0, sm = 0, so = 0, smm = 0, soo = 0, smo = 0;
      for (const Sample& s : samples) {
        const test::CogRaster& o = s.ortho->raster;
        const double* inverse = s.ortho->inverse;
        const double e = s.x + sx * kStepM, no = s.y + sy * kStepM;
        const int ox = static_cast<int>(std::floor(inverse[0] + inverse[1] * e + inverse[2] * no));
        const int oy = static_cast<int>(std::floor(inverse[3] + inverse[4] * e + inverse[5] * no));
        // The imagery only: no margins, bands or cells without data.
        if (ox < 33 || ox > 1632 || oy < 609 || oy > o.height - 120) continue;
        const int v = o.at(ox, oy);
        if (v == 0 || v >= 253) continue;
        const double grey = 255.0 - 255.0 * (v / 255.0) * (v / 255.0);
        n += 1, sm += s.grey, so += grey, smm += s.grey * s.grey, soo += grey * grey;
        smo += s.grey * grey;
      }
      const double r = (n * smo - sm * so) / std::sqrt((n * smm - sm * sm) * (n * soo - so * so));
      if (r > best.r) best = {sx * kStepM, sy * kStepM, r};
    }
  }
  return best;
}

struct Place {
  const char* name;
  double latitude;
  double longitude;
  std::uint64_t seed;
};

class HighLatitude : public testing::TestWithParam<Place> {};

TEST_P(HighLatitude, OrthosAndMosaicLieWhereTheFiresBurn) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "Placement is measured in the optimised build.";
#endif
  CG_REQUIRE_TOOL("gdalinfo");
  const Place& place = GetParam();
  test::TempDir tmp;
  const std::string disc = tmp / "disc";
  sim::MissionOptions options;
  options.seed = place.seed;
  options.runs = 3;
  options.lines = 2800;
  options.latitude = place.latitude;
  options.longitude = place.longitude;
  sim::MissionSummary summary;
  std::string error;
  ASSERT_TRUE(sim::SimulateMission(disc, options, {}, summary, error)) << error;
  const std::vector<TruthFire> fires = test::ReadTruthFires(disc + "/truth.json");
  const std::string out = tmp / "out/";
  std::filesystem::create_directories(out);

  // Each ortho as GDAL reads its file: every spot fire of its run, nearest hot spot.
  std::vector<std::string> orthos;
  std::vector<double> errors;
  int spots = 0;
  for (int run = 1; run <= options.runs; ++run) {
    RecordingMessageSink messages;
    CCindralBaseDoc doc;
    const ProductContext context{
        .output_dir = out, .program_dir = CG_BINARY_DIR, .doc = doc, .messages = messages};
    std::unique_ptr<OrthoResult> kept;
    MakeOrthoProduct(context, disc + "/" + options.name + "_" + std::to_string(run) + ".plf", kept);
    ASSERT_TRUE(kept);
    orthos.push_back(kept->ProductPath());
    const std::vector<Located> found = OrthoHotSpots(orthos.back());
    for (const TruthFire& f : fires) {
      if (f.kind != "spot" || f.run != run) continue;
      ++spots;
      // A fire with no hot spot within 100 m was not seen (the edge of the swath).
      const double d = Nearest(f.lat, f.lon, found);
      if (d <= 100.0) errors.push_back(d);
    }
  }
  ASSERT_GE(spots, 8);
  const int seen = static_cast<int>(errors.size());
  EXPECT_GE(seen * 10, spots * 8) << "spot fires seen: " << seen << " of " << spots;
  const auto within = std::count_if(errors.begin(), errors.end(), [](double e) { return e <= 22; });
  const double worst = errors.empty() ? 0.0 : *std::max_element(errors.begin(), errors.end());
  std::printf("%s: ortho spot fires %d seen of %d; median %.1f m, 95%% %.1f m, max %.1f m\n",
              place.name, seen, spots, Percentile(errors, 0.5), Percentile(errors, 0.95), worst);
  EXPECT_GE(within * 100, seen * 95);
  EXPECT_LE(worst, 30.0);

  // The mosaic: its world file places the fires, and its COG places them within a cell of it.
  RecordingMessageSink messages;
  CCindralBaseDoc doc;
  const ProductContext context{
      .output_dir = out, .program_dir = CG_BINARY_DIR, .doc = doc, .messages = messages};
  MosaicGisExport gis(context, GeometryMode::kClassic);
  KeepingSink keep(gis);
  BuildMosaic(context, orthos, disc + "/", &keep);
  ASSERT_TRUE(gis.Write()) << (messages.messages.empty() ? "" : messages.messages.front());
  ASSERT_TRUE(keep.image);
  const MosaicFileNames names = MosaicFileNamesFor(orthos.front());
  const std::vector<double> world = ReadWorldFile(names.tfw);
  ASSERT_EQ(world.size(), 6u);
  const std::vector<Located> in_mosaic = MosaicHotSpots(*keep.image, world);
  ASSERT_FALSE(in_mosaic.empty());
  const test::CogRaster cog = test::ReadCog(MosaicGisPathsFor(out, options.name).mosaic_tif);
  const std::vector<Located> in_cog = CogHotSpots(cog);
  ASSERT_FALSE(in_mosaic.empty());
  std::vector<double> to_cog;
  for (const Located& m : in_mosaic) to_cog.push_back(Nearest(m.lat, m.lon, in_cog));
  const Match match = BestMatch(cog, orthos);
  std::printf(
      "%s: mosaic's dark cells to its COG's: median %.1f m, 90%% %.1f m; its COG best "
      "matches the orthos %.0f m east, %.0f m north (r %.2f)\n",
      place.name, Percentile(to_cog, 0.5), Percentile(to_cog, 0.9), match.east, match.north,
      match.r);
  // The COG is warped cell by cell (nearest) onto another grid, which moves a blob's centre by
  // up to half a cell and now and then splits or joins blobs: a shifted world file moves them
  // all.
  EXPECT_LE(Percentile(to_cog, 0.5), kMosaicCellSize / 2);
  EXPECT_LE(Percentile(to_cog, 0.9), kMosaicCellSize);
  EXPECT_GT(match.r, 0.5);
  EXPECT_LE(std::hypot(match.east, match.north), kMosaicCellSize / 2);
}

INSTANTIATE_TEST_SUITE_P(Places, HighLatitude,
                         testing::Values(Place{"Fairbanks", 64.8, -147.7, 21},
                                         Place{"Greenwich", 51.4, 0.0, 22}),
                         [](const testing::TestParamInfo<Place>& p) {
                           return std::string(p.param.name);
                         });

}  // namespace
}  // namespace cg
