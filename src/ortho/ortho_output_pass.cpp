#include "ortho/ortho_output_pass.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <thread>
#include <vector>

#include "logdata/base_doc.h"
#include "ortho/locate_workers.h"
#include "util/format.h"

namespace cg {
namespace {

constexpr int kScrollRows = 1200;
constexpr int kKeptRows = 400;     // rows 0..399 move to 1200..1599 on a scroll
constexpr int kScrollBelow = 400;  // the grid scrolls once the next row to emit is above this
constexpr int kOutputLag = 100;    // rows kept behind the rearmost ground point of a line
constexpr int kCatchUpLag = 110;

}  // namespace

// Rows a line's ground points reached, truncated toward zero.
struct OrthoOutputPass::LineRows {
  bool any = false;  // false: no pixel of the line reached the ground
  std::int64_t min = 0;
  std::int64_t max = 0;
};

// Where the pass stands, for the progress text and the rows of the first and last lines.
struct OrthoOutputPass::Progress {
  std::int64_t start_ms = 0;
  std::int64_t done = 0;
  int minutes = 0;
  int seconds = 0;
  bool first_line = true;
  LineRows last;
};

OrthoOutputPass::OrthoOutputPass(const OrthoPassContext& context, GridPlacement& grid,
                                 OrthoOutputTargets targets)
    : context_(context), placed_(grid), targets_(targets) {
  rows_.next_output_grid_row = grid.first_output_row;
}

bool OrthoOutputPass::Run(const std::string& title) {
  context_.source.Rewind();
  targets_.file.ResetLineCount();
  targets_.annotations.WriteStartBand(targets_.file, title, placed_.track);

  const int total = ClampToInt(placed_.line_total);
  context_.progress.SetRange(0, total, 1);
  context_.progress.SetLabel(Format("Rectifying %d (mm:ss)", total));
  Progress pass;
  pass.start_ms = SteadyMs();
  const int threads =
      LocateWorkers::ThreadsFor(targets_.locate_threads, std::thread::hardware_concurrency());
  if (threads == 0) {
    RectifyLinesSerially(pass);
  } else {
    RectifyLinesOnWorkers(pass, threads);
  }
  if (context_.stopped()) return false;

  // The rows up to the last line's foremost ground point; rows ahead of it saw nothing.
  if (pass.last.any && pass.last.min >= 0) EmitRowsAbove(pass.last.min - 1);
  targets_.file.ResetLineCount();
  targets_.annotations.WriteEndBand(targets_.file, title, placed_.track, placed_.grid_scale,
                                    rows_.output_row_count, CCindralBaseDoc::VersionText());
  return true;
}

void OrthoOutputPass::DepositPoint(const LogRec& line, int j, const GroundPoint& p,
                                   LineRows& rows) {
  if (!p.on_ground) return;
  placed_.lowest_elevation = std::min(placed_.lowest_elevation, p.elevation);
  const std::size_t pixel = static_cast<std::size_t>(kScanPositions - 1 - j);
  if (targets_.grid) {
    targets_.grid->DepositSample(j, line.ImageLine[static_cast<std::size_t>(j)] == kNoDataPixel,
                                 line.Samples[pixel], line.Samples[kScanPositions + pixel],
                                 p.column, p.row);
  }
  const std::int64_t row = TruncRow(p.row);
  rows.min = rows.any ? std::min(rows.min, row) : row;
  rows.max = rows.any ? std::max(rows.max, row) : row;
  rows.any = true;
}

void OrthoOutputPass::FinishLine(const LineRows& rows, Progress& pass) {
  if (rows.any && pass.first_line) {
    rows_.imagery_end_row = rows.max + 1;
    rows_.vrml_end_row = rows_.imagery_end_row + targets_.file.GetLineCount();
    targets_.file.ResetLineCount();
    pass.first_line = false;
  }

  ++pass.done;
  context_.progress.StepIt();
  if (pass.done % 10 == 0) {
    const double elapsed = static_cast<double>((SteadyMs() - pass.start_ms) / 1000);
    const double f = static_cast<double>(pass.done) / static_cast<double>(placed_.line_total);
    const double remaining = std::max(0.0, elapsed / f * (1.0 - f));
    pass.minutes = static_cast<int>(std::min(remaining / 60.0, 1.0e6));
    pass.seconds = static_cast<int>(std::fmod(remaining, 60.0));
  }
  context_.progress.SetLabel(Format("Rectifying %d (%02d:%02d)",
                                    ClampToInt(placed_.line_total - pass.done), pass.minutes,
                                    pass.seconds));

  // Rows leave the grid once no later line can reach them: more than 100 rows behind the
  // rearmost ground point of the newest line.
  if (rows.any) {
    pass.last = rows;
    if (rows_.next_output_grid_row - rows.max > kOutputLag) {
      // The first row goes through the grid's range check too: the grid preparation may
      // start the output one row or more below the grid's last.
      EmitRowsAbove(rows_.next_output_grid_row - 1);
      EmitRowsAbove(rows.max + kCatchUpLag);
    }
  }
  if (rows_.next_output_grid_row < kScrollBelow && pass.done < placed_.line_total) ScrollNodeGrid();
}

void OrthoOutputPass::RectifyLinesSerially(Progress& pass) {
  const auto record = std::make_unique<LogRec>();
  std::int64_t ordinal = 0;
  ReadOrthoLog(context_, *record, [&](const LogRec& line) {
    // A line whose position is a navigation fault has no ground to reach.
    if (HasNavigationFault(placed_.navigation_faults, ordinal++)) {
      FinishLine(LineRows{}, pass);
      return;
    }
    const LocateContext context = MakeLocateContext(context_, placed_);
    const LineGeometry geometry =
        PrepareLineGeometry(line, context_.early_log, placed_.georef, context_.geometry);
    LineRows rows;
    for (int j = 0; j < kScanPositions; ++j) {
      DepositPoint(line, j,
                   LocateSample(geometry, j, context, placed_.lowest_elevation, placed_.georef),
                   rows);
    }
    FinishLine(rows, pass);
  });
}

namespace {

constexpr int kChunkLines = 16;
constexpr int kSegmentsPerLine = 4;
constexpr int kSegmentPositions = (kScanPositions + kSegmentsPerLine - 1) / kSegmentsPerLine;

// The log's lines one at a time, oldest first, marking the first line of each data source
// step (where a one-thread run reads the stop request).
class LineReader {
 public:
  explicit LineReader(CDataSource& source) : source_(source) {}
  bool Next(LogRec& line, bool& starts_step) {
    while (age_ < 0) {
      if (ended_) return false;
      if (started_ && source_.DoNextFwdCycle(0)) {
        ended_ = true;
        return false;
      }
      started_ = true;
      age_ = source_.GetNumNewImageLines() - 1;
      fresh_ = true;
    }
    source_.GetPriorImageLine(age_--, line);
    starts_step = fresh_;
    fresh_ = false;
    return true;
  }

 private:
  CDataSource& source_;
  int age_ = -1;
  bool started_ = false;
  bool ended_ = false;
  bool fresh_ = false;
};

}  // namespace

// Lines whose ground points the workers find while the processing thread deposits the lines
// before them. The points are found with the frame and the lowest elevation of the moment the
// chunk was started; the processing thread finds again, in order, every point for which either
// has changed since, so that the result is that of a one-thread run.
struct OrthoOutputPass::LocateChunk {
  struct Line {
    std::unique_ptr<LogRec> rec = std::make_unique<LogRec>();
    bool starts_step = false;
    bool placed = true;  // false: a navigation fault, left off the ground
    LineGeometry geometry;
    std::array<GroundPoint, kScanPositions> points{};
  };
  std::vector<Line> lines = std::vector<Line>(kChunkLines);
  int count = 0;
  BilHeader frame;
  std::uint64_t frame_version = 0;
  double lowest = 0.0;
  LocateContext context;
};

void OrthoOutputPass::RectifyLinesOnWorkers(Progress& pass, int threads) {
  LocateWorkers workers(threads);
  LineReader reader(context_.source);
  auto chunks = std::make_unique<std::array<LocateChunk, 2>>();
  LocateChunk* current = &(*chunks)[0];
  LocateChunk* next = &(*chunks)[1];

  std::int64_t ordinal = 0;
  const auto fill = [&](LocateChunk& chunk) {
    chunk.count = 0;
    while (chunk.count < kChunkLines) {
      LocateChunk::Line& l = chunk.lines[static_cast<std::size_t>(chunk.count)];
      if (!reader.Next(*l.rec, l.starts_step)) break;
      l.placed = !HasNavigationFault(placed_.navigation_faults, ordinal++);
      l.geometry =
          PrepareLineGeometry(*l.rec, context_.early_log, placed_.georef, context_.geometry);
      ++chunk.count;
    }
  };
  const auto start = [&](LocateChunk& chunk) {
    chunk.frame = placed_.frame;
    chunk.frame_version = frame_version_;
    chunk.lowest = placed_.lowest_elevation;
    chunk.context = MakeLocateContext(context_, placed_);
    chunk.context.frame = &chunk.frame;
    // The georeference does not change during the pass: the workers share it.
    workers.Start(chunk.count * kSegmentsPerLine, [&chunk, &georef = placed_.georef](int task) {
      LocateChunk::Line& l = chunk.lines[static_cast<std::size_t>(task / kSegmentsPerLine)];
      if (!l.placed) return;
      const int first = (task % kSegmentsPerLine) * kSegmentPositions;
      const int last = std::min(first + kSegmentPositions, kScanPositions);
      for (int j = first; j < last; ++j) {
        l.points[static_cast<std::size_t>(j)] =
            LocateSample(l.geometry, j, chunk.context, chunk.lowest, georef);
      }
    });
  };

  fill(*current);
  if (current->count > 0) start(*current);
  bool stopped = false;
  while (current->count > 0 && !stopped) {
    fill(*next);
    workers.Wait();
    if (next->count > 0) start(*next);
    const LocateContext context = MakeLocateContext(context_, placed_);
    for (int i = 0; i < current->count; ++i) {
      LocateChunk::Line& l = current->lines[static_cast<std::size_t>(i)];
      if (l.starts_step && context_.stopped()) {
        stopped = true;
        break;
      }
      if (!l.placed) {
        FinishLine(LineRows{}, pass);
        continue;
      }
      LineRows rows;
      for (int j = 0; j < kScanPositions; ++j) {
        GroundPoint p = l.points[static_cast<std::size_t>(j)];
        const bool stale = current->frame_version != frame_version_ ||
                           (p.used_lowest && current->lowest != placed_.lowest_elevation);
        if (stale) {
          p = LocateSample(l.geometry, j, context, placed_.lowest_elevation, placed_.georef);
          ++recomputed_points_;
        }
        DepositPoint(*l.rec, j, p, rows);
      }
      FinishLine(rows, pass);
    }
    std::swap(current, next);
  }
  workers.Wait();
}

void OrthoOutputPass::EmitRow() {
  OutputGridRow(rows_.next_output_grid_row);
  --rows_.next_output_grid_row;
  ++rows_.output_row_count;
}

void OrthoOutputPass::EmitRowsAbove(std::int64_t limit) {
  while (rows_.next_output_grid_row > limit) {
    const std::int64_t next = rows_.next_output_grid_row;
    if (targets_.grid && next >= 0 && next < kNodeGridSize) {
      EmitRow();
      continue;
    }
    // Rows outside the grid write no line; they are only counted (and stay black in the
    // colour picture), so a run of them is passed over at once.
    const std::int64_t last = targets_.grid && next >= kNodeGridSize
                                  ? std::max<std::int64_t>(limit + 1, kNodeGridSize)
                                  : limit + 1;
    const std::int64_t n = next - last + 1;
    if (targets_.colour) targets_.colour->AddBlackRows(n);
    if (targets_.row_sink != nullptr) targets_.row_sink->EmptyRows(n);
    rows_.next_output_grid_row -= n;
    rows_.output_row_count += n;
  }
}

void OrthoOutputPass::OutputGridRow(std::int64_t grid_row) {
  // Without a grid, or outside it, a row writes no line (it stays black in the colour
  // picture); the caller still counts it.
  if (!targets_.grid || grid_row < 0 || grid_row >= kNodeGridSize) {
    if (targets_.colour) targets_.colour->AddBlackRows(1);
    return;
  }
  const int r = static_cast<int>(grid_row);
  std::array<std::uint8_t, kNodeGridSize> image{};
  std::array<std::uint8_t, kColourRowBytes> colour{};
  const std::span<const Node> nodes = targets_.grid->Row(r);
  for (int c = 0; c < kNodeGridSize; ++c) {
    const Node& node = nodes[static_cast<std::size_t>(c)];
    std::uint8_t grey = kOrthoEmptyCell;
    std::uint8_t red = kOrthoEmptyCell, green = kOrthoEmptyCell, blue = kOrthoEmptyCell;
    if (node.HitCount > 0) {
      if (node.NoDataMark != 0) {
        grey = kNoDataPixel;
        red = 255;
        green = 0;
      } else {
        const double a = std::trunc(node.WeightedSumA / node.WeightSum);
        const double b = std::trunc(node.WeightedSumB / node.WeightSum);
        red = placed_.stats.MapA(static_cast<std::int64_t>(std::clamp(a, -1.0e9, 1.0e9)));
        green = placed_.stats.MapB(static_cast<std::int64_t>(std::clamp(b, -1.0e9, 1.0e9)));
        grey = green;
      }
      blue = 0;
    }
    image[static_cast<std::size_t>(c)] = grey;
    colour[static_cast<std::size_t>(3 * c)] = red;
    colour[static_cast<std::size_t>(3 * c + 1)] = green;
    colour[static_cast<std::size_t>(3 * c + 2)] = blue;
  }
  std::array<std::uint8_t, kOrthoLineWidth> line{};
  std::copy(image.begin(), image.end(), line.begin() + kOrthoLeftMargin);
  targets_.annotations.MarkMargins(image, line, placed_.frame, static_cast<double>(grid_row),
                                   placed_.georef);
  targets_.file.WriteLine(line);
  targets_.annotations.LineWritten();
  if (targets_.colour) targets_.colour->AddRow(colour);
  if (targets_.row_sink != nullptr) targets_.row_sink->GridRow(nodes, image);
}

void OrthoOutputPass::ScrollNodeGrid() {
  BilGeoref georef = get_hdr_georef(placed_.frame);
  const double t = -georef.rotation * kOrthoDegToRad;
  georef.reg_x += std::sin(t) * kScrollRows * georef.pix_siz_x;
  georef.reg_y += std::cos(t) * kScrollRows * georef.pix_siz_x;
  set_hdr_georef(georef, placed_.frame);
  if (targets_.grid) {
    // The scroll's own bar in the second pane, made at the first scroll and hidden after
    // each, so that a terminal names the phase once.
    if (!scroll_progress_) {
      scroll_progress_ = std::make_unique<CProgressBar>(&targets_.status_bar, targets_.pump);
      scroll_progress_->Create("Updating", 50, 100, true, 1);
    }
    CProgressBar& bar = *scroll_progress_;
    bar.SetRange(0, kNodeGridSize, 1);
    bar.SetPos(0);
    for (int r = 0; r < kKeptRows; ++r) {
      targets_.grid->CopyRow(r, r + kScrollRows);
      bar.StepIt();
    }
    for (int r = 0; r < kScrollRows; ++r) {
      targets_.grid->ClearRow(r);
      bar.StepIt();
    }
    bar.Clear();
  }
  ++frame_version_;
  rows_.next_output_grid_row += kScrollRows;
  rows_.vrml_end_row += kScrollRows;
  rows_.imagery_end_row += kScrollRows;
}

}  // namespace cg
