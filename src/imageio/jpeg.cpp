/*
 * Writes JPEGs through libjpeg, one row at a time. Open creates the file and starts the
 * compressor, WriteRow takes exactly height rows, and Finish completes and closes the file;
 * SaveJpeg runs that sequence for an in-memory Image. Impl owns the file and the compressor, and
 * its destructor removes the file unless Finish succeeded. Library errors come back by longjmp to
 * the Impl method that made the call, which returns false.
 */
#include "imageio/jpeg.h"

#include <jpeglib.h>

#include <csetjmp>
#include <cstdio>
#include <vector>

#include "imageio/error_text.h"
#include "util/unique_file.h"

namespace cg {

using imageio::SystemErrorText;

namespace {

// libjpeg reports a fatal error by calling error_exit, which must not return: it jumps back to
// the setjmp of the call that is running, with the library's message kept here.
struct JpegErrorManager {
  // Must stay the first member: libjpeg holds a pointer to pub, and JpegErrorExit casts it back to
  // the whole struct.
  jpeg_error_mgr pub;
  std::jmp_buf jump;
  char message[JMSG_LENGTH_MAX];
};

extern "C" void JpegErrorExit(j_common_ptr cinfo) {
  auto* manager = reinterpret_cast<JpegErrorManager*>(cinfo->err);
  (*cinfo->err->format_message)(cinfo, manager->message);
  // Makes the running method's setjmp return 1, which it turns into false.
  std::longjmp(manager->jump, 1);
}

extern "C" void JpegOutputMessage(j_common_ptr) {}  // warnings and traces are dropped

}  // namespace

struct JpegStreamWriter::Impl {
  jpeg_compress_struct cinfo{};
  JpegErrorManager errors{};
  // Tells the destructor that cinfo has been handed to libjpeg and needs destroying.
  bool created = false;
  // Set after a library or closing error; from then on WriteRow and Finish refuse to run.
  bool failed = false;
  bool finished = false;
  UniqueFile file;
  std::string path;
  int width = 0;
  int height = 0;
  int rows = 0;

  // The file is closed before it is removed, since some platforms refuse to delete an open file.
  // An empty path means the file was never opened, so there is nothing to delete.
  ~Impl() {
    if (created) jpeg_destroy_compress(&cinfo);
    file.reset();
    if (!finished && !path.empty()) std::remove(path.c_str());
  }

  // Call only after one of the methods below returned false, when JpegErrorExit has filled the
  // message.
  std::string LibraryFailure() {
    failed = true;
    return "Unable to write JPEG file " + path + ": " + errors.message + ".";
  }

  // The calls into libjpeg: each sets the jump target first, and only plain data lives in these
  // frames, so a jump out of the library skips no destructor.
  bool StartCompress(int quality) {
    // jpeg_std_error fills in every handler, so the two replacements must come after it. The error
    // manager has to be in place before jpeg_create_compress, which can already fail.
    cinfo.err = jpeg_std_error(&errors.pub);
    errors.pub.error_exit = JpegErrorExit;
    errors.pub.output_message = JpegOutputMessage;
    created = true;  // destroying a zeroed or half-made object is safe
    if (setjmp(errors.jump) != 0) return false;
    jpeg_create_compress(&cinfo);
    jpeg_stdio_dest(&cinfo, file.get());
    cinfo.image_width = static_cast<JDIMENSION>(width);
    cinfo.image_height = static_cast<JDIMENSION>(height);
    cinfo.input_components = 3;
    cinfo.in_color_space = JCS_RGB;
    // The defaults depend on in_color_space, so that is set first; the quality comes after them
    // because they load their own quantization tables.
    jpeg_set_defaults(&cinfo);
    jpeg_set_quality(&cinfo, quality, TRUE);
    jpeg_start_compress(&cinfo, TRUE);
    return true;
  }

  bool WriteScanline(const std::uint8_t* rgb) {
    // The jump target is set anew in each method: the one from StartCompress belongs to a frame
    // that has returned, and jumping there would be undefined.
    if (setjmp(errors.jump) != 0) return false;
    JSAMPROW row = const_cast<JSAMPROW>(rgb);  // libjpeg only reads the row
    jpeg_write_scanlines(&cinfo, &row, 1);
    return true;
  }

  bool FinishCompress() {
    if (setjmp(errors.jump) != 0) return false;
    // Writes out what the encoder still holds and the end marker, so it can fail just as a row
    // can.
    jpeg_finish_compress(&cinfo);
    return true;
  }
};

JpegStreamWriter::JpegStreamWriter(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
JpegStreamWriter::~JpegStreamWriter() = default;

std::unique_ptr<JpegStreamWriter> JpegStreamWriter::Open(const std::string& path, int width,
                                                         int height, int quality,
                                                         std::string& error) {
  if (width < 1 || height < 1 || width > kMaxJpegSide || height > kMaxJpegSide) {
    error = "JPEG file " + path + ": " + std::to_string(width) + " x " + std::to_string(height) +
            " pixels; a JPEG side is 1 to " + std::to_string(kMaxJpegSide) + " pixels.";
    return nullptr;
  }
  if (quality < 1 || quality > 100) {
    error = "JPEG file " + path + ": quality " + std::to_string(quality) + " is not in 1..100.";
    return nullptr;
  }
  auto impl = std::make_unique<Impl>();
  impl->file = OpenFile(path, "wb");
  if (!impl->file) {
    error = "Unable to create JPEG file " + path + ": " + SystemErrorText() + ".";
    return nullptr;
  }
  // Set only once the file is open. Set earlier, a failed open would make the destructor delete
  // whatever already stood at that path.
  impl->path = path;
  impl->width = width;
  impl->height = height;
  if (!impl->StartCompress(quality)) {
    error = impl->LibraryFailure();
    return nullptr;
  }
  // The constructor is private, so std::make_unique cannot reach it.
  return std::unique_ptr<JpegStreamWriter>(new JpegStreamWriter(std::move(impl)));
}

bool JpegStreamWriter::WriteRow(std::span<const std::uint8_t> rgb, std::string& error) {
  Impl& w = *impl_;
  if (w.failed || w.finished) {
    error = "JPEG file " + w.path + ": the writer has already stopped.";
    return false;
  }
  // A row of the wrong size is refused without setting failed or counting it; the caller may still
  // pass a correct one. At width 100 a row is 300 bytes.
  if (rgb.size() != 3 * static_cast<std::size_t>(w.width)) {
    error = "JPEG file " + w.path + ": a row of " + std::to_string(rgb.size()) + " bytes where " +
            std::to_string(3 * w.width) + " are expected.";
    return false;
  }
  if (w.rows >= w.height) {
    error = "JPEG file " + w.path + ": more than " + std::to_string(w.height) + " rows.";
    return false;
  }
  if (!w.WriteScanline(rgb.data())) {
    error = w.LibraryFailure();
    return false;
  }
  ++w.rows;
  return true;
}

bool JpegStreamWriter::Finish(std::string& error) {
  Impl& w = *impl_;
  if (w.failed || w.finished) {
    error = "JPEG file " + w.path + ": the writer has already stopped.";
    return false;
  }
  // Too few rows does not set failed either, so the remaining rows can still be written and Finish
  // called again.
  if (w.rows != w.height) {
    error = "JPEG file " + w.path + ": " + std::to_string(w.rows) + " of " +
            std::to_string(w.height) + " rows written.";
    return false;
  }
  if (!w.FinishCompress()) {
    error = w.LibraryFailure();
    return false;
  }
  // Buffered bytes may reach the disk only on closing, so a full disk can show up here. That is
  // why finished is set only afterwards.
  if (!CloseFile(w.file)) {
    w.failed = true;
    error = "Unable to write JPEG file " + w.path + ": " + SystemErrorText() + ".";
    return false;
  }
  w.finished = true;
  return true;
}

int JpegStreamWriter::RowsWritten() const { return impl_->rows; }

bool SaveJpeg(const Image& image, const std::string& path, int quality, std::string& error) {
  const std::unique_ptr<JpegStreamWriter> writer =
      JpegStreamWriter::Open(path, image.Width(), image.Height(), quality, error);
  if (!writer) return false;
  std::vector<std::uint8_t> rgb;
  // Only 8-bit images need this buffer; 24-bit rows go to the writer straight from the image.
  if (image.BitsPerPixel() == 8) rgb.resize(3 * static_cast<std::size_t>(image.Width()));
  for (int y = 0; y < image.Height(); ++y) {
    std::span<const std::uint8_t> row = image.Row(y);
    if (image.BitsPerPixel() == 8) {
      ExpandPaletteRow(row, image.Palette(), rgb);
      row = rgb;
    }
    if (!writer->WriteRow(row, error)) return false;
  }
  return writer->Finish(error);
}

}  // namespace cg
