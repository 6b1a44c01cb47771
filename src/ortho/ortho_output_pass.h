// The output pass of an ortho: the third reading of the log. Every pixel of every line is
// followed down to the terrain in the placed frame and spread over the working grid; each grid
// row the aircraft has left more than 100 rows behind becomes a picture line of the ortho file
// (with its margins) and a row of the colour picture, and the grid scrolls 1200 rows forward
// whenever the rows still to emit near its top. The start band comes before the imagery and the
// end band after it.
//
// Everything that touches the grid and the files runs on the calling thread; the ground points
// may be found on worker threads, with the same results.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "ortho/colour_rows.h"
#include "ortho/node_grid.h"
#include "ortho/ortho_annotations.h"
#include "ortho/ortho_grid_placement.h"
#include "ortho/ortho_row_sink.h"
#include "ortho/ortho_tiff.h"
#include "platform/message_pump.h"
#include "platform/status_bar.h"

namespace cg {

// Where the output pass writes and whom it tells.
struct OrthoOutputTargets {
  NodeGrid* grid = nullptr;  // null: no grid (rows are counted but write no line)
  OrthoAnnotations& annotations;
  COrthoTiffFile& file;
  ColourRows* colour = nullptr;      // null: no colour picture
  OrthoRowSink* row_sink = nullptr;  // sees every emitted row besides the file
  StatusBar& status_bar;             // where the scroll shows its own bar
  MessagePump& pump;
  int locate_threads = -1;  // as OrthoOptions::locate_threads
};

// Grid rows where the pass left them, numbered in the final frame.
struct OrthoOutputRows {
  std::int64_t next_output_grid_row = 0;  // the row emitted next
  std::int64_t output_row_count = 0;      // rows emitted
  std::int64_t vrml_end_row = 0;          // imagery_end_row plus the start band
  std::int64_t imagery_end_row = 0;       // one past the rearmost row of the first line
};

class OrthoOutputPass {
 public:
  // `grid` must have been placed (PlaceOrthoGrid); the pass scrolls its frame and lowers its
  // lowest elevation.
  OrthoOutputPass(const OrthoPassContext& context, GridPlacement& grid, OrthoOutputTargets targets);

  // The start band, the lines (progress "Rectifying <lines left> (mm:ss)"), the rows up to the
  // last line's foremost ground point and the end band (titled `title`). False, after the
  // lines, when stopped: the rest is not written.
  bool Run(const std::string& title);

  const OrthoOutputRows& Rows() const { return rows_; }
  // Ground points the worker threads found with a frame or lowest elevation that changed
  // before the point was deposited, and that were found again.
  std::int64_t RecomputedPoints() const { return recomputed_points_; }

 private:
  struct LineRows;
  struct Progress;
  struct LocateChunk;
  void RectifyLinesSerially(Progress& pass);
  void RectifyLinesOnWorkers(Progress& pass, int threads);
  void DepositPoint(const LogRec& line, int j, const GroundPoint& p, LineRows& rows);
  void FinishLine(const LineRows& rows, Progress& pass);
  void EmitRowsAbove(std::int64_t limit);
  void EmitRow();
  void OutputGridRow(std::int64_t row);
  void ScrollNodeGrid();

  const OrthoPassContext& context_;
  GridPlacement& placed_;
  OrthoOutputTargets targets_;
  std::unique_ptr<CProgressBar> scroll_progress_;  // "Updating", from the first scroll on
  OrthoOutputRows rows_;
  std::uint64_t frame_version_ = 0;  // counts scrolls of the frame
  std::int64_t recomputed_points_ = 0;
};

}  // namespace cg
