// Flight planning: where each run flies, its records in file order (gaps, repeats, records
// that are not image lines) and the navigation words the aircraft records for a line.
#include <set>

#include "sim/geodesy.h"
#include "sim/simulator.h"

namespace cg::sim {

void Simulator::PlanRuns() {
  // The same draws with or without a given place, so that the rest of the mission is the same.
  center_lat_ = 44.05 + rng_.Uniform(-0.15, 0.15);
  center_lon_ = -121.30 + rng_.Uniform(-0.05, 0.05);
  if (opt_.latitude) center_lat_ = *opt_.latitude;
  if (opt_.longitude) center_lon_ = *opt_.longitude;
  frame_ = MissionFrame::At(center_lat_, center_lon_);
  const double base_track = rng_.Uniform(50.0, 75.0);
  for (int r = 1; r <= opt_.runs; ++r) {
    RunPlan run;
    run.number = r;
    run.lines = opt_.lines;
    run.altitude = 3000.0 + rng_.Uniform(-80.0, 80.0);
    run.speed = rng_.Uniform(66.0, 76.0);
    run.crab = rng_.Uniform(2.0, 6.0) * (rng_.Unit() < 0.5 ? -1.0 : 1.0);
    run.pitch_bias = rng_.Uniform(0.8, 2.0);
    for (double& p : run.phase) p = rng_.Uniform(0.0, 2.0 * kPi);
    const double agl = run.altitude - kBaseElevation;
    run.vh_interval =
        std::max(1, static_cast<int>(std::lround(kScanRateHz * kIfovRad * agl / run.speed)));
    // The counter counts from the name's minute: the first run starts 100 s to 35 min after
    // it, each later one 100 s to 10 min after the one before it ends (a turn onto the next
    // line).
    const auto wait_lines = static_cast<std::uint32_t>(rng_.Int(0, 400000));
    run.index0 =
        r == 1 ? 20000u + wait_lines : runs_.back().slot_index.back() + 20000u + wait_lines / 4u;
    Rng rec_rng(opt_.seed * 1000003u + static_cast<std::uint64_t>(r));
    PlanRecords(run, rec_rng);
    // Alternate directions; even runs turn gently. Runs lie side by side, overlapping.
    const bool reverse = (r % 2) == 0;
    const double track = WrapDegrees(base_track + (reverse ? 180.0 : 0.0));
    run.turn_rate = reverse ? 0.012 * (r % 4 == 0 ? -1.0 : 1.0) : 0.0;
    const double duration = run.Duration();
    run.track0 = track - run.turn_rate * duration / 2.0;
    const double spacing = 0.72 * 2.0 * agl * kHalfSwathTan;
    const double offset = (r - (opt_.runs + 1) / 2.0) * spacing;
    const double bt = base_track * kDegToRad;
    // Centre of the run's path, shifted to the right of the base track by `offset`.
    const Point2 mid = {offset * std::cos(bt), -offset * std::sin(bt)};
    run.start_e = 0.0;
    run.start_n = 0.0;
    const Point2 half = run.Position(duration / 2.0);
    run.start_e = mid.e - half.e;
    run.start_n = mid.n - half.n;
    runs_.push_back(std::move(run));
  }
}

void Simulator::PlanRecords(RunPlan& run, Rng& rng) {
  const int n = run.lines;
  // Distinct lines for the irregular events, away from the run's ends.
  std::set<int> used = {0};
  auto pick = [&](int count) {
    std::vector<int> out;
    for (int tries = 0; static_cast<int>(out.size()) < count && tries < 100 * count + 100;
         ++tries) {
      const int i = rng.Int(std::min(5, n - 1), std::max(0, n - 3));
      if (used.insert(i).second) out.push_back(i);
    }
    std::sort(out.begin(), out.end());
    return out;
  };
  const std::vector<int> gaps = pick(n >= 100 ? std::max(1, n / 600) : 0);
  const std::vector<int> repeats = pick(n >= 50 ? std::max(1, n / 3000) : 0);
  const std::vector<int> non_image = pick(n >= 50 ? 1 + n / 1000 : 0);
  const std::vector<int> marked = pick(n >= 100 ? std::max(1, n / 1500) : 0);
  const std::vector<int> dropouts = pick(n >= 300 ? std::max(1, n / 1500) : 0);
  auto has = [](const std::vector<int>& v, int i) {
    return std::binary_search(v.begin(), v.end(), i);
  };

  std::uint32_t index = run.index0;
  int non_image_count = 0, marked_count = 0;
  for (int i = 0; i < n; ++i) {
    if (i > 0) {
      int step_lines = 1;
      if (has(gaps, i)) step_lines += rng.Int(1, 12);
      index += static_cast<std::uint32_t>(run.vh_interval * step_lines);
      if (step_lines > 1) run.gaps.emplace_back(index, step_lines - 1);
    }
    run.slot_index.push_back(index);
    PlannedRecord rec;
    rec.slot = i;
    rec.line_index = index;
    if (has(marked, i)) {  // marked as not an image line, but timed as one: handed out
      rec.skip_marker = 1;
      rec.scan_timing = (marked_count++ % 2 == 0) ? 6000 : 5600;
      run.marked_image.push_back(index);
    }
    rec.dropout_line = has(dropouts, i);
    if (rec.dropout_line) run.dropout_lines.push_back(index);
    run.records.push_back(rec);
    if (has(repeats, i)) {
      PlannedRecord again = rec;
      again.kind = RecordKind::kRepeat;
      run.records.push_back(again);
      run.repeats.push_back(index);
    }
    if (has(non_image, i)) {  // a record that is not an image line: skipped by the replay
      PlannedRecord skip;
      skip.kind = RecordKind::kNonImage;
      skip.slot = i;
      skip.line_index = index;
      skip.skip_marker = 1;
      static constexpr std::int32_t kTimings[] = {5000, 4800, 4000};
      skip.scan_timing = kTimings[non_image_count++ % 3];
      run.records.push_back(skip);
      run.non_image.push_back(index);
    }
  }
  // A file whose size is also a whole number of another version's records would be read as
  // that version: pad with records that are not image lines.
  const int wanted = DetectableRecordCount(opt_.version, static_cast<int>(run.records.size()));
  while (static_cast<int>(run.records.size()) < wanted) {
    PlannedRecord pad;
    pad.kind = RecordKind::kNonImage;
    pad.slot = n - 1;
    pad.line_index = run.slot_index.back();
    pad.skip_marker = 1;
    pad.scan_timing = 4000;
    run.records.push_back(pad);
    run.non_image.push_back(pad.line_index);
  }
}

NavWords Simulator::Navigation(const RunPlan& run, std::uint32_t line_index) const {
  const double t = run.Time(line_index);
  const Point2 p = run.Position(t);
  const double lat = frame_.Lat(p.n), lon = frame_.Lon(p.e);
  // Track over true north: the mission frame's metres are exact only at its centre.
  const double tau = run.Track(t) * kDegToRad;
  const double ke =
      PrimeVerticalRadius(lat) * std::cos(lat * kDegToRad) * kDegToRad / frame_.metres_per_deg_lon;
  const double kn = MeridianRadius(lat) * kDegToRad / frame_.metres_per_deg_lat;
  const double track = std::atan2(std::sin(tau) * ke, std::cos(tau) * kn) / kDegToRad;
  const double crab = run.crab + 0.3 * std::sin(2 * kPi * t / 41.0 + run.phase[0]);
  const double pitch = run.pitch_bias + 0.5 * std::sin(2 * kPi * t / 13.0 + run.phase[1]) +
                       0.25 * std::sin(2 * kPi * t / 5.3 + run.phase[2]);
  const double bank = std::atan(run.speed * run.turn_rate * kDegToRad / 9.80665) / kDegToRad;
  const double roll = bank + 2.0 * std::sin(2 * kPi * t / 9.0 + run.phase[3]);
  const double altitude = run.altitude + 8.0 * std::sin(2 * kPi * t / 60.0 + run.phase[0]);
  NavWords w;
  w.lat = static_cast<std::int32_t>(std::llround(lat * 3600000.0));
  w.lon = static_cast<std::int32_t>(std::llround(WrapLongitude(lon) * 3600000.0));
  w.alt = static_cast<std::int32_t>(std::llround(altitude * 100.0));
  w.pitch = static_cast<std::int16_t>(std::lround(pitch * 100.0));
  w.roll = static_cast<std::int16_t>(std::lround(roll * 100.0));
  w.speed = static_cast<std::int16_t>(std::lround(run.speed * kKnotsPerMps * 100.0));
  w.heading = AngleWord(track + crab);
  w.track = AngleWord(track);
  return w;
}

}  // namespace cg::sim
