// The hot cells of a run sorted into the classes an interpreter draws on a heat map:
//   - isolated heat:  a small cluster of hot cells (a spot fire, a single hot source), shown as
//                     one point at the cluster's centre, weighted by how far each cell's flame
//                     residual lies above its background;
//   - intense heat:   cells with saturated scan A in the larger clusters (active flame);
//   - scattered heat: the rest of the larger clusters: their hot cells with the one-cell gaps
//                     between them closed, less the intense heat;
//   - heat perimeter: one outline around each larger cluster's heat (closed over gaps of
//                     `perimeter_close_cells`), with its holes kept only from
//                     `min_hole_area_m2` up.
// Hot cells belong to one cluster when at most `join_cells` cells lie between them. A cluster
// is small (isolated heat) while its hot area is at most `isolated_max_area_m2` and it fits in
// a square of `isolated_max_extent_m`.
//
// Positions are raster positions of the counts grid: column and row from its top-left corner,
// a cell's centre at +0.5.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "heat/counts_grid.h"
#include "heat/heat_detection.h"

namespace cg {

struct HeatClassOptions {
  int join_cells = 1;
  double isolated_max_area_m2 = 1000.0;
  double isolated_max_extent_m = 60.0;
  int perimeter_close_cells = 2;
  double min_hole_area_m2 = 2000.0;
};

// A part of the raster around one cluster, for outlining: `values` holds width x height cells
// whose top-left cell is (column, row) of the counts grid; the margin around the cluster is at
// least one cell of 0.
struct ClusterPatch {
  int column = 0;
  int row = 0;
  int width = 0;
  int height = 0;
  std::vector<std::uint8_t> values;
  std::uint8_t at(int x, int y) const {
    return values[static_cast<std::size_t>(y) * static_cast<std::size_t>(width) +
                  static_cast<std::size_t>(x)];
  }
};

// Values of a cluster's class patch.
enum HeatPatchValue : std::uint8_t {
  kPatchNone = 0,
  kPatchScattered = 1,
  kPatchIntense = 2,
};

struct HeatCluster {
  std::vector<HotCell> cells;  // the hot cells, in raster order
  int intense_cells = 0;
  double hot_area_m2 = 0.0;
  double centre_column = 0.0;  // weighted centre
  double centre_row = 0.0;
  int max_a = 0;  // the highest mean counts of its cells
  int max_b = 0;
  bool isolated = false;
  // Larger clusters only: the class of every cell (HeatPatchValue) and the perimeter's
  // extent (1 inside, holes below the minimum filled).
  ClusterPatch classes;
  ClusterPatch perimeter;
};

// The hot cells in clusters (HeatClassOptions::join_cells), each in raster order, the clusters
// in the order of their first cells.
std::vector<std::vector<HotCell>> GroupHotCells(const HeatDetection& detection, int join_cells);

// The class of one cluster of a raster of cells of `cell_size` metres (`cell_area` m2).
HeatCluster ClassifyCluster(std::vector<HotCell> cells, double cell_size, double cell_area,
                            const HeatClassOptions& options = {});

// Every cluster of a raster's hot cells, classified.
std::vector<HeatCluster> ClassifyHeat(const CountsGrid& grid, const HeatDetection& detection,
                                      const HeatClassOptions& options = {});

}  // namespace cg
