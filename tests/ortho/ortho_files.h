// Reading ortho products back in tests: the picture bytes by the file's layout and the rows of
// its two frame bands (the truth file's fires are read by support/truth_file.h).
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "logdata/log_rec.h"
#include "support/truth_file.h"

namespace cg::test {

struct OrthoPicture {
  int width = 0;
  int height = 0;
  std::vector<std::uint8_t> pixels;  // palette indices, top line first
  std::uint8_t at(int c, int r) const {
    return pixels[static_cast<std::size_t>(r) * static_cast<std::size_t>(width) +
                  static_cast<std::size_t>(c)];
  }
};

// The picture of an ortho TIFF as written (one uncompressed strip after the other from offset
// 8); empty when the file is not one.
OrthoPicture ReadOrthoPicture(const std::string& path);

// Picture rows of the imagery: between the frame bands' solid lines (all 1728 bytes 253), 45
// rows inside each. first > last when the bands are not found.
struct ImageryRows {
  int first = 0;
  int last = -1;
};
ImageryRows FindImageryRows(const OrthoPicture& picture);

// A mission's elevation raster: signed 16-bit metres on a grid of cell_deg degrees whose
// upper-left cell centre is (north, west).
struct RasterShape {
  double north = 45.05;
  double west = -120.06;
  double cell_deg = 0.001;
  int cols = 120;
  int rows = 120;
  std::function<std::int16_t(int column, int row)> elevation = [](int, int) {
    return std::int16_t{500};
  };
};
// Writes base + ".bil", ".hdr" and ".blw".
void WriteElevationRaster(const std::string& base, const RasterShape& shape);

// A straight flight recorded as a version 1 log: one image line per record, navigation from
// the start position, heading and ground speed, samples that vary across and along the
// lines. `edit` may change each record before it is written.
struct FlightLogShape {
  int lines = 300;
  double latitude = 45.0;
  double longitude = -120.0;
  double heading = 0.0;          // degrees, also the track
  double metres_per_line = 3.0;  // along track
  double altitude = 1500.0;      // metres
  std::function<void(int line, LogRec& rec)> edit;
};
void WriteFlightLog(const std::string& path, const FlightLogShape& shape);

}  // namespace cg::test
