// Checks the projection series against PROJ's cs2cs, an independent Transverse Mercator
// implementation, on the three ellipsoids (no datum shift).
#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "geo/projection.h"
#include "support/outside_tool.h"
#include "support/temp_dir.h"

// Checks grid coordinates in both directions against cs2cs, which runs as a separate process. For
// each pairing of ellipsoid and meridian the test lays out a lattice of points, has RunCs2cs
// project them through two temporary files, and compares GeoToTm with the result. The same cs2cs
// coordinates then go into TmToGeo, with the zone GeoToTm returned, so the forward call has to
// come first. Points and results are matched only by their position in the two vectors.
extern char** environ;

namespace cg {
namespace {

struct LonLat {
  double longitude;
  double latitude;
};

struct EastNorth {
  double easting;
  double northing;
};

// A missing tool is kept apart from a failed run, because the test reports the first by its own
// macro and fails an assertion on the second.
enum class SpawnResult { kOk, kNotInstalled, kFailed };

// Runs cs2cs from PATH with a fixed argument list, the points on its standard input, and reads
// the projected points back. No shell is involved.
SpawnResult RunCs2cs(const std::string& ellipsoid, int central_meridian,
                     const std::vector<LonLat>& points, std::vector<EastNorth>& projected) {
  const test::TempDir dir;
  std::ostringstream input;
  // Seventeen significant digits carry a double through text unchanged, so cs2cs projects the very
  // point that GeoToTm is given.
  input.precision(17);
  for (const LonLat& p : points) input << p.longitude << ' ' << p.latitude << '\n';
  const std::string in_path = dir.WriteFile("points.txt", input.str());
  const std::string out_path = dir / "projected.txt";

  const std::string ellps = "+ellps=" + ellipsoid;
  const std::string lon0 = "+lon_0=" + std::to_string(central_meridian);
  // The same ellipsoid on both sides leaves only the projection to compare. With y_0 at 0,
  // northings south of the equator are negative. Six decimals print micrometres, a thousandth of
  // the tolerance.
  std::vector<std::string> args = {"cs2cs",    "-f",       "%.6f",      "+proj=longlat",
                                   ellps,      "+no_defs", "+to",       "+proj=tmerc",
                                   "+lat_0=0", lon0,       "+k=0.9996", "+x_0=500000",
                                   "+y_0=0",   ellps,      "+no_defs"};
  // These pointers lead into the strings of args, which must stay unchanged until the spawn; the
  // list ends with a null pointer.
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, in_path.c_str(), O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, out_path.c_str(),
                                   O_WRONLY | O_CREAT | O_TRUNC, 0600);
  pid_t pid = 0;
  const int spawn_error = posix_spawnp(&pid, "cs2cs", &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  // A program that is not found shows up either here as ENOENT or, where the child is created
  // first, as exit status 127 below.
  if (spawn_error == ENOENT) return SpawnResult::kNotInstalled;
  if (spawn_error != 0) return SpawnResult::kFailed;
  int status = 0;
  if (waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) return SpawnResult::kFailed;
  if (WEXITSTATUS(status) == 127) return SpawnResult::kNotInstalled;
  if (WEXITSTATUS(status) != 0) return SpawnResult::kFailed;

  std::ifstream out(out_path);
  std::string line;
  projected.clear();
  while (std::getline(out, line)) {
    EastNorth p{};
    // Only the first two columns are read. A line without two leading numbers, as cs2cs prints for
    // a point it cannot project, fails the whole run.
    if (std::sscanf(line.c_str(), "%lf %lf", &p.easting, &p.northing) != 2) {
      return SpawnResult::kFailed;
    }
    projected.push_back(p);
  }
  return projected.size() == points.size() ? SpawnResult::kOk : SpawnResult::kFailed;
}

// Both members must mean the same ellipsoid: datum goes to the projection under test, proj_name to
// cs2cs.
struct Ellipsoid {
  DatumCode datum;
  const char* proj_name;
};

struct Meridian {
  int degrees;
  bool fixed;            // false: the points' own UTM zone, whose meridian this is
  double latitude_sign;  // +1: latitudes 25..60 north, -1: 25..60 south
};

TEST(GeoProjectionAgainstProj, AgreesWithinOneMillimetre) {
  const Ellipsoid ellipsoids[] = {
      {kDatumClarke1866, "clrk66"}, {kDatumWgs84, "WGS84"}, {kDatumGrs80, "GRS80"}};
  // Every hemisphere: the western United States, Australia, southern Europe, Patagonia.
  const Meridian meridians[] = {{-120, true, 1}, {-81, true, 1},   {-105, false, 1},
                                {151, true, -1}, {153, false, -1}, {23, true, 1},
                                {27, false, 1},  {-69, true, -1}};

  for (const Ellipsoid& e : ellipsoids) {
    for (const Meridian& m : meridians) {
      SCOPED_TRACE(std::string(e.proj_name) + " about " + std::to_string(m.degrees) +
                   (m.fixed ? " (fixed)" : " (zone)") + (m.latitude_sign < 0 ? " south" : ""));
      // Latitudes 25..60 and up to 2.9 degrees either side of the meridian, clear of the band
      // where the boundary rule sends points to the neighbouring meridian.
      std::vector<LonLat> points;
      for (double latitude = 25.0; latitude <= 60.0 + 1e-9; latitude += 1.75) {
        // Repeated steps of 0.29 gather rounding error, so the slack keeps the last column at 2.9.
        // That gives 21 offsets by 21 latitudes, 441 points. About -105 they span -107.9 to
        // -102.1, inside the zone from -108 to -102.
        for (double offset = -2.9; offset <= 2.9 + 1e-9; offset += 0.29) {
          points.push_back({m.degrees + offset, m.latitude_sign * latitude});
        }
      }
      std::vector<EastNorth> expected;
      const SpawnResult result = RunCs2cs(e.proj_name, m.degrees, points, expected);
      if (result == SpawnResult::kNotInstalled)
        CG_TOOL_IS_MISSING("cs2cs (Debian package proj-bin)");
      ASSERT_EQ(result, SpawnResult::kOk) << "cs2cs failed";

      // A new object for each case keeps a fixed meridian from carrying over into a zone case.
      CProjection projection;
      if (m.fixed) projection.SetCentralMeridian(m.degrees);
      double worst_forward = 0, worst_inverse = 0;
      for (size_t i = 0; i < points.size(); ++i) {
        const LonLat& p = points[i];
        double northing = 0, easting = 0;
        int zone = 0;
        projection.GeoToTm(p.latitude, p.longitude, northing, easting, zone, e.datum);
        const double forward_error =
            std::hypot(northing - expected[i].northing, easting - expected[i].easting);
        worst_forward = std::max(worst_forward, forward_error);
        EXPECT_LE(forward_error, 1.0e-3) << p.latitude << ", " << p.longitude;

        // PROJ's grid point back to geographic, the error measured on the ground.
        double latitude = 0, longitude = 0;
        // Starting from the cs2cs coordinates rather than GeoToTm's keeps matching errors in the
        // two directions from cancelling out.
        projection.TmToGeo(expected[i].northing, expected[i].easting, zone, latitude, longitude,
                           e.datum);
        // A degree of longitude shrinks with the cosine of the latitude, to half at 60 degrees.
        // One millimetre is about 9e-9 degrees of latitude.
        const double metres_per_degree = 111132.0;
        const double inverse_error = std::hypot((latitude - p.latitude) * metres_per_degree,
                                                (longitude - p.longitude) * metres_per_degree *
                                                    std::cos(p.latitude * std::acos(-1.0) / 180.0));
        worst_inverse = std::max(worst_inverse, inverse_error);
        EXPECT_LE(inverse_error, 1.0e-3) << p.latitude << ", " << p.longitude;
      }
      RecordProperty(std::string(e.proj_name) + "_" + std::to_string(m.degrees) + "_worst_mm",
                     std::to_string(1000.0 * std::max(worst_forward, worst_inverse)));
    }
  }
}

}  // namespace
}  // namespace cg
