#include "imageio/tiff_tags.h"

#include <array>
#include <iterator>

namespace cg::tiff {

GeoKeys TransverseMercatorGeoKeys(const TransverseMercatorParams& params,
                                  const GeographicSystem& geographic) {
  using namespace geokey;
  GeoKeys result;
  // One key: id, where its value lives (0: in the entry itself, or the tag holding it), the
  // number of values, and the value or its index there. Keys go in the order of their ids.
  std::vector<std::array<std::uint16_t, 4>> keys = {
      {kModelType, 0, 1, kModelTypeProjected},
      {kRasterType, 0, 1, kRasterPixelIsArea},
  };
  if (geographic.ellipsoid == 0) {
    keys.push_back({kGeographicType, 0, 1, kGcsWgs84});
  } else {
    // The citation ends with '|', GeoAsciiParams' separator, which the count includes.
    result.ascii = geographic.citation + "|";
    const auto citation_length = static_cast<std::uint16_t>(result.ascii.size());
    keys.push_back({kGeographicType, 0, 1, kUserDefined});
    keys.push_back({kGeogCitation, kGeoAsciiParams, citation_length, 0});
    keys.push_back({kGeogGeodeticDatum, 0, 1, kUserDefined});
    keys.push_back({kGeogPrimeMeridian, 0, 1, kPrimeMeridianGreenwich});
    keys.push_back({kGeogAngularUnits, 0, 1, kAngularDegree});
    keys.push_back({kGeogEllipsoid, 0, 1, geographic.ellipsoid});
  }
  const std::array<std::uint16_t, 4> projection_keys[] = {
      {kProjectedCsType, 0, 1, kUserDefined},          {kProjection, 0, 1, kUserDefined},
      {kProjCoordTrans, 0, 1, kCtTransverseMercator},  {kProjLinearUnits, 0, 1, kLinearMeter},
      {kProjNatOriginLong, kGeoDoubleParams, 1, 0},    {kProjNatOriginLat, kGeoDoubleParams, 1, 1},
      {kProjFalseEasting, kGeoDoubleParams, 1, 2},     {kProjFalseNorthing, kGeoDoubleParams, 1, 3},
      {kProjScaleAtNatOrigin, kGeoDoubleParams, 1, 4},
  };
  keys.insert(keys.end(), std::begin(projection_keys), std::end(projection_keys));
  // Header: directory version 1, key revision 1.2, number of keys.
  result.directory = {1, 1, 2, static_cast<std::uint16_t>(keys.size())};
  for (const auto& key : keys)
    result.directory.insert(result.directory.end(), key.begin(), key.end());
  result.doubles = {params.central_meridian, params.origin_latitude, params.false_easting,
                    params.false_northing, params.scale};
  return result;
}

}  // namespace cg::tiff
