/*
 * Gets the width and height of a PNG from libpng without decoding its pixels. libpng's error
 * handler must not return, so PngError stores the message and jumps back into ReadPngHeader, which
 * frees the libpng structures and reports false. ReadPngSize keeps the open file and the failure
 * record outside that frame, so both survive the jump.
 */
#include "imageio/png.h"

#include <png.h>

#include <csetjmp>
#include <cstdio>

#include "imageio/error_text.h"
#include "util/unique_file.h"

namespace cg {

using imageio::SystemErrorText;

namespace {

struct PngFailure {
  std::jmp_buf jump;
  char message[256];
};

extern "C" void PngError(png_structp png, png_const_charp message) {
  auto* failure = static_cast<PngFailure*>(png_get_error_ptr(png));
  std::snprintf(failure->message, sizeof failure->message, "%s", message);
  std::longjmp(failure->jump, 1);
}

// Warnings are dropped, so a file that only causes warnings still yields its size.
extern "C" void PngWarning(png_structp, png_const_charp) {}

// The libpng calls, with plain data only in this frame so the error jump skips no destructor.
bool ReadPngHeader(std::FILE* file, PngFailure& failure, png_uint_32& width, png_uint_32& height) {
  png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &failure, PngError, PngWarning);
  if (png == nullptr) {
    std::snprintf(failure.message, sizeof failure.message, "out of memory");
    return false;
  }
  png_infop info = png_create_info_struct(png);
  if (info == nullptr) {
    png_destroy_read_struct(&png, nullptr, nullptr);
    std::snprintf(failure.message, sizeof failure.message, "out of memory");
    return false;
  }
  // Returns 0 when the jump point is set; an error in the calls below arrives here a second time
  // with a nonzero value and the message already filled in.
  if (setjmp(failure.jump) != 0) {
    png_destroy_read_struct(&png, &info, nullptr);
    return false;
  }
  png_init_io(png, file);
  png_read_info(png, info);
  width = png_get_image_width(png, info);
  height = png_get_image_height(png, info);
  png_destroy_read_struct(&png, &info, nullptr);
  return true;
}

}  // namespace

std::optional<ImageSize> ReadPngSize(const std::string& path, std::string& error) {
  const UniqueFile file = OpenFile(path, "rb");
  if (!file) {
    error = "Unable to open PNG file " + path + ": " + SystemErrorText() + ".";
    return std::nullopt;
  }
  PngFailure failure{};
  png_uint_32 width = 0;
  png_uint_32 height = 0;
  if (!ReadPngHeader(file.get(), failure, width, height)) {
    error = "PNG file " + path + ": " + failure.message + ".";
    return std::nullopt;
  }
  // libpng gives unsigned 32-bit sizes, but the result holds ints.
  if (width == 0 || height == 0 || width > INT32_MAX || height > INT32_MAX) {
    error = "PNG file " + path + ": invalid size.";
    return std::nullopt;
  }
  return ImageSize{static_cast<int>(width), static_cast<int>(height)};
}

}  // namespace cg
