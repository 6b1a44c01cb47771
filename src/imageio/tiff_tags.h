// The TIFF tag table: tag numbers, field types, values and GeoTIFF keys by name, for every
// writer that lays out a TIFF directory by hand or sets GeoTIFF tags through libtiff.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace cg::tiff {

// Field types.
inline constexpr std::uint16_t kAscii = 2;
inline constexpr std::uint16_t kShort = 3;
inline constexpr std::uint16_t kLong = 4;
inline constexpr std::uint16_t kRational = 5;
inline constexpr std::uint16_t kDouble = 12;

// Baseline and extension tags.
inline constexpr std::uint16_t kImageWidth = 256;
inline constexpr std::uint16_t kImageLength = 257;
inline constexpr std::uint16_t kBitsPerSample = 258;
inline constexpr std::uint16_t kCompression = 259;
inline constexpr std::uint16_t kPhotometric = 262;
inline constexpr std::uint16_t kImageDescription = 270;
inline constexpr std::uint16_t kStripOffsets = 273;
inline constexpr std::uint16_t kOrientation = 274;
inline constexpr std::uint16_t kSamplesPerPixel = 277;
inline constexpr std::uint16_t kRowsPerStrip = 278;
inline constexpr std::uint16_t kStripByteCounts = 279;
inline constexpr std::uint16_t kMinSampleValue = 280;
inline constexpr std::uint16_t kMaxSampleValue = 281;
inline constexpr std::uint16_t kXResolution = 282;
inline constexpr std::uint16_t kYResolution = 283;
inline constexpr std::uint16_t kPlanarConfig = 284;
inline constexpr std::uint16_t kResolutionUnit = 296;
inline constexpr std::uint16_t kSoftware = 305;
inline constexpr std::uint16_t kDateTime = 306;
inline constexpr std::uint16_t kArtist = 315;
inline constexpr std::uint16_t kHostComputer = 316;
inline constexpr std::uint16_t kColorMap = 320;
inline constexpr std::uint16_t kCopyright = 33432;

// GeoTIFF tags.
inline constexpr std::uint16_t kModelPixelScale = 33550;
inline constexpr std::uint16_t kModelTiepoint = 33922;
inline constexpr std::uint16_t kModelTransformation = 34264;
inline constexpr std::uint16_t kGeoKeyDirectory = 34735;
inline constexpr std::uint16_t kGeoDoubleParams = 34736;
inline constexpr std::uint16_t kGeoAsciiParams = 34737;

// Tag values.
inline constexpr std::uint16_t kCompressionNone = 1;
inline constexpr std::uint16_t kPhotometricMinIsWhite = 0;
inline constexpr std::uint16_t kPhotometricMinIsBlack = 1;
inline constexpr std::uint16_t kPhotometricRgb = 2;
inline constexpr std::uint16_t kPhotometricPalette = 3;
inline constexpr std::uint16_t kOrientationTopLeft = 1;
inline constexpr std::uint16_t kPlanarContiguous = 1;
inline constexpr std::uint16_t kResolutionUnitInch = 2;

// GeoTIFF keys (GeoKeyDirectory entries) and their values.
namespace geokey {
inline constexpr std::uint16_t kModelType = 1024;
inline constexpr std::uint16_t kRasterType = 1025;
inline constexpr std::uint16_t kCitation = 1026;
inline constexpr std::uint16_t kGeographicType = 2048;
inline constexpr std::uint16_t kGeogCitation = 2049;
inline constexpr std::uint16_t kGeogGeodeticDatum = 2050;
inline constexpr std::uint16_t kGeogPrimeMeridian = 2051;
inline constexpr std::uint16_t kGeogLinearUnits = 2052;
inline constexpr std::uint16_t kGeogAngularUnits = 2054;
inline constexpr std::uint16_t kGeogEllipsoid = 2056;
inline constexpr std::uint16_t kGeogSemiMajorAxis = 2057;
inline constexpr std::uint16_t kGeogInvFlattening = 2059;
inline constexpr std::uint16_t kProjectedCsType = 3072;
inline constexpr std::uint16_t kProjection = 3074;
inline constexpr std::uint16_t kProjCoordTrans = 3075;
inline constexpr std::uint16_t kProjLinearUnits = 3076;
inline constexpr std::uint16_t kProjNatOriginLong = 3080;
inline constexpr std::uint16_t kProjNatOriginLat = 3081;
inline constexpr std::uint16_t kProjFalseEasting = 3082;
inline constexpr std::uint16_t kProjFalseNorthing = 3083;
inline constexpr std::uint16_t kProjScaleAtNatOrigin = 3092;

inline constexpr std::uint16_t kModelTypeProjected = 1;
inline constexpr std::uint16_t kModelTypeGeographic = 2;
inline constexpr std::uint16_t kRasterPixelIsArea = 1;
inline constexpr std::uint16_t kGcsWgs84 = 4326;
inline constexpr std::uint16_t kUserDefined = 32767;
inline constexpr std::uint16_t kCtTransverseMercator = 1;
inline constexpr std::uint16_t kLinearMeter = 9001;
inline constexpr std::uint16_t kAngularDegree = 9102;
inline constexpr std::uint16_t kPrimeMeridianGreenwich = 8901;
inline constexpr std::uint16_t kEllipsoidClarke1866 = 7008;
inline constexpr std::uint16_t kEllipsoidWgs84 = 7030;
}  // namespace geokey

// A user-defined Transverse Mercator grid on WGS 84, in metres.
struct TransverseMercatorParams {
  double central_meridian = 0;  // degrees, negative west
  double origin_latitude = 0;   // degrees
  double false_easting = 500000.0;
  double false_northing = 0;
  double scale = 0.9996;
};

// The geographic system under such a grid: WGS 84 (4326) when `ellipsoid` is 0. Otherwise the
// code of the ellipsoid the grid was computed on (geokey::kEllipsoid...), declared as a
// user-defined geographic system and datum on that ellipsoid named by `citation`: with no shift
// to WGS 84 declared, GDAL and PROJ take its latitudes and longitudes for WGS 84's unchanged,
// which is what a grid computed from WGS 84 positions on another ellipsoid needs.
struct GeographicSystem {
  std::uint16_t ellipsoid = 0;
  std::string citation{};
};

// The GeoKeyDirectory, GeoDoubleParams and GeoAsciiParams of such a grid: a projected model,
// pixels as areas, the geographic system, user-defined projection with the Transverse Mercator
// transformation in metres, its five parameters in GeoDoubleParams (central meridian, origin
// latitude, false easting, false northing, scale) in that order. `ascii` is empty on WGS 84
// (no GeoAsciiParams tag).
struct GeoKeys {
  std::vector<std::uint16_t> directory;
  std::vector<double> doubles;
  std::string ascii;  // each text ends with '|'; written with a terminating zero
};
GeoKeys TransverseMercatorGeoKeys(const TransverseMercatorParams& params,
                                  const GeographicSystem& geographic = {});

}  // namespace cg::tiff
