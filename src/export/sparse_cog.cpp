/*
 * Presents north-up tiles to GDAL as a raster with overviews and masks whose pixels are made only
 * when read, so that a COG can be written without holding the whole picture here. WriteSparseCog
 * builds a SparseDataset over the caller's NorthUpTiles and hands it to WriteCog. Reads arrive at
 * a SparseBand, which asks the dataset for the tile of its level and block and copies out its own
 * plane. The bands, overviews and masks share the dataset's short list of kept tiles, which
 * nothing locks, so reads must come one at a time.
 */
#include "export/sparse_cog.h"

#include <gdal_priv.h>
#include <ogr_spatialref.h>

#include <array>
#include <cstring>
#include <list>
#include <memory>

#include "export/node_rows_file.h"

namespace cg {
namespace {

// Tiles kept made: the bands and the mask of one block are read one after the other.
constexpr std::size_t kKeptTiles = 4;

class SparseDataset;

// A band of one level of the raster (or its mask): its blocks are the tiles of that level.
class SparseBand final : public GDALRasterBand {
 public:
  // Without a plane the band is a validity mask; the other methods test plane_ to tell the two
  // apart, since a mask carries the number of the band it belongs to.
  SparseBand(SparseDataset* dataset, int band, int level, const CellRect& size, GDALDataType type,
             std::optional<TilePlane> plane);

  // Overviews must be added from fine to coarse: the first one added is index 0 for GDAL and
  // stands for level 1, as level 0 is the band itself.
  void AddOverview(std::unique_ptr<SparseBand> overview) {
    overviews_.push_back(std::move(overview));
  }
  void SetMask(std::unique_ptr<SparseBand> mask) { mask_ = std::move(mask); }

  int GetOverviewCount() override { return static_cast<int>(overviews_.size()); }
  GDALRasterBand* GetOverview(int i) override {
    return i >= 0 && i < GetOverviewCount() ? overviews_[static_cast<std::size_t>(i)].get()
                                            : nullptr;
  }
  // Without a mask of its own the band falls back to GDAL's default, which derives validity from
  // the nodata value if there is one. GetMaskFlags has to make the same choice, or GDAL would be
  // told of a different kind of mask than it is given.
  GDALRasterBand* GetMaskBand() override {
    return mask_ ? mask_.get() : GDALRasterBand::GetMaskBand();
  }
  int GetMaskFlags() override { return mask_ ? GMF_PER_DATASET : GDALRasterBand::GetMaskFlags(); }
  GDALColorTable* GetColorTable() override;
  GDALColorInterp GetColorInterpretation() override;
  double GetNoDataValue(int* has) override;

 protected:
  CPLErr IReadBlock(int block_x, int block_y, void* data) override;
  // Reads at full size go straight from the tiles to the caller's buffer, past GDAL's block
  // cache (the COG driver reads each block once).
  CPLErr IRasterIO(GDALRWFlag rw, int x, int y, int width, int height, void* data, int buffer_width,
                   int buffer_height, GDALDataType type, GSpacing pixel_step, GSpacing line_step,
                   GDALRasterIOExtraArg* extra) override;

 private:
  SparseDataset* dataset_;
  int level_;
  // The cells of one row of a tile of this band, and their type; null where the block has none.
  const void* PlaneRow(const TileCells& tile, int row, GDALDataType& type) const;

  std::optional<TilePlane> plane_;  // none: the validity mask
  std::vector<std::unique_ptr<SparseBand>> overviews_;
  std::unique_ptr<SparseBand> mask_;
};

class SparseDataset final : public GDALDataset {
 public:
  SparseDataset(NorthUpTiles& tiles, const std::string& wkt, const SparseCogLayout& layout);

  CPLErr GetGeoTransform(double* gt) override {
    std::copy(tiles_.Grid().geotransform.begin(), tiles_.Grid().geotransform.end(), gt);
    return CE_None;
  }
  const OGRSpatialReference* GetSpatialRef() const override { return &srs_; }
  const SparseCogLayout& Layout() const { return layout_; }
  GDALColorTable* Palette() { return palette_.get(); }

  // The tile of a block of a level, made (or taken from the few kept); null after a GDAL error
  // when it cannot be made. `reached` false: no source cell lies under the block.
  const TileCells* Tile(int level, int block_x, int block_y, bool& reached);

 private:
  // One remembered answer for a level and block. The cells mean something only when reached is
  // true; otherwise they are leftovers of the tile that used the buffers before.
  struct Kept {
    std::array<int, 3> key{};
    bool reached = false;
    TileCells cells;
  };
  NorthUpTiles& tiles_;
  SparseCogLayout layout_;
  OGRSpatialReference srs_;
  std::unique_ptr<GDALColorTable> palette_;
  std::list<Kept> kept_;  // the most recent first
};

// Sets the fields GDAL's base class reads. Blocks have the COG's own size, so one block of a band
// corresponds to one tile of its level.
SparseBand::SparseBand(SparseDataset* dataset, int band, int level, const CellRect& size,
                       GDALDataType type, std::optional<TilePlane> plane)
    : dataset_(dataset), level_(level), plane_(plane) {
  poDS = dataset;
  nBand = band;
  nRasterXSize = size.width;
  nRasterYSize = size.height;
  eDataType = type;
  nBlockXSize = kCogBlockSize;
  nBlockYSize = kCogBlockSize;
}

// The palette belongs to the first band and its overviews. Masks share the number 1 but have no
// plane, so they get none.
GDALColorTable* SparseBand::GetColorTable() {
  return plane_ && nBand == 1 ? dataset_->Palette() : nullptr;
}

GDALColorInterp SparseBand::GetColorInterpretation() {
  return plane_ && nBand == 1 ? dataset_->Layout().colour : GCI_Undefined;
}

// The nodata value applies to data bands only, never to masks. GDAL allows a null `has`, and
// without a nodata value the returned 0.0 is just a placeholder.
double SparseBand::GetNoDataValue(int* has) {
  const std::optional<double>& nodata = dataset_->Layout().nodata;
  if (has != nullptr) *has = plane_ && nodata ? TRUE : FALSE;
  return plane_ && nodata ? *nodata : 0.0;
}

// Tile planes are packed at the tile's own width, while a block's rows are always kCogBlockSize
// apart, so the copy goes row by row. At the right and bottom edges the rest of the block keeps
// the filler written beforehand.
template <typename T>
void CopyPlane(const std::vector<T>& plane, const CellRect& rect, void* block) {
  auto* to = static_cast<T*>(block);
  for (int r = 0; r < rect.height; ++r) {
    std::memcpy(to + static_cast<std::size_t>(r) * kCogBlockSize,
                plane.data() + static_cast<std::size_t>(r) * rect.width,
                static_cast<std::size_t>(rect.width) * sizeof(T));
  }
}

// The block is filled first because a tile may cover only part of it, or no source cell at all. An
// unreached block is a success with just the filler; a null tile is a failure that Tile has
// already reported to GDAL.
CPLErr SparseBand::IReadBlock(int block_x, int block_y, void* data) {
  const bool counts = plane_ && *plane_ != TilePlane::kGrey;
  const std::size_t cells = std::size_t{kCogBlockSize} * kCogBlockSize;
  // What a block shows where there are no cells: nothing, or the counts' nodata.
  if (counts) {
    std::fill_n(static_cast<std::int16_t*>(data), cells, kCountsNoData);
  } else {
    std::memset(data, 0, cells);
  }
  bool reached = false;
  const TileCells* tile = dataset_->Tile(level_, block_x, block_y, reached);
  if (tile == nullptr) return CE_Failure;
  if (!reached) return CE_None;
  if (!plane_) {
    CopyPlane(tile->valid, tile->rect, data);
  } else if (*plane_ == TilePlane::kGrey) {
    CopyPlane(tile->grey, tile->rect, data);
  } else {
    CopyPlane(*plane_ == TilePlane::kScanA ? tile->scan_a : tile->scan_b, tile->rect, data);
  }
  return CE_None;
}

// Call this only for a reached tile. The type handed back is the band's own, 8 bits for greys and
// validity and 16 for counts, and the caller needs it to step through the row in bytes.
const void* SparseBand::PlaneRow(const TileCells& tile, int row, GDALDataType& type) const {
  const std::size_t at = static_cast<std::size_t>(row) * tile.rect.width;
  type = eDataType;
  if (!plane_) return tile.valid.data() + at;
  if (*plane_ == TilePlane::kGrey) return tile.grey.data() + at;
  return (*plane_ == TilePlane::kScanA ? tile.scan_a : tile.scan_b).data() + at;
}

CPLErr SparseBand::IRasterIO(GDALRWFlag rw, int x, int y, int width, int height, void* data,
                             int buffer_width, int buffer_height, GDALDataType type,
                             GSpacing pixel_step, GSpacing line_step, GDALRasterIOExtraArg* extra) {
  // Writes and requests that change the size are left to GDAL, whose own path resamples and reads
  // through IReadBlock.
  if (rw != GF_Read || buffer_width != width || buffer_height != height) {
    return GDALRasterBand::IRasterIO(rw, x, y, width, height, data, buffer_width, buffer_height,
                                     type, pixel_step, line_step, extra);
  }
  const bool counts = plane_ && *plane_ != TilePlane::kGrey;
  const std::int16_t empty = counts ? kCountsNoData : 0;
  auto* out = static_cast<std::uint8_t*>(data);
  // The last block is found from the last cell, not from one past it, so a request ending on a
  // block's edge does not make a tile it doesn't need. With blocks of 512, x = 500 and width = 30
  // touch blocks 0 and 1: the first gives 12 cells, the second 18, written from the 13th pixel on.
  for (int by = y / kCogBlockSize; by <= (y + height - 1) / kCogBlockSize; ++by) {
    for (int bx = x / kCogBlockSize; bx <= (x + width - 1) / kCogBlockSize; ++bx) {
      bool reached = false;
      const TileCells* tile = dataset_->Tile(level_, bx, by, reached);
      if (tile == nullptr) return CE_Failure;
      // The part of the request in this block.
      const int x0 = std::max(x, bx * kCogBlockSize);
      const int x1 = std::min(x + width, (bx + 1) * kCogBlockSize);
      const int y0 = std::max(y, by * kCogBlockSize);
      const int y1 = std::min(y + height, (by + 1) * kCogBlockSize);
      for (int row = y0; row < y1; ++row) {
        std::uint8_t* to = out + (row - y) * line_step + (x0 - x) * pixel_step;
        const auto step = static_cast<int>(pixel_step);
        if (!reached) {
          // A source step of 0 repeats the one empty value along the row, converted to the
          // caller's type.
          GDALCopyWords64(&empty, GDT_Int16, 0, to, type, step, x1 - x0);
          continue;
        }
        GDALDataType from_type = GDT_Byte;
        const auto* from =
            static_cast<const std::uint8_t*>(PlaneRow(*tile, row - by * kCogBlockSize, from_type));
        const int size = GDALGetDataTypeSizeBytes(from_type);
        GDALCopyWords64(from + static_cast<std::size_t>(x0 - bx * kCogBlockSize) * size, from_type,
                        size, to, type, step, x1 - x0);
      }
    }
  }
  return CE_None;
}

GDALDataType PlaneType(TilePlane plane) { return plane == TilePlane::kGrey ? GDT_Byte : GDT_Int16; }

// Keeps a reference to the tiles, which must therefore outlive the dataset, and copies the layout.
// Builds the full-size bands at level 0 and their overviews from level 1 up.
SparseDataset::SparseDataset(NorthUpTiles& tiles, const std::string& wkt,
                             const SparseCogLayout& layout)
    : tiles_(tiles), layout_(layout) {
  nRasterXSize = tiles.Grid().width;
  nRasterYSize = tiles.Grid().height;
  srs_.importFromWkt(wkt.c_str());
  // Keeps x (easting or longitude) before y, the order the geotransform uses, even where the CRS
  // defines its axes the other way round.
  srs_.SetAxisMappingStrategy(OAMS_TRADITIONAL_GIS_ORDER);
  if (!layout.palette.empty()) {
    palette_ = std::make_unique<GDALColorTable>(GPI_RGB);
    for (std::size_t i = 0; i < layout.palette.size(); ++i) {
      palette_->SetColorEntry(static_cast<int>(i), &layout.palette[i]);
    }
  }
  for (std::size_t b = 0; b < layout.bands.size(); ++b) {
    const int number = static_cast<int>(b) + 1;
    const GDALDataType type = PlaneType(layout.bands[b]);
    auto band =
        std::make_unique<SparseBand>(this, number, 0, tiles.LevelSize(0), type, layout.bands[b]);
    if (layout.valid_mask) {
      band->SetMask(std::make_unique<SparseBand>(this, number, 0, tiles.LevelSize(0), GDT_Byte,
                                                 std::nullopt));
    }
    for (int level = 1; level < tiles.Levels(); ++level) {
      auto overview = std::make_unique<SparseBand>(this, number, level, tiles.LevelSize(level),
                                                   type, layout.bands[b]);
      if (layout.valid_mask) {
        overview->SetMask(std::make_unique<SparseBand>(this, number, level, tiles.LevelSize(level),
                                                       GDT_Byte, std::nullopt));
      }
      band->AddOverview(std::move(overview));
    }
    if (b < layout.descriptions.size()) band->SetDescription(layout.descriptions[b].c_str());
    // The dataset takes ownership of the band here, and the band owns its overviews and masks, so
    // they all go with the dataset.
    SetBand(number, band.release());
  }
  for (const auto& [key, value] : layout.metadata) {
    SetMetadataItem(key.c_str(), value.c_str(), nullptr);
  }
}

// The key holds no band, because one tile carries the planes of all bands and the mask; reading
// them one after the other makes the tile once. The returned pointer stays good while the entry is
// kept, since moving list entries does not move their contents, but later calls for other blocks
// reuse its buffers.
const TileCells* SparseDataset::Tile(int level, int block_x, int block_y, bool& reached) {
  const std::array<int, 3> key{level, block_x, block_y};
  for (auto it = kept_.begin(); it != kept_.end(); ++it) {
    if (it->key != key) continue;
    kept_.splice(kept_.begin(), kept_, it);
    reached = kept_.front().reached;
    return &kept_.front().cells;
  }
  // The least recently used tile's buffers take the new one.
  if (kept_.size() >= kKeptTiles) {
    kept_.splice(kept_.begin(), kept_, std::prev(kept_.end()));
  } else {
    kept_.emplace_front();
  }
  Kept& tile = kept_.front();
  const CellRect& size = tiles_.LevelSize(level);
  // Blocks at the right and bottom edges are cut to the level's size. With blocks of 512 and a
  // level 1300 cells wide, block 2 starts at 1024 and is 276 wide.
  const CellRect rect{block_x * kCogBlockSize, block_y * kCogBlockSize,
                      std::min(kCogBlockSize, size.width - block_x * kCogBlockSize),
                      std::min(kCogBlockSize, size.height - block_y * kCogBlockSize)};
  tile.key = key;
  // Asking first whether the picture reaches the block spares making a tile that would be empty.
  tile.reached = tiles_.Reaches(level, rect);
  std::string error;
  if (tile.reached && !tiles_.Make(level, rect, tile.cells, error)) {
    // The buffers may be half filled, so the entry gets a key no block can have; a later request
    // for this block then tries again instead of finding it.
    tile.key = {-1, -1, -1};
    CPLError(CE_Failure, CPLE_AppDefined, "%s", error.c_str());
    return nullptr;
  }
  reached = tile.reached;
  return &tile.cells;
}

}  // namespace

bool WriteSparseCog(NorthUpTiles& tiles, const std::string& wkt, const SparseCogLayout& layout,
                    const std::string& path, const std::vector<std::string>& options,
                    GdalProgress progress, std::string& error) {
  // The dataset lives on the stack and only for this call, and WriteCog pulls the pixels through
  // it. A tile that fails surfaces there as a failed read.
  SparseDataset dataset(tiles, wkt, layout);
  // The first option makes the COG driver take the overviews offered here rather than compute its
  // own by resampling; the second lets it leave out blocks that hold nothing.
  std::vector<std::string> all = {"OVERVIEWS=FORCE_USE_EXISTING", "SPARSE_OK=YES"};
  all.insert(all.end(), options.begin(), options.end());
  return WriteCog(GDALDataset::ToHandle(&dataset), path, all, progress, error);
}

}  // namespace cg
