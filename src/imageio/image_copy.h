// Copies of a picture in another format, streamed row by row.
#pragma once

#include <string>

namespace cg {

// Copies a TIFF (as TiffRowReader reads it) into a JPEG of the given quality row by row,
// holding one row at a time. False with the reason, and no JPEG left behind, when the TIFF
// cannot be read or has more than kMaxJpegSide rows or columns.
bool CopyTiffToJpeg(const std::string& tiff_path, const std::string& jpeg_path, int quality,
                    std::string& error);

// A reduced copy for viewing: rows and columns 0, step, 2 x step ... of the TIFF as a JPEG,
// for pictures too large for CopyTiffToJpeg. False with the reason, and no JPEG left behind,
// as CopyTiffToJpeg.
bool CopyTiffToJpegEvery(const std::string& tiff_path, const std::string& jpeg_path, int quality,
                         int step, std::string& error);

}  // namespace cg
