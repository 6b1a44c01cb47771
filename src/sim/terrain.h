// The simulated terrain: a geographic longitude/latitude grid of signed 16-bit elevations in
// metres, written as an elevation-dataset extract (".bil" with ".hdr" and ".blw"). The grid's
// cells are points at their centres; heights between them are bilinear between the four
// surrounding cell centres, which is the ground truth the forward model images.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "sim/geodesy.h"

namespace cg::sim {

// A local metric parameterisation of longitude/latitude about the mission centre: east and
// north metres, linear in longitude and latitude (an equirectangular frame). Straight lines
// in it are straight in longitude/latitude, as the map layers draw them.
struct MissionFrame {
  double lon_ref = 0.0;
  double lat_ref = 0.0;
  double metres_per_deg_lon = 1.0;
  double metres_per_deg_lat = 1.0;

  static MissionFrame At(double lat, double lon);
  // Longitudes on either side of 180 degrees are east or west of the centre the short way.
  double East(double lon) const {
    return (LongitudeNear(lon, lon_ref) - lon_ref) * metres_per_deg_lon;
  }
  double North(double lat) const { return (lat - lat_ref) * metres_per_deg_lat; }
  double Lon(double east) const { return lon_ref + east / metres_per_deg_lon; }
  double Lat(double north) const { return lat_ref + north / metres_per_deg_lat; }
};

struct TerrainSample {
  double height = 0.0;      // metres
  double slope_east = 0.0;  // dh/d(east), metres per metre
  double slope_north = 0.0;
};

class Terrain {
 public:
  Terrain() = default;
  // A grid whose upper-left cell centre is (ul_lon, ul_lat), `cell_deg` degrees square.
  Terrain(double ul_lon, double ul_lat, double cell_deg, int cols, int rows);

  int cols() const { return cols_; }
  int rows() const { return rows_; }
  double ul_lon() const { return ul_lon_; }
  // The upper-left longitude as the files give it: within -180..180, so that a raster across
  // the antimeridian runs on past 180 degrees east.
  double WrittenUlLon() const { return WrapLongitude(ul_lon_); }
  double ul_lat() const { return ul_lat_; }
  double cell_deg() const { return cell_deg_; }
  std::int16_t At(int col, int row) const { return data_[Index(col, row)]; }
  void Set(int col, int row, std::int16_t v);
  const std::vector<std::int16_t>& data() const { return data_; }

  // Continuous grid coordinates of a point: column and row of cell centres.
  // A longitude on the other side of 180 degrees (as the earth-centred conversions give it)
  // counts continuously from the grid's west edge.
  double GridX(double lon) const {
    return (LongitudeNear(lon, ul_lon_ + 90.0) - ul_lon_) / cell_deg_;
  }
  double GridY(double lat) const { return (ul_lat_ - lat) / cell_deg_; }
  struct GridHeight {
    double height = 0.0;  // metres
    double dh_dx = 0.0;   // metres per grid unit, positive x east
    double dh_dy = 0.0;   // metres per grid unit, positive y south
  };
  // Bilinear height at continuous grid coordinates, with its derivatives per grid unit.
  // Positions outside are clamped to the grid's edge.
  GridHeight HeightAndSlopesAtGrid(double gx, double gy) const {
    gx = gx < 0.0 ? 0.0 : (gx > max_x_ ? max_x_ : gx);
    gy = gy < 0.0 ? 0.0 : (gy > max_y_ ? max_y_ : gy);
    int c0 = static_cast<int>(gx), r0 = static_cast<int>(gy);
    if (c0 > cols_ - 2) c0 = cols_ - 2;
    if (r0 > rows_ - 2) r0 = rows_ - 2;
    const double fx = gx - c0, fy = gy - r0;
    const float* p = heights_.data() + Index(c0, r0);
    const double p00 = p[0], p10 = p[1], p01 = p[cols_], p11 = p[cols_ + 1];
    const double top = p00 + (p10 - p00) * fx;
    const double bottom = p01 + (p11 - p01) * fx;
    return {top + (bottom - top) * fy, (p10 - p00) * (1.0 - fy) + (p11 - p01) * fy, bottom - top};
  }
  double HeightAtGrid(double gx, double gy) const { return HeightAndSlopesAtGrid(gx, gy).height; }
  // Height and slopes (metres per metre) at a geographic point.
  TerrainSample Sample(double lat, double lon) const;

  // Writes dir/group.bil, .hdr and .blw; false with `error` naming the file on failure.
  bool Write(const std::string& dir, const std::string& group, std::string& error) const;

 private:
  std::size_t Index(int col, int row) const {
    return static_cast<std::size_t>(row) * static_cast<std::size_t>(cols_) +
           static_cast<std::size_t>(col);
  }
  double ul_lon_ = 0.0;
  double ul_lat_ = 0.0;
  double cell_deg_ = 1.0;
  int cols_ = 0;
  int rows_ = 0;
  double max_x_ = 0.0;  // last column and row
  double max_y_ = 0.0;
  std::vector<std::int16_t> data_;
  std::vector<float> heights_;  // the same values, for fast interpolation
};

}  // namespace cg::sim
