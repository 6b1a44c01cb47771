// The first two readings of an ortho's log: the scan that gathers the signal statistics and the
// averages and fixes the georeference (the central meridian of the average longitude), and the
// grid preparation that places the working grid's frame (ImgBil) over the swath, twice, so that
// the left and right ends of every line fall within its 1600 columns. The output pass then
// reads the log a third time in that frame (ortho_output_pass.h).
#pragma once

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <functional>
#include <limits>
#include <memory>
#include <vector>

#include "bil/bil.h"
#include "bil/elevation.h"
#include "geo/projection.h"
#include "logdata/data_source.h"
#include "logdata/log_rec.h"
#include "ortho/ortho_statistics.h"
#include "ortho/scanner_geometry.h"
#include "platform/message_sink.h"
#include "platform/progress_bar.h"

namespace cg {

// What every reading of the log works with.
struct OrthoPassContext {
  CDataSource& source;
  CProgressBar& progress;
  std::function<bool()> stopped;  // the stop request, read before each data source step
  MessageSink& messages;
  bool early_log = false;  // the source's IsEarlyLog
  GeometryMode geometry = GeometryMode::kClassic;
  ElevationRaster elevation;  // the terrain
};

// Reads every line of the log from where the source stands, oldest first, handing each to
// `use`. The whole log, to its end: a step that hands out no line (a repeated line index) does
// not end it. False when the pass was stopped.
template <typename Use>
bool ReadOrthoLog(const OrthoPassContext& context, LogRec& line, Use&& use) {
  do {
    if (context.stopped()) return false;
    const int n = context.source.GetNumNewImageLines();
    for (int age = n - 1; age >= 0; --age) {
      context.source.GetPriorImageLine(age, line);
      use(line);
    }
  } while (!context.source.DoNextFwdCycle(0));
  return !context.stopped();
}

// Whether line `ordinal` (counted from 0 in reading order) is left off the ground.
inline bool HasNavigationFault(const std::vector<bool>& faults, std::int64_t ordinal) {
  return ordinal >= 0 && static_cast<std::size_t>(ordinal) < faults.size() &&
         faults[static_cast<std::size_t>(ordinal)];
}

// What the two readings find.
struct GridPlacement {
  OrthoStatistics stats;  // then the contrast tables
  LogRec first_line;
  std::int64_t line_total = 0;
  // Central meridian of the average longitude; the ellipsoid of the first line's conversions.
  Georeference georef;
  bool mixed_datums = false;  // some line converted on another ellipsoid
  float average_altitude = 0.0f;
  float track = 0.0f;       // rounded average track, degrees
  float grid_scale = 0.0f;  // metres per cell
  TerrainEstimate terrain;
  double lowest_elevation = 0.0;  // lowered by every ground point found lower
  BilHeader frame;                // the ImgBil
  std::int64_t first_output_row = 0;
  // One flag per line of the log, in reading order: its position is a navigation fault (it
  // jumps farther than the aircraft can fly) and the line is left off the ground.
  std::vector<bool> navigation_faults;
  std::int64_t faulty_lines = 0;
  // Rows of the final frame that the line ends reach (min > max: none reaches the ground).
  double min_row = 9.99e99;
  double max_row = -9.99e99;
};

// The log scan (progress "Initializing (2/2)" over `estimate` steps): statistics, contrast
// tables, averages, georeference, terrain estimate and the first frame. False when stopped;
// a log without lines leaves line_total 0 and no frame.
bool ScanOrthoLog(const OrthoPassContext& context, std::int64_t estimate, GridPlacement& grid);

// The grid preparation (progress "Preparing Grid" over 2 x `estimate` steps): the frame fitted
// to the swath and the first row the output pass emits. False when stopped.
bool PlaceOrthoGrid(const OrthoPassContext& context, std::int64_t estimate, GridPlacement& grid);

// What the ground search of the placed grid needs besides the line.
LocateContext MakeLocateContext(const OrthoPassContext& context, const GridPlacement& grid);

// Grid rows beyond this are as good as infinitely far; holding them here keeps every row
// difference exact in 64 bits.
inline constexpr double kFarRow = 1.0e15;

// Truncation toward zero of a grid position, held within +-kFarRow.
inline std::int64_t TruncRow(double row) {
  if (!(row > -kFarRow)) return static_cast<std::int64_t>(-kFarRow);
  if (!(row < kFarRow)) return static_cast<std::int64_t>(kFarRow);
  return static_cast<std::int64_t>(row);
}

inline int ClampToInt(std::int64_t v) {
  return static_cast<int>(std::clamp<std::int64_t>(v, std::numeric_limits<int>::min(),
                                                   std::numeric_limits<int>::max()));
}

inline std::int64_t SteadyMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

}  // namespace cg
