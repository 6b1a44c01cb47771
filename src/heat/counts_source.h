// A run's counts raster as the heat map reads it: window by window, so that a raster of any size
// is searched in bounded memory. The GIS exports' file is read through GDAL's block cache; a
// raster held in memory serves the same windows (tests, and small rasters).
#pragma once

#include <memory>
#include <string>

#include "export/gis_raster.h"
#include "export/north_up_tiles.h"
#include "heat/counts_grid.h"

namespace cg {

class CountsSource {
 public:
  virtual ~CountsSource() = default;
  // The whole raster: its size, georeference, CRS and geometry (a grid without cells).
  virtual const CountsGrid& Raster() const = 0;
  // Whether any cell of `cells` may have data: false only where surely none has (blocks the
  // exports did not write).
  virtual bool MayHaveData(const CellRect& cells) = 0;
  // The cells of `cells` (within the raster) as a window grid. False with `error`.
  virtual bool Read(const CellRect& cells, CountsGrid& window, std::string& error) = 0;
};

// A whole raster in memory, which must outlive the source.
class MemoryCounts final : public CountsSource {
 public:
  explicit MemoryCounts(const CountsGrid& grid);
  const CountsGrid& Raster() const override { return raster_; }
  bool MayHaveData(const CellRect&) override { return true; }
  bool Read(const CellRect& cells, CountsGrid& window, std::string& error) override;

 private:
  const CountsGrid& grid_;
  CountsGrid raster_;
};

// A counts raster written by the GIS exports (two Int16 bands: scan A, scan B; cells without
// data hold the bands' nodata value).
class CountsFile final : public CountsSource {
 public:
  // False with `error` saying what is wrong with the file.
  bool Open(const std::string& path, std::string& error);
  const CountsGrid& Raster() const override { return raster_; }
  bool MayHaveData(const CellRect& cells) override;
  bool Read(const CellRect& cells, CountsGrid& window, std::string& error) override;

 private:
  GdalDataset dataset_;
  CountsGrid raster_;
  double nodata_[2] = {kNoCounts, kNoCounts};
};

}  // namespace cg
