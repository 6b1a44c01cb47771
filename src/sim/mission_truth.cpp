// The truth file: what was simulated (runs, terrain, fires, map lines), for measuring the
// products against.
#include <cstdio>

#include "sim/simulator.h"

namespace cg::sim {

namespace {

// Minimal JSON text building for the truth file.
class Json {
 public:
  void Open(const char* key, char bracket) {
    Key(key);
    text_ += bracket;
    first_ = true;
  }
  void Close(char bracket) {
    text_ += bracket;
    first_ = false;
  }
  void Num(const char* key, double v, int digits = 6) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.*f", digits, v);
    Key(key);
    text_ += buf;
  }
  void Int(const char* key, long long v) {
    Key(key);
    text_ += std::to_string(v);
  }
  void Str(const char* key, const std::string& v) {
    Key(key);
    text_ += '"';
    for (char c : v) {
      if (c == '"' || c == '\\') text_ += '\\';
      text_ += c;
    }
    text_ += '"';
  }
  const std::string& text() const { return text_; }

 private:
  void Key(const char* key) {
    if (!first_) text_ += ",";
    text_ += "\n";
    first_ = false;
    if (key != nullptr) {
      text_ += '"';
      text_ += key;
      text_ += "\": ";
    }
  }
  std::string text_;
  bool first_ = true;
};

}  // namespace

bool Simulator::WriteTruth(std::string& error) {
  Json j;
  j.Open(nullptr, '{');
  j.Str("generator", "cindral-ground simulate");
  j.Int("seed", static_cast<long long>(opt_.seed));
  j.Str("group", opt_.name);
  j.Int("file_version", opt_.version);
  j.Open("conventions", '{');
  j.Str("heights", "metres; the ellipsoid (WGS-84) is taken as mean sea level");
  j.Str("scanner",
        "1680 pixels over 120 degrees; scan position j = 0..1679 looks (j - 840 + 0.5)/14 "
        "degrees right of the down axis; pixel p = 1679 - j; imaged with the recorded "
        "heading and pitch and zero roll (the Roll word is not imaged)");
  j.Str("terrain_sampling",
        "cell values are point heights at cell centres; heights between them "
        "are bilinear between the four surrounding centres");
  j.Str("dropouts", "ImageLine byte 255; the pixel's samples are still valid");
  j.Str("fires", "discs of radius_m at lat/lon; a front is a chain of discs");
  j.Close('}');
  j.Open("scanner", '{');
  j.Int("pixels", kScanPixels);
  j.Num("degrees_per_pixel", kDegreesPerPixel, 12);
  j.Num("scan_rate_hz", kScanRateHz, 3);
  j.Int("scan_timing", kScanTiming);
  j.Int("fire_threshold", kFireThreshold);
  j.Close('}');
  j.Open("radiometry", '{');
  j.Num("scan_a_wavelength_um", Radiometry::kLambdaA, 2);
  j.Num("scan_b_wavelength_um", Radiometry::kLambdaB, 2);
  j.Str("counts",
        "offset + gain * band radiance relative to a black body at 300 K, plus noise, "
        "clamped to -8192..8191");
  j.Num("scan_a_offset", Radiometry::kOffsetA, 1);
  j.Num("scan_a_gain", Radiometry::kGainA, 1);
  j.Num("scan_b_offset", Radiometry::kOffsetB, 1);
  j.Num("scan_b_gain", Radiometry::kGainB, 1);
  j.Num("scan_a_noise", Radiometry::kNoiseA, 1);
  j.Num("scan_b_noise", Radiometry::kNoiseB, 1);
  j.Close('}');
  int zmin = 32767, zmax = -32768;
  for (std::int16_t v : terrain_.data()) {
    if (v != 0) zmin = std::min<int>(zmin, v), zmax = std::max<int>(zmax, v);
  }
  j.Open("terrain", '{');
  j.Str("bil", opt_.name + ".bil");
  j.Int("ncols", terrain_.cols());
  j.Int("nrows", terrain_.rows());
  j.Num("cell_deg", terrain_.cell_deg(), 12);
  j.Num("ulxmap", terrain_.ul_lon(), 12);
  j.Num("ulymap", terrain_.ul_lat(), 12);
  j.Num("base_elevation_m", kBaseElevation, 1);
  j.Int("min_elevation_m", zmin);
  j.Int("max_elevation_m", zmax);
  j.Num("relief_scale", relief_scale_, 6);
  j.Num("max_slope", kMaxSlope, 3);
  j.Int("zero_corner_cells", zero_corner_cells_);
  j.Str("zero_corner", "cells with row + column below zero_corner_cells hold 0 (no data)");
  j.Open("hills", '[');
  for (const Hill& h : hills_) {
    j.Open(nullptr, '{');
    j.Num("lat", frame_.Lat(h.c.n), 7);
    j.Num("lon", frame_.Lon(h.c.e), 7);
    j.Num("sigma_m", h.sigma, 1);
    j.Num("amplitude_m", h.amp * relief_scale_, 2);
    j.Close('}');
  }
  j.Close(']');
  j.Close('}');
  j.Open("runs", '[');
  for (std::size_t i = 0; i < runs_.size(); ++i) {
    const RunPlan& run = runs_[i];
    const RunFacts& f = facts_[i];
    const RunSummary& rs = summary_.runs[i];
    const std::string title = opt_.name + "_" + std::to_string(run.number);
    j.Open(nullptr, '{');
    j.Int("run", run.number);
    j.Str("log", title + ".plf");
    j.Str("strip_chart", title + ".tif");
    j.Int("records", rs.records);
    j.Int("image_lines", rs.image_lines);
    j.Int("first_line_index", rs.first_line_index);
    j.Int("last_line_index", rs.last_line_index);
    j.Int("missing_data_lines", rs.missing_data_lines);
    j.Int("vh_interval", run.vh_interval);
    j.Num("altitude_m", run.altitude, 2);
    j.Num("speed_mps", run.speed, 3);
    j.Num("speed_knots", run.speed * kKnotsPerMps, 3);
    j.Num("track_start_deg", WrapDegrees(run.track0), 4);
    j.Num("turn_rate_deg_per_s", run.turn_rate, 4);
    j.Num("crab_deg", run.crab, 4);
    j.Num("pitch_bias_deg", run.pitch_bias, 4);
    j.Num("duration_s", run.Duration(), 3);
    j.Num("lat_min", f.lat_min, 7);
    j.Num("lat_max", f.lat_max, 7);
    j.Num("lon_min", f.lon_min, 7);
    j.Num("lon_max", f.lon_max, 7);
    j.Num("altitude_min_m", f.alt_min, 2);
    j.Num("altitude_max_m", f.alt_max, 2);
    j.Num("height_above_ground_min_m", f.agl_min, 1);
    j.Num("height_above_ground_max_m", f.agl_max, 1);
    j.Num("mean_track_deg", f.track_sum / std::max(1, rs.image_lines), 4);
    j.Int("central_meridian", f.central_meridian);
    const Point2 start = run.Position(0.0), end = run.Position(run.Duration());
    j.Num("start_lat", frame_.Lat(start.n), 7);
    j.Num("start_lon", frame_.Lon(start.e), 7);
    j.Num("end_lat", frame_.Lat(end.n), 7);
    j.Num("end_lon", frame_.Lon(end.e), 7);
    j.Open("gaps", '[');
    for (const auto& [index, skipped] : run.gaps) {
      j.Open(nullptr, '{');
      j.Int("line_index", index);
      j.Int("lines_skipped", skipped);
      j.Close('}');
    }
    j.Close(']');
    auto list = [&](const char* key, const std::vector<std::uint32_t>& v) {
      j.Open(key, '[');
      for (std::uint32_t x : v) j.Int(nullptr, x);
      j.Close(']');
    };
    list("repeated_line_indices", run.repeats);
    list("non_image_records_after", run.non_image);
    list("skip_marked_image_lines", run.marked_image);
    list("dropout_lines", run.dropout_lines);
    j.Int("unconverged_pixels", rs.unconverged_pixels);
    j.Close('}');
  }
  j.Close(']');
  j.Open("fires", '[');
  for (const Fire& f : scene_->fires()) {
    j.Open(nullptr, '{');
    j.Int("id", f.id);
    j.Str("kind", f.kind);
    j.Int("run", f.run);
    j.Num("lat", f.lat, 8);
    j.Num("lon", f.lon, 8);
    j.Num("radius_m", f.radius_m, 3);
    j.Num("area_m2", kPi * f.radius_m * f.radius_m, 3);
    j.Num("temperature_k", f.temperature_k, 1);
    j.Close('}');
  }
  j.Close(']');
  j.Open("map_lines", '[');
  for (const MapLine& l : scene_->lines()) {
    j.Open(nullptr, '{');
    j.Str("layer", l.layer);
    j.Str("name", l.name);
    j.Num("width_m", l.width_m, 1);
    j.Num("temperature_difference_k", l.delta_k, 1);
    j.Int("vertices", static_cast<long long>(l.points.size()));
    j.Close('}');
  }
  j.Close(']');
  j.Close('}');
  const std::string path = dir_ + "/truth.json";
  std::FILE* f = std::fopen(path.c_str(), "wb");
  const std::string text = j.text() + "\n";
  bool ok = f != nullptr && std::fwrite(text.data(), 1, text.size(), f) == text.size();
  if (f != nullptr) ok = std::fclose(f) == 0 && ok;
  if (!ok) {
    error = "Cannot write " + path;
    std::remove(path.c_str());
    return false;
  }
  Note(path);
  return true;
}

}  // namespace cg::sim
