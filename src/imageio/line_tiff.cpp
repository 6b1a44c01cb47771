/*
 * Writes uncompressed 8-bit palette TIFFs whose length is unknown until the last line has arrived,
 * and can afterwards turn their lines over. Open puts down a header with a zero directory offset,
 * the two line calls append rows, and Finish lays out the tag data behind them, appends the
 * directory and patches the header. File offsets are computed from the running line count, not
 * asked of the stream. Write errors and refused lines only set flags on the way, which Finish
 * turns into one result. ReverseTiffLines then works on the closed file and needs the image end
 * its tags were laid out with.
 */
#include "imageio/line_tiff.h"

#include <algorithm>
#include <limits>

#include "imageio/tiff_directory.h"

namespace cg {
namespace {

// Bytes after the lines besides the strip tables: texts, resolutions, colour map, the three
// GeoTIFF blocks and the directory. Kept generous so the limit never undercounts.
constexpr std::uint64_t kDirectoryReserve = 4096;
constexpr std::size_t kStreamBuffer = std::size_t{1} << 20;

// The tag data, appended to `data` as it lies from file offset image_end on, and the directory
// entries that point into it.
std::vector<tiff::DirEntry> LayOutTags(const LineTiffTags& tags, std::uint32_t image_end, int lines,
                                       tiff::LeBytes& data) {
  using namespace tiff;
  // File offset of the next byte to be appended. It has to be taken before the value is added,
  // which is why each offset below is captured ahead of its data.
  const auto at = [&] { return static_cast<std::uint32_t>(image_end + data.size()); };
  const auto text = [&](const std::string& s) {
    const std::uint32_t where = at();
    data.Text(s);
    return where;
  };

  const std::uint32_t description_at = text(tags.description);
  const std::vector<std::uint32_t> offsets = StripOffsets(image_end);
  const std::uint32_t offsets_at = at();
  for (std::uint32_t o : offsets) data.U32(o);
  const std::vector<std::uint32_t> counts = StripByteCounts(image_end);
  const std::uint32_t counts_at = at();
  for (std::uint32_t c : counts) data.U32(c);
  // A TIFF rational is two LONGs, numerator then denominator: 203/1 across and 200/1 down, per
  // inch.
  const std::uint32_t xres_at = at();
  data.U32(203);
  data.U32(1);
  const std::uint32_t yres_at = at();
  data.U32(200);
  data.U32(1);
  const std::uint32_t software_at = text(tags.software);
  const std::uint32_t date_at = text(tags.date_time);
  const std::uint32_t copyright_at = text(tags.copyright);
  const std::uint32_t colormap_at = at();
  for (std::uint16_t v : LineTiffColorMap()) data.U16(v);

  // TIFF wants directory entries in ascending tag order, so a new tag must go in at its numeric
  // place. Values of up to four bytes sit in the entry itself; longer ones are given by their file
  // offset.
  std::vector<DirEntry> entries = {
      {kImageWidth, kLong, 1, static_cast<std::uint32_t>(kLineTiffWidth)},
      {kImageLength, kLong, 1, static_cast<std::uint32_t>(lines)},
      {kBitsPerSample, kShort, 1, 8},
      {kCompression, kShort, 1, kCompressionNone},
      {kPhotometric, kShort, 1, kPhotometricPalette},
      {kImageDescription, kAscii, AsciiCount(tags.description), description_at},
      // A single strip's offset and byte count sit in their entries, as TIFF wants one LONG.
      {kStripOffsets, kLong, static_cast<std::uint32_t>(offsets.size()),
       offsets.size() == 1 ? offsets[0] : offsets_at},
      {kOrientation, kShort, 1, kOrientationTopLeft},
      {kRowsPerStrip, kLong, 1, static_cast<std::uint32_t>(kLineTiffRowsPerStrip)},
      {kStripByteCounts, kLong, static_cast<std::uint32_t>(counts.size()),
       counts.size() == 1 ? counts[0] : counts_at},
      {kXResolution, kRational, 1, xres_at},
      {kYResolution, kRational, 1, yres_at},
      {kResolutionUnit, kShort, 1, kResolutionUnitInch},
      {kSoftware, kAscii, AsciiCount(tags.software), software_at},
      {kDateTime, kAscii, AsciiCount(tags.date_time), date_at},
      {kColorMap, kShort, 768, colormap_at},
      {kCopyright, kAscii, AsciiCount(tags.copyright), copyright_at},
  };
  if (tags.geo) {
    const std::uint32_t model_at = at();
    for (double d : tags.geo->model_transformation) data.F64(d);
    const GeoKeys keys = TransverseMercatorGeoKeys(tags.geo->grid, tags.geo->geographic);
    const std::uint32_t keys_at = at();
    for (std::uint16_t k : keys.directory) data.U16(k);
    const std::uint32_t doubles_at = at();
    for (double d : keys.doubles) data.F64(d);
    entries.push_back({kModelTransformation, kDouble, 16, model_at});
    entries.push_back(
        {kGeoKeyDirectory, kShort, static_cast<std::uint32_t>(keys.directory.size()), keys_at});
    entries.push_back(
        {kGeoDoubleParams, kDouble, static_cast<std::uint32_t>(keys.doubles.size()), doubles_at});
    if (!keys.ascii.empty()) {
      const std::uint32_t ascii_at = text(keys.ascii);
      entries.push_back({kGeoAsciiParams, kAscii, AsciiCount(keys.ascii), ascii_at});
    }
  }
  return entries;
}

}  // namespace

// Steps down from the image end one full strip at a time. The counter is signed 64-bit because the
// last step may pass below zero. For 25 lines, image_end is 43208: r runs 43208, 25928, 8648 and
// the offsets are 8, 17288 and 34568.
std::vector<std::uint32_t> StripOffsets(std::uint32_t image_end) {
  std::vector<std::uint32_t> offsets;
  std::uint32_t o = kLineTiffImageStart;
  for (std::int64_t r = image_end; r > kLineTiffImageStart; r -= kLineTiffStripBytes) {
    offsets.push_back(o);
    o += kLineTiffStripBytes;
  }
  return offsets;
}

std::vector<std::uint32_t> StripByteCounts(std::uint32_t image_end) {
  std::vector<std::uint32_t> counts;
  std::int64_t r = image_end;
  // Strictly greater, so that a picture ending on a strip boundary gets a full last strip and no
  // empty one after it: 10 lines end at 17288 and give the single count 17280. With 25 lines the
  // counts are 17280, 17280 and 8640.
  while (r > kLineTiffImageStart + kLineTiffStripBytes) {
    counts.push_back(kLineTiffStripBytes);
    r -= kLineTiffStripBytes;
  }
  counts.push_back(static_cast<std::uint32_t>(r - kLineTiffImageStart));
  return counts;
}

std::array<std::uint16_t, 768> LineTiffColorMap() {
  std::array<std::uint16_t, 768> map{};
  for (int i = 0; i < 256; ++i) {
    // The line printer's transfer table is the identity; a gamma of 2 is applied to it.
    const double ratio = i / 255.0;
    // Squaring the ratio applies the gamma, and adding 0.5 rounds. Index 128 gives t = 64, so grey
    // is 191 x 257 = 49087; the factor 257 stretches 0..255 exactly over 0..65535.
    const int t = static_cast<int>(255.0 * ratio * ratio + 0.5);
    std::uint16_t grey = static_cast<std::uint16_t>((255 - t) * 257);
    // Red is kept apart from the value shared by green and blue, so that index 255 can become pure
    // red. Index 254 needs its own case too: the formula would leave it at 514, not quite black.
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

int LineTiffWriter::MaxLines() {
  // Lines, their strip tables (two 32-bit values per 10 lines) and the rest of the directory
  // must all lie below 4 GiB.
  constexpr std::uint64_t kLimit = std::numeric_limits<std::uint32_t>::max();
  // What is left for lines and strip tables. A line costs 1728.8 bytes, so both sides of the
  // division are multiplied by 10 to stay in whole numbers; the 8 bytes taken off pay for the
  // table entries of a last, partly filled strip. The result is 2484360 lines.
  constexpr std::uint64_t kRoom = kLimit - kLineTiffImageStart - kDirectoryReserve;
  // Each line costs its bytes plus at most 8 / 10 bytes of strip tables (rounded up per strip).
  return static_cast<int>((kRoom - 8) * 10 / (std::uint64_t{kLineTiffWidth} * 10 + 8));
}

bool LineTiffWriter::Open(const std::string& path) {
  // Must come before path_ changes, since it deletes the previous file, if still owned, under its
  // old name. It also closes the old stream before that stream's buffer is touched.
  CloseAndDelete();
  total_lines_ = 0;
  line_count_ = 0;
  write_failed_ = false;
  too_long_ = false;
  file_ = OpenFile(path, "wb");
  if (!file_) return false;
  // The path and the ownership are taken only once the file exists, so a failed Open never leads
  // to deleting something this writer did not create.
  path_ = path;
  owns_file_ = true;
  registration_ = TemporaryRegistration(path);
  io_buffer_.resize(kStreamBuffer);
  // setvbuf must be called before the first read or write on the stream, and the buffer must not
  // be resized while the stream is open.
  std::setvbuf(file_.get(), io_buffer_.data(), _IOFBF, io_buffer_.size());
  const std::uint8_t header[kLineTiffImageStart] = {'I', 'I', 42, 0, 0, 0, 0, 0};
  WriteBytes(header, sizeof header);
  return true;
}

// A short write only raises the flag, and the callers carry on. The flag stays up until the next
// Open, so Finish still sees an early failure.
void LineTiffWriter::WriteBytes(const void* data, std::size_t n) {
  if (std::fwrite(data, 1, n, file_.get()) != n) write_failed_ = true;
}

// Counts the line before it is written, so ImageEnd already includes it. A refused line leaves
// both counts alone but marks the file as too long, which makes Finish fail.
bool LineTiffWriter::RoomForLine() {
  if (!file_) return false;
  if (total_lines_ >= MaxLines()) {
    too_long_ = true;
    return false;
  }
  ++total_lines_;
  ++line_count_;
  return true;
}

void LineTiffWriter::WriteLine(std::span<const std::uint8_t> bytes) {
  if (!RoomForLine()) return;
  if (bytes.size() >= line_.size()) {
    WriteBytes(bytes.data(), bytes.size());
    return;
  }
  // line_ may still hold an earlier line, so it is cleared before the shorter one is copied in.
  line_.fill(0);
  std::copy(bytes.begin(), bytes.end(), line_.begin());
  WriteBytes(line_.data(), line_.size());
}

void LineTiffWriter::WriteInvertedLine(std::span<const std::uint8_t> bytes) {
  if (!RoomForLine()) return;
  const std::size_t n = std::min(bytes.size(), line_.size());
  std::transform(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(n), line_.begin(),
                 [](std::uint8_t v) { return static_cast<std::uint8_t>(255 - v); });
  WriteBytes(line_.data(), n);
}

// For 25 lines this is 8 + 25 x 1728 = 43208. The sum cannot overflow 32 bits because RoomForLine
// stops at MaxLines.
std::uint32_t LineTiffWriter::ImageEnd() const {
  return kLineTiffImageStart + static_cast<std::uint32_t>(total_lines_) * kLineTiffWidth;
}

bool LineTiffWriter::Finish(const LineTiffTags& tags) {
  if (!file_) return false;
  tiff::LeBytes data;
  const std::vector<tiff::DirEntry> entries = LayOutTags(tags, ImageEnd(), total_lines_, data);
  // The directory follows the tag data directly. Both are built in memory first, as this offset
  // depends on the final size of the data.
  const std::uint32_t directory_at = static_cast<std::uint32_t>(ImageEnd() + data.size());
  tiff::LeBytes directory;
  AppendDirectory(entries, 0, directory);
  WriteBytes(data.bytes().data(), data.size());
  WriteBytes(directory.bytes().data(), directory.size());
  tiff::LeBytes patch;
  patch.U32(directory_at);
  // Bytes 4 to 7 of the header hold the directory offset. They are patched last, when that offset
  // is known and the rest has been written.
  if (std::fseek(file_.get(), 4, SEEK_SET) != 0) write_failed_ = true;
  WriteBytes(patch.bytes().data(), patch.size());
  // Buffered bytes may reach the disk only here, so the result of closing counts as a write
  // result.
  if (!CloseFile(file_)) write_failed_ = true;
  // Even after success the file stays owned, and the writer's destructor deletes it unless Forget
  // is called first.
  if (!write_failed_ && !too_long_) return true;
  CloseAndDelete();
  return false;
}

void LineTiffWriter::CloseAndDelete() {
  // The stream is closed before the file is removed, because Windows does not delete an open file.
  // Forget then clears the ownership, so a second call does nothing.
  file_.reset();
  if (!owns_file_) return;
  std::remove(path_.c_str());
  Forget();
}

LineReversal ReverseTiffLines(const std::string& tmp_path, const std::string& tif_path,
                              std::uint32_t image_end,
                              const std::function<void(std::span<std::uint8_t>)>& top_line) {
  UniqueFile in = OpenFile(tmp_path, "rb");
  if (!in) return LineReversal::kCannotRead;
  std::vector<char> out_buffer(kStreamBuffer);  // outlives the stream that uses it
  AtomicFile tif(tif_path);
  std::FILE* const out = tif.Stream();
  if (out == nullptr) return LineReversal::kCannotWrite;
  std::setvbuf(out, out_buffer.data(), _IOFBF, out_buffer.size());

  char header[kLineTiffImageStart];
  bool ok = std::fread(header, 1, sizeof header, in.get()) == sizeof header &&
            std::fwrite(header, 1, sizeof header, out) == sizeof header;
  // Lines last first, read in blocks from the end backwards so that memory stays small.
  constexpr std::uint32_t kBlockLines = 256;
  constexpr std::size_t kWidth = kLineTiffWidth;
  const std::uint32_t lines =
      image_end > kLineTiffImageStart ? (image_end - kLineTiffImageStart) / kLineTiffWidth : 0;
  std::vector<std::uint8_t> block(kBlockLines * kWidth);
  std::uint32_t remaining = lines;
  bool first = true;
  while (ok && remaining > 0) {
    const std::uint32_t n = std::min(remaining, kBlockLines);
    remaining -= n;
    const long at = static_cast<long>(kLineTiffImageStart + std::uint64_t{remaining} * kWidth);
    const std::size_t bytes = n * kWidth;
    ok = std::fseek(in.get(), at, SEEK_SET) == 0 &&
         std::fread(block.data(), 1, bytes, in.get()) == bytes;
    for (std::uint32_t r = n; ok && r-- > 0;) {
      const std::span<std::uint8_t> line(block.data() + r * kWidth, kWidth);
      // The first row taken is the last line of the source, which becomes the top of the picture;
      // the flag keeps the callback from seeing any other line.
      if (first && top_line) top_line(line);
      first = false;
      ok = std::fwrite(line.data(), 1, kWidth, out) == kWidth;
    }
  }
  // The tag data and the directory, unchanged.
  ok = ok && std::fseek(in.get(), static_cast<long>(image_end), SEEK_SET) == 0;
  while (ok) {
    const std::size_t n = std::fread(block.data(), 1, block.size(), in.get());
    // fread gives 0 both at the end of the file and on an error; only ferror tells them apart.
    if (n == 0) {
      ok = !std::ferror(in.get());
      break;
    }
    ok = std::fwrite(block.data(), 1, n, out) == n;
  }
  // Closed before the source is deleted below. The deletion waits for a successful Commit, so a
  // complete copy exists at every moment.
  in.reset();
  if (ok) {
    ok = tif.Commit();
  } else {
    tif.Abandon();
  }
  if (!ok) return LineReversal::kFailed;
  std::remove(tmp_path.c_str());
  return LineReversal::kDone;
}

}  // namespace cg
