#include "sim/companions.h"

#include <shapefil.h>
#include <tiffio.h>

#include <cstdarg>
#include <cstdio>
#include <memory>

namespace cg::sim {

namespace {

constexpr ttag_t kGeoKeyDirectoryTag = 34735;
constexpr ttag_t kGeoDoubleParamsTag = 34736;

// libtiff does not know the GeoTIFF tags; they are declared for the file being written.
const TIFFFieldInfo kGeoFields[] = {
    {kGeoKeyDirectoryTag, -1, -1, TIFF_SHORT, FIELD_CUSTOM, 1, 1,
     const_cast<char*>("GeoKeyDirectory")},
    {kGeoDoubleParamsTag, -1, -1, TIFF_DOUBLE, FIELD_CUSTOM, 1, 1,
     const_cast<char*>("GeoDoubleParams")},
};

// libtiff's messages for one file are collected here; the first error becomes the report.
int TiffError(TIFF*, void* user, const char* module, const char* fmt, va_list ap) {
  auto* text = static_cast<std::string*>(user);
  if (text->empty()) {
    char buf[512];
    std::vsnprintf(buf, sizeof buf, fmt, ap);
    *text = std::string(module != nullptr ? module : "libtiff") + ": " + buf;
  }
  return 1;
}

int TiffWarning(TIFF*, void*, const char*, const char*, va_list) { return 1; }

struct TiffCloser {
  void operator()(TIFF* t) const { TIFFClose(t); }
};
struct OptionsFree {
  void operator()(TIFFOpenOptions* o) const { TIFFOpenOptionsFree(o); }
};

}  // namespace

bool WriteStripChartTiff(const std::string& path, int width, std::span<const std::uint8_t> pixels,
                         double central_meridian, std::string& error) {
  if (width <= 0 || pixels.size() % static_cast<std::size_t>(width) != 0) {
    error = "Cannot write " + path + ": bad image size";
    return false;
  }
  const auto rows = static_cast<std::uint32_t>(pixels.size() / static_cast<std::size_t>(width));
  std::string tiff_error;
  std::unique_ptr<TIFFOpenOptions, OptionsFree> opts(TIFFOpenOptionsAlloc());
  TIFFOpenOptionsSetErrorHandlerExtR(opts.get(), TiffError, &tiff_error);
  TIFFOpenOptionsSetWarningHandlerExtR(opts.get(), TiffWarning, nullptr);
  bool ok = false;
  {
    std::unique_ptr<TIFF, TiffCloser> tif(TIFFOpenExt(path.c_str(), "wl", opts.get()));
    if (tif != nullptr) {
      TIFF* t = tif.get();
      ok = TIFFMergeFieldInfo(t, kGeoFields, 2) == 0;
      ok = ok && TIFFSetField(t, TIFFTAG_IMAGEWIDTH, static_cast<std::uint32_t>(width)) &&
           TIFFSetField(t, TIFFTAG_IMAGELENGTH, rows) &&
           TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, 8) &&
           TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, 1) &&
           TIFFSetField(t, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISWHITE) &&
           TIFFSetField(t, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG) &&
           TIFFSetField(t, TIFFTAG_COMPRESSION, COMPRESSION_NONE) &&
           TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, 64u) &&
           TIFFSetField(t, TIFFTAG_IMAGEDESCRIPTION, "Aircraft strip chart (simulated)");
      // Keys: projected, pixel is area, WGS 84, user-defined transverse Mercator in metres,
      // its parameters in GeoDoubleParams (central meridian first).
      static const std::uint16_t keys[] = {
          1, 1,    2,     12,   1024, 0,    1,     1,     1025, 0,    1,     1,     2048,
          0, 1,    4326,  3072, 0,    1,    32767, 3074,  0,    1,    32767, 3075,  0,
          1, 1,    3076,  0,    1,    9001, 3080,  34736, 1,    0,    3081,  34736, 1,
          1, 3082, 34736, 1,    2,    3083, 34736, 1,     3,    3092, 34736, 1,     4};
      const double params[] = {central_meridian, 0.0, 500000.0, 0.0, 0.9996};
      ok = ok && TIFFSetField(t, kGeoKeyDirectoryTag, 52, keys) &&
           TIFFSetField(t, kGeoDoubleParamsTag, 5, params);
      for (std::uint32_t r = 0; ok && r < rows; ++r) {
        ok = TIFFWriteScanline(t, const_cast<std::uint8_t*>(pixels.data()) + r * width, r, 0) == 1;
      }
      ok = ok && TIFFWriteDirectory(t) == 1;
    }
  }  // closed here, which flushes the file
  if (!ok || !tiff_error.empty()) {
    error = "Cannot write " + path + (tiff_error.empty() ? "" : ": " + tiff_error);
    std::remove(path.c_str());
    return false;
  }
  return true;
}

bool WriteMapLayer(const std::string& dir, const std::string& layer,
                   const std::vector<MapLine>& lines, const MissionFrame& frame,
                   std::string& error) {
  const std::string stem = dir + "/" + layer;
  auto fail = [&](const std::string& what) {
    error = "Cannot write " + stem + what;
    for (const char* ext : {".shp", ".shx", ".dbf"}) std::remove((stem + ext).c_str());
    return false;
  };
  SHPHandle shp = SHPCreate(stem.c_str(), SHPT_ARC);
  if (shp == nullptr) return fail(".shp");
  DBFHandle dbf = DBFCreate(stem.c_str());
  if (dbf == nullptr) {
    SHPClose(shp);
    return fail(".dbf");
  }
  bool ok = DBFAddField(dbf, "NAME", FTString, 32, 0) == 0;
  int record = 0;
  for (const MapLine& line : lines) {
    if (!ok) break;
    if (line.layer != layer || line.points.size() < 2) continue;
    std::vector<double> x, y;
    for (const Point2& p : line.points) {
      x.push_back(frame.Lon(p.e));
      y.push_back(frame.Lat(p.n));
    }
    SHPObject* obj =
        SHPCreateSimpleObject(SHPT_ARC, static_cast<int>(x.size()), x.data(), y.data(), nullptr);
    ok = obj != nullptr && SHPWriteObject(shp, -1, obj) == record;
    if (obj != nullptr) SHPDestroyObject(obj);
    ok = ok && DBFWriteStringAttribute(dbf, record, 0, line.name.c_str()) != 0;
    ++record;
  }
  SHPClose(shp);
  DBFClose(dbf);
  return ok || fail(".shp");
}

}  // namespace cg::sim
