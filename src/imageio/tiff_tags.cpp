#include "imageio/tiff_tags.h"

#include <iterator>

namespace cg::tiff {

GeoKeys TransverseMercatorGeoKeys(const TransverseMercatorParams& params) {
  using namespace geokey;
  // One key: id, where its value lives (0: in the entry itself, or the tag holding it), the
  // number of values, and the value or its index there.
  const std::uint16_t keys[][4] = {
      {kModelType, 0, 1, kModelTypeProjected},
      {kRasterType, 0, 1, kRasterPixelIsArea},
      {kGeographicType, 0, 1, kGcsWgs84},
      {kProjectedCsType, 0, 1, kUserDefined},
      {kProjection, 0, 1, kUserDefined},
      {kProjCoordTrans, 0, 1, kCtTransverseMercator},
      {kProjLinearUnits, 0, 1, kLinearMeter},
      {kProjNatOriginLong, kGeoDoubleParams, 1, 0},
      {kProjNatOriginLat, kGeoDoubleParams, 1, 1},
      {kProjFalseEasting, kGeoDoubleParams, 1, 2},
      {kProjFalseNorthing, kGeoDoubleParams, 1, 3},
      {kProjScaleAtNatOrigin, kGeoDoubleParams, 1, 4},
  };
  GeoKeys result;
  // Header: directory version 1, key revision 1.2, number of keys.
  result.directory = {1, 1, 2, static_cast<std::uint16_t>(std::size(keys))};
  for (const auto& key : keys) result.directory.insert(result.directory.end(), key, key + 4);
  result.doubles = {params.central_meridian, params.origin_latitude, params.false_easting,
                    params.false_northing, params.scale};
  return result;
}

}  // namespace cg::tiff
