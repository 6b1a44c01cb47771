/*
 * Writes the mission's side files: a strip chart image through libtiff and map layers through
 * shapelib. Both functions return false with `error` filled in on failure and delete what they had
 * written, so a failed call leaves no half-made file behind. Within each, a single `ok` flag
 * carries the first failure past the remaining writes, so that the handles are still closed before
 * the files are removed.
 */
#include "sim/companions.h"

#include <shapefil.h>
#include <tiffio.h>

#include <cstdio>
#include <memory>

#include "imageio/tiff_errors.h"
#include "imageio/tiff_tags.h"

namespace cg::sim {

namespace {

// libtiff does not know the GeoTIFF tags; they are declared for the file being written.
const TIFFFieldInfo kGeoFields[] = {
    {tiff::kGeoKeyDirectory, -1, -1, TIFF_SHORT, FIELD_CUSTOM, 1, 1,
     const_cast<char*>("GeoKeyDirectory")},
    {tiff::kGeoDoubleParams, -1, -1, TIFF_DOUBLE, FIELD_CUSTOM, 1, 1,
     const_cast<char*>("GeoDoubleParams")},
};

}  // namespace

bool WriteStripChartTiff(const std::string& path, int width, std::span<const std::uint8_t> pixels,
                         double central_meridian, std::string& error) {
  // The width test comes first because it guards the modulo against a zero divisor. The pixels
  // must fill whole rows: with a width of 1680, 5000 bytes leave 1640 over and are refused.
  if (width <= 0 || pixels.size() % static_cast<std::size_t>(width) != 0) {
    error = "Cannot write " + path + ": bad image size";
    return false;
  }
  const auto rows = static_cast<std::uint32_t>(pixels.size() / static_cast<std::size_t>(width));
  std::string tiff_error;
  bool ok = false;
  // In the mode, "w" creates the file and "l" makes it little-endian whatever the host's byte
  // order.
  const std::unique_ptr<TiffFile> file = TiffFile::Open(path, "wl", tiff_error);
  if (file) {
    TIFF* t = file->get();
    // Must precede the geo tags below, since libtiff refuses to set a tag it has no definition
    // for.
    ok = TIFFMergeFieldInfo(t, kGeoFields, 2) == 0;
    ok = ok && TIFFSetField(t, TIFFTAG_IMAGEWIDTH, static_cast<std::uint32_t>(width)) &&
         TIFFSetField(t, TIFFTAG_IMAGELENGTH, rows) && TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, 8) &&
         TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, 1) &&
         TIFFSetField(t, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISWHITE) &&
         TIFFSetField(t, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG) &&
         TIFFSetField(t, TIFFTAG_COMPRESSION, COMPRESSION_NONE) &&
         TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, 64u) &&
         TIFFSetField(t, TIFFTAG_IMAGEDESCRIPTION, "Aircraft strip chart (simulated)");
    const tiff::GeoKeys keys =
        tiff::TransverseMercatorGeoKeys({.central_meridian = central_meridian});
    // Both tags are declared with a variable length and a passed count, so each call takes the
    // element count before the pointer.
    ok = ok &&
         TIFFSetField(t, tiff::kGeoKeyDirectory, static_cast<int>(keys.directory.size()),
                      keys.directory.data()) &&
         TIFFSetField(t, tiff::kGeoDoubleParams, static_cast<int>(keys.doubles.size()),
                      keys.doubles.data());
    for (std::uint32_t r = 0; ok && r < rows; ++r) {
      ok = TIFFWriteScanline(t, const_cast<std::uint8_t*>(pixels.data()) + r * width, r, 0) == 1;
    }
    ok = ok && TIFFWriteDirectory(t) == 1;
    // The close comes before the error is read, so that a failure while flushing the last data
    // still counts.
    file->Close();  // flushes the file
    tiff_error = file->FirstError();
  }
  // An error message alone is enough to fail the call, even if each libtiff call reported success.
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
  // Returns false so that callers can write `return fail(...)`. All three extensions are tried
  // whichever file failed; removing one that does not exist does nothing.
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
  // The first field added gets index 0, the index used when the names are written below.
  bool ok = DBFAddField(dbf, "NAME", FTString, 32, 0) == 0;
  int record = 0;
  for (const MapLine& line : lines) {
    if (!ok) break;
    // Skipped lines do not advance `record`, so numbering stays dense. A layer without usable
    // lines still yields its files, with no shapes in them.
    if (line.layer != layer || line.points.size() < 2) continue;
    std::vector<double> x, y;
    for (const Point2& p : line.points) {
      x.push_back(frame.Lon(p.e));
      y.push_back(frame.Lat(p.n));
    }
    SHPObject* obj =
        SHPCreateSimpleObject(SHPT_ARC, static_cast<int>(x.size()), x.data(), y.data(), nullptr);
    // Index -1 appends, and the returned index must equal `record`: a shape and its attribute row
    // are paired only by having the same number.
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
