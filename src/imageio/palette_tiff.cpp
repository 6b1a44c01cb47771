/*
 * Reduces pictures to a fixed 256-colour palette with error diffusion and has libtiff store the
 * indices. Palette construction and the nearest-colour search share the same ramp and cube index
 * functions, so a change to the layout has to be made there and nowhere else. SavePaletteTiff
 * passes the rows top to bottom through a single ErrorDiffusion, which carries the error of each
 * row into the following one, and writes each reduced row at once.
 */
#include "imageio/palette_tiff.h"

#include <tiffio.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <optional>
#include <vector>

#include "imageio/tiff_errors.h"

namespace cg {
namespace {

constexpr int kCubeLevels = 6;
constexpr int kCubeStep = 51;
constexpr int kGreySteps = 45;  // the grey ramp has kGreySteps + 1 levels
constexpr int kCubeGreyEvery = kGreySteps / (kCubeLevels - 1);  // ramp levels that are cube greys
constexpr int kFirstExtraGrey = kCubeLevels * kCubeLevels * kCubeLevels;  // 216

// Rounds i x 255 / 45 to the nearest whole by adding half the divisor first. Level 1 is 277 / 45 =
// 6, level 9 is 2317 / 45 = 51 and level 45 is 255.
int RampLevel(int i) { return (i * 255 + kGreySteps / 2) / kGreySteps; }

int CubeIndex(int r, int g, int b) { return (r * kCubeLevels + g) * kCubeLevels + b; }

// Palette index of ramp level i.
int RampIndex(int i) {
  // Every ninth level is one of the cube's greys and reuses its entry: level 9 is cube colour (1,
  // 1, 1), index 43.
  if (i % kCubeGreyEvery == 0) {
    const int k = i / kCubeGreyEvery;
    return CubeIndex(k, k, k);
  }
  // Extra greys in ramp order, skipping the cube's.
  return kFirstExtraGrey + i - 1 - i / kCubeGreyEvery;
}

std::array<Rgb, kPaletteSize> MakePalette() {
  std::array<Rgb, kPaletteSize> palette{};
  for (int r = 0; r < kCubeLevels; ++r) {
    for (int g = 0; g < kCubeLevels; ++g) {
      for (int b = 0; b < kCubeLevels; ++b) {
        palette[static_cast<std::size_t>(CubeIndex(r, g, b))] = {
            static_cast<std::uint8_t>(r * kCubeStep), static_cast<std::uint8_t>(g * kCubeStep),
            static_cast<std::uint8_t>(b * kCubeStep)};
      }
    }
  }
  // Levels divisible by 9 write a cube grey a second time with the same value, as RampLevel(9k)
  // equals 51k.
  for (int i = 0; i <= kGreySteps; ++i) {
    const auto level = static_cast<std::uint8_t>(RampLevel(i));
    palette[static_cast<std::size_t>(RampIndex(i))] = {level, level, level};
  }
  return palette;
}

int Square(int v) { return v * v; }

// Floyd-Steinberg diffusion over rows of R, G, B bytes: the error of each pixel goes 7/16 to
// the right, 3/16 below left, 5/16 below and 1/16 below right.
class ErrorDiffusion {
 public:
  explicit ErrorDiffusion(int width)
      : width_(width),
        current_(3 * static_cast<std::size_t>(width + 2)),
        next_(3 * static_cast<std::size_t>(width + 2)) {}

  void ReduceRow(const std::uint8_t* rgb, std::uint8_t* indices) {
    // After the swap next_ holds errors that were already used up, so it is cleared before
    // collecting those for the row below.
    std::fill(next_.begin(), next_.end(), 0);
    const auto& palette = StandardPalette();
    for (int x = 0; x < width_; ++x) {
      int* err = &current_[3 * static_cast<std::size_t>(x + 1)];
      int want[3];
      // Sixteenths rounded to the nearest whole (the shift floors negative values too).
      for (int c = 0; c < 3; ++c) want[c] = rgb[3 * x + c] + ((err[c] + 8) >> 4);
      const std::uint8_t index = NearestPaletteIndex(want[0], want[1], want[2]);
      indices[x] = index;
      const Rgb& got = palette[index];
      // The wanted colour is clamped before the difference is taken. Otherwise error that no
      // palette colour can make up would pile up from pixel to pixel and smear across the picture.
      const int diff[3] = {std::clamp(want[0], 0, 255) - got.r, std::clamp(want[1], 0, 255) - got.g,
                           std::clamp(want[2], 0, 255) - got.b};
      int* below = &next_[3 * static_cast<std::size_t>(x + 1)];
      for (int c = 0; c < 3; ++c) {
        // The right neighbour's share goes into the row being worked on and is picked up by the
        // next x; the other three wait in next_. Shares that fall on a guard pixel are dropped.
        err[3 + c] += 7 * diff[c];
        below[c - 3] += 3 * diff[c];
        below[c] += 5 * diff[c];
        below[c + 3] += diff[c];
      }
    }
    std::swap(current_, next_);
  }

 private:
  int width_;
  // Errors in sixteenths, one guard pixel at each end.
  std::vector<int> current_;
  std::vector<int> next_;
};

}  // namespace

const std::array<Rgb, kPaletteSize>& StandardPalette() {
  // Built on the first call and then shared, so the reference may be kept.
  static const std::array<Rgb, kPaletteSize> palette = MakePalette();
  return palette;
}

std::uint8_t NearestPaletteIndex(int r, int g, int b) {
  r = std::clamp(r, 0, 255);
  g = std::clamp(g, 0, 255);
  b = std::clamp(b, 0, 255);
  // The nearest cube colour rounds each channel; the nearest grey rounds the channels' mean.
  const int kr = (r + kCubeStep / 2) / kCubeStep;
  const int kg = (g + kCubeStep / 2) / kCubeStep;
  const int kb = (b + kCubeStep / 2) / kCubeStep;
  const int cube_distance =
      Square(r - kr * kCubeStep) + Square(g - kg * kCubeStep) + Square(b - kb * kCubeStep);
  // Rounds the mean, scaled to 0..45, in one division. For (60, 60, 60) the ramp level is 11, grey
  // 62 at distance 12, while the cube offers 51 at distance 243, so the result is index 225.
  const int ramp = ((r + g + b) * kGreySteps + 3 * 255 / 2) / (3 * 255);
  const int level = RampLevel(ramp);
  const int grey_distance = Square(r - level) + Square(g - level) + Square(b - level);
  return static_cast<std::uint8_t>(grey_distance < cube_distance ? RampIndex(ramp)
                                                                 : CubeIndex(kr, kg, kb));
}

bool SavePaletteTiff(const Image& image, const std::string& path, std::string& error) {
  auto fail = [&](const std::string& why) {
    error = "Unable to write TIFF file " + path + ": " + why;
    std::remove(path.c_str());
    return false;
  };
  if (image.Width() <= 0 || image.Height() <= 0) return fail("empty image");
  // Holds the converted copy for as long as rgb refers to it; a 24-bit image is used in place.
  std::optional<Image> expanded;
  if (image.BitsPerPixel() != 24) expanded = image.To24Bit();
  const Image& rgb = expanded ? *expanded : image;

  std::string tiff_error;
  bool ok = false;
  {
    const std::unique_ptr<TiffFile> tiff = TiffFile::Open(path, "w", tiff_error);
    if (!tiff) return fail(tiff_error.empty() ? "cannot create the file" : tiff_error);
    TIFF* t = tiff->get();
    std::vector<std::uint16_t> map(3 * kPaletteSize);
    const auto& palette = StandardPalette();
    for (int i = 0; i < kPaletteSize; ++i) {
      map[static_cast<std::size_t>(i)] = static_cast<std::uint16_t>(palette[i].r * 257);
      map[static_cast<std::size_t>(kPaletteSize + i)] =
          static_cast<std::uint16_t>(palette[i].g * 257);
      map[static_cast<std::size_t>(2 * kPaletteSize + i)] =
          static_cast<std::uint16_t>(palette[i].b * 257);
    }
    const auto width = static_cast<std::uint32_t>(rgb.Width());
    // The chain stops at the first tag refused. The strip size comes after width, sample and
    // compression tags because libtiff derives its default from the row size.
    ok = TIFFSetField(t, TIFFTAG_IMAGEWIDTH, width) &&
         TIFFSetField(t, TIFFTAG_IMAGELENGTH, static_cast<std::uint32_t>(rgb.Height())) &&
         TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, 8) && TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, 1) &&
         TIFFSetField(t, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_PALETTE) &&
         TIFFSetField(t, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG) &&
         TIFFSetField(t, TIFFTAG_COMPRESSION, COMPRESSION_NONE) &&
         TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, TIFFDefaultStripSize(t, 0)) &&
         TIFFSetField(t, TIFFTAG_COLORMAP, map.data(), map.data() + kPaletteSize,
                      map.data() + 2 * kPaletteSize);
    ErrorDiffusion diffusion(rgb.Width());
    std::vector<std::uint8_t> row(width);
    for (int y = 0; ok && y < rgb.Height(); ++y) {
      diffusion.ReduceRow(rgb.Row(y).data(), row.data());
      ok = TIFFWriteScanline(t, row.data(), static_cast<std::uint32_t>(y), 0) == 1;
    }
    ok = ok && TIFFWriteDirectory(t) == 1;
    // Closing can still fail while flushing, so the first error is read only afterwards. The block
    // then ends, releasing the TIFF before a failed file is removed.
    tiff->Close();  // flushes the file
    tiff_error = tiff->FirstError();
  }
  if (!ok || !tiff_error.empty()) return fail(tiff_error.empty() ? "write failed" : tiff_error);
  return true;
}

}  // namespace cg
