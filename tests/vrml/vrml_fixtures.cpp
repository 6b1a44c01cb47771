/*
 * Makes small georeferenced and image inputs from parameters and reads JPEG files back as RGB
 * pixels. Two functions build BIL headers in memory, one with 16-bit elevation samples behind it,
 * and two write single-colour PNG and 8-bit grey TIFF files through libpng and libtiff. JPEG
 * decoding is split so that libjpeg's error jump stays inside one inner function while its caller
 * owns the file and the pixel buffer. The writers throw if the file cannot be created; the decoder
 * returns an empty optional instead.
 */
#include "vrml/vrml_fixtures.h"

#include <jpeglib.h>
#include <png.h>
#include <tiffio.h>

#include <cmath>
#include <csetjmp>
#include <cstdio>
#include <memory>
#include <stdexcept>

namespace cg::test {

// Gives a header only, with no pixels behind it. The frame is always 1600 pixels square, so
// pixel_m alone sets its extent: 0.5 makes each side 800 long.
BilHeader ImageryFrame(double easting, double northing, double pixel_m, double rotation_deg) {
  BilHeader frame;
  zero_hdr(frame);
  set_hdr_dims(1600, 1600, 1, kBilInt8, frame);
  BilGeoref georef;
  georef.pix_siz_x = georef.pix_siz_y = pixel_m;
  georef.reg_x = easting;
  georef.reg_y = northing;
  georef.registration = 0;
  georef.rotation = rotation_deg;
  georef.coord_type = 2;
  set_hdr_georef(georef, frame);
  return frame;
}

// Samples the elevation function once per pixel, row by row from the first, and rounds to whole
// numbers. Results must fit a signed 16-bit integer.
MemoryNed MakeNed(double west, double north, double cell_deg, int columns, int rows,
                  const std::function<double(double lon, double lat)>& elevation) {
  MemoryNed ned;
  zero_hdr(ned.header);
  set_hdr_dims(columns, rows, 1, kBilInt16, ned.header);
  ned.header.byte_order = kBilMsbFirst;
  BilGeoref georef;
  georef.pix_siz_x = georef.pix_siz_y = cell_deg;
  georef.reg_x = west;
  georef.reg_y = north;
  georef.registration = 0;
  georef.coord_type = 2;
  set_hdr_georef(georef, ned.header);
  ned.bytes.reserve(static_cast<std::size_t>(columns) * rows * 2);
  for (int r = 0; r < rows; ++r) {
    for (int c = 0; c < columns; ++c) {
      // Pixel (c, r) is sampled at its corner, which pix_2_world places here.
      double lon = 0.0, lat = 0.0;
      // The position comes from the header just filled in, so its dimensions and georeference must
      // be set before this loop.
      pix_2_world(c, r, lon, lat, ned.header);
      const auto v = static_cast<std::int16_t>(std::lround(elevation(lon, lat)));
      // High byte first, to match the byte order declared in the header: 300 (0x012C) is stored as
      // 01 2C, and -2 as FF FE.
      ned.bytes.push_back(static_cast<std::uint8_t>(static_cast<std::uint16_t>(v) >> 8));
      ned.bytes.push_back(static_cast<std::uint8_t>(v & 0xFF));
    }
  }
  return ned;
}

void WritePng(const std::string& path, int width, int height, Rgb colour) {
  std::FILE* file = std::fopen(path.c_str(), "wb");
  if (file == nullptr) throw std::runtime_error("cannot create " + path);
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  // With no handlers passed at creation, libpng's default error handler jumps back here, where the
  // file is closed before the exception leaves.
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    std::fclose(file);
    throw std::runtime_error("cannot write " + path);
  }
  png_init_io(png, file);
  png_set_IHDR(png, info, static_cast<png_uint_32>(width), static_cast<png_uint_32>(height), 8,
               PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
               PNG_FILTER_TYPE_DEFAULT);
  png_write_info(png, info);
  std::vector<png_byte> row(static_cast<std::size_t>(width) * 3);
  for (int x = 0; x < width; ++x) {
    row[3 * x] = colour.r;
    row[3 * x + 1] = colour.g;
    row[3 * x + 2] = colour.b;
  }
  // A single row buffer serves the whole image, since every pixel has the same colour.
  for (int y = 0; y < height; ++y) png_write_row(png, row.data());
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  std::fclose(file);
}

// Calls value once per pixel, in row order; 0 is black and 255 white.
void WriteGreyTiff(const std::string& path, int width, int height,
                   const std::function<std::uint8_t(int x, int y)>& value) {
  TIFF* tiff = TIFFOpen(path.c_str(), "w");
  if (tiff == nullptr) throw std::runtime_error("cannot create " + path);
  TIFFSetField(tiff, TIFFTAG_IMAGEWIDTH, width);
  TIFFSetField(tiff, TIFFTAG_IMAGELENGTH, height);
  TIFFSetField(tiff, TIFFTAG_BITSPERSAMPLE, 8);
  TIFFSetField(tiff, TIFFTAG_SAMPLESPERPIXEL, 1);
  TIFFSetField(tiff, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISBLACK);
  TIFFSetField(tiff, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
  TIFFSetField(tiff, TIFFTAG_ROWSPERSTRIP, 1);
  std::vector<std::uint8_t> row(static_cast<std::size_t>(width));
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) row[x] = value(x, y);
    TIFFWriteScanline(tiff, row.data(), static_cast<std::uint32_t>(y), 0);
  }
  TIFFClose(tiff);
}

namespace {

// The manager must stay the first member: OnJpegError gets a pointer to it and casts that to the
// whole struct.
struct JpegError {
  jpeg_error_mgr manager;
  std::jmp_buf jump;
};

// Replaces libjpeg's default fatal-error handler, which would exit the process. It must not
// return, so it jumps back into DecodeInto.
extern "C" void OnJpegError(j_common_ptr info) {
  std::longjmp(reinterpret_cast<JpegError*>(info->err)->jump, 1);
}

// The libjpeg calls, with plain data only in this frame so the error jump skips no destructor.
bool DecodeInto(std::FILE* file, int& width, int& height, std::vector<std::uint8_t>& pixels) {
  jpeg_decompress_struct info{};
  JpegError error{};
  info.err = jpeg_std_error(&error.manager);
  error.manager.error_exit = OnJpegError;
  if (setjmp(error.jump)) {
    jpeg_destroy_decompress(&info);
    return false;
  }
  jpeg_create_decompress(&info);
  jpeg_stdio_src(&info, file);
  jpeg_read_header(&info, TRUE);
  // Must come after the header is read, which sets a default output colour space, and before
  // decompression starts.
  info.out_color_space = JCS_RGB;
  jpeg_start_decompress(&info);
  width = static_cast<int>(info.output_width);
  height = static_cast<int>(info.output_height);
  pixels.resize(static_cast<std::size_t>(width) * height * 3);
  while (info.output_scanline < info.output_height) {
    // jpeg_read_scanlines advances output_scanline, which both ends the loop and places the row:
    // at width 17, row 2 starts at byte 102.
    JSAMPROW row = pixels.data() + static_cast<std::size_t>(info.output_scanline) * width * 3;
    jpeg_read_scanlines(&info, &row, 1);
  }
  jpeg_finish_decompress(&info);
  jpeg_destroy_decompress(&info);
  return true;
}

}  // namespace

// An unopenable file and a fatal decoding error both give nullopt. The file is closed before the
// result is checked, so both outcomes release it.
std::optional<Image> DecodeJpeg(const std::string& path) {
  std::FILE* file = std::fopen(path.c_str(), "rb");
  if (file == nullptr) return std::nullopt;
  int width = 0, height = 0;
  std::vector<std::uint8_t> pixels;
  const bool decoded = DecodeInto(file, width, height, pixels);
  std::fclose(file);
  if (!decoded) return std::nullopt;
  return Image::FromRgbPixels(width, height, std::move(pixels));
}

}  // namespace cg::test
