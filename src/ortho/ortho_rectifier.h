// COrthoRectifier: the ortho object. It turns one log into an orthorectified strip: every
// pixel of every scan line is followed down to the terrain of the mission's elevation raster,
// spread over a scrolling 1600 x 1600 working grid laid along the flight's average track, and
// each grid row the aircraft has left behind becomes a line of the ortho GeoTIFF (track up,
// annotated, georeferenced), with a grey JPEG copy and a two-channel colour JPEG.
//
// The log is read three times: a scan for the signal statistics and the averages, the grid
// preparation (two passes) that places the grid over the swath, and the output pass. After
// RectifyLog the object keeps its results (OrthoResult) for the VRML step of the same log.
//
// Everything that touches the grid, the files and the progress runs on the calling thread; the
// ground points of the output pass may be found on worker threads, with the same results.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "bil/bil.h"
#include "logdata/base_doc.h"
#include "logdata/data_source.h"
#include "logdata/log_rec.h"
#include "logdata/product_context.h"
#include "ortho/colour_rows.h"
#include "ortho/node_grid.h"
#include "ortho/ortho_annotations.h"
#include "ortho/ortho_result.h"
#include "ortho/ortho_row_sink.h"
#include "ortho/ortho_statistics.h"
#include "ortho/ortho_tiff.h"
#include "ortho/scanner_geometry.h"
#include "platform/progress_bar.h"

namespace cg {

inline constexpr char kNoNedMessage[] = "No NED data available.";
inline constexpr char kNodeGridMessage[] = "Unable to create NodeGrid";
inline constexpr char kNoLinesMessage[] = "ERROR - no lines found in log file.";
inline constexpr char kColourImageMessage[] = "Unable to create color image file.";
inline constexpr char kTiffOpenMessage[] = "Unable to open TIFF file for strip chart output.";
inline constexpr char kJpegReadMessage[] = "Error reading tif image for conversion to jpeg.";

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

// The grey JPEG copy of an ortho TIFF at quality 35: "<dir>/jpeg/<title>.jpg" beside it (the
// folder made when missing), after removing any older copy. A TIFF that cannot be read shows
// "Error reading tif image for conversion to jpeg."; a picture too tall for a JPEG gets a
// viewing copy and a message saying so; a folder that cannot be made means no copy, silently.
void MakeOrthoJpegCopy(const std::string& tif_path, MessageSink& messages);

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

  // True when the grid was allocated and cleared completely.
  bool GridReady() const { return grid_ready_; }

  // ---- OrthoResult: what the VRML step reads ----
  void RequestAbort() override { abort_ = true; }
  bool AbortRequested() const override { return abort_; }
  const std::string& ProductPath() const override { return product_path_; }
  const BilHeader& ImgBil() const override { return img_bil_; }
  int VrmlTopRow() const override;
  int VrmlEndRow() const override;
  int ImageryTopRow() const override;
  int ImageryEndRow() const override;
  double LowestElevation() const override { return lowest_elevation_; }
  const BilHeader& ElevationHeader() const override { return elevation_header_; }
  const std::uint8_t* ElevationData() const override { return elevation_data_; }
  CProgressBar& Progress() override { return progress_; }

  // ---- state for tests and diagnostics ----
  float GridScale() const { return grid_scale_; }  // metres per grid cell
  float Track() const { return track_; }           // rounded average track, degrees
  float AverageAltitude() const { return average_altitude_; }
  std::int64_t LineTotal() const { return line_total_; }
  std::int64_t OutputRowCount() const { return output_row_count_; }
  const OrthoStatistics& Statistics() const { return stats_; }
  const std::string& TemporaryPath() const { return tmp_path_; }
  // Ground points the worker threads found with a frame or lowest elevation that changed
  // before the point was deposited, and that were found again.
  std::int64_t RecomputedPoints() const { return recomputed_points_; }
  const OrthoPhaseTimes& PhaseTimes() const { return phase_times_; }

 private:
  struct LineRows;
  struct OutputProgress;
  struct LocateChunk;
  // Columns and rows of the frame that the ends of the lines reach; min > max when no end
  // reaches the ground.
  struct SwathExtent {
    double min_x = 9.99e99;
    double max_x = -9.99e99;
    double min_y = 9.99e99;
    double max_y = -9.99e99;
  };
  bool Stopped() const;
  bool LoadElevation(const std::string& log_path);
  bool OpenTemporaryFile(const std::string& output_dir, const std::string& title);
  bool ScanLog(std::int64_t estimate);
  bool PrepareGrid(std::int64_t estimate);
  // Nullopt when the pass was stopped.
  std::optional<SwathExtent> GridPass();
  // False, with a message and the working file deleted, when the flight's rows (min_y..max_y
  // in the final frame) would make a picture too tall for 32-bit TIFF offsets.
  bool FitsOneFile(double min_y, double max_y);
  void RunOutputPass();
  void RectifyLinesSerially(OutputProgress& pass);
  void RectifyLinesOnWorkers(OutputProgress& pass, int threads);
  void DepositPoint(const LogRec& line, int j, const GroundPoint& p, LineRows& rows);
  void FinishLine(const LineRows& rows, OutputProgress& pass);
  void EmitRowsAbove(std::int64_t limit);
  void EmitRow();
  void OutputGridRow(std::int64_t row);
  void ScrollNodeGrid();
  void FinishProduct();
  LocateContext MakeLocateContext() const;

  // Reads every line of the log from the start, oldest first, handing each to `use` (which
  // returns false to stop); the stop request is read before each data source step. False when
  // the pass was stopped.
  template <typename Use>
  bool ReadLog(Use&& use);

  CDataSource& source_;
  CCindralBaseDoc& doc_;
  const bool& control_stop_;
  MessageSink& messages_;
  MessagePump& pump_;
  StatusBar& status_bar_;
  OrthoOptions options_;
  CProgressBar progress_;
  std::unique_ptr<CProgressBar> scroll_progress_;  // "Updating", from the first scroll on
  bool abort_ = false;
  bool early_log_ = false;

  std::unique_ptr<NodeGrid> grid_;
  bool grid_ready_ = false;
  OrthoAnnotations annotations_;
  COrthoTiffFile tiff_;

  std::string title_;
  std::string output_dir_;
  std::string tmp_path_;
  std::string product_path_;

  BilHeader elevation_header_;
  const std::uint8_t* elevation_data_ = nullptr;
  TerrainEstimate terrain_;
  double lowest_elevation_ = 0.0;

  OrthoStatistics stats_;
  std::unique_ptr<LogRec> line_;
  std::unique_ptr<LogRec> first_line_;
  std::int64_t line_total_ = 0;
  DatumCode datum_ = kDatumGrs80;  // of the first line's conversions
  bool mixed_datums_ = false;      // some line converted on another ellipsoid
  float average_altitude_ = 0.0f;
  float track_ = 0.0f;
  float grid_scale_ = 0.0f;
  BilHeader img_bil_;

  // Grid rows (kept wide: absurd navigation can put ground points anywhere).
  std::int64_t next_output_grid_row_ = 0;
  std::int64_t output_row_count_ = 0;
  std::int64_t vrml_top_row_ = 0;
  std::int64_t vrml_end_row_ = 0;
  std::int64_t imagery_top_row_ = 0;
  std::int64_t imagery_end_row_ = 0;

  std::uint64_t frame_version_ = 0;  // counts scrolls of the frame
  std::int64_t recomputed_points_ = 0;
  OrthoPhaseTimes phase_times_;

  std::unique_ptr<ColourRows> colour_;
};

}  // namespace cg
