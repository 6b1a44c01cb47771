#include "mosaic/ortho_fixture.h"

#include <bit>
#include <fstream>
#include <vector>

namespace cg::test {
namespace {

constexpr std::uint32_t kWidth = 1728;
constexpr std::uint32_t kStripBytes = 17280;
const char kDescription[] = "Orthorectified Infrared Strip Chart Image";
const char kSoftware[] = "Cindral Airborne Infrared Wildland Fire Detection and Mapping System";
const char kDateTime[] = "2025-08-15 14:20:00";
const char kCopyright[] = "Copyright (c) Cindral Ground developers, 2025";

class Bytes {
 public:
  void U16(std::uint16_t v) {
    out_.push_back(static_cast<char>(v & 0xff));
    out_.push_back(static_cast<char>(v >> 8));
  }
  void U32(std::uint32_t v) {
    U16(static_cast<std::uint16_t>(v & 0xffff));
    U16(static_cast<std::uint16_t>(v >> 16));
  }
  void F64(double d) {
    const auto bits = std::bit_cast<std::uint64_t>(d);
    U32(static_cast<std::uint32_t>(bits));
    U32(static_cast<std::uint32_t>(bits >> 32));
  }
  void Text(const char* s, std::size_t with_zero) { out_.append(s, with_zero); }
  void Entry(std::uint16_t tag, std::uint16_t type, std::uint32_t count, std::uint32_t value) {
    U16(tag);
    U16(type);
    U32(count);
    U32(value);
  }
  std::uint32_t Size() const { return static_cast<std::uint32_t>(out_.size()); }
  std::string& Str() { return out_; }

 private:
  std::string out_;
};

struct Layout {
  std::uint32_t image_end, description, strip_offsets, strip_counts, xres, yres, software, datetime,
      copyright, colormap, transform, geokeys, geodoubles, directory, strips;
};

Layout LayoutFor(const OrthoFixture& f) {
  Layout l{};
  l.image_end = 8 + static_cast<std::uint32_t>(f.lines) * kWidth;
  l.strips = (static_cast<std::uint32_t>(f.lines) + 9) / 10;
  l.description = l.image_end;
  l.strip_offsets = l.description + sizeof kDescription;
  l.strip_counts = l.strip_offsets + 4 * l.strips;
  l.xres = l.strip_counts + 4 * l.strips;
  l.yres = l.xres + 8;
  l.software = l.yres + 8;
  l.datetime = l.software + sizeof kSoftware;
  l.copyright = l.datetime + sizeof kDateTime;
  l.colormap = l.copyright + sizeof kCopyright;
  l.transform = l.colormap + 1536;
  l.geokeys = l.transform + 128;
  l.geodoubles = l.geokeys + 104;
  l.directory = l.geodoubles + 40;
  return l;
}

}  // namespace

std::string OrthoFileBytes(const OrthoFixture& f) {
  const Layout l = LayoutFor(f);
  Bytes out;
  out.Text("II", 2);
  out.U16(42);
  out.U32(l.directory);
  for (int row = 0; row < f.lines; ++row) {
    for (std::uint32_t col = 0; col < kWidth; ++col) {
      out.Str().push_back(
          static_cast<char>(f.pixel ? f.pixel(static_cast<int>(col), row) : std::uint8_t{0}));
    }
  }
  // The statistics overlay the first 20 bytes of the top line.
  Bytes stats;
  stats.F64(f.sum_b);
  stats.F64(f.sum_sq_b);
  stats.U32(static_cast<std::uint32_t>(f.num_pts));
  out.Str().replace(8, 20, stats.Str());

  out.Text(kDescription, sizeof kDescription);
  for (std::uint32_t k = 0; k < l.strips; ++k) out.U32(8 + kStripBytes * k);
  for (std::uint32_t k = 0; k < l.strips; ++k) {
    const std::uint32_t start = 8 + kStripBytes * k;
    out.U32(l.image_end - start > kStripBytes ? kStripBytes : l.image_end - start);
  }
  out.U32(203);
  out.U32(1);
  out.U32(200);
  out.U32(1);
  out.Text(kSoftware, sizeof kSoftware);
  out.Text(kDateTime, sizeof kDateTime);
  out.Text(kCopyright, sizeof kCopyright);
  for (int channel = 0; channel < 3; ++channel) {
    for (int i = 0; i < 256; ++i) {
      const int g = static_cast<int>(static_cast<double>(i) / 255 * i / 255 * 255 + 0.5);
      std::uint16_t v = static_cast<std::uint16_t>((255 - g) * 257);
      if (i == 254) v = 0;
      if (i == 255) v = channel == 0 ? 65535 : 0;
      out.U16(v);
    }
  }
  for (double d :
       {f.a, f.b, 0.0, f.x0, f.b, -f.a, 0.0, f.y0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 1.0}) {
    out.F64(d);
  }
  const std::uint16_t keys[52] = {
      1, 1,    2,     12,   1024, 0,    1,     1,     1025, 0,    1,     1,     2048,
      0, 1,    4326,  3072, 0,    1,    32767, 3074,  0,    1,    32767, 3075,  0,
      1, 1,    3076,  0,    1,    9001, 3080,  34736, 1,    0,    3081,  34736, 1,
      1, 3082, 34736, 1,    2,    3083, 34736, 1,     3,    3092, 34736, 1,     4};
  for (std::uint16_t k : keys) out.U16(k);
  for (double d : {f.meridian, 0.0, 500000.0, 0.0, 0.9996013}) out.F64(d);

  out.U16(20);
  out.Entry(256, 4, 1, kWidth);
  out.Entry(257, 4, 1, static_cast<std::uint32_t>(f.lines));
  out.Entry(258, 3, 1, 8);
  out.Entry(259, 3, 1, 1);
  out.Entry(262, 3, 1, 3);
  out.Entry(270, 2, sizeof kDescription, l.description);
  out.Entry(273, 4, l.strips, l.strip_offsets);
  out.Entry(274, 3, 1, 1);
  out.Entry(278, 4, 1, 10);
  out.Entry(279, 4, l.strips, l.strip_counts);
  out.Entry(282, 5, 1, l.xres);
  out.Entry(283, 5, 1, l.yres);
  out.Entry(296, 3, 1, 2);
  out.Entry(305, 2, sizeof kSoftware, l.software);
  out.Entry(306, 2, sizeof kDateTime, l.datetime);
  out.Entry(320, 3, 768, l.colormap);
  out.Entry(33432, 2, sizeof kCopyright, l.copyright);
  out.Entry(34264, 12, 16, l.transform);
  out.Entry(34735, 3, 52, l.geokeys);
  out.Entry(34736, 12, 5, l.geodoubles);
  out.U32(0);
  return out.Str();
}

std::string WriteOrthoFile(const std::string& path, const OrthoFixture& fixture) {
  const std::string bytes = OrthoFileBytes(fixture);
  std::ofstream(path, std::ios::binary)
      .write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  return path;
}

OrthoFileOffsets OrthoFileOffsetsFor(const OrthoFixture& fixture) {
  const Layout l = LayoutFor(fixture);
  OrthoFileOffsets offsets;
  offsets.directory = l.directory;
  offsets.transform = l.transform;
  offsets.geo_doubles = l.geodoubles;
  return offsets;
}

}  // namespace cg::test
