// Simulated missions' mosaics measured against what the simulator drew: its roads and river lie
// in the imagery and, as the same lines, in the shapefiles of the disc's GeoData folder. Two
// missions: the demo mission, and one flown where its runs' central meridians differ.
#include <gtest/gtest.h>
#include <shapefil.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <ostream>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include "geo/projection.h"
#include "imageio/tiff.h"
#include "logdata/base_doc.h"
#include "mosaic/mosaic_builder.h"
#include "mosaic/mosaic_grid.h"
#include "ortho/ortho_product.h"
#include "ortho/ortho_tiff.h"
#include "sim/mission.h"
#include "support/recording_message_sink.h"
#include "support/run_command.h"
#include "support/temp_dir.h"
#include "util/files.h"

namespace cg {
namespace {

constexpr char kGroup[] = "250815_1420_SimFire";

// The six values of a world file: lon = a c + b r + e, lat = d c + f' r + f, (c, r) the cell
// (centres at whole numbers).
struct WorldFile {
  double v[6] = {};
  bool Read(const std::string& path) {
    std::ifstream in(path);
    for (double& x : v) {
      if (!(in >> x)) return false;
    }
    return true;
  }
  // The continuous cell position of a geographic point.
  void Cell(double lon, double lat, double& c, double& r) const {
    const double det = v[0] * v[3] - v[2] * v[1];
    const double dl = lon - v[4];
    const double dp = lat - v[5];
    c = (v[3] * dl - v[2] * dp) / det;
    r = (v[0] * dp - v[1] * dl) / det;
  }
};

struct Vertex {
  double lon = 0, lat = 0;
};

// The lines of a layer, as shapelib reads them.
std::vector<std::vector<Vertex>> ReadLayer(const std::string& path) {
  std::vector<std::vector<Vertex>> lines;
  SHPHandle shp = SHPOpen(path.c_str(), "rb");
  if (shp == nullptr) return lines;
  int count = 0;
  SHPGetInfo(shp, &count, nullptr, nullptr, nullptr);
  for (int i = 0; i < count; ++i) {
    SHPObject* shape = SHPReadObject(shp, i);
    if (shape == nullptr) continue;
    std::vector<Vertex> line;
    for (int k = 0; k < shape->nVertices; ++k) line.push_back({shape->padfX[k], shape->padfY[k]});
    lines.push_back(line);
    SHPDestroyObject(shape);
  }
  SHPClose(shp);
  return lines;
}

// An ortho's georeference, to tell whether a ground point lies well inside its imagery.
struct OrthoCover {
  OrthoGeoHeader h;
  bool Covers(double lon, double lat, const std::string& path, int margin) const {
    double n = 0, e = 0;
    h.GeorefAbout(h.M).GeoToTm(lat, lon, n, e, kDatumWgs84);
    const double det = h.A * h.E - h.B * h.D;
    const double i = (h.E * (e - h.C) - h.B * (n - h.F)) / det;
    const double j = (h.A * (n - h.F) - h.D * (e - h.C)) / det;
    if (i < 33 + margin || i > 1632 - margin || j < 609 + margin || j > h.H - 120.0 - margin) {
      return false;
    }
    // Not over a cell the ortho has no data for.
    std::ifstream in(path, std::ios::binary);
    in.seekg(8 + static_cast<std::streamoff>(h.W) * static_cast<int>(j) + static_cast<int>(i));
    const int v = in.get();
    return v != 100 && v != 255;
  }
};

// A simulated mission, its orthos, its mosaic with the disc's map ("out") and the same mosaic
// without any map ("bare"), made once per mission for all its tests.
struct MissionProducts {
  test::TempDir dir;
  sim::MissionOptions options;
  std::vector<std::string> orthos;  // in out/
  std::vector<int> meridians;       // of the runs, from truth.json order

  std::string Out(const std::string& name) const { return dir / ("out/" + name); }
  std::string Mosaic(const std::string& folder, const std::string& ending) const {
    return dir / (folder + "/" + kGroup + "_mosaic" + ending);
  }
};

void RunMaker(const std::string& out, const std::function<void(const ProductContext&)>& make) {
  RecordingMessageSink messages;
  CCindralBaseDoc doc;
  // The program's own logos (so the orthos' end bands have the height the mosaic expects); its
  // GeoData folder holds no layers.
  const ProductContext context{
      .output_dir = out, .program_dir = CG_BINARY_DIR, .doc = doc, .messages = messages};
  make(context);
  for (const std::string& m : messages.messages) {
    // Only the bare mosaic's missing elevation data is expected.
    EXPECT_EQ(m.find(kMosaicNoNedMessage), 0u) << m;
  }
}

std::unique_ptr<MissionProducts> MakeMission(const sim::MissionOptions& options) {
  auto m = std::make_unique<MissionProducts>();
  m->options = options;
  const std::string in = m->dir / "in";
  sim::MissionSummary summary;
  std::string error;
  EXPECT_TRUE(sim::SimulateMission(in, options, {}, summary, error)) << error;
  for (const char* folder : {"out", "bare", "bare_in"}) MakeDirectory(m->dir / folder);
  std::vector<std::string> bare;
  for (int run = 1; run <= options.runs; ++run) {
    const std::string title = std::string(kGroup) + "_" + std::to_string(run);
    RunMaker(m->dir / "out/", [&](const ProductContext& context) {
      std::unique_ptr<OrthoResult> kept;
      MakeOrthoProduct(context, in + "/" + title + ".plf", kept);
    });
    m->orthos.push_back(m->Out(title + "_ortho.tif"));
    bare.push_back(m->dir / ("bare/" + title + "_ortho.tif"));
    std::error_code ec;
    std::filesystem::copy_file(m->orthos.back(), bare.back(), ec);
    RecordingMessageSink messages;
    m->meridians.push_back(static_cast<int>(GetMeridianValue(m->orthos.back(), messages)));
  }
  RunMaker(m->dir / "out/", [&](const ProductContext& c) { BuildMosaic(c, m->orthos, in + "/"); });
  RunMaker(m->dir / "bare/",
           [&](const ProductContext& c) { BuildMosaic(c, bare, m->dir / "bare_in/"); });
  return m;
}

struct MissionCase {
  const char* name;
  std::optional<double> latitude;
  std::optional<double> longitude;
};

void PrintTo(const MissionCase& c, std::ostream* out) { *out << c.name; }

class MissionMosaic : public testing::TestWithParam<MissionCase> {};

Image Load(const std::string& path) {
  std::string error;
  std::optional<Image> image = LoadTiff(path, error);
  EXPECT_TRUE(image) << error;
  return image ? *image : *Image::Create24(1, 1, {});
}

double Median(std::vector<double> v) {
  if (v.empty()) return 1e9;
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

// A line of a layer in mosaic cells, placed by the world file.
struct CellLine {
  int layer = 0;
  std::vector<Vertex> geo;
  std::vector<std::pair<double, double>> cells;
};

// Distance in cells from point (c, r) to the nearest segment of a line.
double DistanceToLine(const CellLine& line, double c, double r) {
  double best = 1e9;
  for (std::size_t k = 1; k < line.cells.size(); ++k) {
    const auto [c0, r0] = line.cells[k - 1];
    const auto [c1, r1] = line.cells[k];
    const double len2 = (c1 - c0) * (c1 - c0) + (r1 - r0) * (r1 - r0);
    const double t =
        len2 > 0 ? std::clamp(((c - c0) * (c1 - c0) + (r - r0) * (r1 - r0)) / len2, 0.0, 1.0) : 0;
    best = std::min(best, std::hypot(c - c0 - t * (c1 - c0), r - r0 - t * (r1 - r0)));
  }
  return best;
}

// Roads and the river are cooler than the land around them, so lighter in the picture. At each
// vertex of the layers' lines that lies well inside the imagery and away from other lines, the
// cross is drawn on the mosaic where its world file (as a GIS reads it) puts the vertex, and,
// across the line within six cells, the unmarked imagery's stripe standing out most from the
// land to both sides (averaged over seven cells along the line) is found. Where it stands out
// clearly the line is seen (it is not in the washed-out picture of a run stretched over a
// fire), and its distance from the cross is the error.
void ExpectCrossesOnTheLines(const MissionProducts& m) {
  const Image marked = Load(m.Mosaic("out", ".tif"));
  const Image bare = Load(m.Mosaic("bare", ".tif"));
  ASSERT_EQ(marked.Width(), bare.Width());
  ASSERT_EQ(marked.Height(), bare.Height());
  WorldFile world;
  ASSERT_TRUE(world.Read(m.Mosaic("out", ".tfw")));
  std::vector<OrthoCover> covers;
  std::vector<std::string> ortho_paths;
  for (const std::string& path : m.orthos) {
    std::unique_ptr<std::FILE, int (*)(std::FILE*)> f(std::fopen(path.c_str(), "rb"), std::fclose);
    ASSERT_NE(f, nullptr);
    OrthoCover cover;
    RecordingMessageSink messages;
    ASSERT_TRUE(ReadOrthoGeoHeader(f.get(), path, cover.h, messages));
    covers.push_back(cover);
    ortho_paths.push_back(path);
  }
  // The first ortho whose imagery holds the point well inside, or -1.
  auto covering_ortho = [&](const Vertex& v) {
    for (std::size_t o = 0; o < covers.size(); ++o) {
      if (covers[o].Covers(v.lon, v.lat, ortho_paths[o], 60)) return static_cast<int>(o);
    }
    return -1;
  };
  // Grey of the unmarked imagery at a cell; false for red (no data) and outside the map.
  auto grey = [&](double c, double r, double& g) {
    const long x = std::lround(c);
    const long y = std::lround(r);
    if (x < 0 || y < 0 || x >= bare.Width() || y >= bare.Height()) return false;
    const std::uint8_t* p = bare.Row(static_cast<int>(y)).data() + 3 * x;
    g = p[1];
    return p[0] == p[1];
  };

  // The simulator's highways are 12 m wide, its interstate 28 m and its river 22 m: a line is
  // found as a stripe lighter than the land one cell (highways) or two cells (the wider lines)
  // to both sides.
  struct Layer {
    const char* name;
    Rgb colour;
    int flank_cells;
  };
  const Layer layers[] = {
      {"highways", {0, 255, 0}, 1}, {"interst", {0, 0, 255}, 2}, {"hydrolin", {0, 255, 255}, 2}};
  std::vector<CellLine> lines;
  for (int l = 0; l < 3; ++l) {
    for (const auto& geo : ReadLayer(m.dir / ("in/GeoData/" + std::string(layers[l].name)))) {
      CellLine line{l, geo, {}};
      for (const Vertex& v : geo) {
        double c = 0, r = 0;
        world.Cell(v.lon, v.lat, c, r);
        line.cells.emplace_back(c, r);
      }
      lines.push_back(line);
    }
  }

  constexpr int kSteps = 4;  // profile samples per cell
  constexpr int kReach = 6 * kSteps;
  constexpr double kSeenContrast = 8;  // grey levels
  std::vector<std::vector<double>> errors(3);
  std::vector<int> vertices(3, 0), drawn(3, 0);
  std::vector<int> seen_in_ortho(covers.size(), 0);
  for (const CellLine& line : lines) {
    for (std::size_t k = 1; k + 1 < line.cells.size(); ++k) {
      const int ortho = covering_ortho(line.geo[k]);
      if (ortho < 0) continue;
      const auto [c, r] = line.cells[k];
      bool near_other = false;
      for (const CellLine& other : lines) {
        if (&other != &line && DistanceToLine(other, c, r) < 9) near_other = true;
      }
      if (near_other) continue;
      ++vertices[line.layer];
      const std::uint8_t* p =
          marked.Row(static_cast<int>(std::lround(r))).data() + 3 * std::lround(c);
      if (Rgb{p[0], p[1], p[2]} == layers[line.layer].colour) ++drawn[line.layer];

      const auto [c0, r0] = line.cells[k - 1];
      const auto [c1, r1] = line.cells[k + 1];
      const double len = std::hypot(c1 - c0, r1 - r0);
      const double dc = (c1 - c0) / len, dr = (r1 - r0) / len;  // along the line
      std::array<double, 2 * kReach + 1> profile{};             // across it
      bool complete = true;
      for (int i = -kReach; i <= kReach; ++i) {
        const double t = static_cast<double>(i) / kSteps;
        double sum = 0;
        int n = 0;
        for (int s = -3; s <= 3; ++s) {
          double g = 0;
          if (grey(c + s * dc - t * dr, r + s * dr + t * dc, g)) {
            sum += g;
            ++n;
          }
        }
        complete = complete && n >= 4;
        profile[static_cast<std::size_t>(i + kReach)] = n > 0 ? sum / n : 0;
      }
      if (!complete) continue;
      auto at = [&](int i) { return profile[static_cast<std::size_t>(i + kReach)]; };
      double contrast = -1e9, offset = 0;
      const int side = layers[line.layer].flank_cells * kSteps;
      for (int i = -kReach + side; i <= kReach - side; ++i) {
        const double ridge = at(i) - std::max(at(i - side), at(i + side));
        if (ridge > contrast) {
          contrast = ridge;
          offset = std::abs(static_cast<double>(i) / kSteps);
        }
      }
      if (contrast >= kSeenContrast) {
        errors[line.layer].push_back(offset);
        ++seen_in_ortho[static_cast<std::size_t>(ortho)];
      }
    }
  }
  // Every ortho, whatever its meridian, brings lines that are found under their crosses.
  for (std::size_t o = 0; o < covers.size(); ++o) {
    std::printf("ortho %zu (meridian %g): lines seen at %d vertices\n", o + 1, covers[o].h.M,
                seen_in_ortho[o]);
    EXPECT_GE(seen_in_ortho[o], 10) << o + 1;
  }
  for (int l = 0; l < 3; ++l) {
    SCOPED_TRACE(layers[l].name);
    std::vector<double> e = errors[l];
    std::sort(e.begin(), e.end());
    std::printf(
        "%s: %d vertices inside the imagery away from other lines, %d crosses there, "
        "line seen at %zu: distance median %.2f, max %.2f cells\n",
        layers[l].name, vertices[l], drawn[l], e.size(), Median(e), e.empty() ? 0.0 : e.back());
    EXPECT_EQ(drawn[l], vertices[l]);
    EXPECT_GE(e.size(), 20u);
    EXPECT_GE(e.size() * 3, static_cast<std::size_t>(vertices[l] * 2));  // seen at two thirds
    EXPECT_LE(Median(e), 1.0);
    EXPECT_LE(e.empty() ? 0.0 : e.back(), 3.0);
  }
}

// GDAL reads the mosaic TIFF with its world file: its corners are those of the mosaic's
// geographic box, the geographic positions of the corners of the grid box the orthos' imagery
// bands span on the mosaic's meridian (the last ortho's), within one cell. The JPEG decodes.
void ExpectGdalPlacesTheMosaic(const MissionProducts& m) {
  const double meridian = m.meridians.back();
  GridBox box;
  for (const std::string& path : m.orthos) {
    std::unique_ptr<std::FILE, int (*)(std::FILE*)> f(std::fopen(path.c_str(), "rb"), std::fclose);
    OrthoGeoHeader h;
    RecordingMessageSink messages;
    ASSERT_TRUE(ReadOrthoGeoHeader(f.get(), path, h, messages));
    for (const double i : {32.0, 1632.0}) {
      for (const double j : {609.0, h.H - 119.0}) {
        double x = h.A * i + h.B * j + h.C;
        double y = h.D * i + h.E * j + h.F;
        if (h.M != meridian) {
          ReprojectToMeridian(h.GeorefAbout(h.M), x, y,
                              Georeference::AboutMeridian(static_cast<int>(meridian), kDatumWgs84));
        }
        box.Add(x, y);
      }
    }
  }
  const BilHeader raster = *MosaicRasterFor(box);

  const test::CommandResult info =
      test::RunShellCommand("gdalinfo '" + m.Mosaic("out", ".tif") + "'");
  ASSERT_EQ(info.exit_code, 0) << info.out;
  EXPECT_NE(info.out.find("_mosaic.tfw"), std::string::npos) << info.out;
  EXPECT_NE(info.out.find("Size is " + std::to_string(raster.x) + ", " + std::to_string(raster.y)),
            std::string::npos)
      << info.out;
  const Georeference georef = Georeference::AboutMeridian(static_cast<int>(meridian), kDatumWgs84);
  double worst = 0;
  for (const auto& [label, column, row] : {std::tuple{"Upper Left", 0, 0},
                                           {"Lower Left", 0, raster.y},
                                           {"Upper Right", raster.x, 0},
                                           {"Lower Right", raster.x, raster.y}}) {
    const std::size_t at = info.out.find(label);
    ASSERT_NE(at, std::string::npos) << info.out;
    double lon = 0, lat = 0;
    ASSERT_EQ(std::sscanf(info.out.c_str() + info.out.find('(', at) + 1, "%lf , %lf", &lon, &lat),
              2);
    double e = 0, n = 0, want_lat = 0, want_lon = 0;
    pix_2_world(column, row, e, n, raster);
    georef.TmToGeo(n, e, want_lat, want_lon, kDatumWgs84);
    const double metres = std::hypot((lon - want_lon) * 111320.0 * std::cos(want_lat * M_PI / 180),
                                     (lat - want_lat) * 111130.0);
    worst = std::max(worst, metres);
    EXPECT_LT(metres, kMosaicCellSize) << label;
  }
  std::printf("map %d x %d cells; GDAL's corners within %.1f m of the geographic box's\n", raster.x,
              raster.y, worst);

  const test::CommandResult jpeg =
      test::RunShellCommand("gdalinfo -checksum '" + m.Mosaic("out/jpeg", ".jpg") + "'");
  EXPECT_EQ(jpeg.exit_code, 0) << jpeg.out;
  EXPECT_NE(jpeg.out.find("Size is " + std::to_string(raster.x) + ", " + std::to_string(raster.y)),
            std::string::npos)
      << jpeg.out;
  EXPECT_NE(jpeg.out.find("Checksum="), std::string::npos) << jpeg.out;
}

TEST_P(MissionMosaic, MatchesWhatTheSimulatorDrew) {
  sim::MissionOptions options;  // the demo mission, unless placed elsewhere
  options.latitude = GetParam().latitude;
  options.longitude = GetParam().longitude;
  const std::unique_ptr<MissionProducts> mission = MakeMission(options);
  if (GetParam().latitude) {
    ASSERT_NE(mission->meridians.front(), mission->meridians.back());  // the case it is for
  }
  {
    SCOPED_TRACE("overlay crosses on the lines of the imagery");
    ExpectCrossesOnTheLines(*mission);
  }
  {
    SCOPED_TRACE("GDAL and the world file");
    ExpectGdalPlacesTheMosaic(*mission);
  }
}

INSTANTIATE_TEST_SUITE_P(Missions, MissionMosaic,
                         testing::Values(MissionCase{"Demo", std::nullopt, std::nullopt},
                                         // Centred on 121.5 W: the western run's central meridian
                                         // is -122, the others' -121.
                                         MissionCase{"AcrossMeridians", 44.0, -121.5}),
                         [](const testing::TestParamInfo<MissionCase>& param) {
                           return param.param.name;
                         });

}  // namespace
}  // namespace cg
