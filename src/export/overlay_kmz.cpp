#include "export/overlay_kmz.h"

#include <cpl_string.h>
#include <cpl_vsi.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <numbers>
#include <optional>

#include "export/gdal_session.h"
#include "export/kmz_writer.h"
#include "ortho/ortho_tiff.h"
#include "util/markup_text.h"
#include "util/paths.h"

namespace cg {
namespace {

constexpr double kMetresPerDegreeOfLatitude = 111320.0;
constexpr double kDegToRad = std::numbers::pi / 180.0;
// Plate carree metres per degree on WGS 84: the equatorial radius times a degree in radians.
constexpr double kPlateMetresPerDegree = 6378137.0 * kDegToRad;
// The overlay's value of cells without data: its palette's transparent entry.
constexpr std::uint8_t kTransparent = 255;
// Google Earth draws a tile once its region shows this many pixels on the screen: from half
// its own size, when its parent is shown at about its own.
constexpr int kRegionPixels = kOverlayTileSide / 2;
constexpr char kRootImage[] = "overlay.png";

std::string_view BytesOf(const std::vector<std::uint8_t>& data) {
  return {reinterpret_cast<const char*>(data.data()), data.size()};
}

std::vector<GDALColorEntry> GreyPaletteEntries() {
  std::vector<GDALColorEntry> entries;
  for (int i = 0; i < 256; ++i) {
    const auto g = static_cast<short>(i);
    entries.push_back({g, g, g, static_cast<short>(i == kTransparent ? 0 : 255)});
  }
  return entries;
}

// The value an overlay shows for a picture cell: kTransparent without data, which no valid
// cell shows (a white grey is taken one step darker).
std::uint8_t Shown(const TileCells& tile, std::size_t k) {
  return tile.valid[k] != 0 ? std::min<std::uint8_t>(tile.grey[k], kTransparent - 1) : kTransparent;
}

// Whether `v` is to be shown instead of `than` where the two fall into one coarser cell.
bool Hotter(std::uint8_t v, std::uint8_t than, OverlayLook look) {
  if (v == kTransparent) return false;
  if (than == kTransparent) return true;
  return look == OverlayLook::kOrthoPalette ? v > than : v < than;
}

// Reads a /vsimem/ file into bytes and removes it.
std::vector<std::uint8_t> TakeMemoryFile(const std::string& name) {
  vsi_l_offset length = 0;
  GByte* data = VSIGetMemFileBuffer(name.c_str(), &length, FALSE);
  std::vector<std::uint8_t> bytes;
  if (data != nullptr) bytes.assign(data, data + length);
  VSIUnlink(name.c_str());
  return bytes;
}

// A palette PNG of `values` (width x height, row after row); empty with `error` on failure.
std::vector<std::uint8_t> EncodePng(std::vector<std::uint8_t>& values, int width, int height,
                                    const std::vector<GDALColorEntry>& palette,
                                    std::string& error) {
  GdalErrorTrap trap;
  GDALDriverH mem = GDALGetDriverByName("MEM");
  GDALDriverH png = GDALGetDriverByName("PNG");
  GdalDataset image(mem != nullptr ? GDALCreate(mem, "", width, height, 0, GDT_Byte, nullptr)
                                   : nullptr);
  char pointer[64] = {};
  CPLPrintPointer(pointer, values.data(), sizeof pointer - 1);
  char** band_options = CSLSetNameValue(nullptr, "DATAPOINTER", pointer);
  const bool made =
      image && png != nullptr && GDALAddBand(image.get(), GDT_Byte, band_options) == CE_None;
  CSLDestroy(band_options);
  std::vector<std::uint8_t> bytes;
  if (made) {
    GDALColorTableH table = GDALCreateColorTable(GPI_RGB);
    for (std::size_t i = 0; i < palette.size(); ++i) {
      GDALSetColorEntry(table, static_cast<int>(i), &palette[i]);
    }
    GDALSetRasterColorTable(GDALGetRasterBand(image.get(), 1), table);
    GDALDestroyColorTable(table);
    static std::atomic<int> images{0};
    const std::string name = "/vsimem/cindral_overlay_" + std::to_string(++images) + ".png";
    char** options = CSLSetNameValue(nullptr, "ZLEVEL", "1");
    GdalDataset written(
        GDALCreateCopy(png, name.c_str(), image.get(), FALSE, options, nullptr, nullptr));
    CSLDestroy(options);
    written.reset();
    bytes = TakeMemoryFile(name);
  }
  if (bytes.empty() || trap.Failed()) {
    error = trap.Text("cannot encode the overlay image");
    bytes.clear();
  }
  return bytes;
}

struct Box {
  double north = 0.0, south = 0.0, east = 0.0, west = 0.0;
};

// The overlay's lon/lat grid, held as plate carree metres about the picture's meridian: GDAL
// plans a grid in geographic degrees across 180 degrees as the whole earth, while plate carree
// is linear in both, so its cells are lon/lat cells scaled, and a strip across 180 lies in one
// piece in the middle of it.
class PlateCarree {
 public:
  explicit PlateCarree(double centre_deg) : centre_deg_(centre_deg) {
    char text[80];
    std::snprintf(text, sizeof text, "+proj=eqc +lon_0=%.9g +ellps=WGS84", centre_deg);
    definition_ = text;
  }
  std::string Wkt() const { return ProjWkt(definition_ + " +no_defs +type=crs"); }
  // `to_lonlat` (a pipeline to longitude/latitude in degrees) carried on into the grid.
  std::string Pipeline(const std::string& to_lonlat) const {
    return to_lonlat + " +step +proj=unitconvert +xy_in=deg +xy_out=rad +step " + definition_;
  }
  // The grid's metres east of the centre and north of the equator, as degrees. A box is moved
  // by whole turns so that its west edge lies within -180 (included) .. 180: its east edge runs
  // past 180 only where the box lies across it.
  Box Degrees(double north_m, double south_m, double east_m, double west_m) const {
    constexpr double k = kPlateMetresPerDegree;
    double west = centre_deg_ + west_m / k;
    const double turn = -360.0 * std::floor((west + 180.0) / 360.0);
    west += turn;
    return {north_m / k, south_m / k, centre_deg_ + east_m / k + turn, west};
  }
  static double Metres(double degrees) { return degrees * kPlateMetresPerDegree; }
  static double Degrees(double metres) { return metres / kPlateMetresPerDegree; }

 private:
  double centre_deg_;
  std::string definition_;
};

std::string BoxKml(const char* element, const Box& b) {
  return std::string("<") + element + "><north>" + KmlDegrees(b.north) + "</north><south>" +
         KmlDegrees(b.south) + "</south><east>" + KmlDegrees(b.east) + "</east><west>" +
         KmlDegrees(b.west) + "</west></" + element + ">";
}

std::string RegionKml(const Box& box) {
  return "<Region>" + BoxKml("LatLonAltBox", box) + "<Lod><minLodPixels>" +
         std::to_string(kRegionPixels) + "</minLodPixels><maxLodPixels>-1</maxLodPixels></Lod>" +
         "</Region>";
}

std::string NetworkLinkKml(const std::string& href, const Box& box) {
  return "<NetworkLink>" + RegionKml(box) + "<Link><href>" + XmlText(href) +
         "</href><viewRefreshMode>onRegion</viewRefreshMode></Link></NetworkLink>\n";
}

std::string GroundOverlayKml(const std::string& href, const Box& box, int draw_order,
                             const std::string& inner) {
  return "<GroundOverlay>" + inner + "<drawOrder>" + std::to_string(draw_order) +
         "</drawOrder><Icon><href>" + XmlText(href) + "</href></Icon>" + BoxKml("LatLonBox", box) +
         "</GroundOverlay>\n";
}

std::string KmlDocument(const std::string& inner) {
  return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
         "<kml xmlns=\"http://www.opengis.net/kml/2.2\">\n<Document>\n" +
         inner + "</Document>\n</kml>\n";
}

std::string TileName(int level, const CellRect& rect, const char* extension) {
  return std::to_string(level) + "/" + std::to_string(rect.x / kOverlayTileSide) + "_" +
         std::to_string(rect.y / kOverlayTileSide) + extension;
}

// The levels of an overlay: level 0 the whole picture in one image, each next one halving the
// cells down to the last (the leaf level), whose cells are the lon/lat grid's.
class OverlayPyramid {
 public:
  OverlayPyramid(NorthUpTiles& leaf, const PlateCarree& plate, int levels, OverlayLook look,
                 GdalProgress progress)
      : leaf_(leaf),
        plate_(plate),
        last_(levels - 1),
        look_(look),
        progress_(progress),
        scratch_(static_cast<std::size_t>(levels) + 1) {
    palette_ =
        look == OverlayLook::kOrthoPalette ? OrthoPaletteEntries(true) : GreyPaletteEntries();
  }

  // The cells of a level.
  CellRect LevelSize(int level) const {
    const int f = 1 << (last_ - level);
    const NorthUpGrid& g = leaf_.Grid();
    return {0, 0, (g.width + f - 1) / f, (g.height + f - 1) / f};
  }
  Box BoxOf(int level, const CellRect& rect) const {
    const Geotransform& g = leaf_.Grid().geotransform;
    const double f = 1 << (last_ - level);
    const double w = g[0] + rect.x * f * g[1], n = g[3] + rect.y * f * g[5];
    return plate_.Degrees(n, n + rect.height * f * g[5], w + rect.width * f * g[1], w);
  }
  bool Reaches(int level, const CellRect& rect) {
    const int f = 1 << (last_ - level);
    const CellRect& leaf = LevelSize(last_);
    CellRect cells{rect.x * f, rect.y * f, 0, 0};
    cells.width = std::min(rect.width * f, leaf.width - cells.x);
    cells.height = std::min(rect.height * f, leaf.height - cells.y);
    return leaf_.Reaches(0, cells);
  }
  const std::vector<GDALColorEntry>& Palette() const { return palette_; }

  // The values of `rect` of `level` (kTransparent where none), made from the leaf tiles under
  // it; tiles of levels 1 and on are written into `archive` with their reached children,
  // which are made first. `from`..`to` is the share of the progress the rect stands for.
  bool Make(int level, const CellRect& rect, KmzArchive* archive, double from, double to,
            std::vector<std::uint8_t>& values, std::string& error);

 private:
  bool MakeLeaf(const CellRect& rect, double to, std::vector<std::uint8_t>& values,
                std::string& error);
  void Reduce(const CellRect& child, const std::vector<std::uint8_t>& child_values,
              const CellRect& rect, std::vector<std::uint8_t>& values) const;
  bool WriteTile(int level, const CellRect& rect, std::vector<std::uint8_t>& values,
                 KmzArchive& archive, std::string& error);

  // A level's values, kept from tile to tile (a level is made one tile at a time; the levels'
  // buffers never move).
  std::vector<std::uint8_t>& Scratch(int level) {
    return scratch_[static_cast<std::size_t>(level)];
  }

  NorthUpTiles& leaf_;
  const PlateCarree& plate_;
  int last_;
  OverlayLook look_;
  GdalProgress progress_;
  std::vector<GDALColorEntry> palette_;
  std::vector<std::vector<std::uint8_t>> scratch_;
  TileCells cells_;
};

bool OverlayPyramid::MakeLeaf(const CellRect& rect, double to, std::vector<std::uint8_t>& values,
                              std::string& error) {
  // In tiles, so that a single image's leaf cells are not all made at once.
  for (const CellRect& part : TilesOf({0, 0, rect.width, rect.height}, kOverlayTileSide)) {
    const CellRect cells{rect.x + part.x, rect.y + part.y, part.width, part.height};
    if (!leaf_.Reaches(0, cells)) continue;
    if (!leaf_.Make(0, cells, cells_, error)) return false;
    for (int y = 0; y < part.height; ++y) {
      std::uint8_t* row =
          values.data() + static_cast<std::size_t>(part.y + y) * rect.width + part.x;
      for (int x = 0; x < part.width; ++x) {
        row[x] = Shown(cells_, static_cast<std::size_t>(y) * part.width + x);
      }
    }
  }
  if (progress_.function != nullptr && progress_.function(to, "", progress_.data) == 0) {
    error = "stopped";
    return false;
  }
  return true;
}

void OverlayPyramid::Reduce(const CellRect& child, const std::vector<std::uint8_t>& child_values,
                            const CellRect& rect, std::vector<std::uint8_t>& values) const {
  for (int y = 0; y < child.height; ++y) {
    const int py = (child.y + y) / 2 - rect.y;
    for (int x = 0; x < child.width; ++x) {
      const int px = (child.x + x) / 2 - rect.x;
      std::uint8_t& to = values[static_cast<std::size_t>(py) * rect.width + px];
      const std::uint8_t v = child_values[static_cast<std::size_t>(y) * child.width + x];
      if (Hotter(v, to, look_)) to = v;
    }
  }
}

bool OverlayPyramid::Make(int level, const CellRect& rect, KmzArchive* archive, double from,
                          double to, std::vector<std::uint8_t>& values, std::string& error) {
  values.assign(rect.Cells(), kTransparent);
  if (level == last_) {
    if (!MakeLeaf(rect, to, values, error)) return false;
  } else {
    // The children: the rect's cells halved, in tiles (or the one child of a small root).
    const CellRect& below = LevelSize(level + 1);
    const CellRect doubled{2 * rect.x, 2 * rect.y,
                           std::min(2 * rect.width, below.width - 2 * rect.x),
                           std::min(2 * rect.height, below.height - 2 * rect.y)};
    std::vector<CellRect> children;
    for (CellRect child : TilesOf({0, 0, doubled.width, doubled.height}, kOverlayTileSide)) {
      child.x += doubled.x;
      child.y += doubled.y;
      children.push_back(child);
    }
    std::vector<std::uint8_t>& child_values = Scratch(level + 1);
    const double share = (to - from) / static_cast<double>(children.size());
    for (std::size_t k = 0; k < children.size(); ++k) {
      const double start = from + share * static_cast<double>(k);
      if (!Reaches(level + 1, children[k])) continue;
      if (!Make(level + 1, children[k], archive, start, start + share, child_values, error)) {
        return false;
      }
      Reduce(children[k], child_values, rect, values);
    }
  }
  return level == 0 || archive == nullptr || WriteTile(level, rect, values, *archive, error);
}

bool OverlayPyramid::WriteTile(int level, const CellRect& rect, std::vector<std::uint8_t>& values,
                               KmzArchive& archive, std::string& error) {
  std::string inner =
      RegionKml(BoxOf(level, rect)) +
      GroundOverlayKml(FileNamePart(TileName(level, rect, ".png")), BoxOf(level, rect), level, "");
  if (level < last_) {
    const CellRect& below = LevelSize(level + 1);
    for (int y = 2 * rect.y; y < std::min(below.height, 2 * (rect.y + rect.height));
         y += kOverlayTileSide) {
      for (int x = 2 * rect.x; x < std::min(below.width, 2 * (rect.x + rect.width));
           x += kOverlayTileSide) {
        const CellRect child{x, y, std::min(kOverlayTileSide, below.width - x),
                             std::min(kOverlayTileSide, below.height - y)};
        if (Reaches(level + 1, child)) {
          inner +=
              NetworkLinkKml("../" + TileName(level + 1, child, ".kml"), BoxOf(level + 1, child));
        }
      }
    }
  }
  const std::vector<std::uint8_t> png = EncodePng(values, rect.width, rect.height, palette_, error);
  return !png.empty() &&
         archive.Add({"tiles/" + TileName(level, rect, ".kml"), KmlDocument(inner)}) &&
         archive.Add({"tiles/" + TileName(level, rect, ".png"), BytesOf(png), false});
}

// The overlay's lon/lat grid (in the plate carree's metres): cells as high as the picture's are
// wide on the ground, and as wide at the picture's middle latitude.
std::optional<NorthUpGrid> PlanOverlayGrid(const OverlaySource& source, const std::string& wkt,
                                           const std::string& pipeline, std::string& error) {
  const double cell_y = PlateCarree::Metres(source.cell_metres / kMetresPerDegreeOfLatitude);
  const std::optional<NorthUpGrid> square =
      PlanNorthUpGrid(source.raster, wkt, pipeline, cell_y, cell_y, error);
  if (!square) return std::nullopt;
  const double middle = PlateCarree::Degrees(square->geotransform[3] +
                                             0.5 * square->height * square->geotransform[5]);
  const double cell_x = cell_y / std::max(0.05, std::cos(middle * kDegToRad));
  return PlanNorthUpGrid(source.raster, wkt, pipeline, cell_x, cell_y, error);
}

// The KML of a super-overlay: the whole picture's image, and the regions of the first level's
// tiles.
std::string SuperOverlayKml(OverlayPyramid& pyramid, const OverlayText& text) {
  const CellRect root = pyramid.LevelSize(0);
  std::string inner = "<name>" + XmlText(text.name) + "</name>\n" +
                      GroundOverlayKml(kRootImage, pyramid.BoxOf(0, root), 0,
                                       "<name>" + XmlText(text.name) + "</name><description>" +
                                           XmlText(text.description) + "</description>");
  for (const CellRect& tile : TilesOf(pyramid.LevelSize(1), kOverlayTileSide)) {
    if (pyramid.Reaches(1, tile)) {
      inner += NetworkLinkKml("tiles/" + TileName(1, tile, ".kml"), pyramid.BoxOf(1, tile));
    }
  }
  return KmlDocument(inner);
}

}  // namespace

bool WriteOverlayKmz(const std::string& path, const OverlaySource& source, OverlayLook look,
                     const OverlayText& text, GdalProgress progress, std::string& error) {
  const PlateCarree plate(source.centre_longitude_deg);
  const std::string wkt = plate.Wkt();
  const std::string pipeline = plate.Pipeline(source.to_lonlat);
  const std::optional<NorthUpGrid> grid = PlanOverlayGrid(source, wkt, pipeline, error);
  NorthUpTiles leaf;
  if (!grid || !leaf.Open(source.raster, *grid, wkt, pipeline, *source.cells, 0, error)) {
    return false;
  }
  leaf.SetStop(source.stopped);
  int levels = 1;
  while (((grid->width - 1) >> (levels - 1)) >= kMaxOverlaySide ||
         ((grid->height - 1) >> (levels - 1)) >= kMaxOverlaySide) {
    ++levels;
  }
  OverlayPyramid pyramid(leaf, plate, levels, look, progress);
  const CellRect root = pyramid.LevelSize(0);
  if (levels == 1) {
    GroundOverlay overlay;
    overlay.name = text.name;
    overlay.description = text.description;
    std::vector<std::uint8_t> values;
    if (!pyramid.Make(0, root, nullptr, 0.0, 1.0, values, error)) return false;
    overlay.png = EncodePng(values, root.width, root.height, pyramid.Palette(), error);
    const Box box = pyramid.BoxOf(0, root);
    overlay.box = {box.north, box.south, box.east, box.west};
    return !overlay.png.empty() && WriteKmz(path, overlay, error);
  }
  KmzArchive archive(path);
  const std::string kml = SuperOverlayKml(pyramid, text);
  archive.Add({"doc.kml", kml});
  std::vector<std::uint8_t> values;
  if (!pyramid.Make(0, root, &archive, 0.0, 1.0, values, error)) return false;
  const std::vector<std::uint8_t> png =
      EncodePng(values, root.width, root.height, pyramid.Palette(), error);
  if (png.empty()) return false;
  archive.Add({kRootImage, BytesOf(png), false});
  return archive.Commit(error);
}

std::vector<GDALColorEntry> OrthoPaletteEntries(bool transparent_top) {
  const std::array<std::uint16_t, 768> map = OrthoColorMap();
  std::vector<GDALColorEntry> entries;
  for (std::size_t i = 0; i < 256; ++i) {
    entries.push_back({static_cast<short>(map[i] / 257), static_cast<short>(map[256 + i] / 257),
                       static_cast<short>(map[512 + i] / 257),
                       static_cast<short>(transparent_top && i == 255 ? 0 : 255)});
  }
  return entries;
}

}  // namespace cg
