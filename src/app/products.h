// The products as data: one row per product says what it is called in the window, in messages
// and on the command line, which maker makes it, what it is made from and which files it leaves
// in the output directory. The run loop, the inventory, the job table, the options page and the
// command line all read this table; a new product is a row, its enumerators and its maker.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <functional>
#include <initializer_list>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace cg {

// In the order the products of a log are made; the value is a job row's Step.
enum class Product { kClean, kOrtho, kVrml, kMosaic, kPackage };
inline constexpr int kProductCount = 5;

// The product files the inventory looks for.
enum class ProductFile {
  kCleanTif,
  kCleanJpg,
  kOrthoTif,
  kColorJpg,
  kOrthoWrl,
  kMosaicTif,
  kMosaicWrl,
  kMosaicJpg,
  // Beside the products, in gis/: the GIS exports and heat maps of an ortho and of a mosaic.
  kOrthoCog,
  kCountsCog,
  kOrthoKmz,
  kHeatGpkg,
  kHeatKmz,
  kMosaicCog,
  kMosaicKmz,
  kGroupHeatGpkg,
  kGroupHeatKmz,
  // In incident/: the incident package of a mission group.
  kPackagePdf,
  kPackageGpkg,
  kPackageShpZip,
  kPackageKmz,
  kPackageLog
};
inline constexpr int kProductFileCount = 22;

// When a product's maker writes one of its files.
enum class MadeWhen {
  kAlways,        // every time the product is made: its main file
  kSometimes,     // not every time (a picture too tall for a JPEG, a world without elevation)
  kOrthoExports,  // with the ortho's GIS exports
  kMosaicExports,
  kHeatMap,  // with the ortho's heat map
};

// Which files beside the products the makers write, as they are set (the GIS exports and heat
// maps can be turned off).
struct ExtraFiles {
  bool ortho_exports = false;
  bool mosaic_exports = false;
  bool heat_map = false;
};

// A set of products or of product files.
template <typename Member, int kSize>
class EnumSet {
 public:
  constexpr EnumSet() = default;
  constexpr EnumSet(std::initializer_list<Member> members) {
    for (const Member member : members) bits_[Index(member)] = true;
  }
  bool& operator[](Member member) { return bits_[Index(member)]; }
  bool operator[](Member member) const { return bits_[Index(member)]; }
  bool Any() const { return std::find(bits_.begin(), bits_.end(), true) != bits_.end(); }
  friend bool operator==(const EnumSet&, const EnumSet&) = default;

 private:
  static constexpr std::size_t Index(Member member) { return static_cast<std::size_t>(member); }
  std::array<bool, kSize> bits_{};
};
using ProductSet = EnumSet<Product, kProductCount>;
using FileSet = EnumSet<ProductFile, kProductFileCount>;

// What a product is made from. A product of the group's orthos is made once per mission group,
// when every row that joins it has its ortho TIFF and the group has no such product yet.
enum class Source {
  kLog,          // the row's log
  kKeptOrtho,    // the ortho result the Ortho step made of the same log in this run
  kGroupOrthos,  // the ortho TIFFs of the rows of the log's mission group that join it
};

struct ProductFileInfo {
  ProductFile file;
  // In the output directory: "", "jpeg/", "vrml/", "gis/" or kIncidentFolder. The incident
  // package's files there are named by the flight's minute and the incident's name, not the
  // group's.
  std::string_view folder;
  std::string_view suffix;  // after the log's title (the group name for a group's product)
  std::string_view mark;    // its word in the terminal's job table
  MadeWhen made;
};

struct ProductContext;
struct MakerInput;
struct ProductMakers;
// A maker reports its own failures through the context's messages and returns early when the
// context's stop request is set at one of its checkpoints.
using ProductMaker = std::function<void(const ProductContext&, MakerInput&)>;

struct ProductInfo {
  Product product;
  std::string_view name;    // "Clean": in messages, the terminal's lines, the job table's column
  char letter;              // 'C': the options page's check box "C<row>" and the post ticking it
  std::string_view label;   // the check box's accessible name in the window
  std::string_view option;  // "clean": the command line's --clean, the Selected column's word
  std::string_view help;    // the command line's help for that option
  ProductMaker ProductMakers::*maker;
  Source source;
  bool keeps_ortho;  // its ortho result stays for the products of the same log after it
  std::span<const ProductFileInfo> files;  // the first one's presence means the product exists
};

inline constexpr std::string_view kIncidentFolder = "incident/";

// Every product, in the order of Product.
std::span<const ProductInfo> Products();
const ProductInfo& InfoOf(Product product);
// The product of a job row's Step; null for -1 (none) or any other value that names none.
const ProductInfo* ProductAtStep(int step);
// The product whose check boxes carry `letter`; null when none does.
const ProductInfo* ProductWithLetter(char letter);
// Where `file` of the log `file_name` (with extension, no directory) lies: the output directory
// (ending with '/'), the file's folder, the log's title or group name and the file's suffix. An
// incident package's file is the newest in its folder that starts with the group's minute
// ("yymodd_hhmi_") and ends with the suffix, or the group name and suffix when there is none.
std::string ProductFilePath(ProductFile file, std::string_view file_name,
                            std::string_view output_dir);

// Whether the product's maker, set as `extra` says, writes `file` every time it makes the product.
bool AlwaysMade(const ProductFileInfo& file, const ExtraFiles& extra);
// The files of a product that exists (its first file is in `has`) that its maker always writes
// and that `has` lacks: a product left incomplete (by a program killed while making it, or made
// before its GIS exports were turned on). Empty for a complete product and for one that does
// not exist.
std::vector<const ProductFileInfo*> MissingFiles(const ProductInfo& info, const FileSet& has,
                                                 const ExtraFiles& extra);

}  // namespace cg
