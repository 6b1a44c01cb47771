#include "ortho/ortho_tiff.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

#include "ortho/scanner_geometry.h"
#include "util/atomic_file.h"
#include "util/paths.h"

namespace cg {
namespace {

constexpr std::uint16_t kTypeAscii = 2;
constexpr std::uint16_t kTypeShort = 3;
constexpr std::uint16_t kTypeLong = 4;
constexpr std::uint16_t kTypeRational = 5;
constexpr std::uint16_t kTypeDouble = 12;
constexpr int kDirectoryEntries = 20;
constexpr char kCopyrightOwners[] = "Copyright (c) Cindral Ground developers, ";

// Bytes after the lines besides the strip tables: texts, resolutions, colour map, the three
// GeoTIFF blocks and the directory. Kept generous so the limit check never undercounts.
constexpr std::uint64_t kDirectoryReserve = 4096;

// Little-endian bytes of the directory data and the directory.
class LeBuffer {
 public:
  void U16(std::uint16_t v) {
    bytes_.push_back(static_cast<char>(v & 0xFF));
    bytes_.push_back(static_cast<char>(v >> 8));
  }
  void U32(std::uint32_t v) {
    for (int i = 0; i < 4; ++i) bytes_.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
  }
  void F64(double d) {
    std::uint64_t v = 0;
    std::memcpy(&v, &d, sizeof v);
    for (int i = 0; i < 8; ++i) bytes_.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
  }
  void Text(const std::string& s) {
    bytes_.insert(bytes_.end(), s.begin(), s.end());
    bytes_.push_back('\0');
  }
  std::size_t size() const { return bytes_.size(); }
  const char* data() const { return bytes_.data(); }

 private:
  std::vector<char> bytes_;
};

struct DirEntry {
  std::uint16_t tag;
  std::uint16_t type;
  std::uint32_t count;
  std::uint32_t value;  // value (a SHORT in the first two bytes) or offset
};

std::string FormatLocalTime(std::time_t t, const char* format) {
  std::tm local{};
  localtime_r(&t, &local);
  char text[64];
  const std::size_t n = std::strftime(text, sizeof text, format, &local);
  return std::string(text, n);
}

void PutLe(std::uint8_t* at, const void* value, std::size_t n) {
  // The host is little-endian (LogRec relies on it too), so the bytes go as they are.
  std::memcpy(at, value, n);
}

}  // namespace

std::array<std::uint16_t, 768> OrthoColorMap() {
  std::array<std::uint16_t, 768> map{};
  for (int i = 0; i < 256; ++i) {
    const double ratio = i / 255.0;
    const int g = static_cast<int>(ratio * ratio * 255.0 + 0.5);
    std::uint16_t red = static_cast<std::uint16_t>((255 - g) * 257);
    std::uint16_t grey = red;
    if (i == 254) {
      red = grey = 0;
    } else if (i == 255) {
      red = 65535;
      grey = 0;
    }
    map[static_cast<std::size_t>(i)] = red;
    map[static_cast<std::size_t>(256 + i)] = grey;
    map[static_cast<std::size_t>(512 + i)] = grey;
  }
  return map;
}

std::array<double, 16> OrthoModelTransformation(const BilHeader& frame, double first_row) {
  const double s = frame.pix_siz_x;
  const double theta = frame.rotation * kOrthoDegToRad;
  const double a = s * std::cos(theta);
  const double b = s * std::sin(theta);
  double x0 = 0.0;
  double y0 = 0.0;
  // Picture column 33 shows grid column 0; the transform is anchored one column further.
  pix_2_world(-32.0, first_row, x0, y0, frame);
  return {a, b, 0, x0, b, -a, 0, y0, 0, 0, 0, 0, 0, 0, 0, 1};
}

std::string OrthoCopyrightText(std::time_t t) {
  return kCopyrightOwners + FormatLocalTime(t, "%Y");
}

int MaxOrthoLines() {
  // Lines, their strip tables (two 32-bit values per 10 lines) and the rest of the directory
  // must all lie below 4 GiB.
  constexpr std::uint64_t kLimit = std::numeric_limits<std::uint32_t>::max();
  constexpr std::uint64_t kPerLine = kOrthoLineWidth;
  constexpr std::uint64_t kRoom = kLimit - kOrthoImageStart - kDirectoryReserve;
  // Each line costs its bytes plus at most 8 / 10 bytes of strip tables (rounded up per strip).
  return static_cast<int>((kRoom - 8) * 10 / (kPerLine * 10 + 8));
}

COrthoTiffFile::~COrthoTiffFile() = default;

bool COrthoTiffFile::OpenTiff(const std::string& path) {
  file_.reset();
  total_lines_ = 0;
  line_count_ = 0;
  image_end_ = 0;
  write_failed_ = false;
  too_long_ = false;
  file_.reset(std::fopen(path.c_str(), "wb"));
  if (!file_) return false;
  path_ = path;
  // A hard quit removes the working file; a stop leaves it, as an interrupted ortho does.
  registration_ = TemporaryRegistration(path);
  io_buffer_.resize(std::size_t{1} << 20);
  std::setvbuf(file_.get(), io_buffer_.data(), _IOFBF, io_buffer_.size());
  const std::uint8_t header[8] = {'I', 'I', 42, 0, 0, 0, 0, 0};
  WriteBytes(header, sizeof header);
  return true;
}

void COrthoTiffFile::WriteBytes(const void* data, std::size_t n) {
  if (std::fwrite(data, 1, n, file_.get()) != n) write_failed_ = true;
}

bool COrthoTiffFile::RoomForLine() {
  if (!file_) return false;
  if (total_lines_ >= MaxOrthoLines()) {
    too_long_ = true;
    return false;
  }
  return true;
}

void COrthoTiffFile::WriteLine(std::span<const std::uint8_t> bytes) {
  if (!RoomForLine()) return;
  if (bytes.size() < line_.size()) {
    line_.fill(0);
    std::copy(bytes.begin(), bytes.end(), line_.begin());
    WriteBytes(line_.data(), line_.size());
  } else {
    WriteBytes(bytes.data(), bytes.size());
  }
  ++total_lines_;
  ++line_count_;
}

void COrthoTiffFile::WriteInvertedLine(std::span<const std::uint8_t> bytes) {
  if (!RoomForLine()) return;
  const std::size_t n = std::min(bytes.size(), line_.size());
  std::transform(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(n), line_.begin(),
                 [](std::uint8_t v) { return static_cast<std::uint8_t>(255 - v); });
  WriteBytes(line_.data(), n);
  ++total_lines_;
  ++line_count_;
}

bool COrthoTiffFile::FinishTiff(const BilHeader& frame, double first_row, int central_meridian,
                                std::time_t now, MessageSink& messages) {
  if (!file_) return false;
  image_end_ = kOrthoImageStart + static_cast<std::uint32_t>(total_lines_) * kOrthoLineWidth;
  const std::uint32_t image_end = image_end_;
  LeBuffer data;
  const auto at = [&] { return static_cast<std::uint32_t>(image_end + data.size()); };

  const std::string description = kOrthoDescription;
  const std::uint32_t description_at = at();
  data.Text(description);
  std::uint32_t strips = 0;
  const std::uint32_t offsets_at = at();
  for (std::uint64_t o = kOrthoImageStart; o < image_end; o += kOrthoStripBytes) {
    data.U32(static_cast<std::uint32_t>(o));
    ++strips;
  }
  const std::uint32_t counts_at = at();
  for (std::uint64_t o = kOrthoImageStart; o < image_end; o += kOrthoStripBytes) {
    data.U32(static_cast<std::uint32_t>(std::min<std::uint64_t>(kOrthoStripBytes, image_end - o)));
  }
  const std::uint32_t xres_at = at();
  data.U32(203);
  data.U32(1);
  const std::uint32_t yres_at = at();
  data.U32(200);
  data.U32(1);
  const std::string software = kOrthoSoftware;
  const std::uint32_t software_at = at();
  data.Text(software);
  const std::string date_time = FormatLocalTime(now, "%Y-%m-%d %H:%M:%S");
  const std::uint32_t date_at = at();
  data.Text(date_time);
  const std::string copyright = OrthoCopyrightText(now);
  const std::uint32_t copyright_at = at();
  data.Text(copyright);
  const std::uint32_t colormap_at = at();
  for (std::uint16_t v : OrthoColorMap()) data.U16(v);
  const std::uint32_t model_at = at();
  for (double d : OrthoModelTransformation(frame, first_row)) data.F64(d);
  const std::uint32_t keys_at = at();
  static constexpr std::uint16_t kKeys[52] = {
      1, 1,    2,     12,   1024, 0,    1,     1,     1025, 0,    1,     1,     2048,
      0, 1,    4326,  3072, 0,    1,    32767, 3074,  0,    1,    32767, 3075,  0,
      1, 1,    3076,  0,    1,    9001, 3080,  34736, 1,    0,    3081,  34736, 1,
      1, 3082, 34736, 1,    2,    3083, 34736, 1,     3,    3092, 34736, 1,     4};
  for (std::uint16_t k : kKeys) data.U16(k);
  const std::uint32_t doubles_at = at();
  data.F64(static_cast<double>(central_meridian));
  data.F64(0.0);
  data.F64(500000.0);
  data.F64(0.0);
  data.F64(0.9996013);

  const auto text_count = [](const std::string& s) {
    return static_cast<std::uint32_t>(s.size() + 1);
  };
  const DirEntry entries[kDirectoryEntries] = {
      {256, kTypeLong, 1, static_cast<std::uint32_t>(kOrthoLineWidth)},
      {257, kTypeLong, 1, static_cast<std::uint32_t>(total_lines_)},
      {258, kTypeShort, 1, 8},
      {259, kTypeShort, 1, 1},
      {262, kTypeShort, 1, 3},
      {270, kTypeAscii, text_count(description), description_at},
      {273, kTypeLong, strips, offsets_at},
      {274, kTypeShort, 1, 1},
      {278, kTypeLong, 1, static_cast<std::uint32_t>(kOrthoRowsPerStrip)},
      {279, kTypeLong, strips, counts_at},
      {282, kTypeRational, 1, xres_at},
      {283, kTypeRational, 1, yres_at},
      {296, kTypeShort, 1, 2},
      {305, kTypeAscii, text_count(software), software_at},
      {306, kTypeAscii, text_count(date_time), date_at},
      {320, kTypeShort, 768, colormap_at},
      {33432, kTypeAscii, text_count(copyright), copyright_at},
      {34264, kTypeDouble, 16, model_at},
      {34735, kTypeShort, 52, keys_at},
      {34736, kTypeDouble, 5, doubles_at},
  };
  const std::uint32_t directory_at = at();
  LeBuffer directory;
  directory.U16(kDirectoryEntries);
  for (const DirEntry& e : entries) {
    directory.U16(e.tag);
    directory.U16(e.type);
    directory.U32(e.count);
    if (e.type == kTypeShort && e.count == 1) {
      directory.U16(static_cast<std::uint16_t>(e.value));
      directory.U16(0);
    } else {
      directory.U32(e.value);
    }
  }
  directory.U32(0);

  WriteBytes(data.data(), data.size());
  WriteBytes(directory.data(), directory.size());
  LeBuffer patch;
  patch.U32(directory_at);
  if (std::fseek(file_.get(), 4, SEEK_SET) != 0) write_failed_ = true;
  WriteBytes(patch.data(), patch.size());
  if (!CloseFile(file_)) write_failed_ = true;
  if (too_long_) {
    messages.ShowMessage("The ortho image of this log is too long for one TIFF file (more than " +
                         std::to_string(MaxOrthoLines()) + " lines); no ortho was made:\n" + path_);
  } else if (write_failed_) {
    messages.ShowMessage("Unable to write TIFF file for ortho output:\n" + path_);
  }
  if (too_long_ || write_failed_) {
    std::remove(path_.c_str());
    registration_ = TemporaryRegistration();
    return false;
  }
  return true;
}

void COrthoTiffFile::CloseAndDelete() {
  if (!file_) return;
  file_.reset();
  std::remove(path_.c_str());
  registration_ = TemporaryRegistration();
}

bool COrthoTiffFile::FlipTiff(const std::string& tmp_path, double sum_b, double sum_sq_b,
                              std::int32_t num_pts, MessageSink& messages) {
  const std::string base = PathWithoutExtension(tmp_path);
  const std::string in_path = base + ".tmp";
  const std::string tif_path = base + ".tif";
  UniqueFile in = OpenFile(in_path, "rb");
  if (!in) {
    messages.ShowMessage("Unable to open TMP file for strip chart inversion read.");
    return false;
  }
  std::vector<char> out_buffer(std::size_t{1} << 20);  // outlives the stream that uses it
  // The .tif appears whole or not at all; an older one stays until the new one is complete.
  AtomicFile tif(tif_path);
  std::FILE* const out = tif.Stream();
  if (out == nullptr) {
    messages.ShowMessage("Unable to open TIF file for strip chart inversion write.");
    return false;
  }
  std::setvbuf(out, out_buffer.data(), _IOFBF, out_buffer.size());

  bool ok = true;
  char header[kOrthoImageStart];
  ok = std::fread(header, 1, sizeof header, in.get()) == sizeof header &&
       std::fwrite(header, 1, sizeof header, out) == sizeof header;

  // Lines last first, read in blocks from the end backwards so that memory stays small.
  constexpr std::uint32_t kBlockLines = 256;
  const std::uint32_t image_end = image_end_;
  const std::uint32_t lines =
      image_end > kOrthoImageStart ? (image_end - kOrthoImageStart) / kOrthoLineWidth : 0;
  std::vector<std::uint8_t> block(static_cast<std::size_t>(kBlockLines) * kOrthoLineWidth);
  std::uint32_t remaining = lines;
  bool first = true;
  while (ok && remaining > 0) {
    const std::uint32_t n = std::min(remaining, kBlockLines);
    remaining -= n;
    const long at =
        static_cast<long>(kOrthoImageStart) + static_cast<long>(remaining) * kOrthoLineWidth;
    const std::size_t bytes = static_cast<std::size_t>(n) * kOrthoLineWidth;
    ok = std::fseek(in.get(), at, SEEK_SET) == 0 &&
         std::fread(block.data(), 1, bytes, in.get()) == bytes;
    for (std::uint32_t r = n; ok && r-- > 0;) {
      std::uint8_t* line = block.data() + static_cast<std::size_t>(r) * kOrthoLineWidth;
      if (first) {
        // The log's scan B sums ride in the top line, where the mosaic reads them.
        PutLe(line, &sum_b, 8);
        PutLe(line + 8, &sum_sq_b, 8);
        PutLe(line + 16, &num_pts, 4);
        first = false;
      }
      ok = std::fwrite(line, 1, kOrthoLineWidth, out) == static_cast<std::size_t>(kOrthoLineWidth);
    }
  }
  // The directory data and the directory, unchanged: every offset stays valid.
  ok = ok && std::fseek(in.get(), static_cast<long>(image_end), SEEK_SET) == 0;
  while (ok) {
    const std::size_t n = std::fread(block.data(), 1, block.size(), in.get());
    if (n == 0) {
      ok = !std::ferror(in.get());
      break;
    }
    ok = std::fwrite(block.data(), 1, n, out) == n;
  }
  in.reset();
  if (ok) {
    ok = tif.Commit();
  } else {
    tif.Abandon();
  }
  if (!ok) {
    // A half-copied picture is worse than none: keep the finished temporary file instead.
    messages.ShowMessage("Unable to write TIF file for strip chart inversion:\n" + tif_path);
    return false;
  }
  registration_ = TemporaryRegistration();
  std::remove(in_path.c_str());
  return true;
}

}  // namespace cg
