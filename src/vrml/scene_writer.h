// VrmlSceneWriter: one VRML 2.0 world in which a georeferenced image (an ortho strip or a
// mosaic) lies on NED terrain. The caller sets the writer up (folder and base name, the
// image's raster frame, its row ranges, the elevation source), has it cut the image into JPEG
// tiles (TileImage), and then writes the world (WriteScene): header comments, the rotation
// about the scene centre around one ElevationGrid patch per tile, grid lines, sky and light,
// the prepared viewpoints, navigation, direction labels, partner logos and the fly-around.
//
// Scene coordinates are metres: x along image columns, z along image rows (south for a
// north-up image), y height above sea level. The world is written with '\n' line ends, under
// a temporary name, and renamed into place when complete.
#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>

#include "bil/bil.h"
#include "geo/projection.h"
#include "imageio/image.h"
#include "platform/message_sink.h"
#include "platform/progress_bar.h"
#include "vrml/tile_layout.h"
#include "vrml/viewpoints.h"
#include "vrml/vrml_text.h"

namespace cg {

// The rows of the image being tiled, 24-bit RGB, top row (the ortho TIFF's first row, or the
// mosaic's northern row) first.
class TileRowSource {
 public:
  virtual ~TileRowSource() = default;
  virtual int Width() const = 0;
  virtual int Height() const = 0;
  // Copies row y (Width() R, G, B triples) into `rgb`. Rows are asked for in increasing order,
  // each once. False when the row cannot be read.
  virtual bool ReadRow(int y, std::span<std::uint8_t> rgb) = 0;
};

// The rows of a 24-bit image in memory.
class ImageRowSource final : public TileRowSource {
 public:
  explicit ImageRowSource(const Image& image) : image_(image) {}
  int Width() const override { return image_.Width(); }
  int Height() const override { return image_.Height(); }
  bool ReadRow(int y, std::span<std::uint8_t> rgb) override;

 private:
  const Image& image_;
};

enum class TilingResult {
  kDone,          // every tile was made (a tile that could not be saved is not reported)
  kTileFailed,    // a tile image could not be created; its message was shown
  kStopped,       // stopped by the caller; the tiles were removed
  kSourceFailed,  // a source row could not be read; the tiles were removed
};

class VrmlSceneWriter {
 public:
  // `logo_dir` is the folder holding the partner logos ("*_Logo.png"), without a trailing
  // separator. Failures the user must see go to `messages`. Terrain positions are converted to
  // geographic coordinates in the grid of `georef` (the ortho's or the mosaic's).
  VrmlSceneWriter(MessageSink& messages, std::string logo_dir, const Georeference& georef);
  virtual ~VrmlSceneWriter();
  VrmlSceneWriter(const VrmlSceneWriter&) = delete;
  VrmlSceneWriter& operator=(const VrmlSceneWriter&) = delete;

  // ---- set-up, before TileImage ----
  // The world goes into the folder "vrml" beside `source_path` (created when missing), named
  // after the source's file title. Tiles of an earlier world of that name are deleted (only
  // "<base>_r<n>c<n>.jpg" files: other worlds whose names share the prefix stay). In mosaic
  // mode image pixels are imagery-raster pixels; otherwise the image is an ortho TIFF with a
  // 33-pixel left margin whose first row is imagery-raster row VrmlTopRow.
  void PrepareVrmlFolder(std::string_view source_path, bool mosaic_mode);
  // The pixel-to-map frame of the image (an ortho's ImgBil, or the mosaic raster).
  void SetImageryRaster(const BilHeader& imagery);
  // Imagery-raster rows: the ortho TIFF's first row and end, and the rows bounding the scanned
  // imagery (terrain outside them is left at the floor).
  void SetRowRanges(int vrml_top_row, int vrml_end_row, int imagery_top_row, int imagery_end_row);
  // The mapped NED raster (signed 16-bit elevations in metres on a longitude/latitude grid;
  // `data` may be null: no elevations) and the floor of the terrain heights in metres.
  void SetElevationSource(const std::uint8_t* data, const BilHeader& ned, double min_elevation_m);

  // ---- tiling ----
  // Cuts the image (at least 1 x 1 pixel) into quality-95 JPEG tiles in the vrml folder and
  // keeps the layout for WriteScene. Shows "Tiling Vrml" on `progress` with two steps per tile
  // row; `stop_requested` is asked after each step. A stopped or failed tiling leaves no world
  // of this name: its tiles and an earlier world file are removed.
  TilingResult TileImage(TileRowSource& source, CProgressBar& progress,
                         const std::function<bool()>& stop_requested = {});
  TilingResult TileImage(const Image& image, CProgressBar& progress,
                         const std::function<bool()>& stop_requested = {});

  // ---- the world ----
  // Writes "<vrml folder>/<base>.wrl", its viewpoints as JSON beside it in ViewsPath() (for the
  // window's viewer) and copies the partner logos beside it. False (after "Unable to open vrml
  // file for output:\n<path>") when the world cannot be written; also false without a message
  // when nothing was tiled. The viewpoints, like the logos, are not reported when they cannot
  // be written.
  bool WriteScene();
  // The scene text WriteScene writes, without writing or copying anything; Views() then holds
  // its viewpoints.
  std::string SceneText();
  const SceneViews& Views() const { return views_; }

  // Appends the terrain patch of tile (row, column), both counted from 1. Raises the highest
  // elevation written and sets the navigation speed.
  void WriteTerrainTile(VrmlText& out, int row, int column, bool last_column, bool last_row);

  const std::string& VrmlFolder() const { return vrml_folder_; }
  const std::string& BaseName() const { return base_name_; }
  std::string WorldPath() const;
  std::string ViewsPath() const;  // "<vrml folder>/<base>_views.json"
  const TileLayout& Layout() const { return layout_; }
  float MaxElevation() const { return max_elevation_; }
  // The scene's width and depth in metres: after WriteScene, those of its rotated extent.
  float SceneWidth() const { return scene_width_; }
  float SceneDepth() const { return scene_depth_; }

 protected:
  // A 24-bit tile image of the given size; nullopt when it cannot be made.
  virtual std::optional<Image> CreateTileImage(int width, int height);

 private:
  // Terrain height (metres) at image position (x, y) in pixels.
  float TerrainHeight(double x, double y);
  double CentreElevation();
  void WriteGridLines(VrmlText& out, float min_x, float max_x, float min_z, float max_z) const;
  void WriteDirectionLabels(VrmlText& out) const;
  void WriteLogos(VrmlText& out) const;
  void RemoveWorld() const;

  MessageSink& messages_;
  std::string logo_dir_;
  Georeference georef_;

  BilHeader ned_;
  BilHeader imagery_;
  const std::uint8_t* ned_data_ = nullptr;
  float pixel_size_ = 0.0f;  // mean of dx and dy, metres
  float max_elevation_ = 0.0f;
  float min_elevation_ = 0.0f;
  float scene_width_ = 0.0f;  // metres; the rotated extent once WriteScene has placed it
  float scene_depth_ = 0.0f;
  float cx_ = 0.0f;
  float cz_ = 0.0f;
  double dx_ = 0.0;  // imagery pixel size, metres
  double dy_ = 0.0;
  double rotation_ = 0.0;  // of the imagery raster, degrees
  int vrml_top_row_ = 0;
  int vrml_end_row_ = 0;
  int imagery_top_row_ = 0;
  int imagery_end_row_ = 0;
  float navigation_speed_ = 100.0f;
  std::string vrml_folder_;
  std::string base_name_;
  TileLayout layout_;
  SceneViews views_;
  bool tiled_ = false;
  bool mosaic_mode_ = false;
};

// The folder holding the partner logos: the program's directory, or its resources/ folder
// when the logos lie there (as the build lays them out).
std::string PartnerLogoFolder(const std::string& program_dir);

}  // namespace cg
