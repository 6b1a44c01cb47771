/*
 * Connects a TiffRowReader to a JpegStreamWriter, either for every row and column or for each
 * step-th one. Both functions open the reader first, because its size fixes the size of the JPEG.
 * On a failure they return early with the reason in error, and dropping the unfinished writer
 * removes the partial JPEG.
 */
#include "imageio/image_copy.h"

#include <algorithm>
#include <cstdint>
#include <vector>

#include "imageio/jpeg.h"
#include "imageio/tiff.h"

namespace cg {

bool CopyTiffToJpeg(const std::string& tiff_path, const std::string& jpeg_path, int quality,
                    std::string& error) {
  const std::unique_ptr<TiffRowReader> reader = TiffRowReader::Open(tiff_path, error);
  if (!reader) return false;
  // The writer would refuse these sides too, but checking first lets the message name the TIFF and
  // its size.
  if (reader->Height() > kMaxJpegSide || reader->Width() > kMaxJpegSide) {
    error = "TIFF file " + tiff_path + " has " + std::to_string(reader->Width()) + " x " +
            std::to_string(reader->Height()) + " pixels; a JPEG holds at most " +
            std::to_string(kMaxJpegSide) + " on a side.";
    return false;
  }
  const std::unique_ptr<JpegStreamWriter> writer =
      JpegStreamWriter::Open(jpeg_path, reader->Width(), reader->Height(), quality, error);
  if (!writer) return false;
  return CopyRows(*reader, *writer, error);
}

bool CopyTiffToJpegEvery(const std::string& tiff_path, const std::string& jpeg_path, int quality,
                         int step, std::string& error) {
  const std::unique_ptr<TiffRowReader> reader = TiffRowReader::Open(tiff_path, error);
  if (!reader) return false;
  // A step of 0 would divide by zero below, so anything under 1 counts as 1.
  if (step < 1) step = 1;
  const int width = reader->Width();
  // Rounds up because column 0 is always kept: width 10 with step 4 keeps columns 0, 4 and 8, and
  // (10 + 3) / 4 = 3.
  const int out_width = (width + step - 1) / step;
  const int out_height = (reader->Height() + step - 1) / step;
  const std::unique_ptr<JpegStreamWriter> writer =
      JpegStreamWriter::Open(jpeg_path, out_width, out_height, quality, error);
  if (!writer) return false;
  std::vector<std::uint8_t> rgb(3 * static_cast<std::size_t>(width));
  std::vector<std::uint8_t> picked(3 * static_cast<std::size_t>(out_width));
  for (int y = 0; y < reader->Height(); ++y) {
    // The reader hands out rows in order: the rows between two kept ones are read and dropped.
    if (!reader->ReadRow(rgb, error)) return false;
    if (y % step != 0) continue;
    // k counts the kept pixels and ends at out_width, as both follow the same rounding, so picked
    // is filled exactly.
    for (int x = 0, k = 0; x < width; x += step, ++k) {
      std::copy_n(&rgb[3 * static_cast<std::size_t>(x)], 3,
                  &picked[3 * static_cast<std::size_t>(k)]);
    }
    if (!writer->WriteRow(picked, error)) return false;
  }
  return writer->Finish(error);
}

}  // namespace cg
