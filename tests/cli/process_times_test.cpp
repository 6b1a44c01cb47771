// The heat maps' times are true UTC instants within each run's flight, whatever zone the
// machine runs in, once the program is told the mission's zone (or the machine is in it).
#include <gdal_priv.h>
#include <gtest/gtest.h>
#include <ogrsf_frmts.h>

#include <ctime>
#include <string>
#include <utility>
#include <vector>

#include "sim/mission.h"
#include "support/run_command.h"
#include "support/temp_dir.h"
#include "util/files.h"

#ifdef CG_PROGRAM

namespace cg {
namespace {

// "2025-08-15T21:46:15.820Z" as seconds since 1970 (whole seconds, rounded down).
std::time_t Seconds(const std::string& iso) {
  std::tm t{};
  // The text has fixed columns, and tm counts years from 1900 and months from 0, so "2025-08"
  // becomes 125 and 7.
  t.tm_year = std::stoi(iso.substr(0, 4)) - 1900;
  t.tm_mon = std::stoi(iso.substr(5, 2)) - 1;
  t.tm_mday = std::stoi(iso.substr(8, 2));
  t.tm_hour = std::stoi(iso.substr(11, 2));
  t.tm_min = std::stoi(iso.substr(14, 2));
  t.tm_sec = std::stoi(iso.substr(17, 2));
  // timegm reads the fields as UTC. mktime would apply the zone of the machine running the test
  // and shift every bound.
  return timegm(&t);
}

// Every run's [start_utc, end_utc] from the truth file, in run order.
std::vector<std::pair<std::time_t, std::time_t>> Flights(const std::string& truth) {
  std::vector<std::pair<std::time_t, std::time_t>> flights;
  // The key is 14 characters long with its opening quote, so at + 14 is the first digit of the
  // time, and a time such as 2025-08-15T21:46:15.820Z is 24 characters.
  for (std::size_t at = truth.find("\"start_utc\": \""); at != std::string::npos;
       at = truth.find("\"start_utc\": \"", at + 1)) {
    // Searching from the start's position pairs each start with the first end after it, so the
    // truth file must write a run's start before its end.
    const std::size_t end = truth.find("\"end_utc\": \"", at);
    flights.emplace_back(Seconds(truth.substr(at + 14, 24)), Seconds(truth.substr(end + 12, 24)));
  }
  return flights;
}

// The first_seen of every feature of a heat GeoPackage.
std::vector<std::time_t> FirstSeen(const std::string& path) {
  std::vector<std::time_t> times;
  GDALAllRegister();
  GDALDatasetUniquePtr dataset(GDALDataset::Open(path.c_str(), GDAL_OF_VECTOR));
  // A file that cannot be opened gives an empty list, not a failure here.
  if (!dataset) return times;
  for (OGRLayer* layer : dataset->GetLayers()) {
    for (const auto& f : *layer) {
      const int field = f->GetFieldIndex("first_seen");
      if (field < 0 || !f->IsFieldSetAndNotNull(field)) continue;
      int y = 0, mo = 0, d = 0, h = 0, mi = 0, zone = 0;
      float s = 0.0f;
      f->GetFieldAsDateTime(field, &y, &mo, &d, &h, &mi, &s, &zone);
      // In GDAL's zone flag 100 means UTC. The fields go to timegm below as they stand, so under
      // another flag the instants would be wrong.
      EXPECT_EQ(zone, 100) << path << ": first_seen is not UTC";
      std::tm t{};
      t.tm_year = y - 1900;
      t.tm_mon = mo - 1;
      t.tm_mday = d;
      t.tm_hour = h;
      t.tm_min = mi;
      // Dropping the fraction matches Seconds, so heat first seen in the very second a flight
      // starts still compares as not earlier than the start.
      t.tm_sec = static_cast<int>(s);
      times.push_back(timegm(&t));
    }
  }
  return times;
}

// One simulated disc is processed three times, with only the machine's zone and the zone option
// changing, and each result is held against the flights in the truth file.
TEST(ProcessTimes, HeatIsDatedWithinItsRunsFlightInAnyMachineZone) {
  test::TempDir dir;
  sim::MissionOptions options;
  options.runs = 2;
  options.lines = 1500;
  options.seed = 11;
  options.time_zone = "America/Los_Angeles";
  sim::MissionSummary summary;
  std::string error;
  ASSERT_TRUE(sim::SimulateMission(dir / "disc", options, {}, summary, error)) << error;
  const auto flights = Flights(test::ReadFileBytes(dir / "disc/truth.json"));
  ASSERT_EQ(flights.size(), 2u);
  // Because the flights do not overlap, heat dated by the other run's clock falls outside its own
  // run's bounds.
  ASSERT_LT(flights[0].second, flights[1].first);  // one run after the other
  // The Los Angeles case passes no option because the machine's own zone is the mission's. The
  // other two must name it.
  const struct {
    const char* tz;
    const char* option;
  } cases[] = {{"UTC", "--time-zone America/Los_Angeles"},
               {"America/Los_Angeles", ""},
               {"Asia/Tokyo", "--time-zone America/Los_Angeles"}};
  std::vector<std::time_t> first_case;
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.tz);
    // A fresh directory per case (out1, out2, out3) keeps a case from reading products of an
    // earlier one.
    const std::string out = dir / ("out" + std::to_string(++n));
    // TZ is set for this one command, so the zone of the test process itself does not change.
    const test::CommandResult r = test::RunShellCommand(
        std::string("TZ=") + c.tz + " '" + CG_PROGRAM + "' process --input '" + (dir / "disc") +
        "' --output '" + out + "' --ortho --mosaic " + c.option);
    ASSERT_EQ(r.exit_code, 0) << r.out;
    std::vector<std::time_t> all;
    for (int run = 1; run <= 2; ++run) {
      const auto [start, end] = flights[static_cast<std::size_t>(run - 1)];
      for (const std::time_t t :
           FirstSeen(out + "/gis/" + options.name + "_" + std::to_string(run) + "_heat.gpkg")) {
        EXPECT_GE(t, start) << "run " << run;
        EXPECT_LE(t, end) << "run " << run;
        all.push_back(t);
      }
    }
    // The mission-wide file holds heat of both runs, so an instant may lie in either flight. These
    // are not added to the list compared between cases.
    for (const std::time_t t : FirstSeen(out + "/gis/" + options.name + "_heat.gpkg")) {
      EXPECT_TRUE((t >= flights[0].first && t <= flights[0].second) ||
                  (t >= flights[1].first && t <= flights[1].second));
    }
    EXPECT_GT(all.size(), 5u);  // both runs saw heat
    // The first case is the reference. Vectors compare element by element, so later cases must
    // give the same instants in the same order.
    if (first_case.empty()) first_case = all;
    EXPECT_EQ(all, first_case);  // the same instants whatever the machine's zone
  }
}

}  // namespace
}  // namespace cg

#endif
