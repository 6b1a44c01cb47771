// The ortho file read back: its directory (size, transform, grid and ellipsoid, where its
// strips lie) and its picture rows, every read checked against the file's size first.
#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <optional>
#include <vector>

#include "imageio/tiff_tags.h"
#include "ortho/ortho_annotations.h"
#include "ortho/ortho_tiff.h"
#include "ortho/scanner_geometry.h"
#include "util/unique_file.h"

namespace cg {
namespace {

constexpr std::uint64_t kEntryBytes = 12;
constexpr std::uint64_t kHeaderBytes = 8;
constexpr std::uint64_t kStatisticsBytes = 20;  // SumB, SumSqB, NumPts at the top line's start
constexpr std::uint16_t kTileOffsets = 324;
constexpr std::uint32_t kOrthoBottomRows = kStartBandLines;  // below the imagery
// Clarke 1866's axis and inverse flattening, as a GeoTIFF may give them instead of its code.
constexpr double kClarke1866Axis = 6378206.4;
constexpr double kClarke1866InverseFlattening = 294.9786982;

// Reads little-endian values at absolute offsets of a file whose size is known; every read is
// checked against that size first, so nothing is read from beyond the end.
class LittleEndianFile {
 public:
  LittleEndianFile(std::FILE* file, std::uint64_t size) : file_(file), size_(size) {}

  bool Contains(std::uint64_t offset, std::uint64_t bytes) const {
    return offset <= size_ && bytes <= size_ - offset;
  }

  bool Read(std::uint64_t offset, void* out, std::size_t bytes) const {
    if (!Contains(offset, bytes)) return false;
    if (std::fseek(file_, static_cast<long>(offset), SEEK_SET) != 0) return false;
    return std::fread(out, 1, bytes, file_) == bytes;
  }

  std::optional<std::uint16_t> U16(std::uint64_t offset) const {
    std::array<std::uint8_t, 2> b{};
    if (!Read(offset, b.data(), b.size())) return std::nullopt;
    return static_cast<std::uint16_t>(b[0] | (b[1] << 8));
  }

  std::optional<std::uint32_t> U32(std::uint64_t offset) const {
    std::array<std::uint8_t, 4> b{};
    if (!Read(offset, b.data(), b.size())) return std::nullopt;
    return static_cast<std::uint32_t>(b[0]) | (static_cast<std::uint32_t>(b[1]) << 8) |
           (static_cast<std::uint32_t>(b[2]) << 16) | (static_cast<std::uint32_t>(b[3]) << 24);
  }

  std::optional<double> F64(std::uint64_t offset) const {
    std::array<std::uint8_t, 8> b{};
    if (!Read(offset, b.data(), b.size())) return std::nullopt;
    std::uint64_t bits = 0;
    for (int i = 7; i >= 0; --i) bits = (bits << 8) | b[static_cast<std::size_t>(i)];
    return std::bit_cast<double>(bits);
  }

 private:
  std::FILE* file_;
  std::uint64_t size_;
};

// Size of an open file in bytes; nullopt when it cannot be found.
std::optional<std::uint64_t> FileSizeOf(std::FILE* file) {
  if (std::fseek(file, 0, SEEK_END) != 0) return std::nullopt;
  const long end = std::ftell(file);
  if (end < 0 || std::fseek(file, 0, SEEK_SET) != 0) return std::nullopt;
  return static_cast<std::uint64_t>(end);
}

struct DirectoryEntry {
  std::uint16_t tag = 0;
  std::uint16_t type = 0;
  std::uint32_t count = 0;
  std::uint64_t value_at = 0;  // file offset of the entry's 4-byte value field
};

// The width or height: one SHORT or LONG in the value field.
std::optional<std::uint32_t> ReadSize(const LittleEndianFile& in, const DirectoryEntry& entry) {
  if (entry.count != 1) return std::nullopt;
  if (entry.type == tiff::kLong) return in.U32(entry.value_at);
  if (entry.type != tiff::kShort) return std::nullopt;
  return in.U16(entry.value_at);
}

// The values of a SHORT or LONG entry (in the value field when they fit there); nullopt when
// of another type or not wholly inside the file, which is checked before anything is held.
std::optional<std::vector<std::uint32_t>> ReadIntegers(const LittleEndianFile& in,
                                                       const DirectoryEntry& entry) {
  const std::uint64_t size = entry.type == tiff::kShort ? 2 : entry.type == tiff::kLong ? 4 : 0;
  if (size == 0 || entry.count == 0) return std::nullopt;
  const std::uint64_t bytes = size * entry.count;
  std::uint64_t at = entry.value_at;
  if (bytes > 4) {
    const std::optional<std::uint32_t> offset = in.U32(entry.value_at);
    if (!offset) return std::nullopt;
    at = *offset;
  }
  if (!in.Contains(at, bytes)) return std::nullopt;
  std::vector<std::uint32_t> values(entry.count);
  for (std::uint32_t i = 0; i < entry.count; ++i) {
    const std::optional<std::uint32_t> v =
        size == 2 ? std::optional<std::uint32_t>(in.U16(at + 2 * i)) : in.U32(at + 4 * i);
    if (!v) return std::nullopt;
    values[i] = *v;
  }
  return values;
}

// The offset of at least `needed` doubles of a DOUBLE entry whose whole data lies in the file.
std::optional<std::uint64_t> DoubleData(const LittleEndianFile& in, const DirectoryEntry& entry,
                                        std::uint32_t needed) {
  if (entry.type != tiff::kDouble || entry.count < needed) return std::nullopt;
  const std::optional<std::uint32_t> offset = in.U32(entry.value_at);
  if (!offset || !in.Contains(*offset, std::uint64_t{entry.count} * 8)) return std::nullopt;
  return *offset;
}

bool ReadTransform(const LittleEndianFile& in, const DirectoryEntry& entry, OrthoGeoHeader& h) {
  const std::optional<std::uint64_t> at = DoubleData(in, entry, 8);
  if (!at) return false;
  // Row order of the 4 x 4 matrix: A B (z) C / D E (z) F.
  std::array<double, 8> v{};
  for (std::size_t i = 0; i < v.size(); ++i) {
    const std::optional<double> value = in.F64(*at + 8 * i);
    if (!value) return false;
    v[i] = *value;
  }
  h.A = v[0];
  h.B = v[1];
  h.C = v[3];
  h.D = v[4];
  h.E = v[5];
  h.F = v[7];
  h.has_transform = true;
  return true;
}

// A north-up transform from a tie point (I, J, K, X, Y, Z) and the pixel size (x, y, z), as
// GDAL writes a picture that is not turned; an unturned ortho rewritten by it has no matrix.
bool ReadTiedTransform(const LittleEndianFile& in, const DirectoryEntry& tie_point,
                       const DirectoryEntry& scale, OrthoGeoHeader& h) {
  const std::optional<std::uint64_t> tie_at = DoubleData(in, tie_point, 6);
  const std::optional<std::uint64_t> scale_at = DoubleData(in, scale, 2);
  if (!tie_at || !scale_at) return false;
  const std::optional<double> i = in.F64(*tie_at);
  const std::optional<double> j = in.F64(*tie_at + 8);
  const std::optional<double> x = in.F64(*tie_at + 24);
  const std::optional<double> y = in.F64(*tie_at + 32);
  const std::optional<double> sx = in.F64(*scale_at);
  const std::optional<double> sy = in.F64(*scale_at + 8);
  if (!i || !j || !x || !y || !sx || !sy) return false;
  h.A = *sx;
  h.B = 0.0;
  h.C = *x - *i * *sx;
  h.D = 0.0;
  h.E = -*sy;
  h.F = *y + *j * *sy;
  h.has_transform = true;
  return true;
}

// The GeoKeys the reader uses, by key id: the value kept in the key itself, or the index of
// its value in GeoDoubleParams.
struct GeoKeyValues {
  std::optional<std::uint16_t> geographic_type;
  std::optional<std::uint16_t> ellipsoid;
  std::optional<std::uint16_t> meridian_index;
  std::optional<std::uint16_t> axis_index;
  std::optional<std::uint16_t> inverse_flattening_index;
};

// Keys of a GeoKeyDirectory (header, then id, location, count, value per key); a directory
// that is not one gives no keys (the writers this reader knows put the meridian first).
GeoKeyValues ReadGeoKeys(const std::vector<std::uint32_t>& directory) {
  using namespace tiff::geokey;
  GeoKeyValues keys;
  if (directory.size() < 4 || directory.size() < 4 + 4 * std::size_t{directory[3]}) return keys;
  for (std::size_t k = 4; k + 3 < directory.size() && k < 4 + 4 * std::size_t{directory[3]};
       k += 4) {
    const std::uint32_t id = directory[k];
    const bool in_key = directory[k + 1] == 0;
    const bool in_doubles = directory[k + 1] == tiff::kGeoDoubleParams;
    const auto value = static_cast<std::uint16_t>(directory[k + 3]);
    if (id == kGeographicType && in_key) keys.geographic_type = value;
    if (id == kGeogEllipsoid && in_key) keys.ellipsoid = value;
    if (id == kProjNatOriginLong && in_doubles) keys.meridian_index = value;
    if (id == kGeogSemiMajorAxis && in_doubles) keys.axis_index = value;
    if (id == kGeogInvFlattening && in_doubles) keys.inverse_flattening_index = value;
  }
  return keys;
}

// The ellipsoid the keys declare: Clarke 1866 by code or by its axes, WGS 84 by the codes of
// its geographic system or ellipsoid; 0 for anything else.
DatumCode DeclaredDatum(const GeoKeyValues& keys, const std::vector<double>& doubles) {
  using namespace tiff::geokey;
  const auto number = [&](std::optional<std::uint16_t> index) -> std::optional<double> {
    if (!index || *index >= doubles.size()) return std::nullopt;
    return doubles[*index];
  };
  if (keys.geographic_type == kGcsWgs84) return kDatumWgs84;
  if (keys.ellipsoid == kEllipsoidClarke1866) return kDatumClarke1866;
  if (keys.ellipsoid == kEllipsoidWgs84) return kDatumWgs84;
  const std::optional<double> axis = number(keys.axis_index);
  const std::optional<double> inverse_flattening = number(keys.inverse_flattening_index);
  if (axis && inverse_flattening && std::abs(*axis - kClarke1866Axis) < 0.01 &&
      std::abs(*inverse_flattening - kClarke1866InverseFlattening) < 1e-6) {
    return kDatumClarke1866;
  }
  return 0;
}

// The meridian and the declared ellipsoid from GeoDoubleParams, read through the keys. False
// when the doubles are not in the file or the meridian is no longitude.
bool ReadGrid(const LittleEndianFile& in, const DirectoryEntry& entry, const GeoKeyValues& keys,
              OrthoGeoHeader& h) {
  const std::optional<std::uint64_t> at = DoubleData(in, entry, 1);
  if (!at) return false;
  std::vector<double> doubles(entry.count);
  for (std::uint32_t i = 0; i < entry.count; ++i) {
    const std::optional<double> v = in.F64(*at + 8 * std::uint64_t{i});
    if (!v) return false;
    doubles[i] = *v;
  }
  const std::size_t index = keys.meridian_index.value_or(0);
  const double m = index < doubles.size() ? doubles[index] : NAN;
  // A meridian is a longitude; anything else is not a grid this reader can place.
  if (!(m >= -360.0 && m <= 360.0)) return false;
  h.M = m;
  h.has_meridian = true;
  h.declared_datum = DeclaredDatum(keys, doubles);
  return true;
}

bool Refuse(MessageSink& messages, std::string_view text, std::string_view file_name) {
  std::string message(text);
  message += file_name;
  messages.ShowMessage(message);
  return false;
}

// Records an entry that says how the picture is stored; false when its data is unusable.
bool ReadLayoutEntry(const LittleEndianFile& in, const DirectoryEntry& entry, OrthoGeoHeader& h) {
  switch (entry.tag) {
    case tiff::kStripOffsets:
    case tiff::kStripByteCounts: {
      // A table outside the file leaves the layout unreadable, which the reader's callers
      // report; it does not make the georeference unusable.
      std::optional<std::vector<std::uint32_t>> table = ReadIntegers(in, entry);
      auto& into = entry.tag == tiff::kStripOffsets ? h.strip_offsets : h.strip_byte_counts;
      into = table ? std::move(*table) : std::vector<std::uint32_t>{};
      return true;
    }
    case tiff::kRowsPerStrip:
    case tiff::kCompression:
    case tiff::kBitsPerSample:
    case tiff::kSamplesPerPixel:
    case tiff::kOrientation: {
      const std::optional<std::uint32_t> v = ReadSize(in, entry);
      // Bits per sample may be given once per sample: the first is what matters with one.
      const std::optional<std::vector<std::uint32_t>> all =
          v ? std::nullopt : ReadIntegers(in, entry);
      const std::uint32_t value = v ? *v : all ? all->front() : 0;
      if (entry.tag == tiff::kRowsPerStrip) h.rows_per_strip = value;
      if (entry.tag == tiff::kCompression) h.compression = value;
      if (entry.tag == tiff::kBitsPerSample) h.bits_per_sample = value;
      if (entry.tag == tiff::kSamplesPerPixel) h.samples_per_pixel = value;
      if (entry.tag == tiff::kOrientation) h.orientation = value;
      return true;
    }
    case kTileOffsets:
      h.tiled = true;
      return true;
    default:
      return true;
  }
}

enum class DirectoryResult { kRead, kBadDirectory, kBadTagData };

// The directory at `directory`: its entries into `found`, the GeoKeys once all are seen.
DirectoryResult ReadDirectory(const LittleEndianFile& in, std::uint64_t directory,
                              OrthoGeoHeader& found) {
  const std::optional<std::uint16_t> entries =
      directory >= kHeaderBytes ? in.U16(directory) : std::nullopt;
  if (!entries || !in.Contains(directory + 2, *entries * kEntryBytes)) {
    return DirectoryResult::kBadDirectory;
  }
  std::optional<DirectoryEntry> key_directory, geo_doubles, tie_point, pixel_scale;
  bool matrix = false;
  for (std::uint64_t i = 0; i < *entries; ++i) {
    const std::uint64_t at = directory + 2 + i * kEntryBytes;
    const std::optional<std::uint16_t> tag = in.U16(at);
    const std::optional<std::uint16_t> type = in.U16(at + 2);
    const std::optional<std::uint32_t> count = in.U32(at + 4);
    if (!tag || !type || !count) return DirectoryResult::kBadDirectory;
    const DirectoryEntry entry{*tag, *type, *count, at + 8};
    bool ok = true;
    switch (entry.tag) {
      case tiff::kImageWidth:
      case tiff::kImageLength: {
        const bool width = entry.tag == tiff::kImageWidth;
        const std::optional<std::uint32_t> value = ReadSize(in, entry);
        if (value) (width ? found.W : found.H) = *value;
        (width ? found.has_width : found.has_height) = value.has_value();
        ok = value.has_value();
        break;
      }
      case tiff::kModelTransformation:
        ok = matrix = ReadTransform(in, entry, found);
        break;
      case tiff::kGeoKeyDirectory:
        key_directory = entry;
        break;
      case tiff::kGeoDoubleParams:
        geo_doubles = entry;
        break;
      case tiff::kModelTiepoint:
        tie_point = entry;
        break;
      case tiff::kModelPixelScale:
        pixel_scale = entry;
        break;
      default:
        ok = ReadLayoutEntry(in, entry, found);
        break;
    }
    if (!ok) return DirectoryResult::kBadTagData;
  }
  if (!matrix && tie_point && pixel_scale &&
      !ReadTiedTransform(in, *tie_point, *pixel_scale, found)) {
    return DirectoryResult::kBadTagData;
  }
  if (geo_doubles) {
    std::optional<std::vector<std::uint32_t>> keys;
    if (key_directory) keys = ReadIntegers(in, *key_directory);
    if (!ReadGrid(in, *geo_doubles, ReadGeoKeys(keys.value_or(std::vector<std::uint32_t>{})),
                  found)) {
      return DirectoryResult::kBadTagData;
    }
  }
  return DirectoryResult::kRead;
}

}  // namespace

Georeference OrthoGeoHeader::GeorefAbout(double meridian, DatumCode datum) const {
  Georeference georef = Georeference::AboutMeridian(static_cast<int>(meridian), datum);
  georef.transform = {A, B, C, D, E, F};
  return georef;
}

bool ReadOrthoGeoHeader(std::FILE* file, std::string_view file_name, OrthoGeoHeader& header,
                        MessageSink& messages) {
  header.SumB = 0;
  header.SumSqB = 0;
  header.NumPts = 0;
  const std::optional<std::uint64_t> size = file != nullptr ? FileSizeOf(file) : std::nullopt;
  if (!size) return Refuse(messages, kInvalidByteOrderMessage, file_name);
  const LittleEndianFile in(file, *size);

  std::array<char, 2> order{};
  if (!in.Read(0, order.data(), order.size()) || order[0] != 'I' || order[1] != 'I') {
    return Refuse(messages, kInvalidByteOrderMessage, file_name);
  }
  const std::optional<std::uint16_t> marker = in.U16(2);
  if (!marker || *marker != 42) return Refuse(messages, kInvalidMarkerMessage, file_name);
  const std::optional<std::uint32_t> directory = in.U32(4);
  if (!directory) return Refuse(messages, kInvalidDirectoryMessage, file_name);

  // The outputs change only once the whole directory has been checked.
  OrthoGeoHeader found = header;
  found.file_size = *size;
  found.strip_offsets.clear();
  found.strip_byte_counts.clear();
  const DirectoryResult result = ReadDirectory(in, *directory, found);
  if (result != DirectoryResult::kRead) {
    return Refuse(messages,
                  result == DirectoryResult::kBadDirectory ? kInvalidDirectoryMessage
                                                           : kInvalidTagDataMessage,
                  file_name);
  }

  // The log's scan B sums ride in the first bytes of the top line, wherever its strip lies.
  const std::uint64_t top = found.strip_offsets.empty() ? kHeaderBytes : found.strip_offsets[0];
  if (in.Contains(top, kStatisticsBytes)) {
    const std::optional<double> sum_b = in.F64(top);
    const std::optional<double> sum_sq_b = in.F64(top + 8);
    const std::optional<std::uint32_t> num_pts = in.U32(top + 16);
    if (sum_b && sum_sq_b && num_pts) {
      found.SumB = *sum_b;
      found.SumSqB = *sum_sq_b;
      found.NumPts = *num_pts;
    }
  }
  header = std::move(found);
  return true;
}

double GetMeridianValue(const std::string& path, MessageSink& messages) {
  const UniqueFile file = OpenFile(path, "rb");
  if (file == nullptr) return 0.0;
  OrthoGeoHeader header;
  header.M = 0.0;
  if (!ReadOrthoGeoHeader(file.get(), path, header, messages)) return 0.0;
  return header.M;
}

DatumCode OrthoGridDatum(const OrthoGeoHeader& header, double meridian) {
  if (header.declared_datum == kDatumClarke1866) return kDatumClarke1866;
  const double column = kOrthoLeftMargin + kNodeGridSize / 2.0;
  const double row = header.H > kOrthoBottomRows ? header.H - kOrthoBottomRows - 0.5 : 0.0;
  const Georeference georef = header.GeorefAbout(meridian);
  const GridTransform& t = georef.transform;
  double latitude = 0.0;
  double longitude = 0.0;
  const DatumCode rule = NedDatumOfGridPoint(georef, t.d * column + t.e * row + t.f,
                                             t.a * column + t.b * row + t.c, latitude, longitude);
  return rule == kDatumClarke1866 ? kDatumClarke1866 : kDatumWgs84;
}

bool HasOrthoLayout(const OrthoGeoHeader& header) {
  if (header.tiled || header.compression != tiff::kCompressionNone || header.bits_per_sample != 8 ||
      header.samples_per_pixel != 1 || header.orientation != tiff::kOrientationTopLeft ||
      header.rows_per_strip == 0) {
    return false;
  }
  const std::uint64_t strips =
      (std::uint64_t{header.H} + header.rows_per_strip - 1) / header.rows_per_strip;
  return header.strip_offsets.size() >= strips && header.strip_byte_counts.size() >= strips;
}

bool HoldsOrthoPicture(const OrthoGeoHeader& header) {
  if (!HasOrthoLayout(header)) return false;
  const std::uint64_t line = header.W;
  for (std::uint64_t first = 0, s = 0; first < header.H; first += header.rows_per_strip, ++s) {
    const std::uint64_t rows = std::min<std::uint64_t>(header.rows_per_strip, header.H - first);
    const std::uint64_t bytes = rows * line;
    if (header.strip_byte_counts[s] < bytes || header.strip_offsets[s] > header.file_size ||
        bytes > header.file_size - header.strip_offsets[s]) {
      return false;
    }
  }
  return true;
}

bool ReadOrthoRow(std::FILE* file, const OrthoGeoHeader& header, int row,
                  std::span<std::uint8_t> line) {
  if (row < 0 || header.rows_per_strip == 0) return false;
  const std::uint64_t strip = static_cast<std::uint64_t>(row) / header.rows_per_strip;
  if (strip >= header.strip_offsets.size()) return false;
  const std::uint64_t in_strip = static_cast<std::uint64_t>(row) % header.rows_per_strip;
  const long at = static_cast<long>(header.strip_offsets[strip] + in_strip * header.W);
  const std::size_t n = std::min<std::size_t>(line.size(), header.W);
  return std::fseek(file, at, SEEK_SET) == 0 && std::fread(line.data(), 1, n, file) == n;
}

}  // namespace cg
