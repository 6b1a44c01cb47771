// Where the ortho puts the fire, measured: a simulated mission is orthorectified, every spot
// fire's hot blob is found in the product and its position, as GDAL reads the file (its
// geotransform and CRS), is compared with the simulator's truth.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "logdata/base_doc.h"
#include "ortho/ortho_files.h"
#include "ortho/ortho_product.h"
#include "platform/message_sink.h"
#include "sim/geodesy.h"
#include "sim/mission.h"
#include "support/hot_blobs.h"
#include "support/recording_message_sink.h"
#include "support/run_command.h"
#include "support/temp_dir.h"

namespace cg {
namespace {

using test::OrthoPicture;
using test::TempDir;
using test::TruthFire;

using test::Blob;

// Connected groups of hot imagery pixels: grey values 250..254 (255 is "no data") inside the
// imagery columns and rows.
std::vector<Blob> HotBlobs(const OrthoPicture& picture, test::ImageryRows rows) {
  return test::HotBlobs(picture.width, picture.height, [&](int c, int r) {
    const std::uint8_t v = picture.at(c, r);
    return c >= 33 && c <= 1632 && r >= rows.first && r <= rows.last && v >= 250 && v <= 254;
  });
}

// Runs gdaltransform on the product with one "x y" pair per line; the first two numbers of
// each output line.
std::vector<std::pair<double, double>> GdalTransform(
    const TempDir& tmp, const std::string& tif, const std::vector<std::pair<double, double>>& in,
    bool inverse) {
  std::ostringstream text;
  text.precision(12);
  for (const auto& [x, y] : in) text << x << ' ' << y << '\n';
  const std::string input = tmp.WriteFile("gdaltransform.txt", text.str());
  const test::CommandResult result =
      test::RunShellCommand(std::string("gdaltransform ") + (inverse ? "-i " : "") +
                            "-t_srs EPSG:4326 '" + tif + "' < '" + input + "'");
  std::vector<std::pair<double, double>> out;
  std::istringstream lines(result.out);
  std::string line;
  while (std::getline(lines, line)) {
    std::istringstream numbers(line);
    double a = 0.0, b = 0.0;
    if (numbers >> a >> b) out.emplace_back(a, b);
  }
  EXPECT_EQ(out.size(), in.size()) << result.out;
  return out;
}

// Ground distance in metres between two nearby points (degrees).
double GroundDistance(double lat1, double lon1, double lat2, double lon2) {
  const double lat = 0.5 * (lat1 + lat2);
  const double dn = (lat2 - lat1) * sim::kDegToRad * sim::MeridianRadius(lat);
  const double de = (lon2 - lon1) * sim::kDegToRad * sim::PrimeVerticalRadius(lat) *
                    std::cos(lat * sim::kDegToRad);
  return std::hypot(dn, de);
}

double Percentile(std::vector<double> v, double p) {
  std::sort(v.begin(), v.end());
  if (v.empty()) return 0.0;
  const std::size_t i = std::min(v.size() - 1, static_cast<std::size_t>(p * (v.size() - 1) + 0.5));
  return v[i];
}

TEST(OrthoAccuracy, SpotFiresLieWhereTheSimulatorPutThem) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "Accuracy is measured in the optimised build; nine thousand lines of "
                  "instrumented geometry add minutes and no memory check the other ortho tests "
                  "do not already make.";
#endif
  TempDir tmp;
  const std::string disc = tmp / "disc";
  sim::MissionOptions options;
  options.seed = 11;
  options.runs = 3;
  options.lines = 2800;
  sim::MissionSummary summary;
  std::string error;
  ASSERT_TRUE(sim::SimulateMission(disc, options, {}, summary, error)) << error;
  const std::vector<TruthFire> fires = test::ReadTruthFires(disc + "/truth.json");

  const std::string out = tmp / "out/";
  std::filesystem::create_directories(out);
  std::vector<double> errors;
  int spots = 0;
  for (int run = 1; run <= options.runs; ++run) {
    SCOPED_TRACE(run);
    RecordingMessageSink messages;
    CCindralBaseDoc doc;
    const ProductContext context{
        .output_dir = out, .program_dir = CG_BINARY_DIR, .doc = doc, .messages = messages};
    std::unique_ptr<OrthoResult> kept;
    MakeOrthoProduct(context, disc + "/" + options.name + "_" + std::to_string(run) + ".plf", kept);
    ASSERT_TRUE(kept);
    EXPECT_TRUE(messages.messages.empty()) << messages.messages.front();
    const std::string tif = kept->ProductPath();
    ASSERT_FALSE(tif.empty());

    const OrthoPicture picture = test::ReadOrthoPicture(tif);
    const test::ImageryRows rows = test::FindImageryRows(picture);
    ASSERT_LT(rows.first, rows.last);
    const std::vector<Blob> blobs = HotBlobs(picture, rows);

    std::vector<TruthFire> run_spots;
    std::vector<std::pair<double, double>> truth_lon_lat;
    for (const TruthFire& f : fires) {
      if (f.kind != "spot" || f.run != run) continue;
      run_spots.push_back(f);
      truth_lon_lat.emplace_back(f.lon, f.lat);
    }
    spots += static_cast<int>(run_spots.size());
    // Where GDAL expects each fire in the picture, to pick its blob; then where GDAL puts
    // that blob on the ground.
    const auto expected = GdalTransform(tmp, tif, truth_lon_lat, true);
    std::vector<std::pair<double, double>> found;
    std::vector<std::size_t> which;
    for (std::size_t k = 0; k < run_spots.size() && k < expected.size(); ++k) {
      const Blob* nearest = nullptr;
      double best = 0.0;
      for (const Blob& b : blobs) {
        const double d = std::hypot(b.x - expected[k].first, b.y - expected[k].second);
        if (nearest == nullptr || d < best) {
          nearest = &b;
          best = d;
        }
      }
      // A fire with no hot blob within 25 cells (about 100 m) was not seen (a gap of missing
      // lines, the edge of the swath).
      if (nearest == nullptr || best > 25.0) continue;
      found.emplace_back(nearest->x, nearest->y);
      which.push_back(k);
    }
    const auto ground = GdalTransform(tmp, tif, found, false);
    for (std::size_t i = 0; i < ground.size() && i < which.size(); ++i) {
      const TruthFire& f = run_spots[which[i]];
      errors.push_back(GroundDistance(f.lat, f.lon, ground[i].second, ground[i].first));
    }
  }

  ASSERT_GE(spots, 15);
  const int seen = static_cast<int>(errors.size());
  EXPECT_GE(seen, spots * 8 / 10) << "spot fires seen: " << seen << " of " << spots;
  const int within = static_cast<int>(
      std::count_if(errors.begin(), errors.end(), [](double e) { return e <= 22.0; }));
  const double worst = errors.empty() ? 0.0 : *std::max_element(errors.begin(), errors.end());
  std::printf(
      "spot fires: %d seen of %d; error median %.1f m, 95%% %.1f m, max %.1f m; %d within "
      "22 m\n",
      seen, spots, Percentile(errors, 0.5), Percentile(errors, 0.95), worst, within);
  EXPECT_GE(within * 100, seen * 95);
  EXPECT_LE(worst, 30.0);
}

}  // namespace
}  // namespace cg
