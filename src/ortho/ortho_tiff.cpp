#include "ortho/ortho_tiff.h"

#include <array>
#include <cmath>
#include <cstring>

#include "imageio/tiff_tags.h"
#include "ortho/scanner_geometry.h"
#include "stripchart/strip_tiff.h"
#include "util/format.h"
#include "util/paths.h"
#include "util/unique_file.h"

namespace cg {
namespace {

constexpr char kCopyrightOwners[] = "Copyright (c) Cindral Ground developers, ";

// The geographic system the GeoKeys declare under the grid. A grid computed on WGS 84 or GRS
// 80 (a tenth of a millimetre apart) keeps WGS 84's code 4326; one computed on Clarke 1866
// names that ellipsoid, so that GIS programs invert it on the ellipsoid it was made on and take
// the positions for WGS 84's, as the ortho did.
tiff::GeographicSystem GeographicSystemOf(const Georeference& georef) {
  if (georef.datum != kDatumClarke1866) return {};
  return {.ellipsoid = tiff::geokey::kEllipsoidClarke1866, .citation = kOrthoClarke1866Citation};
}

// The scale factor the GeoKeys declare. Orthos on WGS 84 keep the 0.9996013 the mosaic has
// always read, although the grid was computed with 0.9996 (GIS programs place them 6 to 7 m
// too far from the equator at mid latitudes). Orthos on Clarke 1866, whose georeference says
// their ellipsoid and differs from the older files' anyway, declare the scale the grid was
// computed with, which at 65 degrees north takes 9 m off the error.
double DeclaredScale(const Georeference& georef) {
  return georef.datum == kDatumClarke1866 ? 0.9996 : 0.9996013;
}

}  // namespace

GridTransform OrthoModelTransformation(const BilHeader& frame, double first_row) {
  const double s = frame.pix_siz_x;
  const double theta = frame.rotation * kOrthoDegToRad;
  const double a = s * std::cos(theta);
  const double b = s * std::sin(theta);
  double x0 = 0.0;
  double y0 = 0.0;
  pix_2_world(-32.0, first_row, x0, y0, frame);
  return {a, b, x0, b, -a, y0};
}

bool COrthoTiffFile::FinishTiff(const Georeference& georef, std::time_t now,
                                MessageSink& messages) {
  if (!IsOpen()) return false;
  const GridTransform& t = georef.transform;
  const LineTiffTags tags{
      .description = kOrthoDescription,
      .software = kOrthoSoftware,
      .date_time = FormatLocalTime(now, "%Y-%m-%d %H:%M:%S"),
      .copyright = kCopyrightOwners + FormatLocalTime(now, "%Y"),
      .geo = LineTiffTags::Geo{
          .model_transformation = {t.a, t.b, 0, t.c, t.d, t.e, 0, t.f, 0, 0, 0, 0, 0, 0, 0, 1},
          .grid = {.central_meridian = static_cast<double>(georef.central_meridian_deg),
                   .scale = DeclaredScale(georef)},
          .geographic = GeographicSystemOf(georef)}};
  if (Finish(tags)) return true;
  if (TooLong()) {
    messages.ShowMessage("The ortho image of this log is too long for one TIFF file (more than " +
                         std::to_string(MaxOrthoLines()) + " lines); no ortho was made:\n" +
                         Path());
  } else {
    messages.ShowMessage("Unable to write TIFF file for ortho output:\n" + Path());
  }
  return false;
}

bool COrthoTiffFile::FlipTiff(const std::string& tmp_path, double sum_b, double sum_sq_b,
                              std::int32_t num_pts, MessageSink& messages) {
  const std::string base = PathWithoutExtension(tmp_path);
  // The log's scan B sums ride in the top line, where the mosaic reads them (the host is
  // little-endian, as LogRec relies on too).
  const auto sums = [&](std::span<std::uint8_t> line) {
    std::memcpy(line.data(), &sum_b, 8);
    std::memcpy(line.data() + 8, &sum_sq_b, 8);
    std::memcpy(line.data() + 16, &num_pts, 4);
  };
  if (!InvertStripFile(base + ".tmp", base + ".tif", ImageEnd(), messages, sums)) return false;
  Forget();
  return true;
}

}  // namespace cg
