// CStripChart: turns the image lines of one run into the rows of a strip chart, like a paper
// strip chart recorder. Lines are laid into a rolling 1600 x 1600 raster (the strip grid) and
// leave it about one hundred rows later as 1728-byte output lines with margin markers for
// missing data and rotated position or flight labels in the right margin. The rows go into the
// strip chart file as they are formed; the start and end banners, bands and logos frame them.
#pragma once

#include <array>
#include <cstdint>
#include <ctime>
#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "bil/bil.h"
#include "geo/projection.h"
#include "logdata/base_doc.h"
#include "logdata/data_source.h"
#include "logdata/log_rec.h"
#include "platform/message_sink.h"
#include "platform/text_surface.h"
#include "platform/time_zone.h"
#include "stripchart/annotation_bands.h"
#include "stripchart/strip_placement.h"
#include "stripchart/strip_tiff.h"

namespace cg {

// Strip chart state shared by the charts of one process, one after the other: the program
// passes ProcessStripChartState(), tests a state of their own.
struct StripChartProcessState {
  int label_phase = 0;            // 0: next edge label is the position block, 1: the flight block
  int unexpected_conditions = 0;  // "Unexpected condition ..." is shown only while this is 0
};
StripChartProcessState& ProcessStripChartState();

inline constexpr char kUnexpectedOutputMessage[] =
    "Unexpected condition at start of OutputNextLine.";
inline constexpr char kGridAllocationMessage[] =
    "Unable to allocate memory for strip chart grid.\nCannot continue this run.";

class CStripChart {
 public:
  // doc: supplies the run number and output base; null disables the chart. source: where the
  // lines come from (start time, speed of the last record). program_dir: where the logos lie.
  // process_state: the label phase and the once-only message, carried from chart to chart.
  // The text surfaces are made here; failures are shown through `messages`.
  CStripChart(CCindralBaseDoc* doc, CDataSource& source, MessageSink& messages,
              std::string program_dir,
              StripChartProcessState& process_state = ProcessStripChartState());
  // Finishes the strip chart file if nobody called Finish().
  virtual ~CStripChart();
  CStripChart(const CStripChart&) = delete;
  CStripChart& operator=(const CStripChart&) = delete;

  void SetFirstLine(bool first) { first_line_ = first; }
  void SetNeighbourMarking(bool on) { neighbour_marking_ = on; }
  // The Clean product's file names (output directory + title + "_clean.tmp"); the only naming.
  void SetCleanNaming(bool on) { clean_naming_ = on; }
  // The clocks the banners show times on (the log's name is read on them); the machine's
  // until set.
  void SetTimeZone(const TimeZone& zone) { time_zone_ = zone; }
  // The height of the ground the run scanned, metres above sea level, for placing the chart
  // on the map (0 until set, as for the labels).
  void SetPlacementGround(double elevation_m) { placement_ground_m_ = elevation_m; }
  // The grid the chart is placed in (WGS 84 about the run's meridian); about meridian 0 unless
  // set before the first line.
  void SetGeoreference(const Georeference& georef) { georef_ = georef; }
  // Marks the run cancelled: destruction then only deletes the temporary file.
  void Cancel() { cancelled_ = true; }

  // One contrast-mapped line, in flight order (oldest first).
  void ProcessLine(const LogRec& line);
  // After the last line: flushes the pending rows and any pending edge text block.
  void FinishRun();
  // Emits one output line when more than 100 rows are pending or `force` is set; true when a
  // line was emitted.
  bool OutputNextLine(bool force);
  // Ends the run without a file: the strip file is closed and deleted.
  void AbortRun();
  // Completes the strip chart file, once: unless the run was cancelled or aborted, the end
  // band, version line and logos, end banner, TIFF directory, row reversal into the .tif and
  // the JPEG copy; a cancelled or aborted run's temporary file is deleted. True when the .tif
  // was made (failures are shown through the message sink). Later calls return the same.
  bool Finish();

  // State for tests and diagnostics.
  int WriteRow() const { return write_row_; }
  int OutputRow() const { return output_row_; }
  int EdgeTextCountdown() const { return edge_text_countdown_; }
  int LabelCountdown() const { return label_countdown_; }
  int RowsWritten() const { return file_.RowsWritten(); }
  bool Aborted() const { return aborted_; }
  const BilHeader& GridHeader() const { return grid_header_; }
  std::span<const std::uint8_t> Grid() const;
  const StripFileNames& FileNames() const { return names_; }
  float PixelSize() const { return pixel_size_; }
  int RunNumber() const { return run_number_; }

 private:
  // Records where the line was seen, for the chart's georeference.
  void PlaceLine(const LogRec& line);
  void StartRun(const LogRec& line);
  void ScrollGrid(int n);
  void ComposeEdgeText(const std::string& line1, const std::string& line2,
                       const std::string& line3);
  void ComposeLabelBlock(const LogRec& line);

  // Output of one row: every row of the file goes through here.
  void EmitLine(std::span<const std::uint8_t> bytes);
  // Draws one text line into the header bitmap (cleared first).
  bool DrawHeaderText(std::string_view text, int x, int y, TextHAlign h, TextVAlign v);
  // Emits header bitmap rows `from` down to `to` as output lines.
  void EmitHeaderRows(int from, int to);
  void EmitZeroLines(int n);
  void WriteStartSequence();
  void WriteEndSequence();
  void WriteVersionAndLogos();
  std::string BannerText(const char* kind, int heading, std::time_t when) const;
  StripTiffTags DirectoryTags();
  bool FinishStripFile();

  CCindralBaseDoc* doc_;
  CDataSource& source_;
  MessageSink& messages_;
  std::string program_dir_;
  StripChartProcessState& process_state_;

  Georeference georef_;
  bool first_line_ = true;
  int run_number_ = 0;
  std::time_t start_time_ = 0;
  StripPlacement placement_;
  double placement_ground_m_ = 0.0;
  int lines_laid_ = 0;
  int first_data_row_ = -1;  // the file row of the first data line
  TimeZone time_zone_ = TimeZone::Machine();
  std::time_t end_time_ = 0;
  std::uint32_t last_line_index_ = 0;
  float altitude_ = 0.0f;  // metres above mean sea level
  float track_ = 0.0f;     // degrees
  float ground_elevation_ = 0.0f;
  float pixel_size_ = 0.0f;  // metres

  BilHeader grid_header_;
  BilBuffer grid_;
  int write_row_ = 0;
  int next_row_ = 0;
  int output_row_ = 0;
  int label_countdown_ = -1;
  int edge_text_countdown_ = -1;

  std::unique_ptr<TextSurface> edge_text_;
  std::unique_ptr<TextSurface> header_text_;

  StripFileNames names_;
  StripTiffWriter file_;
  bool clean_naming_ = true;
  bool aborted_ = false;
  bool cancelled_ = false;
  bool neighbour_marking_ = true;
  bool finished_ = false;
  bool made_ = false;                             // what Finish() found
  std::array<std::uint8_t, kStripWidth> line_{};  // output line being formed
};

}  // namespace cg
