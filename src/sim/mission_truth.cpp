// The truth file: what was simulated (runs, terrain, fires, map lines), for measuring the
// products against.
#include <cmath>
#include <cstdio>

#include "logdata/log_times.h"
#include "platform/time_zone.h"
#include "sim/simulator.h"
#include "util/json_writer.h"
#include "util/unique_file.h"

namespace cg::sim {
namespace {

// "2025-08-15T21:23:41.350Z": an instant given in seconds since 1970, to the millisecond.
std::string IsoUtcMillis(double seconds) {
  // Rounding down, not towards zero, keeps the fraction from 0 to below 1 even for instants before
  // 1970.
  const double whole = std::floor(seconds);
  const std::string text = IsoUtcText(static_cast<std::time_t>(whole));
  char millis[16];
  // A fraction of 0.9996 rounds to 1000, which would print four digits; it is held at 999 and so
  // stays within its second.
  std::snprintf(millis, sizeof millis, ".%03d",
                std::min(999, static_cast<int>(std::lround((seconds - whole) * 1000.0))));
  // The text's closing Z is cut off and put back after the milliseconds.
  return text.substr(0, text.size() - 1) + millis + "Z";
}

}  // namespace

// Combines the plan (runs_, hills_, the scene) with what writing the runs measured (facts_,
// summary_.runs), so it must come after the fires are placed and every run is written. Nothing is
// read back from the logs. The whole text is built in memory before the file is opened.
bool Simulator::WriteTruth(std::string& error) {
  JsonWriter j(JsonWriter::Layout::kLines);
  j.BeginObject();
  j.Key("generator").String("cindral-ground simulate");
  j.Key("seed").Integer(static_cast<long long>(opt_.seed));
  j.Key("group").String(opt_.name);
  j.Key("file_version").Integer(opt_.version);
  // These sentences describe what other methods do, such as the pixel order in ImageLine and the
  // bilinear heights. A change there must be repeated here, or products are measured against the
  // wrong rule.
  j.Key("conventions").BeginObject();
  j.Key("heights").String("metres; the ellipsoid (WGS-84) is taken as mean sea level");
  // By this formula j = 0 looks 59.96 degrees left and j = 1679 as far right; straight down falls
  // between positions 839 and 840.
  j.Key("scanner").String(
      "1680 pixels over 120 degrees; scan position j = 0..1679 looks (j - 840 + 0.5)/14 "
      "degrees right of the down axis; pixel p = 1679 - j; imaged with the recorded "
      "heading and pitch and zero roll (the Roll word is not imaged)");
  j.Key("terrain_sampling")
      .String(
          "cell values are point heights at cell centres; heights between them "
          "are bilinear between the four surrounding centres");
  // ImageLine blanks only the picture byte and stores both samples regardless. It holds rendered
  // bytes to 254, so they cannot be mistaken for a dropout.
  j.Key("dropouts").String("ImageLine byte 255; the pixel's samples are still valid");
  j.Key("fires").String("discs of radius_m at lat/lon; a front is a chain of discs");
  j.Key("line_times")
      .String(
          "a line was scanned at the minute of the group name, read on the clocks of time_zone, "
          "plus LineIndex / scan_rate_hz seconds; start_utc and end_utc of a run are the times of "
          "its first and last image line");
  j.EndObject();
  std::string zone_error;
  const std::optional<TimeZone> zone = TimeZone::Named(opt_.time_zone, zone_error);
  // If the zone cannot be found the name time is 0, and the run times below then count from the
  // start of 1970.
  const std::time_t name_time = zone ? LogStartTimeFromName(opt_.name, *zone) : 0;
  j.Key("time_zone").String(opt_.time_zone);
  j.Key("name_time_utc").String(IsoUtcText(name_time));
  j.Key("scanner").BeginObject();
  j.Key("pixels").Integer(kScanPixels);
  j.Key("degrees_per_pixel").Number(kDegreesPerPixel, 12);
  j.Key("scan_rate_hz").Number(kScanRateHz, 3);
  j.Key("scan_timing").Integer(kScanTiming);
  j.Key("fire_threshold").Integer(kFireThreshold);
  j.EndObject();
  j.Key("radiometry").BeginObject();
  j.Key("scan_a_wavelength_um").Number(Radiometry::kLambdaA, 2);
  j.Key("scan_b_wavelength_um").Number(Radiometry::kLambdaB, 2);
  j.Key("counts").String(
      "offset + gain * band radiance relative to a black body at 300 K, plus noise, "
      "clamped to -8192..8191");
  j.Key("scan_a_offset").Number(Radiometry::kOffsetA, 1);
  j.Key("scan_a_gain").Number(Radiometry::kGainA, 1);
  j.Key("scan_b_offset").Number(Radiometry::kOffsetB, 1);
  j.Key("scan_b_gain").Number(Radiometry::kGainB, 1);
  j.Key("scan_a_noise").Number(Radiometry::kNoiseA, 1);
  j.Key("scan_b_noise").Number(Radiometry::kNoiseB, 1);
  j.EndObject();
  // The extremes start at the opposite ends of the 16-bit range, so the first cell with data
  // replaces both. Zeros are left out, or the corner without data would be reported as the lowest
  // ground.
  int zmin = 32767, zmax = -32768;
  for (std::int16_t v : terrain_.data()) {
    if (v != 0) zmin = std::min<int>(zmin, v), zmax = std::max<int>(zmax, v);
  }
  j.Key("terrain").BeginObject();
  j.Key("bil").String(opt_.name + ".bil");
  j.Key("ncols").Integer(terrain_.cols());
  j.Key("nrows").Integer(terrain_.rows());
  j.Key("cell_deg").Number(terrain_.cell_deg(), 12);
  j.Key("ulxmap").Number(terrain_.WrittenUlLon(), 12);
  j.Key("ulymap").Number(terrain_.ul_lat(), 12);
  j.Key("base_elevation_m").Number(kBaseElevation, 1);
  j.Key("min_elevation_m").Integer(zmin);
  j.Key("max_elevation_m").Integer(zmax);
  j.Key("relief_scale").Number(relief_scale_, 6);
  j.Key("max_slope").Number(kMaxSlope, 3);
  j.Key("zero_corner_cells").Integer(zero_corner_cells_);
  j.Key("zero_corner").String("cells with row + column below zero_corner_cells hold 0 (no data)");
  j.Key("hills").BeginArray();
  for (const Hill& h : hills_) {
    j.BeginObject();
    j.Key("lat").Number(frame_.Lat(h.c.n), 7);
    // Frame longitudes may run past 180 degrees, so they are wrapped only on output, here and
    // below.
    j.Key("lon").Number(WrapLongitude(frame_.Lon(h.c.e)), 7);
    j.Key("sigma_m").Number(h.sigma, 1);
    // hills_ keeps the amplitudes as drawn; scaled, they match the terrain actually written. A
    // hill of 200 m under a scale of 0.5 is reported as 100 m.
    j.Key("amplitude_m").Number(h.amp * relief_scale_, 2);
    j.EndObject();
  }
  j.EndArray();
  j.EndObject();
  j.Key("runs").BeginArray();
  // runs_, facts_ and summary_.runs are read in step, so each must hold one entry per run in the
  // same order.
  for (std::size_t i = 0; i < runs_.size(); ++i) {
    const RunPlan& run = runs_[i];
    const RunFacts& f = facts_[i];
    const RunSummary& rs = summary_.runs[i];
    // Must be built as in WriteRun, or the names below would point to files that do not exist.
    const std::string title = opt_.name + "_" + std::to_string(run.number);
    j.BeginObject();
    j.Key("run").Integer(run.number);
    j.Key("log").String(title + ".plf");
    j.Key("strip_chart").String(title + ".tif");
    // Includes the repeats and the records that are not image lines, so it exceeds image_lines
    // whenever the run has either.
    j.Key("records").Integer(rs.records);
    j.Key("image_lines").Integer(rs.image_lines);
    j.Key("first_line_index").Integer(rs.first_line_index);
    j.Key("last_line_index").Integer(rs.last_line_index);
    j.Key("missing_data_lines").Integer(rs.missing_data_lines);
    j.Key("vh_interval").Integer(run.vh_interval);
    j.Key("altitude_m").Number(run.altitude, 2);
    j.Key("speed_mps").Number(run.speed, 3);
    j.Key("speed_knots").Number(run.speed * kKnotsPerMps, 3);
    // track0 is set back by half the run's turn and can leave the usual range of degrees, hence
    // the wrap.
    j.Key("track_start_deg").Number(WrapDegrees(run.track0), 4);
    j.Key("turn_rate_deg_per_s").Number(run.turn_rate, 4);
    j.Key("crab_deg").Number(run.crab, 4);
    j.Key("pitch_bias_deg").Number(run.pitch_bias, 4);
    j.Key("duration_s").Number(run.Duration(), 3);
    // Converts a line index to UTC, so that the first and last line share one time base with the
    // group's name.
    const auto utc = [&](std::uint32_t index) {
      return IsoUtcMillis(static_cast<double>(name_time) +
                          SecondsAfterNameTime(index, kScanRateHz));
    };
    j.Key("start_utc").String(utc(rs.first_line_index));
    j.Key("end_utc").String(utc(rs.last_line_index));
    // These limits come from the words in the log, after their rounding, and not from the planned
    // path.
    j.Key("lat_min").Number(f.lat_min, 7);
    j.Key("lat_max").Number(f.lat_max, 7);
    // Both ends are wrapped separately, so a run across the 180th meridian has lon_min above
    // lon_max: 179.9 and 180.1 are written as 179.9 and -179.9.
    j.Key("lon_min").Number(WrapLongitude(f.lon_min), 7);
    j.Key("lon_max").Number(WrapLongitude(f.lon_max), 7);
    j.Key("altitude_min_m").Number(f.alt_min, 2);
    j.Key("altitude_max_m").Number(f.alt_max, 2);
    j.Key("height_above_ground_min_m").Number(f.agl_min, 1);
    j.Key("height_above_ground_max_m").Number(f.agl_max, 1);
    // The divisor is at least 1, so a run without image lines gives 0.
    j.Key("mean_track_deg").Number(f.track_sum / std::max(1, rs.image_lines), 4);
    j.Key("central_meridian").Integer(f.central_meridian);
    // The ends of the planned path, which the recorded positions match only to their rounding.
    const Point2 start = run.Position(0.0), end = run.Position(run.Duration());
    j.Key("start_lat").Number(frame_.Lat(start.n), 7);
    j.Key("start_lon").Number(WrapLongitude(frame_.Lon(start.e)), 7);
    j.Key("end_lat").Number(frame_.Lat(end.n), 7);
    j.Key("end_lon").Number(WrapLongitude(frame_.Lon(end.e)), 7);
    j.Key("gaps").BeginArray();
    // The index is that of the first line after the gap. With a vh_interval of 5 and 3 lines
    // skipped, it lies 20 above the line before.
    for (const auto& [index, skipped] : run.gaps) {
      j.BeginObject();
      j.Key("line_index").Integer(index);
      j.Key("lines_skipped").Integer(skipped);
      j.EndObject();
    }
    j.EndArray();
    auto list = [&](const char* key, const std::vector<std::uint32_t>& v) {
      j.Key(key).BeginArray();
      for (std::uint32_t x : v) j.Integer(x);
      j.EndArray();
    };
    list("repeated_line_indices", run.repeats);
    // Each entry is the index of the image line before the record. Records that pad the file all
    // carry the last line's index, so it can appear several times.
    list("non_image_records_after", run.non_image);
    // These lines carry the skip marker but are timed as image lines, so they also count in
    // image_lines.
    list("skip_marked_image_lines", run.marked_image);
    list("dropout_lines", run.dropout_lines);
    j.Key("unconverged_pixels").Integer(rs.unconverged_pixels);
    j.EndObject();
  }
  j.EndArray();
  j.Key("fires").BeginArray();
  for (const Fire& f : scene_->fires()) {
    j.BeginObject();
    j.Key("id").Integer(f.id);
    j.Key("kind").String(f.kind);
    j.Key("run").Integer(f.run);
    j.Key("lat").Number(f.lat, 8);
    j.Key("lon").Number(WrapLongitude(f.lon), 8);
    j.Key("radius_m").Number(f.radius_m, 3);
    // A front's discs overlap, so adding up their areas gives more than the ground that burns.
    j.Key("area_m2").Number(kPi * f.radius_m * f.radius_m, 3);
    j.Key("temperature_k").Number(f.temperature_k, 1);
    j.EndObject();
  }
  j.EndArray();
  j.Key("map_lines").BeginArray();
  for (const MapLine& l : scene_->lines()) {
    j.BeginObject();
    j.Key("layer").String(l.layer);
    j.Key("name").String(l.name);
    j.Key("width_m").Number(l.width_m, 1);
    j.Key("temperature_difference_k").Number(l.delta_k, 1);
    // Counts the traced points, including those beyond the area's edge.
    j.Key("vertices").Integer(static_cast<long long>(l.points.size()));
    j.EndObject();
  }
  j.EndArray();
  j.EndObject();
  const std::string path = dir_ + "/truth.json";
  UniqueFile f = OpenFile(path, "wb");
  const std::string text = j.Text() + "\n";
  bool ok = f != nullptr && std::fwrite(text.data(), 1, text.size(), f.get()) == text.size();
  // The close is part of the result because buffered bytes may fail to reach the disk only then.
  ok = CloseFile(f) && ok;
  if (!ok) {
    error = "Cannot write " + path;
    // A partly written file is removed, so that a truth.json left by this method is complete.
    std::remove(path.c_str());
    return false;
  }
  Note(path);
  return true;
}

}  // namespace cg::sim
