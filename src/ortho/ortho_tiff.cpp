#include "ortho/ortho_tiff.h"

#include <array>
#include <bit>
#include <cmath>
#include <cstring>
#include <optional>

#include "imageio/tiff_tags.h"
#include "ortho/scanner_geometry.h"
#include "stripchart/strip_tiff.h"
#include "util/format.h"
#include "util/paths.h"
#include "util/unique_file.h"

namespace cg {
namespace {

constexpr char kCopyrightOwners[] = "Copyright (c) Cindral Ground developers, ";

constexpr std::uint64_t kEntryBytes = 12;
constexpr std::uint64_t kHeaderBytes = 8;
constexpr std::uint64_t kStatisticsEnd = 28;  // SumB at 8, SumSqB at 16, NumPts at 24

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

bool ReadMeridian(const LittleEndianFile& in, const DirectoryEntry& entry, OrthoGeoHeader& h) {
  const std::optional<std::uint64_t> at = DoubleData(in, entry, 1);
  const std::optional<double> m = at ? in.F64(*at) : std::nullopt;
  // A meridian is a longitude; anything else is not a grid this reader can place.
  if (!m || !(*m >= -360.0 && *m <= 360.0)) return false;
  h.M = *m;
  h.has_meridian = true;
  return true;
}

bool Refuse(MessageSink& messages, std::string_view text, std::string_view file_name) {
  std::string message(text);
  message += file_name;
  messages.ShowMessage(message);
  return false;
}

}  // namespace

GridTransform OrthoModelTransformation(const BilHeader& frame, double first_row) {
  const double s = frame.pix_siz_x;
  const double theta = frame.rotation * kOrthoDegToRad;
  const double a = s * std::cos(theta);
  const double b = s * std::sin(theta);
  double x0 = 0.0;
  double y0 = 0.0;
  pix_2_world(-32.0, first_row, x0, y0, frame);
  return {a, b, x0, b, -a, y0};
}

bool COrthoTiffFile::FinishTiff(const Georeference& georef, std::time_t now,
                                MessageSink& messages) {
  if (!IsOpen()) return false;
  const GridTransform& t = georef.transform;
  const LineTiffTags tags{
      .description = kOrthoDescription,
      .software = kOrthoSoftware,
      .date_time = FormatLocalTime(now, "%Y-%m-%d %H:%M:%S"),
      .copyright = kCopyrightOwners + FormatLocalTime(now, "%Y"),
      .geo = LineTiffTags::Geo{
          .model_transformation = {t.a, t.b, 0, t.c, t.d, t.e, 0, t.f, 0, 0, 0, 0, 0, 0, 0, 1},
          // The scale the mosaic has always read, not the 0.9996 of the arithmetic.
          .grid = {.central_meridian = static_cast<double>(georef.central_meridian_deg),
                   .scale = 0.9996013}}};
  if (Finish(tags)) return true;
  if (TooLong()) {
    messages.ShowMessage("The ortho image of this log is too long for one TIFF file (more than " +
                         std::to_string(MaxOrthoLines()) + " lines); no ortho was made:\n" +
                         Path());
  } else {
    messages.ShowMessage("Unable to write TIFF file for ortho output:\n" + Path());
  }
  return false;
}

bool COrthoTiffFile::FlipTiff(const std::string& tmp_path, double sum_b, double sum_sq_b,
                              std::int32_t num_pts, MessageSink& messages) {
  const std::string base = PathWithoutExtension(tmp_path);
  // The log's scan B sums ride in the top line, where the mosaic reads them (the host is
  // little-endian, as LogRec relies on too).
  const auto sums = [&](std::span<std::uint8_t> line) {
    std::memcpy(line.data(), &sum_b, 8);
    std::memcpy(line.data() + 8, &sum_sq_b, 8);
    std::memcpy(line.data() + 16, &num_pts, 4);
  };
  if (!InvertStripFile(base + ".tmp", base + ".tif", ImageEnd(), messages, sums)) return false;
  Forget();
  return true;
}

Georeference OrthoGeoHeader::GeorefAbout(double meridian) const {
  Georeference georef = Georeference::AboutMeridian(static_cast<int>(meridian), kDatumWgs84);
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

  if (*size >= kStatisticsEnd) {
    const std::optional<double> sum_b = in.F64(8);
    const std::optional<double> sum_sq_b = in.F64(16);
    const std::optional<std::uint32_t> num_pts = in.U32(24);
    if (sum_b && sum_sq_b && num_pts) {
      header.SumB = *sum_b;
      header.SumSqB = *sum_sq_b;
      header.NumPts = *num_pts;
    }
  }

  const std::optional<std::uint16_t> entries =
      *directory >= kHeaderBytes ? in.U16(*directory) : std::nullopt;
  if (!entries || !in.Contains(*directory + 2, *entries * kEntryBytes)) {
    return Refuse(messages, kInvalidDirectoryMessage, file_name);
  }
  // The outputs change only once the whole directory has been checked.
  OrthoGeoHeader found = header;
  found.file_size = *size;
  for (std::uint64_t i = 0; i < *entries; ++i) {
    const std::uint64_t at = *directory + 2 + i * kEntryBytes;
    const std::optional<std::uint16_t> tag = in.U16(at);
    const std::optional<std::uint16_t> type = in.U16(at + 2);
    const std::optional<std::uint32_t> count = in.U32(at + 4);
    if (!tag || !type || !count) return Refuse(messages, kInvalidDirectoryMessage, file_name);
    const DirectoryEntry entry{*tag, *type, *count, at + 8};
    bool ok = true;
    switch (entry.tag) {
      case tiff::kImageWidth: {
        const std::optional<std::uint32_t> width = ReadSize(in, entry);
        if (width) found.W = *width;
        found.has_width = width.has_value();
        ok = found.has_width;
        break;
      }
      case tiff::kImageLength: {
        const std::optional<std::uint32_t> height = ReadSize(in, entry);
        if (height) found.H = *height;
        found.has_height = height.has_value();
        ok = found.has_height;
        break;
      }
      case tiff::kModelTransformation:
        ok = ReadTransform(in, entry, found);
        break;
      case tiff::kGeoDoubleParams:
        ok = ReadMeridian(in, entry, found);
        break;
      default:
        break;
    }
    if (!ok) return Refuse(messages, kInvalidTagDataMessage, file_name);
  }
  header = found;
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

bool HoldsOrthoPicture(const OrthoGeoHeader& header) {
  return kOrthoImageStart + std::uint64_t{header.W} * header.H <= header.file_size;
}

bool ReadOrthoRow(std::FILE* file, const OrthoGeoHeader& header, int row,
                  std::span<std::uint8_t> line) {
  if (row < 0) return false;
  // Rows follow one another from the end of the header.
  const long at = static_cast<long>(kOrthoImageStart + std::uint64_t{header.W} * row);
  const std::size_t n = std::min<std::size_t>(line.size(), header.W);
  return std::fseek(file, at, SEEK_SET) == 0 && std::fread(line.data(), 1, n, file) == n;
}

}  // namespace cg
