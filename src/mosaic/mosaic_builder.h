// The Mission mosaic: the ortho strips of one mission combined into one north-up map on a grid
// of 25.400309 m cells, marked with roads and rivers, saved as a JPEG, an 8-bit TIFF with a
// world file and, when the mission's elevation data exists, a VRML world.
//
// Two passes read the ortho TIFFs straight from the disk: the first takes their georeference
// and statistics, the second composites their imagery row by row, one 1728-byte line in memory
// at a time. Orthos made about different central meridians are all converted to one: the
// meridian of the last ortho, about which the map, its overlays and its world file are drawn.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "logdata/product_context.h"
#include "mosaic/mosaic_image_sink.h"

namespace cg {

// Messages of the mosaic; each is followed by a path.
inline constexpr std::string_view kUnableToOpenOrthoMessage = "Error - unable to open file:\n";
inline constexpr std::string_view kOrthoWithoutGeoreferenceMessage =
    "Ortho image without a usable size or georeference in file:\n";
inline constexpr std::string_view kOrthoDataMissingMessage =
    "Ortho image data missing from file:\n";
inline constexpr std::string_view kMosaicTooLargeMessage =
    "Unable to create the mosaic image: the orthos cover too large an area for\n";
inline constexpr std::string_view kMosaicWriteFailedMessage = "Unable to write mosaic file:\n";
inline constexpr std::string_view kMosaicNoNedMessage =
    "VRML file for mosaic will not be created because of missing NED data:\n";

inline constexpr int kMosaicJpegQuality = 80;

// The files of a mosaic, from the first ortho path of its group (output directory + title +
// "_ortho.tif"): the group stem S is that path cut before its last underscore twice.
struct MosaicFileNames {
  std::string stem;         // S: output directory + group name
  std::string group_name;   // S without its directory
  std::string jpeg_dir;     // the ortho's directory + "/jpeg"
  std::string jpg;          // jpeg_dir + "/" + group name + "_mosaic.jpg"
  std::string tif;          // S + "_mosaic.tif"
  std::string tfw;          // S + "_mosaic.tfw"
  std::string vrml_source;  // S + "_mosaic.plf": not a file; names the VRML world and tiles
};
MosaicFileNames MosaicFileNamesFor(std::string_view first_ortho_path);

// The aircraft's strip chart image of the log an ortho was made from: input directory + the
// ortho's file name up to "_ortho" + its last four characters (".tif").
std::string CompanionImagePath(std::string_view ortho_path, std::string_view input_dir);

// Makes the mosaic files of the group whose ortho TIFFs are `ortho_paths` (in table order).
// `input_dir` (ending with '/') holds the group's elevation data, the aircraft's strip chart
// images and, optionally, a "GeoData" folder with the map layers. Shows its progress, lets a
// pending message through at every step, and writes no file when stopped while compositing.
// Orthos that cannot be opened or read are reported and left out; the messages that left them
// out are returned, one line each. `sink`, when given, sees the composited map before the files
// are written.
std::vector<std::string> BuildMosaic(const ProductContext& context,
                                     const std::vector<std::string>& ortho_paths,
                                     const std::string& input_dir, MosaicImageSink* sink = nullptr);

}  // namespace cg
