#include "ortho/ortho_rectifier.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <limits>
#include <thread>

#include "bil/elevation.h"
#include "geo/projection.h"
#include "imageio/image_copy.h"
#include "imageio/jpeg.h"
#include "imageio/jpeg_copy.h"
#include "imageio/tiff.h"
#include "logdata/cindral_dsp_log.h"
#include "ortho/locate_workers.h"
#include "stripchart/contrast.h"
#include "util/atomic_file.h"
#include "util/files.h"
#include "util/paths.h"

namespace cg {
namespace {

constexpr int kScrollRows = 1200;
constexpr int kKeptRows = 400;     // rows 0..399 move to 1200..1599 on a scroll
constexpr int kScrollBelow = 400;  // the grid scrolls once the next row to emit is above this
constexpr int kOutputLag = 100;    // rows kept behind the rearmost ground point of a line
constexpr int kCatchUpLag = 110;
constexpr std::int64_t kRecordBytesV1 = 8560;
// Grid rows beyond this are as good as infinitely far; holding them here keeps every row
// difference exact in 64 bits.
constexpr double kFarRow = 1.0e15;

std::string Format(const char* format, auto... args) {
  const int n = std::snprintf(nullptr, 0, format, args...);
  std::string text(static_cast<std::size_t>(std::max(n, 0)), '\0');
  std::snprintf(text.data(), text.size() + 1, format, args...);
  return text;
}

// Truncation toward zero of a grid position, held within +-kFarRow.
std::int64_t TruncRow(double row) {
  if (!(row > -kFarRow)) return static_cast<std::int64_t>(-kFarRow);
  if (!(row < kFarRow)) return static_cast<std::int64_t>(kFarRow);
  return static_cast<std::int64_t>(row);
}

int ToInt(std::int64_t v) {
  return static_cast<int>(std::clamp<std::int64_t>(v, std::numeric_limits<int>::min(),
                                                   std::numeric_limits<int>::max()));
}

std::int64_t NowMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

}  // namespace

// Rows a line's ground points reached, truncated toward zero.
struct COrthoRectifier::LineRows {
  bool any = false;  // false: no pixel of the line reached the ground
  std::int64_t min = 0;
  std::int64_t max = 0;
};

// Where the output pass stands, for the progress text and the rows of the first and last
// lines.
struct COrthoRectifier::OutputProgress {
  std::int64_t start_ms = 0;
  std::int64_t done = 0;
  int minutes = 0;
  int seconds = 0;
  bool first_line = true;
  LineRows last;
};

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
      annotations_(messages_, context.program_dir),
      line_(std::make_unique<LogRec>()),
      first_line_(std::make_unique<LogRec>()) {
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
  int r = 0;
  while (r < kNodeGridSize) {
    grid_->ClearRow(r++);
    progress_.StepIt();
    if (doc_.AbortRequested()) break;
  }
  grid_ready_ = r == kNodeGridSize;
}

COrthoRectifier::~COrthoRectifier() = default;

int COrthoRectifier::VrmlTopRow() const { return ToInt(vrml_top_row_); }
int COrthoRectifier::VrmlEndRow() const { return ToInt(vrml_end_row_); }
int COrthoRectifier::ImageryTopRow() const { return ToInt(imagery_top_row_); }
int COrthoRectifier::ImageryEndRow() const { return ToInt(imagery_end_row_); }

bool COrthoRectifier::Stopped() const { return abort_ || control_stop_; }

template <typename Use>
bool COrthoRectifier::ReadLog(Use&& use) {
  // The whole log, to its end: a step that hands out no line (a repeated line index) does not
  // end the log.
  do {
    if (Stopped()) return false;
    const int n = source_.GetNumNewImageLines();
    for (int age = n - 1; age >= 0; --age) {
      source_.GetPriorImageLine(age, *line_);
      use(*line_);
    }
  } while (!source_.DoNextFwdCycle(0));
  return !Stopped();
}

void COrthoRectifier::RectifyLog(const std::string& output_dir) {
  output_dir_ = WithoutTrailingSeparator(output_dir);
  const std::string log_path = source_.GetLogPath();
  title_ = FileTitle(log_path);

  if (LoadElevation(log_path) && OpenTemporaryFile(output_dir_, title_)) {
    const std::int64_t estimate = static_cast<std::int64_t>(FileSize(log_path)) / kRecordBytesV1;
    std::int64_t mark = NowMs();
    const auto lap = [&mark](double& seconds) {
      const std::int64_t now = NowMs();
      seconds = static_cast<double>(now - mark) / 1000.0;
      mark = now;
    };
    const bool scanned = ScanLog(estimate);
    lap(phase_times_.scan);
    const bool placed = scanned && PrepareGrid(estimate);
    lap(phase_times_.grid);
    if (placed) {
      RunOutputPass();
      lap(phase_times_.output);
      if (!Stopped()) FinishProduct();
      lap(phase_times_.finish);
    }
  }
  progress_.Clear();
}

bool COrthoRectifier::LoadElevation(const std::string& log_path) {
  // The mission's raster lies beside the log, named after the log's group.
  const std::string base = PathWithoutExtension(ElevationPathForLog(log_path));
  BilHeader header;
  const std::uint8_t* data = nullptr;
  ReadElevation(header, data, base, messages_);
  if (data == nullptr) {
    messages_.ShowMessage("Unable to load NED data for rectification:\n" + base);
    return false;
  }
  elevation_header_ = std::move(header);
  elevation_data_ = data;
  return true;
}

bool COrthoRectifier::OpenTemporaryFile(const std::string& output_dir, const std::string& title) {
  tmp_path_ = output_dir + kSep + title + "_ortho.tmp";
  if (tiff_.OpenTiff(tmp_path_)) return true;
  tmp_path_ = CCindralBaseDoc::DataFolderName() + kSep + title + "_ortho.tmp";
  if (tiff_.OpenTiff(tmp_path_)) return true;
  tmp_path_.clear();
  messages_.ShowMessage(kTiffOpenMessage);
  return false;
}

bool COrthoRectifier::ScanLog(std::int64_t estimate) {
  progress_.SetLabel("Initializing (2/2)");
  progress_.SetRange(0, ToInt(estimate), 1);
  float track_reference = 0.0f;
  double track_sum = 0.0;
  double altitude_sum = 0.0;
  double longitude_sum = 0.0;
  const bool completed = ReadLog([&](const LogRec& line) {
    if (line_total_ == 0) {
      *first_line_ = line;
      track_reference = static_cast<float>(line.TrackDegrees());
      datum_ = NedDatumFor(line.LatitudeDegrees());
    }
    mixed_datums_ = mixed_datums_ || NedDatumFor(line.LatitudeDegrees()) != datum_;
    stats_.AddLine(line);
    // Tracks either side of north average near north, not south.
    float track = static_cast<float>(line.TrackDegrees());
    if (std::fabs(track - track_reference) > 180.0f) {
      track = track > track_reference ? track - 360.0f : track + 360.0f;
    }
    track_sum += track;
    altitude_sum += line.AltitudeMetres();
    longitude_sum += line.LongitudeDegrees();
    ++line_total_;
    progress_.StepIt();
  });
  if (!completed) return false;

  stats_.BuildContrastTables();
  if (line_total_ == 0) {
    messages_.ShowMessage(kNoLinesMessage);
    // An empty log leaves nothing behind, not even the temporary file's header.
    tiff_.CloseAndDelete();
    return false;
  }
  const double lines = static_cast<double>(line_total_);
  SetCentralMeridian(RoundMeridian(longitude_sum / lines));
  double track = std::floor(track_sum / lines + 0.5);
  if (track > 360.0) {
    track -= 360.0;
  } else if (track < 0.0) {
    track += 360.0;
  }
  track_ = static_cast<float>(track);
  average_altitude_ = static_cast<float>(altitude_sum / lines);

  std::int16_t min_elevation = 0;
  std::int16_t max_elevation = 0;
  const int average =
      AverageElevation(elevation_header_, elevation_data_, min_elevation, max_elevation, messages_);
  terrain_.average_elevation = static_cast<float>(average);
  terrain_.lowest_elevation = min_elevation;
  lowest_elevation_ = terrain_.lowest_elevation;
  grid_scale_ =
      SetUpImgBil(*first_line_, average_altitude_, track_, terrain_, img_bil_, ProcessProjection());
  return true;
}

LocateContext COrthoRectifier::MakeLocateContext() const {
  LocateContext context;
  context.elevation = {&elevation_header_, elevation_data_};
  context.frame = &img_bil_;
  context.grid_scale = grid_scale_;
  context.average_elevation = terrain_.average_elevation;
  context.geometry = options_.geometry;
  return context;
}

std::optional<COrthoRectifier::SwathExtent> COrthoRectifier::GridPass() {
  SwathExtent extent;
  const LocateContext context = MakeLocateContext();
  source_.Rewind();
  const bool completed = ReadLog([&](const LogRec& line) {
    const LineGeometry geometry =
        PrepareLineGeometry(line, early_log_, ProcessProjection(), options_.geometry);
    for (const int j : {0, kScanPositions - 1}) {
      const GroundPoint p =
          LocateSample(geometry, j, context, lowest_elevation_, ProcessProjection());
      if (!p.on_ground) continue;
      lowest_elevation_ = std::min(lowest_elevation_, p.elevation);
      extent.min_x = std::min(extent.min_x, p.column);
      extent.max_x = std::max(extent.max_x, p.column);
      extent.min_y = std::min(extent.min_y, p.row);
      extent.max_y = std::max(extent.max_y, p.row);
    }
    progress_.StepIt();
  });
  if (!completed) return std::nullopt;
  return extent;
}

bool COrthoRectifier::PrepareGrid(std::int64_t estimate) {
  progress_.SetLabel("Preparing Grid");
  progress_.SetRange(0, ToInt(2 * estimate), 1);
  const std::optional<SwathExtent> first = GridPass();
  if (!first) {
    release_mmap_bil(BilMapSlots::Process(), &messages_);
    elevation_data_ = nullptr;
    return false;
  }
  // Without a single ground point there is no swath to fit: the first placement stays.
  if (first->min_x <= first->max_x) {
    const double left = std::floor(first->min_x) - 1.0;
    const double right = std::ceil(first->max_x) + 1.0;
    const double bottom = std::ceil(first->max_y) + 1.0;
    const double d = right - left;
    const double width = (d - 2.0) * grid_scale_;
    const double scale = width / kNodeGridSize;
    const double centre = d / 2.0 + left - 1.0;
    double easting = 0.0;
    double northing = 0.0;
    pix_2_world(centre, bottom, easting, northing, img_bil_);
    const double t = track_;
    const double left_e = easting + (width / 2.0) * std::sin((t - 90.0) * kOrthoDegToRad);
    const double left_n = northing + (width / 2.0) * std::cos((t - 90.0) * kOrthoDegToRad);
    PlaceFrame(scale, left_e + std::sin(t * kOrthoDegToRad) * kNodeGridSize * scale,
               left_n + std::cos(t * kOrthoDegToRad) * kNodeGridSize * scale, t, img_bil_);
    grid_scale_ = static_cast<float>(scale);
  }
  const std::optional<SwathExtent> placed = GridPass();
  if (!placed) {
    release_mmap_bil(BilMapSlots::Process(), &messages_);
    elevation_data_ = nullptr;
    return false;
  }
  next_output_grid_row_ = TruncRow(placed->max_y) + 1;
  return FitsOneFile(placed->min_y, placed->max_y);
}

bool COrthoRectifier::FitsOneFile(double min_y, double max_y) {
  if (!(min_y <= max_y)) return true;  // no ground point: only the bands will be written
  // The rows the flight spans in the final frame, with room for the middle of a line reaching
  // beyond its ends, and both bands at their tallest.
  constexpr double kMarginLines = 2.0 * kNodeGridSize + 1000.0;
  const double lines = std::ceil(max_y - min_y) + kMarginLines;
  if (lines <= MaxOrthoLines()) return true;
  messages_.ShowMessage(Format(
      "Unable to make the ortho of this log: its picture would have about %.0f lines, more than "
      "one TIFF file can hold (%d):\n%s",
      std::min(lines, 1.0e18), MaxOrthoLines(), source_.GetLogPath().c_str()));
  tiff_.CloseAndDelete();
  return false;
}

void COrthoRectifier::RunOutputPass() {
  source_.Rewind();
  tiff_.ResetLineCount();
  annotations_.WriteStartBand(tiff_, title_, track_);

  colour_ = std::make_unique<ColourRows>();
  if (!colour_->Open(options_.scratch_dir.empty() ? output_dir_ : options_.scratch_dir,
                     line_total_)) {
    messages_.ShowMessage(kColourImageMessage);
    colour_.reset();
  }

  const int total = ToInt(line_total_);
  progress_.SetRange(0, total, 1);
  progress_.SetLabel(Format("Rectifying %d (mm:ss)", total));
  OutputProgress pass;
  pass.start_ms = NowMs();
  const int threads =
      LocateWorkers::ThreadsFor(options_.locate_threads, std::thread::hardware_concurrency());
  if (threads == 0) {
    RectifyLinesSerially(pass);
  } else {
    RectifyLinesOnWorkers(pass, threads);
  }

  if (Stopped()) {
    progress_.Clear();
    colour_.reset();
    return;
  }
  // The rows up to the last line's foremost ground point; rows ahead of it saw nothing.
  if (pass.last.any && pass.last.min >= 0) EmitRowsAbove(pass.last.min - 1);

  tiff_.ResetLineCount();
  annotations_.WriteEndBand(tiff_, title_, track_, grid_scale_, output_row_count_,
                            CCindralBaseDoc::VersionText());

  if (colour_ && colour_->RowsHeld() > 0) {
    const std::string jpeg_dir = output_dir_ + kSep + "jpeg";
    const std::string path = jpeg_dir + kSep + title_ + "_color.jpg";
    RemoveJpegCopies(path);
    int error_number = 0;
    std::string notice;
    if (!MakeDirectory(jpeg_dir) || !colour_->SaveJpeg(path, error_number, notice)) {
      messages_.ShowMessage(Format("Error %d saving color jpg image.", error_number));
    } else if (!notice.empty()) {
      messages_.ShowMessage(notice);
    }
  }
  colour_.reset();
  progress_.Clear();
}

void COrthoRectifier::DepositPoint(const LogRec& line, int j, const GroundPoint& p,
                                   LineRows& rows) {
  if (!p.on_ground) return;
  lowest_elevation_ = std::min(lowest_elevation_, p.elevation);
  const std::size_t pixel = static_cast<std::size_t>(kScanPositions - 1 - j);
  if (grid_) {
    grid_->DepositSample(j, line.ImageLine[static_cast<std::size_t>(j)] == kNoDataPixel,
                         line.Samples[pixel], line.Samples[kScanPositions + pixel], p.column,
                         p.row);
  }
  const std::int64_t row = TruncRow(p.row);
  rows.min = rows.any ? std::min(rows.min, row) : row;
  rows.max = rows.any ? std::max(rows.max, row) : row;
  rows.any = true;
}

void COrthoRectifier::FinishLine(const LineRows& rows, OutputProgress& pass) {
  if (rows.any && pass.first_line) {
    imagery_end_row_ = rows.max + 1;
    vrml_end_row_ = imagery_end_row_ + tiff_.GetLineCount();
    tiff_.ResetLineCount();
    pass.first_line = false;
  }

  ++pass.done;
  progress_.StepIt();
  if (pass.done % 10 == 0) {
    const double elapsed = static_cast<double>((NowMs() - pass.start_ms) / 1000);
    const double f = static_cast<double>(pass.done) / static_cast<double>(line_total_);
    const double remaining = std::max(0.0, elapsed / f * (1.0 - f));
    pass.minutes = static_cast<int>(std::min(remaining / 60.0, 1.0e6));
    pass.seconds = static_cast<int>(std::fmod(remaining, 60.0));
  }
  progress_.SetLabel(Format("Rectifying %d (%02d:%02d)", ToInt(line_total_ - pass.done),
                            pass.minutes, pass.seconds));

  // Rows leave the grid once no later line can reach them: more than 100 rows behind the
  // rearmost ground point of the newest line.
  if (rows.any) {
    pass.last = rows;
    if (next_output_grid_row_ - rows.max > kOutputLag) {
      // The first row goes through the grid's range check too: the grid preparation may
      // start the output one row or more below the grid's last.
      EmitRowsAbove(next_output_grid_row_ - 1);
      EmitRowsAbove(rows.max + kCatchUpLag);
    }
  }
  if (next_output_grid_row_ < kScrollBelow && pass.done < line_total_) ScrollNodeGrid();
}

void COrthoRectifier::RectifyLinesSerially(OutputProgress& pass) {
  ReadLog([&](const LogRec& line) {
    const LocateContext context = MakeLocateContext();
    const LineGeometry geometry =
        PrepareLineGeometry(line, early_log_, ProcessProjection(), options_.geometry);
    LineRows rows;
    for (int j = 0; j < kScanPositions; ++j) {
      DepositPoint(line, j,
                   LocateSample(geometry, j, context, lowest_elevation_, ProcessProjection()),
                   rows);
    }
    FinishLine(rows, pass);
  });
}

namespace {

constexpr int kChunkLines = 16;
constexpr int kSegmentsPerLine = 4;
// The workers find positions 0..1678; the last one is found on the processing thread while
// the line is deposited, so the process's projection ends each line as a one-thread run
// leaves it.
constexpr int kWorkerPositions = kScanPositions - 1;
constexpr int kSegmentPositions = (kWorkerPositions + kSegmentsPerLine - 1) / kSegmentsPerLine;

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
struct COrthoRectifier::LocateChunk {
  struct Line {
    std::unique_ptr<LogRec> rec = std::make_unique<LogRec>();
    bool starts_step = false;
    LineGeometry geometry;
    std::array<GroundPoint, kScanPositions> points{};
  };
  std::vector<Line> lines = std::vector<Line>(kChunkLines);
  int count = 0;
  BilHeader frame;
  std::uint64_t frame_version = 0;
  double lowest = 0.0;
  LocateContext context;
  CProjection projection;
};

void COrthoRectifier::RectifyLinesOnWorkers(OutputProgress& pass, int threads) {
  LocateWorkers workers(threads);
  LineReader reader(source_);
  auto chunks = std::make_unique<std::array<LocateChunk, 2>>();
  LocateChunk* current = &(*chunks)[0];
  LocateChunk* next = &(*chunks)[1];

  const auto fill = [&](LocateChunk& chunk) {
    chunk.count = 0;
    while (chunk.count < kChunkLines) {
      LocateChunk::Line& l = chunk.lines[static_cast<std::size_t>(chunk.count)];
      if (!reader.Next(*l.rec, l.starts_step)) break;
      l.geometry = PrepareLineGeometry(*l.rec, early_log_, ProcessProjection(), options_.geometry);
      ++chunk.count;
    }
  };
  const auto start = [&](LocateChunk& chunk) {
    chunk.frame = img_bil_;
    chunk.frame_version = frame_version_;
    chunk.lowest = lowest_elevation_;
    chunk.context = MakeLocateContext();
    chunk.context.frame = &chunk.frame;
    chunk.projection = ProcessProjection();
    workers.Start(chunk.count * kSegmentsPerLine, [&chunk](int task) {
      LocateChunk::Line& l = chunk.lines[static_cast<std::size_t>(task / kSegmentsPerLine)];
      const int first = (task % kSegmentsPerLine) * kSegmentPositions;
      const int last = std::min(first + kSegmentPositions, kWorkerPositions);
      CProjection projection = chunk.projection;
      for (int j = first; j < last; ++j) {
        l.points[static_cast<std::size_t>(j)] =
            LocateSample(l.geometry, j, chunk.context, chunk.lowest, projection);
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
    const LocateContext context = MakeLocateContext();
    for (int i = 0; i < current->count; ++i) {
      LocateChunk::Line& l = current->lines[static_cast<std::size_t>(i)];
      if (l.starts_step && Stopped()) {
        stopped = true;
        break;
      }
      LineRows rows;
      for (int j = 0; j < kScanPositions; ++j) {
        GroundPoint p = l.points[static_cast<std::size_t>(j)];
        const bool stale = j == kWorkerPositions || current->frame_version != frame_version_ ||
                           (p.used_lowest && current->lowest != lowest_elevation_);
        if (stale) {
          p = LocateSample(l.geometry, j, context, lowest_elevation_, ProcessProjection());
          if (j != kWorkerPositions) ++recomputed_points_;
        }
        DepositPoint(*l.rec, j, p, rows);
      }
      FinishLine(rows, pass);
    }
    std::swap(current, next);
  }
  workers.Wait();
}

void COrthoRectifier::EmitRow() {
  OutputGridRow(next_output_grid_row_);
  --next_output_grid_row_;
  ++output_row_count_;
}

void COrthoRectifier::EmitRowsAbove(std::int64_t limit) {
  while (next_output_grid_row_ > limit) {
    const std::int64_t next = next_output_grid_row_;
    if (grid_ && next >= 0 && next < kNodeGridSize) {
      EmitRow();
      continue;
    }
    // Rows outside the grid write no line; they are only counted (and stay black in the
    // colour picture), so a run of them is passed over at once.
    const std::int64_t last = grid_ && next >= kNodeGridSize
                                  ? std::max<std::int64_t>(limit + 1, kNodeGridSize)
                                  : limit + 1;
    const std::int64_t n = next - last + 1;
    if (colour_) colour_->AddBlackRows(n);
    if (options_.row_sink != nullptr) options_.row_sink->EmptyRows(n);
    next_output_grid_row_ -= n;
    output_row_count_ += n;
  }
}

void COrthoRectifier::OutputGridRow(std::int64_t grid_row) {
  // Without a grid, or outside it, a row writes no line (it stays black in the colour
  // picture); the caller still counts it.
  if (!grid_ || grid_row < 0 || grid_row >= kNodeGridSize) {
    if (colour_) colour_->AddBlackRows(1);
    return;
  }
  const int r = static_cast<int>(grid_row);
  std::array<std::uint8_t, kNodeGridSize> image{};
  std::array<std::uint8_t, kColourRowBytes> colour{};
  const std::span<const Node> nodes = grid_->Row(r);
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
        red = stats_.MapA(static_cast<std::int64_t>(std::clamp(a, -1.0e9, 1.0e9)));
        green = stats_.MapB(static_cast<std::int64_t>(std::clamp(b, -1.0e9, 1.0e9)));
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
  annotations_.MarkMargins(image, line, img_bil_, static_cast<double>(grid_row),
                           ProcessProjection());
  tiff_.WriteLine(line);
  annotations_.LineWritten();
  if (colour_) colour_->AddRow(colour);
  if (options_.row_sink != nullptr) options_.row_sink->GridRow(nodes, image);
}

void COrthoRectifier::ScrollNodeGrid() {
  BilGeoref georef = get_hdr_georef(img_bil_);
  const double t = -georef.rotation * kOrthoDegToRad;
  georef.reg_x += std::sin(t) * kScrollRows * georef.pix_siz_x;
  georef.reg_y += std::cos(t) * kScrollRows * georef.pix_siz_x;
  set_hdr_georef(georef, img_bil_);
  if (grid_) {
    // The scroll's own bar in the second pane, made at the first scroll and hidden after
    // each, so that a terminal names the phase once.
    if (!scroll_progress_) {
      scroll_progress_ = std::make_unique<CProgressBar>(&status_bar_, pump_);
      scroll_progress_->Create("Updating", 50, 100, true, 1);
    }
    CProgressBar& bar = *scroll_progress_;
    bar.SetRange(0, kNodeGridSize, 1);
    bar.SetPos(0);
    for (int r = 0; r < kKeptRows; ++r) {
      grid_->CopyRow(r, r + kScrollRows);
      bar.StepIt();
    }
    for (int r = 0; r < kScrollRows; ++r) {
      grid_->ClearRow(r);
      bar.StepIt();
    }
    bar.Clear();
  }
  ++frame_version_;
  next_output_grid_row_ += kScrollRows;
  vrml_end_row_ += kScrollRows;
  imagery_end_row_ += kScrollRows;
}

void COrthoRectifier::FinishProduct() {
  imagery_top_row_ = next_output_grid_row_ + 1;
  vrml_top_row_ = imagery_top_row_ - tiff_.GetLineCount();
  if (options_.row_sink != nullptr) {
    OrthoRowsPlacement placement;
    placement.frame = img_bil_;
    placement.first_row = imagery_top_row_ + output_row_count_ - 1;
    placement.rows = output_row_count_;
    placement.central_meridian = GetCentralMeridian();
    placement.datum = datum_;
    placement.mixed_datums = mixed_datums_;
    placement.grid_scale = grid_scale_;
    placement.track = track_;
    placement.lines = line_total_;
    options_.row_sink->RowsPlaced(placement);
  }
  if (!tiff_.FinishTiff(img_bil_, static_cast<double>(vrml_top_row_), GetCentralMeridian(),
                        std::time(nullptr), messages_)) {
    return;
  }
  if (!tiff_.FlipTiff(tmp_path_, stats_.SumB(), stats_.SumSqB(), stats_.NumPts(), messages_)) {
    return;
  }
  product_path_ = PathWithoutExtension(tmp_path_) + ".tif";
  MakeOrthoJpegCopy(product_path_, messages_);
}

void MakeOrthoJpegCopy(const std::string& tif_path, MessageSink& messages) {
  const std::string jpeg_dir = DirectoryPart(tif_path) + kSep + "jpeg";
  const std::string jpg = jpeg_dir + kSep + FileTitle(tif_path) + ".jpg";
  // A copy of an older picture must not stay beside the new one as if it were its copy.
  RemoveJpegCopies(jpg);
  std::string ignored;  // the message gives no reason
  if (!ReadTiffSize(tif_path, ignored)) {
    messages.ShowMessage(kJpegReadMessage);
    return;
  }
  if (!MakeDirectory(jpeg_dir)) return;
  const JpegCopyResult copy = MakeJpegCopy(tif_path, jpg, 35);
  if (!copy.notice.empty()) messages.ShowMessage(copy.notice);
}

}  // namespace cg
