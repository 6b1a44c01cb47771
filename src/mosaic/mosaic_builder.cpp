#include "mosaic/mosaic_builder.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>
#include <memory>
#include <optional>

#include "bil/elevation.h"
#include "geo/projection.h"
#include "imageio/jpeg.h"
#include "imageio/palette_tiff.h"
#include "mosaic/map_overlays.h"
#include "mosaic/mosaic_grid.h"
#include "platform/progress_bar.h"
#include "util/atomic_file.h"
#include "util/files.h"
#include "util/paths.h"
#include "util/unique_file.h"
#include "vrml/scene_writer.h"

namespace cg {
namespace {

// Text before the last underscore (all of it when there is none).
std::string_view BeforeLastUnderscore(std::string_view text) {
  const std::size_t at = text.rfind('_');
  return at == std::string_view::npos ? text : text.substr(0, at);
}

// Picture columns and rows whose corners bound an ortho's imagery band.
constexpr double kBandLeftColumn = 32;
constexpr double kBandRightColumn = 1632;
constexpr double kBandBottomRowsFromEnd = 119;

// The largest ortho cell the mosaic accepts, metres (the orthos' cells are a few metres).
constexpr double kMaxOrthoCell = 1000.0;
// Grid coordinates beyond this (metres) are no Transverse Mercator position.
constexpr double kMaxGridCoordinate = 1e8;

// An ortho whose picture the mosaic can place: 1728-byte lines, at least one band row, a
// finite transform of a sensible cell size.
bool HasUsableGeoreference(const OrthoGeoHeader& h) {
  if (!h.has_width || !h.has_height || !h.has_transform) return false;
  if (h.W != kOrthoLineWidth || h.H <= kOrthoNonBandRows) return false;
  for (const double v : {h.A, h.B, h.C, h.D, h.E, h.F}) {
    if (!std::isfinite(v)) return false;
  }
  const double column_step = std::hypot(h.A, h.D);
  const double row_step = std::hypot(h.B, h.E);
  if (!(column_step > 0 && column_step <= kMaxOrthoCell && row_step > 0 &&
        row_step <= kMaxOrthoCell)) {
    return false;
  }
  return std::abs(h.C) < kMaxGridCoordinate && std::abs(h.F) < kMaxGridCoordinate &&
         h.A * h.E - h.B * h.D != 0;
}

// An ortho as pass 1 found it.
struct OrthoSource {
  std::string path;
  OrthoGeoHeader header;
  double meridian = 0;  // of its grid, degrees; 0 when neither it nor its log's image says
};

class MosaicRun {
 public:
  MosaicRun(const ProductContext& context, const std::vector<std::string>& ortho_paths,
            const std::string& input_dir, MosaicImageSink* sink)
      : context_(context),
        paths_(ortho_paths),
        input_dir_(input_dir),
        messages_(context.messages),
        pump_(context.pump),
        bar_(&context.status_bar, pump_),
        names_(MosaicFileNamesFor(ortho_paths.front())),
        sink_(sink) {}

  void Build();
  // The messages that left orthos out, each on one line.
  std::vector<std::string> LeftOut() const { return left_out_; }

 private:
  // The mosaic's grid: WGS 84 about the meridian of the last ortho read.
  Georeference Georef() const {
    return Georeference::AboutMeridian(static_cast<int>(meridian_), kDatumWgs84);
  }
  bool Stopped() const { return context_.StopRequested() || context_.doc.AbortRequested(); }
  void Show(std::string_view text, const std::string& path) {
    messages_.ShowMessage(std::string(text) + path);
  }
  // An ortho of the group that the mosaic cannot include, said once.
  void LeaveOut(std::string_view text, const std::string& path) {
    Show(text, path);
    Remember(std::string(text) + path);
  }
  void Remember(std::string line) {
    std::replace(line.begin(), line.end(), '\n', ' ');
    if (std::find(left_out_.begin(), left_out_.end(), line) == left_out_.end()) {
      left_out_.push_back(std::move(line));
    }
  }
  // Opens an ortho and reads its header; null after a message when it cannot be used.
  UniqueFile OpenOrtho(const std::string& path, OrthoGeoHeader& header);
  void ReadGeometry();
  bool Composite(Image& image, const BilHeader& raster);
  OrthoPlacement PlacementOf(const OrthoGeoHeader& header, double meridian) const;
  void FinishMap(Image& image, const BilHeader& raster);
  void MakeWorld(const Image& image, const BilHeader& raster);
  void SaveTiff(const Image& image);
  void SaveWorldFile(const BilHeader& raster);
  bool WriteProduct(const std::string& path,
                    const std::function<bool(const std::string& temp_path)>& write);
  std::vector<std::string> MapFolders() const;

  const ProductContext& context_;
  const std::vector<std::string>& paths_;
  const std::string& input_dir_;
  MessageSink& messages_;
  MessagePump& pump_;
  CProgressBar bar_;
  MosaicFileNames names_;
  MosaicImageSink* sink_;

  std::vector<OrthoSource> sources_;
  GridBox box_;
  int band_rows_ = 0;
  double meridian_ = 0;  // the mosaic's: of the last ortho read
  std::vector<std::string> left_out_;
};

UniqueFile MosaicRun::OpenOrtho(const std::string& path, OrthoGeoHeader& header) {
  UniqueFile file = OpenFile(path, "rb");
  if (file == nullptr) {
    LeaveOut(kUnableToOpenOrthoMessage, path);
    return nullptr;
  }
  header = OrthoGeoHeader{};
  // The header reader says why itself; its messages are also why the ortho is left out.
  struct Shown final : MessageSink {
    explicit Shown(MessageSink& sink) : to(sink) {}
    void ShowMessage(std::string_view text) override {
      to.ShowMessage(text);
      lines.emplace_back(text);
    }
    MessageSink& to;
    std::vector<std::string> lines;
  } shown(messages_);
  if (!ReadOrthoGeoHeader(file.get(), path, header, shown)) {
    for (std::string& line : shown.lines) Remember(std::move(line));
    if (shown.lines.empty()) Remember(std::string(kOrthoWithoutGeoreferenceMessage) + path);
    return nullptr;
  }
  if (!HasUsableGeoreference(header)) {
    LeaveOut(kOrthoWithoutGeoreferenceMessage, path);
    return nullptr;
  }
  if (!HasOrthoLayout(header)) {
    Show(kOrthoLayoutMessage, path);
    return nullptr;
  }
  if (!HoldsOrthoPicture(header)) {
    LeaveOut(kOrthoDataMissingMessage, path);
    return nullptr;
  }
  return file;
}

void MosaicRun::ReadGeometry() {
  for (const std::string& path : paths_) {
    OrthoSource source;
    source.path = path;
    if (OpenOrtho(path, source.header) != nullptr) {
      const OrthoGeoHeader& h = source.header;
      band_rows_ += static_cast<int>(h.H - kOrthoNonBandRows);
      // The meridian the ortho's grid is about; an ortho that does not say is taken to be on
      // its log's aircraft image's meridian (negative west, like its own).
      source.meridian = h.has_meridian && h.M != 0.0
                            ? h.M
                            : GetMeridianValue(CompanionImagePath(path, input_dir_), messages_);
      sources_.push_back(source);
    }
    bar_.StepIt();
  }
  for (const OrthoSource& source : sources_) {
    if (source.meridian != 0.0) meridian_ = source.meridian;
  }
  for (const OrthoSource& source : sources_) {
    const OrthoGeoHeader& h = source.header;
    const OrthoPlacement placement = PlacementOf(h, source.meridian);
    const double bottom = h.H - kBandBottomRowsFromEnd;
    for (const auto& [i, j] : {std::pair{kBandLeftColumn, double{kOrthoBandTopRow}},
                               {kBandRightColumn, double{kOrthoBandTopRow}},
                               {kBandLeftColumn, bottom},
                               {kBandRightColumn, bottom}}) {
      double x = h.A * i + h.B * j + h.C;
      double y = h.D * i + h.E * j + h.F;
      if (placement.reproject) ReprojectToMeridian(placement.from, x, y, placement.to);
      box_.Add(x, y);
    }
  }
}

OrthoPlacement MosaicRun::PlacementOf(const OrthoGeoHeader& header, double meridian) const {
  const double from = meridian != 0.0 ? meridian : meridian_;
  OrthoPlacement placement;
  // Each ortho is turned back into positions on the ellipsoid its grid was computed on, and
  // those are placed on the map's WGS 84 grid.
  placement.from = header.GeorefAbout(from, OrthoGridDatum(header, from));
  placement.to = Georef();
  placement.reproject = static_cast<int>(from) != static_cast<int>(meridian_) ||
                        placement.from.datum != placement.to.datum;
  return placement;
}

bool MosaicRun::Composite(Image& image, const BilHeader& raster) {
  MosaicCompositor compositor(image, raster);
  std::vector<std::uint8_t> line(kOrthoLineWidth);
  for (const OrthoSource& source : sources_) {
    OrthoGeoHeader header;
    const UniqueFile file = OpenOrtho(source.path, header);
    if (file == nullptr) continue;
    const OrthoPlacement placement = PlacementOf(header, source.meridian);
    const int rows = static_cast<int>(header.H - kOrthoNonBandRows);
    for (int k = 0; k < rows; ++k) {
      if (!ReadOrthoRow(file.get(), header, kOrthoBandTopRow + k, line)) {
        LeaveOut(kOrthoDataMissingMessage, source.path);
        break;
      }
      compositor.CompositeRow(placement, line, kOrthoBandTopRow + k);
      bar_.StepIt();  // a "Stop" post is handled in here
      if (Stopped()) return false;
    }
  }
  return true;
}

std::vector<std::string> MosaicRun::MapFolders() const {
  // A mission disc may carry its own map; else the one installed beside the program.
  std::vector<std::string> folders;
  const std::string disc = FindIgnoringCase(input_dir_ + std::string(kGeoDataFolder));
  if (!disc.empty() && IsDirectory(disc)) folders.push_back(disc);
  folders.push_back(context_.program_dir + kSep + std::string(kGeoDataFolder));
  folders.push_back(context_.program_dir + kSep + "resources" + kSep + std::string(kGeoDataFolder));
  return folders;
}

bool MosaicRun::WriteProduct(const std::string& path,
                             const std::function<bool(const std::string& temp_path)>& write) {
  AtomicFile file(path);
  if (file.ok() && write(file.TempPath()) && file.Commit()) return true;
  file.Abandon();
  Show(kMosaicWriteFailedMessage, path);
  return false;
}

void MosaicRun::FinishMap(Image& image, const BilHeader& raster) {
  DrawMapOverlays(raster, image, MapFolders(), Georef());
  WriteProduct(names_.jpg, [&](const std::string& temp) {
    std::string ignored;  // the failure message names the file only
    return SaveJpeg(image, temp, kMosaicJpegQuality, ignored);
  });
}

void MosaicRun::MakeWorld(const Image& image, const BilHeader& raster) {
  const std::string ned_base = input_dir_ + names_.group_name;
  const std::unique_ptr<MappedElevation> ned = ReadElevation(ned_base, messages_);
  if (ned == nullptr) {
    Show(kMosaicNoNedMessage, ned_base);
    return;
  }
  VrmlSceneWriter writer(messages_, PartnerLogoFolder(context_.program_dir), Georef());
  writer.PrepareVrmlFolder(names_.vrml_source, true);
  writer.SetImageryRaster(raster);
  writer.SetRowRanges(0, raster.y - 1, 0, raster.y - 1);
  std::int16_t lowest = 32000;
  std::int16_t highest = -32000;
  AverageElevation(ned->Header(), ned->Data(), lowest, highest, messages_);
  // A raster without a single non-zero elevation has no floor: sea level then.
  writer.SetElevationSource(ned->Data(), ned->Header(), lowest == 32000 ? 0.0 : lowest);
  bar_.SetPos(0);
  const TilingResult tiled = writer.TileImage(image, bar_);
  if (tiled == TilingResult::kDone || tiled == TilingResult::kTileFailed) writer.WriteScene();
}

void MosaicRun::SaveTiff(const Image& image) {
  WriteProduct(names_.tif, [&](const std::string& temp) {
    std::string ignored;  // the failure message names the file only
    return SavePaletteTiff(image, temp, ignored);
  });
}

void MosaicRun::SaveWorldFile(const BilHeader& raster) {
  const std::string text = MosaicWorldFileText(raster, Georef());
  WriteProduct(names_.tfw, [&](const std::string& temp) {
    UniqueFile out = OpenFile(temp, "w");
    return out != nullptr && std::fputs(text.c_str(), out.get()) >= 0 && CloseFile(out);
  });
}

void MosaicRun::Build() {
  bar_.Create("Initializing", 50, 100, true, 0);
  bar_.SetRange(0, static_cast<int>(paths_.size()), 1);
  MakeDirectory(names_.jpeg_dir);

  ReadGeometry();
  if (sources_.empty()) return;  // every ortho was reported
  const std::optional<BilHeader> raster = MosaicRasterFor(box_);
  std::optional<Image> image;
  if (raster) {
    image = Image::Create24(raster->x, raster->y,
                            {kMosaicBackground, kMosaicBackground, kMosaicBackground});
  }
  if (!image) {
    Show(kMosaicTooLargeMessage, names_.stem);
    return;
  }

  bar_.SetPos(0);
  bar_.SetLabel("Reading");
  bar_.SetRange(0, band_rows_, 1);
  if (!Composite(*image, *raster)) {
    context_.doc.ClearAbort();
    return;  // stopped: no mosaic file
  }
  if (sink_ != nullptr) {
    CompositedMosaic composited{*image, *raster, static_cast<int>(meridian_), Georef().datum, {}};
    for (const OrthoSource& source : sources_) composited.ortho_paths.push_back(source.path);
    sink_->Composited(composited);
  }

  FinishMap(*image, *raster);
  MakeWorld(*image, *raster);
  bar_.SetRange(0, 3, 1);
  bar_.SetLabel("Finishing");
  bar_.SetPos(1);
  SaveTiff(*image);
  bar_.StepIt();
  image.reset();
  bar_.StepIt();
  SaveWorldFile(*raster);
}

}  // namespace

MosaicFileNames MosaicFileNamesFor(std::string_view first_ortho_path) {
  MosaicFileNames names;
  names.stem = std::string(BeforeLastUnderscore(BeforeLastUnderscore(first_ortho_path)));
  names.group_name = FileNamePart(names.stem);
  names.jpeg_dir = DirectoryPart(first_ortho_path) + kSep + "jpeg";
  names.jpg = names.jpeg_dir + kSep + names.group_name + "_mosaic.jpg";
  names.tif = names.stem + "_mosaic.tif";
  names.tfw = names.stem + "_mosaic.tfw";
  names.vrml_source = names.stem + "_mosaic.plf";
  return names;
}

std::string CompanionImagePath(std::string_view ortho_path, std::string_view input_dir) {
  const std::string name = FileNamePart(ortho_path);
  const std::size_t at = name.rfind("_ortho");
  const std::string title = at == std::string::npos ? name : name.substr(0, at);
  const std::string extension = name.size() >= 4 ? name.substr(name.size() - 4) : std::string();
  return std::string(input_dir) + title + extension;
}

std::vector<std::string> BuildMosaic(const ProductContext& context,
                                     const std::vector<std::string>& ortho_paths,
                                     const std::string& input_dir, MosaicImageSink* sink) {
  if (ortho_paths.empty()) return {};
  MosaicRun run(context, ortho_paths, input_dir, sink);
  run.Build();
  return run.LeftOut();
}

}  // namespace cg
