#include "export/node_rows_raster.h"

#include <cpl_string.h>
#include <gdal_alg.h>
#include <gdal_vrt.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "export/gdal_session.h"

namespace cg {
namespace {

std::int16_t GetInt16(const std::uint8_t* at) {
  return static_cast<std::int16_t>(static_cast<std::uint16_t>(at[0] | (at[1] << 8)));
}

}  // namespace

GdalDataset OpenNodeNumbers(const std::string& rows_path, std::int64_t rows,
                            const Geotransform& geotransform, const std::string& wkt,
                            std::string& error) {
  EnsureGdalRegistered();
  GdalErrorTrap trap;
  GdalDataset vrt(VRTCreate(kRowNodes, static_cast<int>(rows)));
  char** options = nullptr;
  options = CSLSetNameValue(options, "subclass", "VRTRawRasterBand");
  options = CSLSetNameValue(options, "SourceFilename", rows_path.c_str());
  options = CSLSetNameValue(options, "relativeToVRT", "0");
  options = CSLSetNameValue(options, "ImageOffset", std::to_string(kNodeNumberOffset).c_str());
  options = CSLSetNameValue(options, "PixelOffset", "4");
  options = CSLSetNameValue(options, "LineOffset", std::to_string(kRowRecordBytes).c_str());
  options = CSLSetNameValue(options, "ByteOrder", "LSB");
  double gt[6];
  std::copy(geotransform.begin(), geotransform.end(), gt);
  const bool ok = vrt != nullptr && GDALAddBand(vrt.get(), GDT_UInt32, options) == CE_None &&
                  GDALSetGeoTransform(vrt.get(), gt) == CE_None &&
                  GDALSetProjection(vrt.get(), wkt.c_str()) == CE_None;
  CSLDestroy(options);
  if (!ok) {
    error = trap.Text("cannot read the ortho's rows from " + rows_path);
    return nullptr;
  }
  return vrt;
}

bool PlaceNodeNumbers(GDALDatasetH rows_raster, const std::string& pipeline, double max_error_cells,
                      MemoryRaster& numbers, GdalProgress progress, std::string& error) {
  GdalErrorTrap trap;
  const std::string operation = "COORDINATE_OPERATION=" + pipeline;
  char** options = CSLAddString(nullptr, operation.c_str());
  void* exact = GDALCreateGenImgProjTransformer2(rows_raster, numbers.get(), options);
  CSLDestroy(options);
  if (exact == nullptr) {
    error = trap.Text("no transformation to the north-up grid");
    return false;
  }
  void* approx = GDALCreateApproxTransformer(GDALGenImgProjTransform, exact, max_error_cells);
  if (approx == nullptr) {
    GDALDestroyGenImgProjTransformer(exact);
    error = trap.Text("no transformation to the north-up grid");
    return false;
  }
  GDALApproxTransformerOwnsSubtransformer(approx, TRUE);
  const int width = numbers.Width(), height = numbers.Height();
  const double columns = kRowNodes;
  const double rows = GDALGetRasterYSize(rows_raster);
  std::vector<double> x(static_cast<std::size_t>(width)), y(x.size()), z(x.size());
  std::vector<int> placed(x.size());
  std::uint32_t* out = numbers.Cells<std::uint32_t>(1);
  bool stopped = false;
  for (int row = 0; row < height && !stopped; ++row) {
    for (int c = 0; c < width; ++c) {
      x[c] = c + 0.5;
      y[c] = row + 0.5;
      z[c] = 0.0;
    }
    // Cells whose centre cannot be transformed keep no node, as the warper leaves them.
    GDALApproxTransform(approx, TRUE, width, x.data(), y.data(), z.data(), placed.data());
    std::uint32_t* line = out + static_cast<std::size_t>(row) * static_cast<std::size_t>(width);
    for (int c = 0; c < width; ++c) {
      // The nearest node is the source cell the centre falls in; the small bias keeps a centre
      // computed a hair short of a cell edge in the cell beyond, as the warper does.
      const double sx = x[c] + 1e-10, sy = y[c] + 1e-10;
      if (placed[c] == 0 || !(sx >= 0.0 && sx < columns && sy >= 0.0 && sy < rows)) {
        line[c] = 0;
        continue;
      }
      line[c] = static_cast<std::uint32_t>(static_cast<std::uint64_t>(sy) * kRowNodes +
                                           static_cast<std::uint64_t>(sx) + 1);
    }
    if (progress.function != nullptr && row % 64 == 63) {
      stopped = progress.function(static_cast<double>(row + 1) / height, "", progress.data) == 0;
    }
  }
  GDALDestroyApproxTransformer(approx);
  if (stopped) {
    error = "stopped";
    return false;
  }
  return true;
}

bool NodeRows::Read(const std::string& path, std::int64_t rows, std::string& error) {
  const auto row_bytes = static_cast<std::size_t>(kRowNodes * kNodeValueBytes);
  const auto count = static_cast<std::size_t>(std::max<std::int64_t>(rows, 0));
  values_ = LargeBuffer(count * row_bytes);
  if (count == 0 || values_.empty()) {
    error = "not enough memory to read the ortho's rows back";
    return false;
  }
  if (!ReadStridedPieces(path, kNodeValuesOffset, kRowRecordBytes, row_bytes, count, values_,
                         error)) {
    return false;
  }
  nodes_ = static_cast<std::uint64_t>(count) * kRowNodes;
  return true;
}

void GatherNodes(MemoryRaster& numbers, const NodeRows& rows, MemoryRaster& picture,
                 MemoryRaster& counts) {
  const std::size_t cells =
      static_cast<std::size_t>(numbers.Width()) * static_cast<std::size_t>(numbers.Height());
  const std::uint32_t* number = numbers.Cells<std::uint32_t>(1);
  std::uint8_t* grey = picture.Cells<std::uint8_t>(1);
  std::uint8_t* valid = picture.Cells<std::uint8_t>(2);
  std::int16_t* a = counts.Cells<std::int16_t>(1);
  std::int16_t* b = counts.Cells<std::int16_t>(2);
  for (std::size_t i = 0; i < cells; ++i) {
    const std::uint8_t* v = rows.Values(number[i]);
    if (v == nullptr) {
      a[i] = b[i] = kCountsNoData;
      continue;
    }
    grey[i] = v[0];
    a[i] = GetInt16(v + 1);
    b[i] = GetInt16(v + 3);
    valid[i] = a[i] != kCountsNoData ? 255 : 0;
  }
}

}  // namespace cg
