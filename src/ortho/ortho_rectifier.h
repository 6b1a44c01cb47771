// COrthoRectifier: the ortho object. It turns one log into an orthorectified strip: every
// pixel of every scan line is followed down to the terrain of the mission's elevation raster,
// spread over a scrolling 1600 x 1600 working grid laid along the flight's average track, and
// each grid row the aircraft has left behind becomes a line of the ortho GeoTIFF (track up,
// annotated, georeferenced), with a grey JPEG copy and a two-channel colour JPEG.
//
// The log is read three times: a scan for the signal statistics and the averages and the grid
// preparation (two passes) that places the grid over the swath (ortho_grid_placement.h), then
// the output pass (ortho_output_pass.h); the files are the product files' (ortho_product_files.h).
// After RectifyLog the object keeps its results (OrthoResult) for the VRML step of the same log.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "bil/bil.h"
#include "bil/elevation.h"
#include "logdata/base_doc.h"
#include "logdata/data_source.h"
#include "logdata/product_context.h"
#include "ortho/node_grid.h"
#include "ortho/ortho_annotations.h"
#include "ortho/ortho_grid_placement.h"
#include "ortho/ortho_output_pass.h"
#include "ortho/ortho_product_files.h"
#include "ortho/ortho_result.h"
#include "ortho/ortho_row_sink.h"
#include "platform/progress_bar.h"

namespace cg {

inline constexpr char kNoNedMessage[] = "No NED data available.";
inline constexpr char kNodeGridMessage[] = "Unable to create NodeGrid";
inline constexpr char kNoLinesMessage[] = "ERROR - no lines found in log file.";
inline constexpr char kNoGroundMessage[] =
    "No line of this log reached the ground (its navigation or attitude puts every scan line "
    "off the terrain), so no ortho was made:\n%s";

// Wall-clock seconds of the phases of the last RectifyLog (for benchmarks and diagnostics).
struct OrthoPhaseTimes {
  double scan = 0.0;    // log scan, contrast tables, frame
  double grid = 0.0;    // the two grid preparation passes
  double output = 0.0;  // the output pass, its bands and the colour JPEG
  double finish = 0.0;  // directory, flip, grey JPEG copy
};

struct OrthoOptions {
  // Threads that find ground points beside the processing thread in the output pass; -1: one
  // fewer than the machine's cores (at most 3), 0: everything on the processing thread.
  int locate_threads = -1;
  // Where the working grid comes from (tests stand in a failing allocation).
  std::function<std::unique_ptr<NodeGrid>()> allocate_grid = NodeGrid::Allocate;
  // How pixels are placed on the ground; the classic geometry keeps the products as they have
  // always been.
  GeometryMode geometry = GeometryMode::kClassic;
  // Sees every emitted row besides the product file (not owned; null: nobody).
  OrthoRowSink* row_sink = nullptr;
  // Directory of the colour picture's scratch file; empty: the output directory.
  std::string scratch_dir;
};

class COrthoRectifier final : public OrthoResult {
 public:
  // Creates the progress bar ("Initializing (1/2)"), the text surfaces and the working grid,
  // clearing the grid row by row; a "Stop Processing" (the document's abort flag) ends the
  // clearing early. `context`'s sinks, status bar and pump must outlive the object; `source`
  // must outlive RectifyLog.
  COrthoRectifier(const ProductContext& context, CDataSource& source, OrthoOptions options = {});
  ~COrthoRectifier() override;
  COrthoRectifier(const COrthoRectifier&) = delete;
  COrthoRectifier& operator=(const COrthoRectifier&) = delete;

  // Makes the ortho files of the source's log in output_dir (with or without a trailing '/').
  // Failures are shown as messages; a stop request ends the run at its next checkpoint.
  void RectifyLog(const std::string& output_dir);

  // ---- OrthoResult: what the VRML step reads ----
  void RequestAbort() override { abort_ = true; }
  bool AbortRequested() const override { return abort_; }
  const std::string& ProductPath() const override { return product_path_; }
  const Georeference& Georef() const override { return placed_->georef; }
  const BilHeader& ImgBil() const override { return placed_->frame; }
  int VrmlTopRow() const override { return ClampToInt(vrml_top_row_); }
  int VrmlEndRow() const override { return ClampToInt(rows_.vrml_end_row); }
  int ImageryTopRow() const override { return ClampToInt(imagery_top_row_); }
  int ImageryEndRow() const override { return ClampToInt(rows_.imagery_end_row); }
  double LowestElevation() const override { return placed_->lowest_elevation; }
  ElevationRaster Elevation() const override {
    return elevation_ ? elevation_->Raster() : ElevationRaster{};
  }
  void ReleaseElevation() override { elevation_.reset(); }
  CProgressBar& Progress() override { return progress_; }

  // Ground points the worker threads found with a frame or lowest elevation that changed
  // before the point was deposited, and that were found again.
  std::int64_t RecomputedPoints() const { return recomputed_points_; }
  const OrthoPhaseTimes& PhaseTimes() const { return phase_times_; }

 private:
  bool Stopped() const { return abort_ || control_stop_; }
  bool LoadElevation(const std::string& log_path);
  bool ScanLog(const OrthoPassContext& context, std::int64_t estimate);
  bool PrepareGrid(const OrthoPassContext& context, std::int64_t estimate);
  // False, with a message and the working file deleted, when no line reached the ground or
  // the flight's rows would make a picture too tall for 32-bit TIFF offsets.
  bool FitsOneFile();
  void RunOutputPass(const OrthoPassContext& context);
  void FinishProduct();

  CDataSource& source_;
  CCindralBaseDoc& doc_;
  const bool& control_stop_;
  MessageSink& messages_;
  MessagePump& pump_;
  StatusBar& status_bar_;
  OrthoOptions options_;
  CProgressBar progress_;
  bool abort_ = false;
  bool early_log_ = false;

  std::unique_ptr<NodeGrid> grid_;
  OrthoAnnotations annotations_;
  std::unique_ptr<MappedElevation> elevation_;
  std::unique_ptr<GridPlacement> placed_ = std::make_unique<GridPlacement>();
  std::string title_;
  std::unique_ptr<OrthoProductFiles> files_;
  std::string product_path_;

  OrthoOutputRows rows_;  // grid rows kept wide: absurd navigation can put ground points anywhere
  std::int64_t vrml_top_row_ = 0;
  std::int64_t imagery_top_row_ = 0;
  std::int64_t recomputed_points_ = 0;
  OrthoPhaseTimes phase_times_;
};

}  // namespace cg
