// The simulated infrared scene: a background surface temperature that varies with the terrain
// (lapse rate, slopes facing the sun) and with texture, roads and rivers as cooler lines, and
// fires as small very hot spots and one larger burning front. Positions are metres of the
// mission frame (east, north). The scanner sees radiance in two bands: scan A (mid-wave, 4 um)
// and scan B (long-wave, 10 um), turned into counts in -8192..8191; because mid-wave radiance
// rises far faster with temperature, fires saturate scan A before scan B.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace cg::sim {

struct Point2 {
  double e = 0.0;  // metres east in the mission frame
  double n = 0.0;  // metres north
};

// A road or river line, drawn in the scene and written to the map layer `layer`.
struct MapLine {
  std::string layer;  // "highways", "interst" or "hydrolin"
  std::string name;
  std::vector<Point2> points;
  double width_m = 10.0;
  double delta_k = -5.0;  // temperature difference to the surroundings
};

struct Fire {
  int id = 0;
  std::string kind;  // "spot" or "front"
  int run = 0;       // the run whose swath it was placed in (1-based)
  Point2 pos;
  double lat = 0.0;
  double lon = 0.0;
  double radius_m = 1.0;  // a disc of this radius
  double temperature_k = 800.0;
};

// The counts of the two scans for a temperature mix.
struct Radiometry {
  static constexpr double kLambdaA = 4.0;   // um
  static constexpr double kLambdaB = 10.0;  // um
  static constexpr double kReferenceK = 300.0;
  static constexpr double kOffsetA = -5200.0;
  static constexpr double kGainA = 2600.0;  // counts per unit of radiance relative to 300 K
  static constexpr double kOffsetB = -2500.0;
  static constexpr double kGainB = 1500.0;
  static constexpr double kNoiseA = 6.0;  // counts, one standard deviation
  static constexpr double kNoiseB = 4.0;
  // Band radiance relative to that of a black body at 300 K.
  static double RelativeRadianceA(double kelvin);
  static double RelativeRadianceB(double kelvin);
};

// Per-pixel inputs of the scene evaluation.
struct PixelView {
  Point2 ground;
  double height = 0.0;      // terrain, metres
  double slope_east = 0.0;  // metres per metre
  double slope_north = 0.0;
  Point2 across;                  // unit vector of the scan direction on the ground (to the right)
  Point2 along;                   // unit vector of the flight direction on the ground
  double footprint_across = 2.5;  // pixel footprint on the ground, metres
  double footprint_along = 2.5;
};

struct PixelRadiance {
  double a = 1.0;  // relative band radiance, scan A
  double b = 1.0;  // scan B
  double fire_fraction = 0.0;
};

class Scene {
 public:
  // Area covered (metres of the mission frame), texture seed, base elevation of the lapse rate.
  Scene(Point2 min, Point2 max, std::uint64_t seed, double base_elevation);

  void AddLine(MapLine line);
  void AddFire(Fire fire);
  // Builds the spatial index; call once after adding lines and fires.
  void Finish();

  const std::vector<MapLine>& lines() const { return lines_; }
  const std::vector<Fire>& fires() const { return fires_; }

  // Surface temperature without fires, kelvin.
  double BackgroundTemperature(const PixelView& view) const;
  PixelRadiance Radiance(const PixelView& view) const;

 private:
  struct Segment {
    Point2 a, b;
    double half_width, delta_k;
  };
  struct Bucketed {  // compressed lists of item indices per cell
    std::vector<std::uint32_t> start;
    std::vector<std::uint32_t> items;
  };
  double Texture(double e, double n) const;
  double BackgroundAt(const PixelView& view, int cell) const;
  int CellOf(double e, double n) const {
    const double x = (e - min_.e) * kInvCellMetres, y = (n - min_.n) * kInvCellMetres;
    if (!(x >= 0.0 && y >= 0.0)) return -1;
    const int cx = static_cast<int>(x), cy = static_cast<int>(y);
    if (cx >= cells_x_ || cy >= cells_y_) return -1;
    return cy * cells_x_ + cx;
  }
  static constexpr double kInvCellMetres = 1.0 / 64.0;  // the index's cells are 64 m square
  template <typename BoxOf>
  Bucketed BuildIndex(std::size_t count, BoxOf box_of) const;

  Point2 min_;
  double base_elevation_;
  std::vector<float> lattice_;  // value noise
  std::vector<MapLine> lines_;
  std::vector<Fire> fires_;
  std::vector<double> fire_rad_a_, fire_rad_b_;
  std::vector<Segment> segments_;
  int cells_x_ = 0, cells_y_ = 0;
  Bucketed segment_index_, fire_index_;
};

}  // namespace cg::sim
