// Writing a run: its log, record by record in the planned order, and the aircraft's strip
// chart image of the run.
#include <cstdio>

#include "logdata/log_writer.h"
#include "sim/companions.h"
#include "sim/simulator.h"

namespace cg::sim {

// Turns one planned run into its log and strip chart. Each planned record gets its navigation
// words, then either reference counts or a scan line from ImageLine, and is appended at once,
// while the picture rows collect in memory for the chart. Runs must be written in order from run
// 1: facts_ and summary_.runs grow by one entry per run, and ImageLine and WriteTruth look them up
// by position.
bool Simulator::WriteRun(RunPlan& run, std::string& error) {
  const std::string title = opt_.name + "_" + std::to_string(run.number);
  const std::string log_path = dir_ + "/" + title + ".plf";
  RunSummary rs;
  rs.log_path = log_path;
  LogFileWriter writer;
  if (!writer.Open(log_path, opt_.version)) {
    error = "Cannot create " + log_path;
    return false;
  }
  // Added before any record, because ImageLine updates this entry through the run number.
  facts_.emplace_back();
  RunFacts& facts = facts_.back();
  // The rendering's slow mean and spread start afresh from this run's first line.
  level_init_ = false;
  auto rec = std::make_unique<LogRec>();
  std::vector<std::uint8_t> strip;
  strip.reserve(static_cast<std::size_t>(run.lines) * kScanPixels);
  int done = 0;
  // At least 1, or a run of fewer than 100 lines would divide by zero in the progress test below.
  const int step = std::max(1, run.lines / 100);
  bool ok = true;
  for (const PlannedRecord& planned : run.records) {
    if (planned.kind == RecordKind::kRepeat) {  // the same record once more
      // rec still holds the record before, so the copy is identical down to its counters. It
      // counts as a record, but not as an image line or a chart row.
      ok = writer.Append(*rec);
      ++rs.records;
      if (!ok) break;
      continue;
    }
    const NavWords nav = Navigation(run, planned.line_index);
    *rec = LogRec{};
    rec->LineIndex = planned.line_index;
    rec->VhInterval = run.vh_interval;
    rec->VhOverride = run.vh_interval;
    rec->VhOverrideOn = 0;
    rec->Word12 = 1;
    rec->Word16 = static_cast<std::int32_t>(run.number);
    rec->DiagCounters[0] = rs.records;
    rec->FireThreshold = kFireThreshold;
    rec->Latitude = nav.lat;
    rec->Longitude = nav.lon;
    rec->Altitude = nav.alt;
    rec->Pitch = nav.pitch;
    rec->Roll = nav.roll;
    rec->Speed = nav.speed;
    rec->Heading = nav.heading;
    rec->Track = nav.track;
    rec->ScanTiming = planned.scan_timing;
    rec->SkipMarker = planned.skip_marker;
    rec->TrailerTail = {0x5a5a0000u + static_cast<std::uint32_t>(run.number),
                        static_cast<std::uint32_t>(rs.records)};
    if (planned.kind == RecordKind::kNonImage) {
      // A reference record between lines: flat black-body counts, no picture.
      rec->Gain = 1.0f;
      rec->Level = 0;
      for (int p = 0; p < kScanPixels; ++p) {
        rec->Samples[static_cast<std::size_t>(p)] = -3000;
        rec->Samples[static_cast<std::size_t>(kScanPixels + p)] = -1200;
      }
      rec->ImageLine.fill(kNoDataPixel);
    } else {
      // The noise depends only on seed, run and slot, not on what was drawn for other lines.
      const std::uint64_t key = (opt_.seed << 24) ^ (static_cast<std::uint64_t>(run.number) << 20) ^
                                static_cast<std::uint64_t>(planned.slot);
      ImageLine(run, planned.slot, nav, planned.dropout_line, SplitMix64(key), *rec, rs);
      strip.insert(strip.end(), rec->ImageLine.begin(), rec->ImageLine.end());
      ++rs.image_lines;
      const double lat = rec->LatitudeDegrees();
      // Kept near the frame's reference longitude, so that the minimum, maximum and sum hold
      // together for a run across the 180th meridian.
      const double lon = LongitudeNear(rec->LongitudeDegrees(), frame_.lon_ref);
      facts.lat_min = std::min(facts.lat_min, lat), facts.lat_max = std::max(facts.lat_max, lat);
      facts.lon_min = std::min(facts.lon_min, lon), facts.lon_max = std::max(facts.lon_max, lon);
      facts.alt_min = std::min(facts.alt_min, rec->AltitudeMetres());
      facts.alt_max = std::max(facts.alt_max, rec->AltitudeMetres());
      facts.track_sum += rec->TrackDegrees();
      facts.lon_sum += lon;
      ++done;
      if (progress_ && (done % step == 0 || done == run.lines))
        progress_(run.number, done, run.lines);
    }
    ok = writer.Append(*rec);
    ++rs.records;
    if (!ok) break;
  }
  // Close comes first in the expression so that it also runs after a failed append.
  ok = writer.Close() && ok;
  if (!ok) {
    error = "Cannot write " + log_path;
    std::remove(log_path.c_str());
    return false;
  }
  Note(log_path);
  rs.first_line_index = run.slot_index.front();
  rs.last_line_index = run.slot_index.back();
  rs.missing_data_lines = 1 + static_cast<int>(run.gaps.size());
  // The strip chart rolls out of the recorder newest line first: the last line is on top.
  const double mean_lon = facts.lon_sum / std::max(1, rs.image_lines);
  // Rounds to the nearest whole degree, since the cast drops the fraction: -121.6 becomes -122.1
  // and then -122.
  facts.central_meridian = static_cast<int>(mean_lon < 0 ? mean_lon - 0.5 : mean_lon + 0.5);
  if (facts.central_meridian > 180) facts.central_meridian -= 360;
  if (facts.central_meridian < -180) facts.central_meridian += 360;
  std::vector<std::uint8_t> rows(strip.size());
  const std::size_t n = strip.size() / kScanPixels;
  for (std::size_t r = 0; r < n; ++r) {
    std::copy_n(strip.begin() + static_cast<std::ptrdiff_t>((n - 1 - r) * kScanPixels), kScanPixels,
                rows.begin() + static_cast<std::ptrdiff_t>(r * kScanPixels));
  }
  const std::string tif_path = dir_ + "/" + title + ".tif";
  if (!WriteStripChartTiff(tif_path, kScanPixels, rows, facts.central_meridian, error))
    return false;
  Note(tif_path);
  summary_.runs.push_back(rs);
  return true;
}

}  // namespace cg::sim
