#include "vrml/ortho_vrml.h"

#include <optional>
#include <string>

#include "bil/elevation.h"
#include "imageio/tiff.h"
#include "vrml/scene_writer.h"

namespace cg {
namespace {

// Unmaps the ortho's elevation raster when the step ends, however it ends.
struct ReadSlotRelease {
  ~ReadSlotRelease() { release_mmap_bil(); }
};

}  // namespace

void MakeOrthoVrml(const ProductContext& context, OrthoResult& ortho) {
  const ReadSlotRelease release_read_slot;
  if (ortho.AbortRequested()) return;
  // An Ortho step that made no TIFF (no elevation data, no lines) has said why already.
  const std::string& tiff_path = ortho.ProductPath();
  if (tiff_path.empty()) return;

  MessageSink& messages = context.messages;
  // The TIFF is read before the folder is prepared, so a missing ortho leaves an earlier world
  // of the same name as it was.
  std::string error;
  const std::optional<Image> image = LoadTiff(tiff_path, &error);
  if (!image) {
    messages.ShowMessage("Unable to read the ortho image for the VRML world:\n" + tiff_path + "\n" +
                         error);
    return;
  }

  VrmlSceneWriter writer(messages, PartnerLogoFolder(context.program_dir));
  writer.PrepareVrmlFolder(tiff_path, false);
  writer.SetImageryRaster(ortho.ImgBil());
  writer.SetRowRanges(ortho.VrmlTopRow(), ortho.VrmlEndRow(), ortho.ImageryTopRow(),
                      ortho.ImageryEndRow());
  writer.SetElevationSource(ortho.ElevationData(), ortho.ElevationHeader(),
                            ortho.LowestElevation());
  const auto stop_requested = [&] { return context.StopRequested() || ortho.AbortRequested(); };
  const TilingResult tiling = writer.TileImage(*image, ortho.Progress(), stop_requested);
  if (tiling == TilingResult::kDone || tiling == TilingResult::kTileFailed) writer.WriteScene();
}

}  // namespace cg
