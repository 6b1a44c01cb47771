#include "stripchart/strip_tiff.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "imageio/image_copy.h"
#include "imageio/jpeg_copy.h"
#include "imageio/tiff_directory.h"
#include "imageio/tiff_tags.h"
#include "util/files.h"
#include "util/paths.h"
#include "util/unique_file.h"

namespace cg {
namespace {

constexpr char kSoftwareText[] = "CindralDSP Airborne Infrared Fire Detection and Mapping System";
constexpr char kCopyrightOwners[] = "Copyright (c) Cindral Ground developers ";

// A format of strftime's date and time fields on the clocks of a zone.
std::string FormatZoneTime(std::time_t t, const TimeZone& zone, const char* format) {
  const CivilTime civil = zone.ToLocal(t);
  std::tm fields{};
  fields.tm_year = civil.year - 1900;
  fields.tm_mon = civil.month - 1;
  fields.tm_mday = civil.day;
  fields.tm_hour = civil.hour;
  fields.tm_min = civil.minute;
  fields.tm_sec = civil.second;
  char text[64];
  const std::size_t n = std::strftime(text, sizeof text, format, &fields);
  return std::string(text, n);
}

}  // namespace

StripFileNames CleanStripFileNames(const std::string& output_base, int run_number) {
  StripFileNames names;
  names.tmp = output_base + "_" + std::to_string(run_number) + "_clean.tmp";
  names.title = FileTitle(names.tmp);
  const std::string dir = DirectoryPart(names.tmp);
  names.tif = dir + kSep + names.title + ".tif";
  names.jpeg_dir = dir + kSep + "jpeg";
  names.jpg = names.jpeg_dir + kSep + names.title + ".jpg";
  return names;
}

std::array<std::uint16_t, 768> StripColorMap() {
  std::array<std::uint16_t, 768> map{};
  for (int i = 0; i < 256; ++i) {
    // The line printer's transfer table is the identity; a gamma of 2 is applied to it.
    const double ratio = i / 255.0;
    const int t = static_cast<int>(255.0 * ratio * ratio + 0.5);
    std::uint16_t grey = static_cast<std::uint16_t>((255 - t) * 257);
    std::uint16_t red = grey;
    if (i == 254) {
      grey = 0;
      red = 0;
    } else if (i == 255) {
      grey = 0;
      red = 65535;
    }
    map[i] = red;
    map[256 + i] = grey;
    map[512 + i] = grey;
  }
  return map;
}

std::vector<std::uint32_t> StripOffsets(std::uint32_t image_end) {
  std::vector<std::uint32_t> offsets;
  std::uint32_t o = kStripImageStart;
  for (std::int64_t r = image_end; r > kStripImageStart; r -= kStripBytes) {
    offsets.push_back(o);
    o += kStripBytes;
  }
  return offsets;
}

std::vector<std::uint32_t> StripByteCounts(std::uint32_t image_end) {
  std::vector<std::uint32_t> counts;
  std::int64_t r = image_end;
  while (r > kStripImageStart + kStripBytes) {
    counts.push_back(kStripBytes);
    r -= kStripBytes;
  }
  counts.push_back(static_cast<std::uint32_t>(r - kStripImageStart));
  return counts;
}

std::string StripDateTimeText(std::time_t t, const TimeZone& zone) {
  return FormatZoneTime(t, zone, "%Y-%m-%d %H:%M:%S");
}

std::string StripCopyrightText(std::time_t t, const TimeZone& zone) {
  return kCopyrightOwners + FormatZoneTime(t, zone, "%Y");
}

StripTiffWriter::StripTiffWriter(MessageSink& messages) : messages_(messages) {}

StripTiffWriter::~StripTiffWriter() = default;

bool StripTiffWriter::Open(const std::string& tmp_path) {
  file_ = OpenFile(tmp_path, "wb");
  rows_written_ = 0;
  end_band_rows_ = 0;
  write_failed_ = false;
  if (!file_) {
    messages_.ShowMessage("Unable to open TIFF file for strip chart output:\n" + tmp_path);
    return false;
  }
  path_ = tmp_path;
  registration_ = TemporaryRegistration(tmp_path);
  io_buffer_.resize(1 << 20);
  std::setvbuf(file_.get(), io_buffer_.data(), _IOFBF, io_buffer_.size());
  const std::uint8_t header[8] = {'I', 'I', 42, 0, 0, 0, 0, 0};
  WriteBytes(header, sizeof header);
  return true;
}

void StripTiffWriter::WriteBytes(const void* data, std::size_t n) {
  if (std::fwrite(data, 1, n, file_.get()) != n) write_failed_ = true;
}

void StripTiffWriter::WriteLine(std::span<const std::uint8_t> bytes) {
  if (!file_) return;
  if (bytes.size() < static_cast<std::size_t>(kStripWidth)) {
    std::array<std::uint8_t, kStripWidth> row{};
    std::copy(bytes.begin(), bytes.end(), row.begin());
    WriteBytes(row.data(), row.size());
  } else {
    WriteBytes(bytes.data(), bytes.size());
  }
  ++rows_written_;
  ++end_band_rows_;
}

void StripTiffWriter::WriteInvertedLine(std::span<const std::uint8_t> bytes) {
  if (!file_) return;
  std::vector<std::uint8_t> row(bytes.size());
  std::transform(bytes.begin(), bytes.end(), row.begin(),
                 [](std::uint8_t v) { return static_cast<std::uint8_t>(255 - v); });
  WriteBytes(row.data(), row.size());
  ++rows_written_;
  ++end_band_rows_;
}

std::uint32_t StripTiffWriter::ImageEnd() const {
  return kStripImageStart + static_cast<std::uint32_t>(rows_written_) * kStripWidth;
}

bool StripTiffWriter::Finish(const StripTiffTags& tags) {
  if (!file_) return false;
  using namespace tiff;
  const std::uint32_t image_end = ImageEnd();
  LeBytes data;
  const auto at = [&] { return static_cast<std::uint32_t>(image_end + data.size()); };

  const std::uint32_t description_at = at();
  data.Text(tags.description);
  const std::vector<std::uint32_t> offsets = StripOffsets(image_end);
  const std::uint32_t offsets_at = at();
  for (std::uint32_t o : offsets) data.U32(o);
  const std::vector<std::uint32_t> counts = StripByteCounts(image_end);
  const std::uint32_t counts_at = at();
  for (std::uint32_t c : counts) data.U32(c);
  const std::uint32_t xres_at = at();
  data.U32(203);
  data.U32(1);
  const std::uint32_t yres_at = at();
  data.U32(200);
  data.U32(1);
  const std::uint32_t software_at = at();
  data.Text(kSoftwareText);
  const std::string date_time = StripDateTimeText(tags.start_time, tags.time_zone);
  const std::uint32_t date_at = at();
  data.Text(date_time);
  const std::string copyright = StripCopyrightText(tags.start_time, tags.time_zone);
  const std::uint32_t copyright_at = at();
  data.Text(copyright);
  const std::uint32_t colormap_at = at();
  for (std::uint16_t v : StripColorMap()) data.U16(v);
  std::uint32_t model_at = 0;
  std::uint32_t keys_at = 0;
  std::uint32_t doubles_at = 0;
  GeoKeys geo_keys;
  if (tags.geo) {
    model_at = at();
    for (double d : tags.geo->model_transformation) data.F64(d);
    geo_keys = TransverseMercatorGeoKeys(
        {.central_meridian = static_cast<double>(tags.geo->central_meridian), .scale = 0.9996013});
    keys_at = at();
    for (std::uint16_t k : geo_keys.directory) data.U16(k);
    doubles_at = at();
    for (double d : geo_keys.doubles) data.F64(d);
  }

  std::vector<DirEntry> entries = {
      {kImageWidth, kLong, 1, static_cast<std::uint32_t>(kStripWidth)},
      {kImageLength, kLong, 1, static_cast<std::uint32_t>(rows_written_)},
      {kBitsPerSample, kShort, 1, 8},
      {kCompression, kShort, 1, kCompressionNone},
      {kPhotometric, kShort, 1, kPhotometricPalette},
      {kImageDescription, kAscii, AsciiCount(tags.description), description_at},
      {kStripOffsets, kLong, static_cast<std::uint32_t>(offsets.size()), offsets_at},
      {kOrientation, kShort, 1, kOrientationTopLeft},
      {kRowsPerStrip, kLong, 1, static_cast<std::uint32_t>(kStripRowsPerStrip)},
      {kStripByteCounts, kLong, static_cast<std::uint32_t>(counts.size()), counts_at},
      {kXResolution, kRational, 1, xres_at},
      {kYResolution, kRational, 1, yres_at},
      {kResolutionUnit, kShort, 1, kResolutionUnitInch},
      {kSoftware, kAscii, AsciiCount(kSoftwareText), software_at},
      {kDateTime, kAscii, AsciiCount(date_time), date_at},
      {kColorMap, kShort, 768, colormap_at},
      {kCopyright, kAscii, AsciiCount(copyright), copyright_at},
  };
  if (tags.geo) {
    entries.push_back({kModelTransformation, kDouble, 16, model_at});
    entries.push_back(
        {kGeoKeyDirectory, kShort, static_cast<std::uint32_t>(geo_keys.directory.size()), keys_at});
    entries.push_back({kGeoDoubleParams, kDouble,
                       static_cast<std::uint32_t>(geo_keys.doubles.size()), doubles_at});
  }

  const std::uint32_t directory_at = at();
  LeBytes directory;
  AppendDirectory(entries, 0, directory);

  WriteBytes(data.bytes().data(), data.size());
  WriteBytes(directory.bytes().data(), directory.size());
  LeBytes patch;
  patch.U32(directory_at);
  if (std::fseek(file_.get(), 4, SEEK_SET) != 0) write_failed_ = true;
  WriteBytes(patch.bytes().data(), patch.size());
  if (!CloseFile(file_)) write_failed_ = true;
  if (write_failed_) {
    messages_.ShowMessage("Unable to write TIFF file for strip chart output:\n" + path_);
    std::remove(path_.c_str());
    registration_ = TemporaryRegistration();
    return false;
  }
  return true;
}

void StripTiffWriter::CloseAndDelete() {
  if (!file_) return;
  file_.reset();
  std::remove(path_.c_str());
  registration_ = TemporaryRegistration();
}

bool InvertStripFile(const std::string& tmp_path, const std::string& tif_path,
                     std::uint32_t image_end, MessageSink& messages) {
  UniqueFile in = OpenFile(tmp_path, "rb");
  if (!in) {
    messages.ShowMessage("Unable to open TMP file for strip chart inversion read.");
    return false;
  }
  std::vector<char> out_buffer(1 << 20);  // outlives the stream that uses it
  AtomicFile tif(tif_path);
  std::FILE* const out = tif.Stream();
  if (out == nullptr) {
    messages.ShowMessage("Unable to open TIF file for strip chart inversion write.");
    return false;
  }
  std::setvbuf(out, out_buffer.data(), _IOFBF, out_buffer.size());
  bool ok = true;
  const auto copy = [&](std::size_t n, char* buf) {
    ok = ok && std::fread(buf, 1, n, in.get()) == n && std::fwrite(buf, 1, n, out) == n;
  };
  char header[kStripImageStart];
  copy(sizeof header, header);

  // Rows last first, read in blocks of rows from the end backwards so that memory stays small.
  constexpr std::uint32_t kBlockRows = 256;
  const std::uint32_t rows =
      image_end > kStripImageStart ? (image_end - kStripImageStart) / kStripWidth : 0;
  std::vector<char> block(static_cast<std::size_t>(kBlockRows) * kStripWidth);
  std::uint32_t remaining = rows;
  while (ok && remaining > 0) {
    const std::uint32_t n = std::min(remaining, kBlockRows);
    remaining -= n;
    const long at =
        static_cast<long>(kStripImageStart) + static_cast<long>(remaining) * kStripWidth;
    const std::size_t bytes = static_cast<std::size_t>(n) * kStripWidth;
    ok = std::fseek(in.get(), at, SEEK_SET) == 0 &&
         std::fread(block.data(), 1, bytes, in.get()) == bytes;
    for (std::uint32_t r = n; ok && r-- > 0;) {
      ok = std::fwrite(block.data() + static_cast<std::size_t>(r) * kStripWidth, 1, kStripWidth,
                       out) == static_cast<std::size_t>(kStripWidth);
    }
  }
  // Tag data and directory, unchanged.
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
  std::remove(tmp_path.c_str());
  return true;
}

bool WriteStripJpegCopy(const StripFileNames& names, MessageSink& messages) {
  // A copy of an older, shorter run must not stay beside the new picture as if it were its copy.
  RemoveJpegCopies(names.jpg);
  if (!MakeDirectory(names.jpeg_dir)) return false;
  const JpegCopyResult copy = MakeJpegCopy(names.tif, names.jpg, 35);
  if (!copy.notice.empty()) messages.ShowMessage(copy.notice);
  return copy.kind == JpegCopyResult::Kind::kCopy;
}

}  // namespace cg
