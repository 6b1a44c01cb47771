/*
 * Keeps the elevation grid, samples heights and slopes from it, and writes it out as a raw raster
 * with a text header and a world file. Set stores each elevation twice: Sample interpolates the
 * float copy, while Write takes the integers, so both must change together for the files to match
 * the sampled ground.
 */
#include "sim/terrain.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <memory>

#include "util/format.h"
#include "util/unique_file.h"

namespace cg::sim {

namespace {

// Binary mode keeps newlines and raster bytes unchanged on every platform. A file that fails
// part-way is removed.
bool WriteText(const std::string& path, const std::string& text, std::string& error) {
  UniqueFile f = OpenFile(path, "wb");
  bool ok = f != nullptr && std::fwrite(text.data(), 1, text.size(), f.get()) == text.size();
  // CloseFile comes first in the condition so that it runs even after a short write, and its
  // result counts because buffered data may only reach the disk on closing.
  if (f != nullptr) ok = CloseFile(f) && ok;
  if (!ok) {
    error = "Cannot write " + path;
    std::remove(path.c_str());
  }
  return ok;
}

}  // namespace

MissionFrame MissionFrame::At(double lat, double lon) {
  MissionFrame f;
  f.lat_ref = lat;
  f.lon_ref = lon;
  // A degree of longitude shrinks with the cosine of the latitude, so this scale holds at the
  // reference latitude and falls towards zero at the poles.
  f.metres_per_deg_lon = PrimeVerticalRadius(lat) * std::cos(lat * kDegToRad) * kDegToRad;
  f.metres_per_deg_lat = MeridianRadius(lat) * kDegToRad;
  return f;
}

// heights_ takes its size from data_, which works because data_ is declared first.
Terrain::Terrain(double ul_lon, double ul_lat, double cell_deg, int cols, int rows)
    : ul_lon_(ul_lon),
      ul_lat_(ul_lat),
      cell_deg_(cell_deg),
      cols_(cols),
      rows_(rows),
      max_x_(cols - 1),
      max_y_(rows - 1),
      data_(static_cast<std::size_t>(cols) * static_cast<std::size_t>(rows), 0),
      heights_(data_.size(), 0.0f) {}

void Terrain::Set(int col, int row, std::int16_t v) {
  data_[Index(col, row)] = v;
  heights_[Index(col, row)] = static_cast<float>(v);
}

TerrainSample Terrain::Sample(double lat, double lon) const {
  const GridHeight at = HeightAndSlopesAtGrid(GridX(lon), GridY(lat));
  TerrainSample s;
  s.height = at.height;
  const MissionFrame f = MissionFrame::At(lat, lon);
  // Grid derivatives are per cell, so they are divided by the cell's size in metres: 6 m over a 60
  // m cell is 0.1. Grid y grows southwards, hence the minus sign for north.
  s.slope_east = at.dh_dx / (cell_deg_ * f.metres_per_deg_lon);
  s.slope_north = -at.dh_dy / (cell_deg_ * f.metres_per_deg_lat);
  return s;
}

bool Terrain::Write(const std::string& dir, const std::string& group, std::string& error) const {
  const std::string stem = dir + "/" + group;
  // Two bytes per cell without padding; with a single band, the band row and the total row are
  // equally long.
  const int row_bytes = 2 * cols_;
  std::string hdr;
  hdr += "BYTEORDER      I\n";
  hdr += "LAYOUT         BIL\n";
  hdr += "NROWS          " + std::to_string(rows_) + "\n";
  hdr += "NCOLS          " + std::to_string(cols_) + "\n";
  hdr += "NBANDS         1\n";
  hdr += "NBITS          16\n";
  hdr += "BANDROWBYTES   " + std::to_string(row_bytes) + "\n";
  hdr += "TOTALROWBYTES  " + std::to_string(row_bytes) + "\n";
  hdr += "NODATA         0\n";
  hdr += "ULXMAP         " + Format("%.12f", WrittenUlLon()) + "\n";
  hdr += "ULYMAP         " + Format("%.12f", ul_lat_) + "\n";
  hdr += "XDIM           " + Format("%.12f", cell_deg_) + "\n";
  hdr += "YDIM           " + Format("%.12f", cell_deg_) + "\n";
  // World file: x size, two rotation terms, negative y size, centre of the upper-left cell.
  std::string blw = Format("%.12f\n", cell_deg_) + "0.000000000000\n0.000000000000\n" +
                    Format("%.12f\n", -cell_deg_) + Format("%.12f\n", WrittenUlLon()) +
                    Format("%.12f\n", ul_lat_);
  std::string bil;
  bil.resize(data_.size() * 2);
  for (std::size_t i = 0; i < data_.size(); ++i) {
    // Going through unsigned and writing the low byte first gives the same file on any host: -2
    // becomes FE FF.
    const auto v = static_cast<std::uint16_t>(data_[i]);
    bil[2 * i] = static_cast<char>(v & 0xFF);
    bil[2 * i + 1] = static_cast<char>(v >> 8);
  }
  // The raster goes last so that it is never older than the logs written before it.
  return WriteText(stem + ".hdr", hdr, error) && WriteText(stem + ".blw", blw, error) &&
         WriteText(stem + ".bil", bil, error);
}

}  // namespace cg::sim
