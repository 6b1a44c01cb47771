// Where a strip chart lies on the ground: the one affine transform that places its pixels best,
// fitted by least squares to where the scanner saw them.
//
// A strip chart is no map. Its rows follow the flight one image line each, however far the
// aircraft flew between two lines, and its columns follow the scan angle: a column's ground
// widens with the tangent of its angle toward the swath's edges (a pixel at the edge covers
// four times the ground of one under the aircraft). So no affine transform places the whole
// picture; the fit places the rows along the flown track at their mean spacing and the
// columns across it at the scale that keeps the whole swath nearest to where it was seen.
// Units: ground positions in metres of the Transverse Mercator grid of the fixed central
// meridian (easting, northing); angles in degrees; heights in metres.
#pragma once

#include <array>
#include <optional>

namespace cg {

class StripPlacement {
 public:
  // A data line of the chart, the `line`th laid (0 first): where the aircraft was, its heading
  // and pitch, and its height above the ground it scanned.
  void AddLine(int line, double easting_m, double northing_m, double heading_deg, double pitch_deg,
               double height_m);

  // The model transformation (4 x 4, row by row; raster pixel is area) of a picture of
  // `picture_rows` rows in which data line k is written as file row `first_data_row` + k
  // before the rows are reversed. None before three lines that span some ground.
  std::optional<std::array<double, 16>> Fit(int picture_rows, int first_data_row) const;

 private:
  // Normal equations of X = a x + b u + c (and Y alike) over the samples, x the picture
  // column's centre and u the file row.
  std::array<double, 9> xtx_{};
  std::array<double, 3> xte_{};
  std::array<double, 3> xtn_{};
  int lines_ = 0;
};

}  // namespace cg
