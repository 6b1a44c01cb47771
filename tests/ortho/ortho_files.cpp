/*
 * Makes the ortho step's input for tests and reads its output back. On the input side, a raster is
 * written as plain bytes and a synthetic flight goes record by record through LogFileWriter. On
 * the output side, the picture's size comes from the TIFF directory and its pixels from one run of
 * bytes, in which the frame bands' solid lines then bound the imagery. Failures raise no error: an
 * unopened file is skipped and an unreadable picture comes back empty, so callers must check what
 * they get.
 */
#include "ortho/ortho_files.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <memory>

#include "logdata/log_writer.h"
#include "support/le_bytes.h"
#include "support/temp_dir.h"

namespace cg::test {
namespace {

constexpr std::uint8_t kInk = 253;

// The value of directory entry `tag` (LONG or SHORT count 1); 0 when absent.
std::uint32_t EntryValue(const std::string& bytes, std::uint16_t tag) {
  if (bytes.size() < 8) return 0;
  const std::uint32_t ifd = U32(bytes, 4);
  if (ifd + 2 > bytes.size()) return 0;
  const int n = U16(bytes, ifd);
  for (int i = 0; i < n; ++i) {
    const std::size_t e = ifd + 2 + 12 * static_cast<std::size_t>(i);
    if (e + 12 > bytes.size()) return 0;
    if (U16(bytes, e) != tag) continue;
    // A SHORT (type 3) fills only the first two bytes of the entry's four-byte value field.
    return U16(bytes, e + 2) == 3 ? U16(bytes, e + 8) : U32(bytes, e + 8);
  }
  return 0;
}

}  // namespace

OrthoPicture ReadOrthoPicture(const std::string& path) {
  const std::string bytes = ReadFileBytes(path);
  OrthoPicture picture;
  // Tags 256 and 257 are TIFF's ImageWidth and ImageLength.
  const std::uint32_t width = EntryValue(bytes, 256);
  const std::uint32_t height = EntryValue(bytes, 257);
  const std::size_t size = static_cast<std::size_t>(width) * height;
  if (width == 0 || height == 0 || 8 + size > bytes.size()) return picture;
  picture.width = static_cast<int>(width);
  picture.height = static_cast<int>(height);
  picture.pixels.assign(bytes.begin() + 8, bytes.begin() + 8 + static_cast<std::ptrdiff_t>(size));
  return picture;
}

ImageryRows FindImageryRows(const OrthoPicture& picture) {
  std::vector<int> solid;
  for (int r = 0; r < picture.height; ++r) {
    bool all = true;
    for (int c = 0; c < picture.width && all; ++c) all = picture.at(c, r) == kInk;
    if (all) solid.push_back(r);
  }
  ImageryRows rows;
  if (solid.size() == 2) {
    rows.first = solid[0] + 45;
    rows.last = solid[1] - 45;
  } else {
    rows.first = 1;
    rows.last = 0;
  }
  return rows;
}

void WriteElevationRaster(const std::string& base, const RasterShape& shape) {
  char hdr[512];
  std::snprintf(hdr, sizeof hdr,
                "BYTEORDER I\nLAYOUT BIL\nNROWS %d\nNCOLS %d\nNBANDS 1\nNBITS 16\n"
                "ULXMAP %.12f\nULYMAP %.12f\nXDIM %.12f\nYDIM %.12f\n",
                shape.rows, shape.cols, shape.west, shape.north, shape.cell_deg, shape.cell_deg);
  char blw[256];
  // World file order: x cell size, two rotation terms, y cell size (negative because rows run
  // south), then the upper-left cell's centre.
  std::snprintf(blw, sizeof blw, "%.12f\n0\n0\n%.12f\n%.12f\n%.12f\n", shape.cell_deg,
                -shape.cell_deg, shape.west, shape.north);
  std::string bil;
  for (int r = 0; r < shape.rows; ++r) {
    for (int c = 0; c < shape.cols; ++c) {
      // Going through unsigned keeps the two's complement bits of negative heights. Low byte first
      // matches BYTEORDER I: 500 is stored as F4 01.
      const auto v = static_cast<std::uint16_t>(shape.elevation(c, r));
      bil.push_back(static_cast<char>(v & 0xFF));
      bil.push_back(static_cast<char>(v >> 8));
    }
  }
  const auto write = [](const std::string& path, const std::string& bytes) {
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (f == nullptr) return;
    std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
  };
  write(base + ".hdr", hdr);
  write(base + ".blw", blw);
  write(base + ".bil", bil);
}

void WriteFlightLog(const std::string& path, const FlightLogShape& shape) {
  constexpr double kPi = 3.14159265358979323846;
  constexpr double kMetresPerDegree = 111195.0;
  LogFileWriter writer;
  if (!writer.Open(path, 1)) return;
  auto rec = std::make_unique<LogRec>();
  const double h = shape.heading * kPi / 180.0;
  for (int i = 0; i < shape.lines; ++i) {
    *rec = LogRec{};
    const double along = i * shape.metres_per_line;
    // Positions are computed from the start, not summed line by line, so rounding does not build
    // up. The longitude step uses the start latitude throughout, which suits short flights.
    const double lat = shape.latitude + along * std::cos(h) / kMetresPerDegree;
    const double lon =
        shape.longitude +
        along * std::sin(h) / (kMetresPerDegree * std::cos(shape.latitude * kPi / 180.0));
    rec->LineIndex = static_cast<std::uint32_t>(i + 1);
    rec->VhInterval = 1;
    rec->Gain = 1.0f;
    rec->Latitude = static_cast<std::int32_t>(std::lround(lat * 3600000.0));
    rec->Longitude = static_cast<std::int32_t>(std::lround(lon * 3600000.0));
    rec->Altitude = static_cast<std::int32_t>(std::lround(shape.altitude * 100.0));
    rec->Speed = 6000;
    rec->Heading = static_cast<std::uint16_t>(std::lround(shape.heading * 100.0));
    rec->Track = rec->Heading;
    rec->ScanTiming = 5040;
    for (int p = 0; p < kPixelsPerScan; ++p) {
      // Both channels share this wave of at most 40 either way, so the first stays within 160 to
      // 246 and the second within 960 to 1044.
      const int wave = static_cast<int>(40.0 * std::sin(p * 0.02 + i * 0.05));
      rec->Samples[static_cast<std::size_t>(p)] = 200 + wave + (p % 7);
      rec->Samples[static_cast<std::size_t>(kPixelsPerScan + p)] = 1000 + wave + (i % 5);
      rec->ImageLine[static_cast<std::size_t>(kPixelsPerScan - 1 - p)] = 100;
    }
    // Last before Append, so an edit can override any field; the record is reset for each line, so
    // no edit carries over.
    if (shape.edit) shape.edit(i, *rec);
    writer.Append(*rec);
  }
  writer.Close();
}

}  // namespace cg::test
