#include "vrml/ortho_vrml.h"

#include <memory>
#include <span>
#include <string>

#include "bil/elevation.h"
#include "imageio/tiff.h"
#include "vrml/scene_writer.h"

namespace cg {
namespace {

// Gives the ortho's elevation raster back when the step ends, however it ends.
struct ElevationRelease {
  OrthoResult& ortho;
  ~ElevationRelease() { ortho.ReleaseElevation(); }
};

// The ortho TIFF's rows read from the file as the tiling asks for them, so the picture is
// never held whole (as 24-bit pixels it is 5 KB a line).
class TiffTileRows final : public TileRowSource {
 public:
  explicit TiffTileRows(TiffRowReader& reader) : reader_(reader) {}
  int Width() const override { return reader_.Width(); }
  int Height() const override { return reader_.Height(); }
  bool ReadRow(int y, std::span<std::uint8_t> rgb) override {
    // The tiling asks for each row once, top to bottom; rows it passes over are read and
    // dropped.
    while (next_row_ <= y) {
      if (!reader_.ReadRow(rgb, error_)) return false;
      ++next_row_;
    }
    return next_row_ == y + 1;
  }
  // Why the last row could not be read.
  const std::string& Error() const { return error_; }

 private:
  TiffRowReader& reader_;
  int next_row_ = 0;
  std::string error_;
};

}  // namespace

void MakeOrthoVrml(const ProductContext& context, OrthoResult& ortho) {
  const ElevationRelease release_elevation{ortho};
  if (ortho.AbortRequested()) return;
  // An Ortho step that made no TIFF (no elevation data, no lines) has said why already.
  const std::string& tiff_path = ortho.ProductPath();
  if (tiff_path.empty()) return;

  MessageSink& messages = context.messages;
  const auto show_unreadable = [&](const std::string& error) {
    messages.ShowMessage("Unable to read the ortho image for the VRML world:\n" + tiff_path + "\n" +
                         error);
  };
  // The TIFF is opened before the folder is prepared, so a missing ortho leaves an earlier world
  // of the same name as it was.
  std::string error;
  const std::unique_ptr<TiffRowReader> reader = TiffRowReader::Open(tiff_path, error);
  if (!reader) {
    show_unreadable(error);
    return;
  }

  VrmlSceneWriter writer(messages, PartnerLogoFolder(context.program_dir), ortho.Georef());
  writer.PrepareVrmlFolder(tiff_path, false);
  writer.SetImageryRaster(ortho.ImgBil());
  writer.SetRowRanges(ortho.VrmlTopRow(), ortho.VrmlEndRow(), ortho.ImageryTopRow(),
                      ortho.ImageryEndRow());
  const ElevationRaster elevation = ortho.Elevation();
  writer.SetElevationSource(elevation.data,
                            elevation.header != nullptr ? *elevation.header : BilHeader{},
                            ortho.LowestElevation());
  const auto stop_requested = [&] { return context.StopRequested() || ortho.AbortRequested(); };
  TiffTileRows rows(*reader);
  const TilingResult tiling = writer.TileImage(rows, ortho.Progress(), stop_requested);
  // A row that cannot be read part way has removed the tiles made so far: no world.
  if (tiling == TilingResult::kSourceFailed) show_unreadable(rows.Error());
  if (tiling == TilingResult::kDone || tiling == TilingResult::kTileFailed) writer.WriteScene();
}

}  // namespace cg
