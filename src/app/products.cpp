/*
 * Holds the constant table that describes the products and their files, and answers lookups over
 * it by enumerator, job step, letter or file. The file arrays come first because the rows of
 * kProducts view them through spans; the data is static, so pointers and references handed out
 * stay valid for the whole run. A path is built from a file's folder and suffix around the log
 * title or group name, except in the incident folder, where the disk is searched. MissingFiles
 * compares a set of present files with a row's list and asks AlwaysMade which absences count.
 */
#include "app/products.h"

#include <sys/stat.h>

#include <ctime>

#include "app/product_makers.h"
#include "util/files.h"
#include "util/paths.h"

namespace cg {
namespace {

// The main file has to stay first in this and the following arrays, because MissingFiles takes the
// front entry as the sign that the product exists.
constexpr ProductFileInfo kCleanFiles[] = {
    {ProductFile::kCleanTif, "", "_clean.tif", "tif", MadeWhen::kAlways},
    {ProductFile::kCleanJpg, "jpeg/", "_clean.jpg", "jpg", MadeWhen::kSometimes},
};
// The main TIFF and its GIS counterpart share a suffix and differ only by folder: a log titled T
// gives T_ortho.tif and gis/T_ortho.tif.
constexpr ProductFileInfo kOrthoFiles[] = {
    {ProductFile::kOrthoTif, "", "_ortho.tif", "tif", MadeWhen::kAlways},
    {ProductFile::kColorJpg, "jpeg/", "_color.jpg", "color", MadeWhen::kSometimes},
    {ProductFile::kOrthoCog, "gis/", "_ortho.tif", "gis", MadeWhen::kOrthoExports},
    {ProductFile::kCountsCog, "gis/", "_counts.tif", "counts", MadeWhen::kOrthoExports},
    {ProductFile::kOrthoKmz, "gis/", "_ortho.kmz", "kmz", MadeWhen::kOrthoExports},
    {ProductFile::kHeatGpkg, "gis/", "_heat.gpkg", "heat", MadeWhen::kHeatMap},
    {ProductFile::kHeatKmz, "gis/", "_heat.kmz", "heat.kmz", MadeWhen::kHeatMap},
};
constexpr ProductFileInfo kVrmlFiles[] = {
    {ProductFile::kOrthoWrl, "vrml/", "_ortho.wrl", "wrl", MadeWhen::kAlways},
};
// These names start with the group name, not a log title, which keeps the group's gis/ heat files
// apart from those of a single ortho with the same suffixes.
constexpr ProductFileInfo kMosaicFiles[] = {
    {ProductFile::kMosaicTif, "", "_mosaic.tif", "tif", MadeWhen::kAlways},
    {ProductFile::kMosaicWrl, "vrml/", "_mosaic.wrl", "wrl", MadeWhen::kSometimes},
    {ProductFile::kMosaicJpg, "jpeg/", "_mosaic.jpg", "jpg", MadeWhen::kSometimes},
    {ProductFile::kMosaicCog, "gis/", "_mosaic.tif", "gis", MadeWhen::kMosaicExports},
    {ProductFile::kMosaicKmz, "gis/", "_mosaic.kmz", "kmz", MadeWhen::kMosaicExports},
    // Made only when runs of the group have heat maps of their own.
    {ProductFile::kGroupHeatGpkg, "gis/", "_heat.gpkg", "heat", MadeWhen::kSometimes},
    {ProductFile::kGroupHeatKmz, "gis/", "_heat.kmz", "heat.kmz", MadeWhen::kSometimes},
};

// The folder kIncidentFolder is what sends ProductFilePath to the search in IncidentFilePath. With
// every entry kAlways, a package lacking one of its files counts as incomplete whatever the export
// settings are.
constexpr ProductFileInfo kPackageFiles[] = {
    {ProductFile::kPackagePdf, kIncidentFolder, "_map.pdf", "pdf", MadeWhen::kAlways},
    {ProductFile::kPackageGpkg, kIncidentFolder, "_heat.gpkg", "gpkg", MadeWhen::kAlways},
    {ProductFile::kPackageShpZip, kIncidentFolder, "_heat_shp.zip", "shp", MadeWhen::kAlways},
    {ProductFile::kPackageKmz, kIncidentFolder, "_heat.kmz", "kmz", MadeWhen::kAlways},
    {ProductFile::kPackageLog, kIncidentFolder, "_log.txt", "log", MadeWhen::kAlways},
};

constexpr ProductInfo kProducts[kProductCount] = {
    {Product::kClean, "Clean", 'C', "Clean", "clean", "Make the Clean strip chart of each log",
     &ProductMakers::clean, Source::kLog, false, kCleanFiles},
    {Product::kOrtho, "Ortho", 'O', "Ortho", "ortho", "Make the orthorectified image of each log",
     &ProductMakers::ortho, Source::kLog, true, kOrthoFiles},
    {Product::kVrml, "VRML", 'V', "VRML (3D)", "vrml", "Make the VRML world of each new ortho",
     &ProductMakers::vrml, Source::kKeptOrtho, false, kVrmlFiles},
    {Product::kMosaic, "Mosaic", 'M', "Include in mosaic", "mosaic",
     "Include each ortho in its mission's mosaic", &ProductMakers::mosaic, Source::kGroupOrthos,
     false, kMosaicFiles},
    {Product::kPackage, "Package", 'P', "Incident package", "package",
     "Make the incident package of each mission group (incident/: PDF map, GIS files, "
     "interpreter's log) from its heat map",
     &ProductMakers::package, Source::kGroupOrthos, false, kPackageFiles},
};
// Rows are found by their enumerator: the table keeps the order of Product.
static_assert(std::ranges::all_of(kProducts, [](const ProductInfo& info) {
  // InfoOf and ProductAtStep index the table directly, so a row out of place would answer for
  // another product. A row left out is caught too: it would be zero-filled, read as kClean, and
  // fail at its index.
  return &info - kProducts == static_cast<int>(info.product);
}));

// The newest package file of the group's flight: several incident names may have been used.
std::string IncidentFilePath(const ProductFileInfo& f, std::string_view file_name,
                             std::string_view output_dir) {
  const std::string group = GroupName(file_name);
  const std::string folder = std::string(output_dir) + std::string(f.folder);
  std::string newest;
  std::time_t newest_time = 0;
  // Eleven characters are the minute part: "030722_2104_VadavirEzovo" gives the pattern
  // "030722_2104_*" plus the suffix. A shorter group name skips the search and takes the fallback
  // path.
  if (group.size() >= 11) {
    for (const std::string& path :
         MatchingFiles(folder + group.substr(0, 11) + "_*" + std::string(f.suffix))) {
      struct stat st {};
      // A file that cannot be queried, for instance one deleted since the listing, counts as
      // oldest instead of ending the search.
      const std::time_t time = ::stat(path.c_str(), &st) == 0 ? st.st_mtime : 0;
      // The empty test lets the first match in even with time 0; on equal times the earlier match
      // is kept.
      if (newest.empty() || time > newest_time) newest = path, newest_time = time;
    }
  }
  return newest.empty() ? folder + group + std::string(f.suffix) : newest;
}

}  // namespace

std::span<const ProductInfo> Products() { return kProducts; }

// Does no range check, so the argument must be one of the enumerators; a number from outside goes
// through ProductAtStep.
const ProductInfo& InfoOf(Product product) { return kProducts[static_cast<int>(product)]; }

const ProductInfo* ProductAtStep(int step) {
  return step >= 0 && step < kProductCount ? &kProducts[step] : nullptr;
}

const ProductInfo* ProductWithLetter(char letter) {
  for (const ProductInfo& info : kProducts) {
    if (info.letter == letter) return &info;
  }
  return nullptr;
}

std::string ProductFilePath(ProductFile file, std::string_view file_name,
                            std::string_view output_dir) {
  for (const ProductInfo& info : kProducts) {
    for (const ProductFileInfo& f : info.files) {
      if (f.file != file) continue;
      // The row's source, not the file, decides the name: products made from group orthos use the
      // group name, the others the log's own title.
      const bool of_group = info.source == Source::kGroupOrthos;
      if (f.folder == kIncidentFolder) return IncidentFilePath(f, file_name, output_dir);
      return std::string(output_dir) + std::string(f.folder) +
             (of_group ? GroupName(file_name) : FileTitle(file_name)) + std::string(f.suffix);
    }
  }
  // Reached only for a file that no row lists, so a new ProductFile enumerator yields an empty
  // path until it is added to an array.
  return {};
}

bool AlwaysMade(const ProductFileInfo& file, const ExtraFiles& extra) {
  switch (file.made) {
    case MadeWhen::kAlways:
      return true;
    case MadeWhen::kSometimes:
      // An optional file cannot be told from one lost, so its absence does not mark a product
      // incomplete.
      return false;
    case MadeWhen::kOrthoExports:
      return extra.ortho_exports;
    case MadeWhen::kMosaicExports:
      return extra.mosaic_exports;
    case MadeWhen::kHeatMap:
      return extra.heat_map;
  }
  return false;
}

std::vector<const ProductFileInfo*> MissingFiles(const ProductInfo& info, const FileSet& has,
                                                 const ExtraFiles& extra) {
  std::vector<const ProductFileInfo*> missing;
  // Without its main file a product is not made rather than incomplete, and the empty result keeps
  // the two cases apart.
  if (!has[info.files.front().file]) return missing;
  for (const ProductFileInfo& file : info.files) {
    // With only the ortho TIFF present, ortho_exports on and heat_map off, this collects the GIS
    // TIFF, the counts TIFF and the KMZ, but neither the color JPEG nor the heat files.
    if (!has[file.file] && AlwaysMade(file, extra)) missing.push_back(&file);
  }
  return missing;
}

}  // namespace cg
