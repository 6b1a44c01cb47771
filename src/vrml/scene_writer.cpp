/*
 * Puts a tiled image on its terrain as one VRML text, and writes that text, its viewpoints and the
 * partner logos into the world's folder. PrepareVrmlFolder and the setters must run before the
 * tiling, which fills layout_ and sets tiled_; without a tiling there is no scene. SceneText works
 * out the centre and the turned extent, then appends the terrain patches, which raise
 * max_elevation_ on the way. The viewpoints, labels and logos that follow are placed by these
 * shared values, so the order of the steps matters.
 */
#include "vrml/scene_writer.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>

#include "imageio/png.h"
#include "util/atomic_file.h"
#include "util/files.h"
#include "util/paths.h"

namespace cg {
namespace {

constexpr double kDegToRad = 0.017453292519944444;

// Cuts toward zero, so -2.7 becomes -2 and not -3. The value must fit an int.
int Trunc(double value) { return static_cast<int>(value); }

// Writes `text` to `path` through a temporary in the same folder, renamed into place only when
// everything was written, so the path holds either the old file or the complete new one.
bool WriteFileReplacing(const std::string& path, const std::string& text) {
  AtomicFile file(path);
  std::FILE* stream = file.Stream();
  if (stream == nullptr) return false;
  std::fwrite(text.data(), 1, text.size(), stream);
  return file.Commit();
}

void WriteHeader(VrmlText& out) {
  // Viewers recognise a VRML 2.0 file by this first line, so nothing may be added to the text
  // before it.
  out.Add("#VRML V2.0 utf8\n");
  out.Add("\n");
  out.Add(
      "#- This world was made automatically by Cindral Ground from an airborne infrared scan.\n");
  out.Add("#- Copyright (c) Cindral Ground developers. All rights reserved.\n");
  out.Add("#- The imagery, terrain and logos in it belong to their owners.\n");
  out.Add("\n");
}

void WriteSkyAndLight(VrmlText& out) {
  out.Add("Background {\n");
  out.Add("   groundAngle [ 1.38 1.51 1.57 ]\n");
  // Three ground angles need four ground colours (nadir to horizon); without them the node is
  // invalid and viewers fail on it.
  out.Add("   groundColor [\n");
  out.Add("      0.25 0.22 0.18\n");
  out.Add("      0.36 0.33 0.27\n");
  out.Add("      0.56 0.56 0.52\n");
  out.Add("      0.77 0.8  0.82\n");
  out.Add("      ]\n");
  // Sky angles count from the zenith as ground angles count from the nadir. Both end at 1.57,
  // about a quarter turn, in the same colour, so sky and ground meet at the horizon without a
  // seam.
  out.Add("   skyAngle [ 1 1.45 1.57 ]\n");
  out.Add("   skyColor [\n");
  out.Add("      0.21 0.18 0.66\n");
  out.Add("      0.2  0.44 0.85\n");
  out.Add("      0.51 0.81 0.95\n");
  out.Add("      0.77 0.8  0.82\n");
  out.Add("      ]\n");
  out.Add("   }\n\n");
  out.Add("DirectionalLight {\n");
  out.Add("   direction 0 -1 0\n");
  out.Add("   intensity 1\n");
  out.Add("   ambientIntensity 0.5\n");
  out.Add("}\n");
}

void WriteNavigation(VrmlText& out, float speed) {
  out.Add("NavigationInfo {\n");
  // Two navigation types, so two strings: one string "EXAMINE FLY" names no type viewers know.
  out.Add("type [ \"EXAMINE\", \"FLY\" ]\n");
  out.Format("speed %.2f\n", speed);
  out.Add("headlight TRUE\n");
  out.Add("}\n");
}

}  // namespace

// Keeps a reference to `messages`, which must outlive the writer.
VrmlSceneWriter::VrmlSceneWriter(MessageSink& messages, std::string logo_dir,
                                 const Georeference& georef)
    : messages_(messages), logo_dir_(std::move(logo_dir)), georef_(georef) {
  zero_hdr(ned_);
  zero_hdr(imagery_);
}

VrmlSceneWriter::~VrmlSceneWriter() = default;

void VrmlSceneWriter::PrepareVrmlFolder(std::string_view source_path, bool mosaic_mode) {
  const std::string directory = DirectoryPart(source_path);
  // Joining an empty folder part would give a path starting with the separator, at the root of the
  // drive; the plain name stays relative to the current directory.
  vrml_folder_ = directory.empty() ? std::string("vrml") : directory + kSep + "vrml";
  MakeDirectory(vrml_folder_);
  base_name_ = FileTitle(source_path);
  mosaic_mode_ = mosaic_mode;
  // Only this world's own tiles go: another world whose name begins with this base name (a
  // copy "<base>2.wrl", say) keeps its tiles.
  for (const std::string& path : MatchingFiles(vrml_folder_ + kSep + base_name_ + "_r*c*.jpg")) {
    // The wildcard is only a first sieve: it also matches a name like "<base>_rock.jpg", so each
    // name is checked again before its file goes.
    if (IsTileFileName(FileNamePart(path), base_name_) && IsRegularFile(path)) {
      std::remove(path.c_str());
    }
  }
}

void VrmlSceneWriter::SetImageryRaster(const BilHeader& imagery) { imagery_ = imagery; }

// In an ortho, image row 50 with a top row of 200 is raster row 250, and the imagery rows bound
// where elevations are looked up. A mosaic uses just the first two values, for the elevation at
// its centre.
void VrmlSceneWriter::SetRowRanges(int vrml_top_row, int vrml_end_row, int imagery_top_row,
                                   int imagery_end_row) {
  vrml_top_row_ = vrml_top_row;
  vrml_end_row_ = vrml_end_row;
  imagery_top_row_ = imagery_top_row;
  imagery_end_row_ = imagery_end_row;
}

// The raster is not copied: `data` must stay mapped until the scene text has been made, because
// the terrain patches and CentreElevation read from it.
void VrmlSceneWriter::SetElevationSource(const std::uint8_t* data, const BilHeader& ned,
                                         double min_elevation_m) {
  ned_data_ = data;
  ned_ = ned;
  min_elevation_ = static_cast<float>(min_elevation_m);
}

std::string VrmlSceneWriter::WorldPath() const { return vrml_folder_ + kSep + base_name_ + ".wrl"; }

std::string VrmlSceneWriter::ViewsPath() const {
  return vrml_folder_ + kSep + base_name_ + "_views.json";
}

// Used when a tiling is given up, so that no world file is left naming tiles that are gone. Copied
// logos stay, since other worlds in the folder may name the same files.
void VrmlSceneWriter::RemoveWorld() const {
  for (const std::string& path : MatchingFiles(vrml_folder_ + kSep + base_name_ + "_r*c*.jpg")) {
    if (IsTileFileName(FileNamePart(path), base_name_)) std::remove(path.c_str());
  }
  std::remove(WorldPath().c_str());
  std::remove(ViewsPath().c_str());
}

bool VrmlSceneWriter::WriteScene() {
  // A stopped tiling or an unreadable source clears tiled_. It stays set when a tile image could
  // not be created, so a world can still be written then.
  if (!tiled_) return false;
  const std::string path = WorldPath();
  if (!WriteFileReplacing(path, SceneText())) {
    messages_.ShowMessage("Unable to open vrml file for output:\n" + path);
    return false;
  }
  // views_ was filled by the SceneText call above, so the JSON has to come after it.
  WriteFileReplacing(ViewsPath(), SceneViewsJson(views_));
  // The world names the logos by bare file name: they lie beside it.
  CopyMatching(logo_dir_ + kSep + "*_Logo.png", vrml_folder_);
  return true;
}

// Each call works out the measures afresh from layout_ and imagery_ and restarts max_elevation_,
// so nothing builds up when it is called again.
std::string VrmlSceneWriter::SceneText() {
  VrmlText out;
  if (!tiled_) return {};
  // These count the full-size tiles only. One more row and one more column follow, so 3 rows of 10
  // full tiles make 4 x 11 = 44 patches.
  const int tile_rows = layout_.rows.full_tiles;
  const int tile_columns = layout_.columns.full_tiles;
  // About 7 bytes per height; reserving avoids regrowing a string of megabytes.
  out.Reserve(static_cast<std::size_t>(tile_rows + 1) * static_cast<std::size_t>(tile_columns + 1) *
                  (kPointsPerFullTile * kPointsPerFullTile * 7 + 600) +
              16384);

  // WriteTerrainTile spaces its heights by dx_ and dy_, so they must be set before the first
  // patch.
  dx_ = imagery_.pix_siz_x;
  dy_ = imagery_.pix_siz_y;
  rotation_ = imagery_.rotation;
  pixel_size_ = static_cast<float>((dx_ + dy_) / 2.0);
  // Starts below any height, so the first patch sets it even where the terrain lies below sea
  // level; numeric_limits<float>::min() would be a tiny positive number.
  max_elevation_ = -std::numeric_limits<float>::max();
  scene_width_ = static_cast<float>(layout_.columns.adjusted * dx_);
  scene_depth_ = static_cast<float>(layout_.rows.adjusted * dy_);

  // The extent of the scene turned about its centre by the imagery's rotation.
  const double angle = rotation_ * kDegToRad;
  const float c = static_cast<float>(std::cos(angle));
  const float s = static_cast<float>(std::sin(angle));
  // The centre is taken from the unturned size. It must be kept before scene_width_ and
  // scene_depth_ are replaced below, because the patches are turned about it.
  cx_ = scene_width_ / 2.0f;
  cz_ = scene_depth_ / 2.0f;
  // The shift that keeps the centre in place under the turn. For 400 x 200 m at 90 degrees, the
  // centre is (200, 100), tx is 300 and tz is -100, and corner (0, 0) lands on (300, -100).
  const float tx = static_cast<float>(-double{cx_} * c + double{s} * cz_ + cx_);
  const float tz = static_cast<float>(-double{cx_} * s - double{c} * cz_ + cz_);
  const float corners[4][2] = {
      {0.0f, 0.0f}, {scene_width_, 0.0f}, {scene_width_, scene_depth_}, {0.0f, scene_depth_}};
  float min_x = std::numeric_limits<float>::max(), max_x = -min_x;
  float min_z = min_x, max_z = -min_x;
  for (const auto& corner : corners) {
    const float x = static_cast<float>(double{corner[0]} * c - double{corner[1]} * s + tx);
    const float z = static_cast<float>(double{corner[0]} * s + double{corner[1]} * c + tz);
    min_x = std::min(min_x, x);
    max_x = std::max(max_x, x);
    min_z = std::min(min_z, z);
    max_z = std::max(max_z, z);
  }
  // From here on these are the sides of the box around the turned scene: the 400 x 200 m scene at
  // 90 degrees spans x 100 to 300 and z -100 to 300, so it becomes 200 x 400.
  scene_width_ = max_x - min_x;
  scene_depth_ = max_z - min_z;

  WriteHeader(out);

  // Every patch is turned about the scene centre: move the centre to the origin, rotate, move
  // it back.
  out.Format("Transform {translation %6.1f 0 %6.1f\n", cx_, cz_);
  out.Add("children [\n");
  // A positive VRML turn about y runs opposite to the corner formula above. The box is the same
  // for both, as a rectangle is symmetric about its centre.
  out.Format("Transform {rotation 0 1 0 %6.3f\t#%d deg\n", rotation_ * kDegToRad,
             Trunc(-rotation_));
  out.Add("children [\n");
  out.Format("Transform {translation %6.1f 0 %6.1f\n", -cx_, -cz_);
  out.Add("children [\n\n");
  for (int r = 1; r <= tile_rows; ++r) {
    for (int col = 1; col <= tile_columns; ++col) WriteTerrainTile(out, r, col, false, false);
  }
  // The extra column and row are numbered one past the full ones. The flags must agree with those
  // numbers, since they make the patch take its size from last_size.
  for (int r = 1; r <= tile_rows; ++r) WriteTerrainTile(out, r, tile_columns + 1, true, false);
  for (int col = 1; col <= tile_columns; ++col)
    WriteTerrainTile(out, tile_rows + 1, col, false, true);
  WriteTerrainTile(out, tile_rows + 1, tile_columns + 1, true, true);
  out.Add("]}]}]}  #end 3 transforms\n");

  WriteGridLines(out, min_x, max_x, min_z, max_z);
  WriteSkyAndLight(out);

  // max_elevation_ is final only now that all patches are written; the frame, the labels and the
  // logos depend on it.
  ViewFrame frame;
  frame.cx = cx_;
  frame.cz = cz_;
  frame.width = scene_width_;
  frame.depth = scene_depth_;
  frame.min_elevation = min_elevation_;
  frame.max_elevation = max_elevation_;
  frame.centre_elevation = CentreElevation();
  // Emptied first, so that no viewpoints of an earlier scene are carried over.
  views_ = {};
  const HighViews views = WriteViewpoints(out, frame, &views_);

  // The terrain patches set the speed to 17 times dx_, so 2 m pixels give 34 m/s.
  WriteNavigation(out, navigation_speed_);
  WriteDirectionLabels(out);
  WriteLogos(out);
  WriteFlyAround(out, views, &views_);
  return out.Release();
}

void VrmlSceneWriter::WriteGridLines(VrmlText& out, float min_x, float max_x, float min_z,
                                     float max_z) const {
  // A 4 x 4 grid 100 m below the terrain floor, 5 % wider than the scene on every side.
  const int y = Trunc(min_elevation_ - 100.0);
  float ex = max_x - min_x;
  float ez = max_z - min_z;
  const int x0 = Trunc(min_x - 0.05 * ex);
  const int z0 = Trunc(min_z - 0.05 * ez);
  ex = static_cast<float>(ex * 1.1);
  ez = static_cast<float>(ez * 1.1);
  int X[5], Z[5];
  for (int i = 0; i < 5; ++i) {
    // Each offset is cut from the whole width, so rounding does not add up along the grid. For x
    // from 0 to 1000, x0 is -50 and ex 1100, which gives -50, 225, 500, 775 and 1050.
    X[i] = x0 + Trunc(i * 0.25 * ex);
    Z[i] = z0 + Trunc(i * 0.25 * ez);
  }

  out.Add("#Draw the grid lines orthogonal to the direction axes.\n");
  out.Add("Shape {\n");
  out.Add("\tappearance Appearance {\n");
  out.Add("\t\tmaterial Material {\n");
  out.Add("\t\t\temissiveColor 0 0.8 0\n");
  out.Add("\t\t} #end material\n");
  out.Add("\t} #end appearance\n");
  out.Add("\tgeometry IndexedLineSet {\n");
  out.Add("\t\tcolorPerVertex FALSE\n");
  out.Add("\t\tcoord Coordinate {\n");
  out.Add("\t\t\tpoint [\n");
  // Down the west side, along the south, up the east side and back along the north.
  const int points[16][2] = {{0, 0}, {0, 1}, {0, 2}, {0, 3}, {0, 4}, {1, 4}, {2, 4}, {3, 4},
                             {4, 4}, {4, 3}, {4, 2}, {4, 1}, {4, 0}, {3, 0}, {2, 0}, {1, 0}};
  // The corners are named as they always have been (the fourth one too).
  const char* const corner_names[16] = {" #nw", "", "", "", " #sw", "", "", "",
                                        " #se", "", "", "", " #se", "", "", ""};
  for (int i = 0; i < 16; ++i) {
    out.Format("\t\t\t\t%d %d %d%s\n", X[points[i][0]], y, Z[points[i][1]], corner_names[i]);
  }
  out.Add("\t\t\t] #end point\n");
  out.Add("\t\t} #end coordinate\n");
  out.Add("\t\tcoordIndex [\n");
  // The indices count the points above from 0, and -1 ends a line. Corners are 0, 4, 8 and 12;
  // points 1 and 11 are the west and east ends of one row. Reordering the points means rewriting
  // this list.
  out.Add("\t\t\t0 4 8 12 0 -1,\t\t#outside border\n");
  out.Add("\t\t\t1 11 -1,\t\t\t#horiz, top to bot\n");
  out.Add("\t\t\t2 10 -1,\n");
  out.Add("\t\t\t3 9 -1,\n");
  out.Add("\t\t\t15 5 -1,\t\t\t#vert, left to right\n");
  out.Add("\t\t\t14 6 -1,\n");
  out.Add("\t\t\t13 7 -1\n");
  out.Add("\t\t] #end coordIndex\n");
  out.Add("\t} #end IndexedLineSet\n");
  out.Add("} #end shape\n\n");
}

void VrmlSceneWriter::WriteDirectionLabels(VrmlText& out) const {
  const double sx = 128.0 * dx_, sy = 128.0 * pixel_size_, sz = 128.0 * dy_;
  const int yl = Trunc(1.1 * max_elevation_);
  // The labels stand 7.5 % of the extent beyond its edges, outside the grid lines: a scene from 0
  // to 1000 has them at -75 and 1075, while the grid ends at -50 and 1050.
  const float x_west = static_cast<float>(cx_ - 1.15 * scene_width_ / 2.0);
  const float x_east = static_cast<float>(cx_ + 1.15 * scene_width_ / 2.0);
  const float z_north = static_cast<float>(cz_ - 1.15 * scene_depth_ / 2.0);
  const float z_south = static_cast<float>(cz_ + 1.15 * scene_depth_ / 2.0);

  // Leaves the Transform and its children list open; `shape` closes both, so each call needs its
  // closing part after it.
  const auto begin = [&](int x, int z, const char* rotation) {
    out.Add("Transform {\n");
    out.Format("   translation %d %d %d\n", x, yl, z);
    out.Format("   scale %6.1f %6.1f %6.1f\n", sx, sy, sz);
    out.Add(rotation);
    out.Add("   children [\n");
  };
  const auto shape = [&](const char* name) {
    out.Add("      Shape {\n");
    out.Add("         geometry Text {\n");
    out.Format("\t           string \"%s\"\n", name);
    out.Add("\t\t       fontStyle FontStyle {\n");
    out.Add("\t\t\t      justify \"MIDDLE\"\n");
    out.Add("\t\t       } #fontStyle\n");
    out.Add("         } #geometry\n");
    out.Add("      } #Shape\n");
    out.Add("   ] #children \n");
    out.Add("} #Transform\n");
  };

  // VRML text faces +z until it is turned. The four rotations make each label face inward over the
  // scene and 45 degrees upward.
  begin(Trunc(x_east), Trunc(cz_), "   rotation -0.357  -0.862  -0.357  1.7177\n");
  shape("East");
  begin(Trunc(cx_), Trunc(z_north), "   rotation -1  0  0  0.7853\n");
  shape("North");
  begin(Trunc(x_west), Trunc(cz_), "   rotation -0.357  0.8628  0.3574  1.7177\n");
  shape("West");
  // This label writes its own shape and closing brackets, which differ from those of `shape` only
  // in white space.
  begin(Trunc(cx_), Trunc(z_south), "   rotation 0 0.924 0.383 3.142\n");
  out.Add("            Shape {\n");
  out.Add("               geometry Text {\n");
  out.Add("\t                 string \"South\"\n");
  out.Add("\t\t             fontStyle FontStyle {\n");
  out.Add("\t\t\t            justify \"MIDDLE\"\n");
  out.Add("\t\t             } #fontStyle\n");
  out.Add("               } #geometry\n");
  out.Add("            } #Shape\n");
  out.Add("   ] #children\n");
  out.Add("} #Transform\n");
}

void VrmlSceneWriter::WriteLogos(VrmlText& out) const {
  struct Logo {
    const char* file;
    const char* comment;
    int east;   // +1 east corner, -1 west
    int south;  // +1 south corner, -1 north
    const char* rotation;
    bool size_comment;  // the size line ends in "    #logo dimensions"
  };
  static constexpr Logo kLogos[4] = {
      {"Varn_Logo.png", "#VARN logo\n", +1, -1, "   rotation -0.68 -0.68 -0.28 1.1\n", false},
      {"Tolmer_Logo.png", "#TOLMER logo\n", -1, -1, "   rotation -0.68 0.68 0.28 1.1\n", true},
      {"Quesk_Logo.png", "#QUESK logo\n", +1, +1, "   rotation -0.16 -0.91 -0.38 2.42\n", true},
      {"Brisa_Logo.png", "#BRISA logo\n", -1, +1, "   rotation -0.16 0.91 0.38 2.42\n", true},
  };
  const int y = Trunc(1.1 * max_elevation_);
  for (const Logo& logo : kLogos) {
    std::string ignored;  // an unreadable logo is left out silently
    const std::optional<ImageSize> size = ReadPngSize(logo_dir_ + kSep + logo.file, ignored);
    if (!size || size->width <= 0) continue;
    // Whole-number division: a size of 1 x 0 averages to 0, which would be divided by below.
    const int average = (size->width + size->height) / 2;
    if (average <= 0) continue;
    // Makes the mean side of a logo 96 pixel sizes long, whatever its resolution. With 2 m pixels,
    // a 400 x 200 logo gets 192 / 300 = 0.64 and stands 256 x 128 m.
    const float scale = static_cast<float>(128.0 * pixel_size_ * 0.75 / average);
    // Logos stand at the corners of the turned extent, as far out as the labels, which stand at
    // the middle of the sides.
    const int x = Trunc(cx_ + logo.east * 1.15 * scene_width_ / 2.0);
    const int z = Trunc(cz_ + logo.south * 1.15 * scene_depth_ / 2.0);
    out.Add(logo.comment);
    out.Add("Transform {\n");
    out.Format("   translation %d %d %d\n", x, y, z);
    out.Format("   scale %6.2f %6.2f %6.2f\n", scale, scale, scale);
    out.Add(logo.rotation);
    out.Add("   children [\n");
    out.Add("      Shape {\n");
    out.Add("\t\t   appearance Appearance {\n");
    out.Add("\t\t\t  texture ImageTexture {\n");
    // A bare name, although the size was read from logo_dir_: WriteScene copies the logos beside
    // the world.
    out.Format("\t\t\t\t url [\"%s\"]\n", logo.file);
    out.Add("\t\t\t  }   #end texture\n");
    out.Add("\t\t   }   #end appearance\n");
    out.Add("         geometry Box {\n");
    if (logo.size_comment) {
      out.Format("\t\t\tsize %d %d 0.1    #logo dimensions\n", size->width, size->height);
    } else {
      out.Format("\t\t\tsize %d %d 0.1\n", size->width, size->height);
    }
    out.Add("         } #geometry\n");
    out.Add("      } #Shape\n");
    out.Add("   ] #children \n");
    out.Add("} #Transform\n");
  }
}

std::string PartnerLogoFolder(const std::string& program_dir) {
  if (!MatchingFiles(program_dir + kSep + "*_Logo.png").empty()) return program_dir;
  // Returned without a look inside. If there are no logos there either, WriteLogos finds no sizes
  // and leaves them out.
  return program_dir + kSep + "resources";
}

}  // namespace cg
