/*
 * Turns scan lines into chart rows by way of a rolling grid that fills upward from its bottom row.
 * ProcessLine starts the run on the first line, lays each line at write_row_ and lets a finished
 * row leave at output_row_, about a hundred rows behind; ScrollGrid shifts both when the top comes
 * near. Two countdowns, stepped by emitted rows, pace the edge labels. FinishRun drains the grid
 * and notes the end time, so it has to run before Finish, which adds the closing rows and the tags
 * and reverses the file into the .tif.
 */
#include "stripchart/strip_chart.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <numbers>
#include <optional>

#include "geo/projection.h"
#include "imageio/bmp.h"
#include "stripchart/contrast.h"
#include "stripchart/strip_line.h"
#include "util/files.h"
#include "util/format.h"
#include "util/paths.h"

namespace cg {
namespace {

constexpr double kDegToRad = std::numbers::pi / 180.0;
constexpr int kScrollRows = 1200;
// Scrolling at row 199 moves the newest line to row 1399 and, with output 101 rows behind, the
// oldest pending row from 300 to 1500, still inside the grid.
constexpr int kScrollBelowRow = 200;
constexpr int kOutputLag = 100;  // rows kept in the grid before a row is emitted
// One row laid and one emitted per line hold the lag at 100 after each line, so the catch-up loop
// only has work once output has fallen behind that pace.
constexpr int kCatchUpLag = 110;
constexpr int kLabelInterval = 500;

}  // namespace

StripChartProcessState& ProcessStripChartState() {
  static StripChartProcessState state;
  return state;
}

CStripChart::CStripChart(CCindralBaseDoc* doc, CDataSource& source, MessageSink& messages,
                         std::string program_dir, StripChartProcessState& process_state)
    : doc_(doc),
      source_(source),
      messages_(messages),
      program_dir_(std::move(program_dir)),
      process_state_(process_state),
      file_(messages) {
  AnnotationText text = CreateAnnotationText(messages_);
  edge_text_ = std::move(text.edge);
  header_text_ = std::move(text.header);
}

// Finish may still ask source_ for its speed, so the data source has to outlive the chart unless
// Finish was called earlier.
CStripChart::~CStripChart() { Finish(); }

bool CStripChart::Finish() {
  if (!finished_) {
    // Set before the work, so a failed attempt is not repeated when the destructor calls Finish
    // again.
    finished_ = true;
    made_ = FinishStripFile();
  }
  return made_;
}

std::span<const std::uint8_t> CStripChart::Grid() const {
  if (!grid_) return {};
  return {grid_.get(), static_cast<std::size_t>(kGridSize) * kGridSize};
}

void CStripChart::ProcessLine(const LogRec& line) {
  if (doc_ == nullptr) return;
  if (first_line_) {
    StartRun(line);
    first_line_ = false;
    process_state_.label_phase = 0;
    if (run_number_ < 0) {
      // Without a valid run number the chart switches itself off: the null document makes
      // ProcessLine return at once for all later lines.
      doc_ = nullptr;
      first_line_ = true;
      return;
    }
  }
  last_line_index_ = line.LineIndex;
  altitude_ = static_cast<float>(line.AltitudeMetres());
  track_ = static_cast<float>(line.TrackDegrees());
  PlaceLine(line);

  write_row_ = next_row_;
  --next_row_;
  if (grid_) {
    LayLine({grid_.get(), static_cast<std::size_t>(kGridSize) * kGridSize}, write_row_,
            line.ImageLine, neighbour_marking_);
  }
  if (write_row_ < kScrollBelowRow) ScrollGrid(kScrollRows);

  // Both countdowns start at -1, so the very first line composes a label. The value 500 takes 501
  // emitted rows to fall below zero, which puts later blocks 501 rows apart while output keeps
  // pace.
  if (label_countdown_ < 0 && edge_text_countdown_ < 0) {
    ComposeLabelBlock(line);
    label_countdown_ = kLabelInterval;
    int& phase = process_state_.label_phase;
    phase = phase == 0 ? 1 : 0;
  }

  // A line that cannot be emitted (unexpected condition) must not keep the loop going.
  if (!OutputNextLine(false)) return;
  while (output_row_ - write_row_ > kCatchUpLag) {
    if (!OutputNextLine(false)) break;
  }
}

void CStripChart::PlaceLine(const LogRec& line) {
  if ((line.StatusFlags & kStatusNoNavData) == 0) {
    double northing = 0.0, easting = 0.0;
    georef_.GeoToTm(line.LatitudeDegrees(), line.LongitudeDegrees(), northing, easting,
                    kDatumWgs84);
    // GeoToTm fills northing before easting, whereas AddLine takes easting first. The height
    // passed on is measured from the placement ground, not from sea level.
    placement_.AddLine(lines_laid_, easting, northing, line.HeadingDegrees(), line.PitchDegrees(),
                       line.AltitudeMetres() - placement_ground_m_);
  }
  // Counted for lines without navigation data too, so the index given to placement_ stays in step
  // with the lines laid in the grid.
  ++lines_laid_;
}

void CStripChart::StartRun(const LogRec& line) {
  start_time_ = source_.GetLogStartTime();
  const double t = line.TrackDegrees();
  const double h = line.AltitudeMetres() - ground_elevation_;
  const double tan60 = std::tan(60.0 * kDegToRad);
  // The swath reaches 60 degrees to either side. At h = 1000 m the half swath is about 1732 m, and
  // the full 3464 m over 1600 cells gives pixels of about 2.17 m.
  const float half_swath = static_cast<float>(h * tan60);
  pixel_size_ = static_cast<float>(2.0 * h * tan60 / kGridSize);
  double northing = 0.0;
  double easting = 0.0;
  georef_.GeoToTm(line.LatitudeDegrees(), line.LongitudeDegrees(), northing, easting, kDatumWgs84);

  run_number_ = doc_->RunNumber();
  if (run_number_ < 0) return;

  // The start banner prints the run number, the start time and the file title, so all three must
  // be set before WriteStartSequence.
  if (CCindralBaseDoc::OutputEnabled() && clean_naming_) {
    names_ = CleanStripFileNames(doc_->OutputDir(), FileTitle(doc_->LogPath()));
    if (file_.Open(names_.tmp)) WriteStartSequence();
  }

  // The registration point is the corner to the left of and ahead of the aircraft, since row 0 is
  // the farthest ahead. On a track of 90 degrees, left adds half_swath to the northing and ahead
  // adds the grid's length to the easting.
  const double left_x = easting + half_swath * std::sin((t - 90.0) * kDegToRad);
  const double left_y = northing + half_swath * std::cos((t - 90.0) * kDegToRad);
  const double ahead = static_cast<double>(kGridSize) * pixel_size_;
  zero_hdr(grid_header_);
  set_hdr_dims(kGridSize, kGridSize, 1, kBilInt8, grid_header_);
  set_hdr_georef({.pix_siz_x = pixel_size_,
                  .pix_siz_y = pixel_size_,
                  .reg_x = left_x + ahead * std::sin(t * kDegToRad),
                  .reg_y = left_y + ahead * std::cos(t * kDegToRad),
                  .rotation = -t,
                  .coord_type = 2},
                 grid_header_);
  grid_ = alloc_bilP(grid_header_);
  if (!grid_) {
    messages_.ShowMessage(kGridAllocationMessage);
    AbortRun();
    return;
  }
  std::memset(grid_.get(), kGridFill, static_cast<std::size_t>(kGridSize) * kGridSize);
  // All three begin at the bottom row, so the first line lands in row 1599 and each later one lies
  // a row higher.
  next_row_ = write_row_ = output_row_ = kGridSize - 1;
}

// Moves the cells n rows down and the registration point n pixels ahead along the track, so that
// surviving cells keep their map position. n must lie between 0 and the grid size.
void CStripChart::ScrollGrid(int n) {
  BilGeoref georef = get_hdr_georef(grid_header_);
  const double d = n * georef.pix_siz_x;
  // The header stores the track negated, so negating it again gives the direction of flight.
  const double t = -georef.rotation * kDegToRad;
  georef.reg_x += d * std::sin(t);
  georef.reg_y += d * std::cos(t);
  set_hdr_georef(georef, grid_header_);
  if (grid_) {
    std::uint8_t* cells = grid_.get();
    const std::size_t shift = static_cast<std::size_t>(n) * kGridSize;
    // With n = 1200 rows 0 to 399 survive as rows 1200 to 1599. Source and target overlap for n
    // below half the grid, hence memmove.
    std::memmove(cells + shift, cells, static_cast<std::size_t>(kGridSize - n) * kGridSize);
    std::memset(cells, kGridFill, shift);
  }
  // Shifting the three indices together leaves the lag between laying and output unchanged.
  write_row_ += n;
  next_row_ += n;
  output_row_ += n;
}

void CStripChart::ComposeLabelBlock(const LogRec& line) {
  if (process_state_.label_phase == 0) {
    ComposeEdgeText(LatitudeText(line.LatitudeDegrees()), LongitudeText(line.LongitudeDegrees()),
                    Format("Line %ld", static_cast<long>(line.LineIndex)));
  } else {
    ComposeEdgeText(HeadingText(track_), AltitudeText(altitude_), ScaleText(altitude_));
  }
}

void CStripChart::ComposeEdgeText(const std::string& line1, const std::string& line2,
                                  const std::string& line3) {
  if (!edge_text_) return;
  edge_text_->Clear();
  int x = 54;
  for (const std::string* text : {&line1, &line2, &line3}) {
    edge_text_->DrawText(x, kEdgeTextHeight - 1, *text, TextHAlign::kRight, TextVAlign::kTop);
    // The text is turned a quarter, so its three lines stand side by side as columns, the first
    // one rightmost.
    x -= edge_text_->CellHeight();
  }
  // Rows 158 down to 0 take 159 output rows, well under the label interval, so one block is out
  // before the next is due.
  edge_text_countdown_ = kEdgeTextHeight - 2;
}

bool CStripChart::OutputNextLine(bool force) {
  if (output_row_ < 0 || !grid_ || !edge_text_) {
    int& unexpected = process_state_.unexpected_conditions;
    if (unexpected == 0) {
      ++unexpected;
      messages_.ShowMessage(kUnexpectedOutputMessage);
    }
    return false;
  }
  const int lag = output_row_ - write_row_;
  // Holding rows back leaves recent ones in the grid while lines are still arriving; force drops
  // the wait so that FinishRun can drain it.
  if (lag <= kOutputLag && !force) return false;

  const std::span<const std::uint8_t> row(
      grid_.get() + static_cast<std::size_t>(output_row_) * kGridSize, kGridSize);
  FormOutputLine(row, line_);
  --output_row_;
  // Read before the row is emitted, so the count equals this row's own index: 119 after a start
  // banner of 60 rows and a band of 59.
  if (first_data_row_ < 0) first_data_row_ = file_.RowsWritten();
  if (edge_text_countdown_ >= 0) {
    // FormOutputLine has just filled line_, so the label goes in afterwards or it would be
    // overwritten.
    edge_text_->ExpandRow(edge_text_countdown_, kInk,
                          std::span(line_).subspan(kEdgeTextColumn, kEdgeTextBits));
    --edge_text_countdown_;
  }
  EmitLine(line_);
  --label_countdown_;
  return true;
}

void CStripChart::FinishRun() {
  if (aborted_) return;
  end_time_ = std::time(nullptr);
  // A pending label keeps the loop running past the last laid line, so its text is not cut short.
  // Scrolling holds write_row_ at 200 or more, which leaves room for the 159 rows.
  while (edge_text_countdown_ >= 0 || output_row_ > write_row_) {
    if (!OutputNextLine(true)) break;
  }
}

void CStripChart::AbortRun() {
  if (doc_ == nullptr || !header_text_ || !file_.IsOpen()) return;
  aborted_ = true;
  // The abort banner went only to the line printer, which discards its lines; the file goes.
  file_.CloseAndDelete();
}

void CStripChart::EmitLine(std::span<const std::uint8_t> bytes) { file_.WriteLine(bytes); }

bool CStripChart::DrawHeaderText(std::string_view text, int x, int y, TextHAlign h, TextVAlign v) {
  if (doc_ == nullptr || !header_text_) return false;
  header_text_->Clear();
  header_text_->DrawText(x, y, text, h, v);
  return true;
}

void CStripChart::EmitHeaderRows(int from, int to) {
  // The bottom row goes first because the finished file is reversed, which sets the text upright.
  // line_ serves as scratch space here.
  for (int r = from; r >= to; --r) {
    header_text_->ExpandRow(r, kInk, line_);
    EmitLine(line_);
  }
}

void CStripChart::EmitZeroLines(int n) {
  line_.fill(0);
  for (int i = 0; i < n; ++i) EmitLine(line_);
}

std::string CStripChart::BannerText(const char* kind, int heading, std::time_t when) const {
  return Format("%s RUN %d  --  %s  IR TECH: %s  HEADING: %d  (%s)", kind, run_number_,
                names_.title.c_str(), CCindralBaseDoc::TechnicianName().c_str(), heading,
                BannerDateText(when, time_zone_).c_str());
}

void CStripChart::WriteStartSequence() {
  if (DrawHeaderText(BannerText("START", CCindralBaseDoc::Heading(), start_time_), 864, 59,
                     TextHAlign::kCenter, TextVAlign::kBottom)) {
    EmitHeaderRows(59, 0);
  }
  WriteFrameBand(true, kInk, [this](std::span<const std::uint8_t> l) { EmitLine(l); });
}

void CStripChart::WriteVersionAndLogos() {
  const std::optional<LogoPair> logos = LoadLogoPair(program_dir_);
  if (!logos) return;
  const std::string version =
      CCindralBaseDoc::LogoLabel() + " - " + CCindralBaseDoc::VersionText() + " ";
  if (DrawHeaderText(version, kHeaderTextWidth, 59, TextHAlign::kRight, TextVAlign::kBottom)) {
    EmitHeaderRows(59, 32);
  }
  WriteLogoRows(*logos, [this](std::span<const std::uint8_t> l) { file_.WriteInvertedLine(l); });
  EmitZeroLines(28);
}

void CStripChart::WriteEndSequence() {
  file_.StartEndSequence();
  WriteFrameBand(false, kInk, [this](std::span<const std::uint8_t> l) { EmitLine(l); });
  WriteVersionAndLogos();
  // Rounds the last line's track to a whole degree, 87.6 giving 88; the start banner takes its
  // heading from the document class instead.
  const int heading = static_cast<int>(track_ + 0.5);
  // Drawn against the surface's top edge, where the start banner uses the bottom one: after the
  // reversal each lies towards the outer end of the picture.
  if (DrawHeaderText(BannerText("END", heading, end_time_), 864, 0, TextHAlign::kCenter,
                     TextVAlign::kTop)) {
    EmitHeaderRows(59, 0);
  }
}

StripTiffTags CStripChart::DirectoryTags() {
  StripTiffTags tags;
  tags.description = Format("Infrared strip chart image for mission: %s  run: %d",
                            CCindralBaseDoc::MissionName().c_str(), run_number_);
  tags.start_time = start_time_;
  tags.time_zone = time_zone_;
  // A chart made by a moving aircraft is placed by the affine transform that fits where its
  // lines were seen (the grid's own georeference steps every row by a pixel width, which is
  // no distance flown).
  const std::optional<std::array<double, 16>> fitted =
      placement_.Fit(file_.RowsWritten(), first_data_row_);
  // If the speed is 10 or less, the fit fails or no data row was written, tags.geo stays unset and
  // the chart carries no map position.
  if (source_.GetSpeed() > 10.0 && fitted && first_data_row_ >= 0) {
    StripGeoTags geo;
    geo.model_transformation = *fitted;
    geo.central_meridian = georef_.central_meridian_deg;
    tags.geo = geo;
  }
  return tags;
}

bool CStripChart::FinishStripFile() {
  if (!file_.IsOpen()) return false;
  if (cancelled_ || aborted_ || doc_ == nullptr) {
    file_.CloseAndDelete();
    return false;
  }
  WriteEndSequence();
  // Taken before Finish adds the directory, so InvertStripFile is told where the image data stops.
  // DirectoryTags needs the end sequence written already, as it passes the total row count to the
  // fit.
  const std::uint32_t image_end = file_.ImageEnd();
  if (!file_.Finish(DirectoryTags())) return false;
  if (!InvertStripFile(names_.tmp, names_.tif, image_end, messages_)) {
    file_.CloseAndDelete();  // a failed Clean leaves no temporary file
    return false;
  }
  file_.Forget();  // turned over into the ".tif"
  // The result speaks for the .tif alone; the outcome of the JPEG copy does not change it.
  WriteStripJpegCopy(names_, messages_);
  return true;
}

}  // namespace cg
