#include "export/node_rows_raster.h"

#include <cpl_string.h>
#include <gdal_vrt.h>

#include <algorithm>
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

bool NodeRows::Map(const std::string& path, std::int64_t rows, std::string& error) {
  const auto bytes = static_cast<std::uint64_t>(rows) * kRowRecordBytes;
  if (rows <= 0 || bytes >= CMemMapFile::kMaxFileBytes || !map_.MapFile(path, bytes) ||
      (data_ = map_.GetData()) == nullptr) {
    error = "cannot read the ortho's rows back from " + path;
    return false;
  }
  rows_ = static_cast<std::uint64_t>(rows);
  return true;
}

bool GatherNodes(GDALDatasetH numbers, const NodeRows& rows, GDALDatasetH picture,
                 GDALDatasetH counts, std::string& error) {
  GdalErrorTrap trap;
  const int w = GDALGetRasterXSize(numbers);
  const int h = GDALGetRasterYSize(numbers);
  // Neighbouring cells come from neighbouring nodes of a few rows: strips of the width keep
  // those rows in the processor's cache from one line of cells to the next.
  constexpr int kStrip = 512;
  const auto strip = static_cast<std::size_t>(std::min(w, kStrip));
  std::vector<std::uint32_t> number(strip);
  std::vector<std::uint8_t> grey(strip), valid(strip);
  std::vector<std::int16_t> a(strip), b(strip);
  GDALRasterBandH number_band = GDALGetRasterBand(numbers, 1);
  GDALRasterBandH grey_band = GDALGetRasterBand(picture, 1);
  GDALRasterBandH mask_band = GDALGetMaskBand(grey_band);
  GDALRasterBandH a_band = GDALGetRasterBand(counts, 1);
  GDALRasterBandH b_band = GDALGetRasterBand(counts, 2);
  bool ok = true;
  for (int x0 = 0; x0 < w && ok; x0 += kStrip) {
    const int n = std::min(kStrip, w - x0);
    for (int y = 0; y < h && ok; ++y) {
      ok = GDALRasterIO(number_band, GF_Read, x0, y, n, 1, number.data(), n, 1, GDT_UInt32, 0, 0) ==
           CE_None;
      for (int x = 0; x < n; ++x) {
        const std::uint8_t* v = rows.Values(number[static_cast<std::size_t>(x)]);
        const auto i = static_cast<std::size_t>(x);
        if (v == nullptr) {
          grey[i] = 0;
          valid[i] = 0;
          a[i] = b[i] = kCountsNoData;
          continue;
        }
        grey[i] = v[0];
        a[i] = GetInt16(v + 1);
        b[i] = GetInt16(v + 3);
        valid[i] = a[i] != kCountsNoData ? 255 : 0;
      }
      ok =
          ok &&
          GDALRasterIO(grey_band, GF_Write, x0, y, n, 1, grey.data(), n, 1, GDT_Byte, 0, 0) ==
              CE_None &&
          GDALRasterIO(mask_band, GF_Write, x0, y, n, 1, valid.data(), n, 1, GDT_Byte, 0, 0) ==
              CE_None &&
          GDALRasterIO(a_band, GF_Write, x0, y, n, 1, a.data(), n, 1, GDT_Int16, 0, 0) == CE_None &&
          GDALRasterIO(b_band, GF_Write, x0, y, n, 1, b.data(), n, 1, GDT_Int16, 0, 0) == CE_None;
    }
  }
  if (!ok || trap.Failed()) {
    error = trap.Text("cannot fill the north-up rasters");
    return false;
  }
  return true;
}

}  // namespace cg
