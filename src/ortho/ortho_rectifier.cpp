#include "ortho/ortho_rectifier.h"

#include <algorithm>
#include <cmath>

#include "logdata/cindral_dsp_log.h"
#include "util/files.h"
#include "util/format.h"
#include "util/paths.h"

namespace cg {
namespace {

constexpr std::int64_t kRecordBytesV1 = 8560;

}  // namespace

COrthoRectifier::COrthoRectifier(const ProductContext& context, CDataSource& source,
                                 OrthoOptions options)
    : source_(source),
      doc_(context.doc),
      control_stop_(context.stop_requested),
      messages_(context.messages),
      pump_(context.pump),
      status_bar_(context.status_bar),
      options_(std::move(options)),
      progress_(&context.status_bar, pump_),
      annotations_(messages_, context.program_dir) {
  early_log_ = source_.IsEarlyLog();
  progress_.Create("Initializing (1/2)", 50, 100, true, 0);
  progress_.SetRange(0, kNodeGridSize, 1);
  if (options_.allocate_grid) grid_ = options_.allocate_grid();
  if (!grid_) {
    messages_.ShowMessage(kNodeGridMessage);
    return;
  }
  // The grid is cleared row by row with progress: it is large enough for this to take a
  // noticeable moment, and "Stop Processing" may arrive meanwhile.
  for (int r = 0; r < kNodeGridSize; ++r) {
    grid_->ClearRow(r);
    progress_.StepIt();
    if (doc_.AbortRequested()) break;
  }
}

COrthoRectifier::~COrthoRectifier() = default;

void COrthoRectifier::RectifyLog(const std::string& output_dir) {
  const std::string log_path = source_.GetLogPath();
  title_ = FileTitle(log_path);
  files_ =
      std::make_unique<OrthoProductFiles>(messages_, WithoutTrailingSeparator(output_dir), title_);
  if (LoadElevation(log_path) && files_->OpenTemporary()) {
    const OrthoPassContext context{.source = source_,
                                   .progress = progress_,
                                   .stopped = [this] { return Stopped(); },
                                   .messages = messages_,
                                   .early_log = early_log_,
                                   .geometry = options_.geometry,
                                   .elevation = Elevation()};
    const std::int64_t estimate = static_cast<std::int64_t>(FileSize(log_path)) / kRecordBytesV1;
    std::int64_t mark = SteadyMs();
    const auto lap = [&mark](double& seconds) {
      const std::int64_t now = SteadyMs();
      seconds = static_cast<double>(now - mark) / 1000.0;
      mark = now;
    };
    const bool scanned = ScanLog(context, estimate);
    lap(phase_times_.scan);
    const bool placed = scanned && PrepareGrid(context, estimate);
    lap(phase_times_.grid);
    if (placed) {
      RunOutputPass(context);
      lap(phase_times_.output);
      if (!Stopped()) FinishProduct();
      lap(phase_times_.finish);
    }
  }
  // A stopped or failed pass leaves no working file (a finished one has become the ".tif").
  files_->DiscardTemporary();
  // The working grid (its largest allocation) is done with once the rows are out: what follows
  // (the exports, the VRML step) needs only the results, kept in this object.
  grid_.reset();
  progress_.Clear();
}

bool COrthoRectifier::LoadElevation(const std::string& log_path) {
  // The mission's raster lies beside the log, named after the log's group.
  const std::string base = PathWithoutExtension(ElevationPathForLog(log_path));
  ElevationFindings findings;
  elevation_ = ReadElevation(base, messages_, &findings);
  if (elevation_ != nullptr) return true;
  messages_.ShowMessage("Unable to load NED data for rectification:\n" + base + findings.Text());
  return false;
}

bool COrthoRectifier::ScanLog(const OrthoPassContext& context, std::int64_t estimate) {
  if (!ScanOrthoLog(context, estimate, *placed_)) return false;
  if (placed_->faulty_lines > 0) {
    messages_.ShowMessage(
        Format("%lld of the %lld lines of this log have a position farther from the rest of the "
               "flight than the aircraft can fly (a navigation fault); they are left out of the "
               "ortho:\n%s",
               static_cast<long long>(placed_->faulty_lines),
               static_cast<long long>(placed_->line_total), source_.GetLogPath().c_str()));
  }
  if (placed_->line_total > 0) return true;
  messages_.ShowMessage(kNoLinesMessage);
  // An empty log leaves nothing behind, not even the temporary file's header.
  files_->DiscardTemporary();
  return false;
}

bool COrthoRectifier::PrepareGrid(const OrthoPassContext& context, std::int64_t estimate) {
  if (PlaceOrthoGrid(context, estimate, *placed_)) return FitsOneFile();
  elevation_.reset();  // a stopped ortho gives its elevation raster back at once
  return false;
}

bool COrthoRectifier::FitsOneFile() {
  const double min_y = placed_->min_row;
  const double max_y = placed_->max_row;
  if (!(min_y <= max_y)) {
    // Without one ground point there is nowhere to put the picture: its placement would be
    // made up, and a product made from it would mislead.
    messages_.ShowMessage(Format(kNoGroundMessage, source_.GetLogPath().c_str()));
    files_->DiscardTemporary();
    return false;
  }
  // The rows the flight spans in the final frame, with room for the middle of a line reaching
  // beyond its ends, and both bands at their tallest.
  constexpr double kMarginLines = 2.0 * kNodeGridSize + 1000.0;
  const double lines = std::ceil(max_y - min_y) + kMarginLines;
  if (lines <= MaxOrthoLines()) return true;
  messages_.ShowMessage(Format(
      "Unable to make the ortho of this log: its picture would have about %.0f lines, more than "
      "one TIFF file can hold (%d):\n%s",
      std::min(lines, 1.0e18), MaxOrthoLines(), source_.GetLogPath().c_str()));
  files_->DiscardTemporary();
  return false;
}

void COrthoRectifier::RunOutputPass(const OrthoPassContext& context) {
  const std::unique_ptr<ColourRows> colour =
      files_->MakeColourRows(placed_->line_total, options_.scratch_dir);
  OrthoOutputPass pass(context, *placed_,
                       {.grid = grid_.get(),
                        .annotations = annotations_,
                        .file = files_->Tiff(),
                        .colour = colour.get(),
                        .row_sink = options_.row_sink,
                        .status_bar = status_bar_,
                        .pump = pump_,
                        .locate_threads = options_.locate_threads});
  const bool completed = pass.Run(title_);
  rows_ = pass.Rows();
  recomputed_points_ = pass.RecomputedPoints();
  if (completed && colour) files_->SaveColourJpeg(*colour);
  progress_.Clear();
}

void COrthoRectifier::FinishProduct() {
  imagery_top_row_ = rows_.next_output_grid_row + 1;
  vrml_top_row_ = imagery_top_row_ - files_->Tiff().GetLineCount();
  // The picture's transform as the file records it: its top line is grid row VrmlTopRow.
  placed_->georef.transform =
      OrthoModelTransformation(placed_->frame, static_cast<double>(vrml_top_row_));
  if (options_.row_sink != nullptr) {
    OrthoRowsPlacement placement;
    placement.frame = placed_->frame;
    placement.first_row = imagery_top_row_ + rows_.output_row_count - 1;
    placement.rows = rows_.output_row_count;
    placement.georef = placed_->georef;
    placement.mixed_datums = placed_->mixed_datums;
    placement.grid_scale = placed_->grid_scale;
    placement.track = placed_->track;
    placement.lines = placed_->line_total;
    options_.row_sink->RowsPlaced(placement);
  }
  if (files_->Finish(placed_->georef, placed_->stats)) product_path_ = files_->ProductPath();
}

}  // namespace cg
