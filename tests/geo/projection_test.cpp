#include "geo/projection.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <optional>
#include <vector>

namespace cg {
namespace {

constexpr double kMm = 0.0005;  // values quoted to the millimetre round to within half of one
constexpr double kOneMmInDegrees = 1.0e-3 / 111000.0;

struct ForwardCase {
  const char* name;
  double latitude;
  double longitude;
  DatumCode datum;
  std::optional<int> fixed_meridian;
  double northing;
  double easting;
  std::optional<int> zone;
};

TEST(GeoProjection, ForwardKnownPoints) {
  const ForwardCase cases[] = {
      {"on the fixed meridian, GRS 80",
       45.0,
       -120.0,
       kDatumGrs80,
       -120,
       4982950.400,
       500000.000,
       {}},
      {"on the fixed meridian, WGS 84",
       45.0,
       -120.0,
       kDatumWgs84,
       -120,
       4982950.400,
       500000.000,
       {}},
      {"on the fixed meridian, Clarke 1866",
       45.0,
       -120.0,
       kDatumClarke1866,
       -120,
       4982733.209,
       500000.000,
       {}},
      {"one degree east of the fixed meridian",
       45.0,
       -119.0,
       kDatumGrs80,
       -120,
       4983436.768,
       578815.303,
       {}},
      {"UTM zone of the point", 40.0, -105.5, kDatumGrs80, {}, 4427876.924, 457320.055, 13},
      {"fixed meridian + 3 degrees goes about the next meridian", 45.0, -117.0, kDatumGrs80, -120,
       4987329.505, 263553.974, 12},
  };
  for (const ForwardCase& c : cases) {
    SCOPED_TRACE(c.name);
    CProjection projection;
    if (c.fixed_meridian) projection.SetCentralMeridian(*c.fixed_meridian);
    double northing = 0, easting = 0;
    int zone = 0;
    projection.GeoToTm(c.latitude, c.longitude, northing, easting, zone, c.datum);
    EXPECT_NEAR(northing, c.northing, kMm);
    EXPECT_NEAR(easting, c.easting, kMm);
    if (c.zone) {
      EXPECT_EQ(zone, *c.zone);
    }
  }
}

TEST(GeoProjection, InverseOfKnownPoint) {
  CProjection projection;
  projection.SetCentralMeridian(-120);
  double latitude = 0, longitude = 0;
  projection.TmToGeo(4983436.768, 578815.303, 11, latitude, longitude, kDatumGrs80);
  EXPECT_NEAR(latitude, 45.0, 5e-7);
  EXPECT_NEAR(longitude, -119.0, 5e-7);
}

// Converts there and back and expects the point again, to well under a millimetre.
void ExpectRoundTrip(CProjection& projection, double latitude, double longitude, DatumCode datum) {
  double northing = 0, easting = 0;
  int zone = 0;
  projection.GeoToTm(latitude, longitude, northing, easting, zone, datum);
  double back_latitude = 0, back_longitude = 0;
  projection.TmToGeo(northing, easting, zone, back_latitude, back_longitude, datum);
  EXPECT_NEAR(back_latitude, latitude, kOneMmInDegrees) << latitude << ", " << longitude;
  // 180 degrees east and west are one meridian.
  EXPECT_NEAR(std::remainder(back_longitude - longitude, 360.0), 0.0, kOneMmInDegrees)
      << latitude << ", " << longitude << " came back as " << back_longitude;
}

TEST(GeoProjection, RoundTripOverTheWesternHemisphere) {
  for (const DatumCode datum : {kDatumClarke1866, kDatumWgs84, kDatumGrs80}) {
    CProjection utm;
    CProjection fixed;
    fixed.SetCentralMeridian(-96);
    for (double latitude = 0.5; latitude < 85.0; latitude += 4.75) {
      // Every longitude of the western hemisphere for the zones; about +/- 4.5 degrees (across
      // the boundary band) for the fixed meridian.
      for (double longitude = -179.97; longitude < 0.0; longitude += 0.73) {
        ExpectRoundTrip(utm, latitude, longitude, datum);
      }
      for (double longitude = -100.5; longitude <= -91.5; longitude += 0.01) {
        ExpectRoundTrip(fixed, latitude, longitude, datum);
      }
    }
  }
}

struct BoundaryCase {
  const char* name;
  std::optional<int> fixed_meridian;
  double longitude;
  int zone;
  bool west_of_meridian;  // the point lies west of the meridian it was converted about
};

TEST(GeoProjection, BoundaryRuleMovesPointsNearTheZoneEdge) {
  const BoundaryCase cases[] = {
      // Fixed at -120: the band is 5 arc-minutes either side of -117 and -123.
      {"4.9' west of -117", -120, -117.0 - 4.9 / 60, 12, true},
      {"4.9' east of -117", -120, -117.0 + 4.9 / 60, 12, true},
      {"5.1' west of -117 stays", -120, -117.0 - 5.1 / 60, 11, false},
      {"4.9' east of -123", -120, -123.0 + 4.9 / 60, 9, false},
      {"5.1' east of -123 stays", -120, -123.0 + 5.1 / 60, 10, true},
      // Zones: a point just east of the -120 edge of zone 11 goes to zone 10, and the mirror.
      {"3' east of the zone 10/11 edge", {}, -119.95, 10, false},
      {"3' west of the zone 10/11 edge", {}, -120.05, 11, true},
      {"6' east of the edge stays in zone 11", {}, -119.9, 11, true},
      {"next to 180 degrees west", {}, -179.95, 60, false},
      {"next to Greenwich", {}, -0.05, 31, true},
  };
  for (const BoundaryCase& c : cases) {
    SCOPED_TRACE(c.name);
    CProjection projection;
    if (c.fixed_meridian) projection.SetCentralMeridian(*c.fixed_meridian);
    double northing = 0, easting = 0;
    int zone = 0;
    projection.GeoToTm(45.0, c.longitude, northing, easting, zone, kDatumGrs80);
    EXPECT_EQ(zone, c.zone);
    EXPECT_EQ(easting < 500000.0, c.west_of_meridian) << easting;
    ExpectRoundTrip(projection, 45.0, c.longitude, kDatumGrs80);
  }
}

TEST(GeoProjection, InverseInAZoneUsesTheZoneMeridian) {
  // 236 km east of zone 10's meridian, right beside the zone 10/11 edge: the zone fixes where
  // the point is, not which side of the edge its result falls.
  CProjection projection;
  double northing = 0, easting = 0;
  int zone = 0;
  projection.GeoToTm(45.0, -119.95, northing, easting, zone, kDatumGrs80);
  ASSERT_EQ(zone, 10);
  double latitude = 0, longitude = 0;
  projection.TmToGeo(northing, easting, 10, latitude, longitude, kDatumGrs80);
  EXPECT_NEAR(longitude, -119.95, kOneMmInDegrees);
  // The same grid point read as zone 11 lies six degrees further east.
  projection.TmToGeo(northing, easting, 11, latitude, longitude, kDatumGrs80);
  EXPECT_NEAR(longitude, -113.95, 0.01);
}

TEST(GeoProjection, HemisphereLetters) {
  CProjection projection;
  double northing = 0, easting = 0, latitude = 0, longitude = 0;
  int zone = 0;

  projection.GeoToTm(45.0, -120.0, northing, easting, zone, kDatumWgs84);
  EXPECT_EQ(projection.NorthSouthLetter(), 'N');
  EXPECT_EQ(projection.EastWestLetter(), 'W');

  // The equator is the origin of northings; Greenwich counts as west.
  projection.GeoToTm(0.0, 0.0, northing, easting, zone, kDatumWgs84);
  EXPECT_EQ(projection.NorthSouthLetter(), 'N');
  EXPECT_EQ(projection.EastWestLetter(), 'W');
  EXPECT_NEAR(northing, 0.0, kMm);

  projection.GeoToTm(-33.9, 151.2, northing, easting, zone, kDatumWgs84);
  EXPECT_EQ(projection.NorthSouthLetter(), 'S');
  EXPECT_EQ(projection.EastWestLetter(), 'E');
  projection.TmToGeo(northing, easting, zone, latitude, longitude, kDatumWgs84);
  EXPECT_EQ(projection.NorthSouthLetter(), 'S');
  EXPECT_EQ(projection.EastWestLetter(), 'E');

  // Zone 30's meridian read back in -180..180.
  projection.TmToGeo(5000000.0, 500000.0, 30, latitude, longitude, kDatumWgs84);
  EXPECT_EQ(projection.EastWestLetter(), 'W');
  EXPECT_NEAR(longitude, -3.0, 1e-9);
}

// Points of every hemisphere as UTM gives them (false northing 0, so southern northings are
// negative: 10000000 m less than UTM South's), and longitudes beyond 180 taken round the globe.
TEST(GeoProjection, EveryHemisphereInItsZone) {
  const struct {
    const char* name;
    double latitude;
    double longitude;
    int zone;
    double northing;
    double easting;
  } cases[] = {
      // On a zone's meridian the easting is exactly the false easting.
      {"Sydney's meridian (zone 56)", -33.9, 153.0, 56, -3751068.266, 500000.0},
      {"Athens's meridian (zone 35)", 38.0, 27.0, 35, 4205815.020, 500000.0},
      {"Patagonia (zone 19)", -45.0, -69.0, 19, -4982950.400, 500000.0},
      {"249 degrees is 111 west (zone 12)", 45.0, 249.0, 12, 4982950.400, 500000.0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    CProjection projection;
    double northing = 0, easting = 0, latitude = 0, longitude = 0;
    int zone = 0;
    projection.GeoToTm(c.latitude, c.longitude, northing, easting, zone, kDatumWgs84);
    EXPECT_EQ(zone, c.zone);
    EXPECT_NEAR(northing, c.northing, kMm);
    EXPECT_NEAR(easting, c.easting, kMm);
    projection.TmToGeo(northing, easting, zone, latitude, longitude, kDatumWgs84);
    EXPECT_NEAR(latitude, c.latitude, kOneMmInDegrees);
    EXPECT_NEAR(longitude, c.longitude > 180.0 ? c.longitude - 360.0 : c.longitude,
                kOneMmInDegrees);
  }
}

TEST(GeoProjection, RoundTripOverTheOtherHemispheres) {
  for (const DatumCode datum : {kDatumWgs84, kDatumGrs80}) {
    CProjection utm;
    CProjection east;
    east.SetCentralMeridian(151);
    CProjection across_180;
    across_180.SetCentralMeridian(178);
    for (double latitude = -84.5; latitude < 85.0; latitude += 4.75) {
      for (double longitude = 0.03; longitude < 180.0; longitude += 0.73) {
        ExpectRoundTrip(utm, latitude, longitude, datum);
      }
      for (double longitude = 146.5; longitude <= 155.5; longitude += 0.01) {
        ExpectRoundTrip(east, latitude, longitude, datum);
      }
      // A fixed meridian near 180 degrees: its neighbours lie on both sides of the line.
      for (double longitude = 173.5; longitude <= 182.5; longitude += 0.05) {
        ExpectRoundTrip(across_180, latitude, longitude > 180.0 ? longitude - 360.0 : longitude,
                        datum);
      }
    }
  }
}

TEST(GeoProjection, TheFixedMeridianKeepsItsSign) {
  CProjection projection;
  EXPECT_EQ(projection.GetCentralMeridian(), 0);
  double northing = 0, easting = 0;
  int zone = 0;
  projection.GeoToTm(45.0, -120.0, northing, easting, zone, kDatumGrs80);
  EXPECT_EQ(projection.GetCentralMeridian(), 0);

  projection.SetCentralMeridian(-120);
  EXPECT_EQ(projection.GetCentralMeridian(), -120);
  projection.GeoToTm(44.0, -118.0, northing, easting, zone, kDatumGrs80);
  EXPECT_EQ(projection.GetCentralMeridian(), -120);
  projection.GeoToTm(-44.0, 118.0, northing, easting, zone, kDatumGrs80);
  EXPECT_EQ(projection.GetCentralMeridian(), -120);

  // An eastern meridian is east of Greenwich: a point on it is at the false easting.
  projection.SetCentralMeridian(151);
  EXPECT_EQ(projection.GetCentralMeridian(), 151);
  EXPECT_EQ(projection.EastWestLetter(), 'E');
  projection.GeoToTm(-33.9, 151.0, northing, easting, zone, kDatumWgs84);
  EXPECT_NEAR(easting, 500000.0, kMm);
  EXPECT_LT(northing, 0.0);
  projection.GeoToTm(-33.9, 152.0, northing, easting, zone, kDatumWgs84);
  EXPECT_GT(easting, 500000.0);
  EXPECT_EQ(projection.GetCentralMeridian(), 151);
}

TEST(GeoProjection, UnknownDatumKeepsThePreviousEllipsoid) {
  CProjection projection;
  projection.SetCentralMeridian(-120);
  double clarke_northing = 0, northing = 0, easting = 0;
  int zone = 0;
  projection.GeoToTm(45.0, -120.0, clarke_northing, easting, zone, kDatumClarke1866);
  for (const DatumCode bad : {0, 4, -1}) {
    projection.GeoToTm(45.0, -120.0, northing, easting, zone, bad);
    EXPECT_EQ(northing, clarke_northing);
    EXPECT_EQ(projection.SelectedDatum(), kDatumClarke1866);
  }
}

TEST(GeoProjection, PrecomputedEllipsoidsEqualDerivingThemPerCall) {
  EXPECT_EQ(std::numbers::pi, 4.0 * std::atan(1.0));
  struct Ellipsoid {
    DatumCode datum;
    volatile double a;  // volatile: derived at run time, not folded with the table
    volatile double inverse_flattening;
  };
  const Ellipsoid ellipsoids[] = {{kDatumClarke1866, 6378206.4, 294.9786982},
                                  {kDatumWgs84, 6378137.0, 298.257223563},
                                  {kDatumGrs80, 6378137.0, 298.257222101}};
  for (const Ellipsoid& e : ellipsoids) {
    const EllipsoidConstants derived = DeriveEllipsoidConstants(e.a, e.inverse_flattening);
    const EllipsoidConstants* table = EllipsoidFor(e.datum);
    ASSERT_NE(table, nullptr);
    for (auto member : {&EllipsoidConstants::a, &EllipsoidConstants::e2, &EllipsoidConstants::ep2,
                        &EllipsoidConstants::r, &EllipsoidConstants::s2, &EllipsoidConstants::s4,
                        &EllipsoidConstants::s6, &EllipsoidConstants::f0, &EllipsoidConstants::f2,
                        &EllipsoidConstants::f4, &EllipsoidConstants::f6}) {
      EXPECT_EQ(table->*member, derived.*member) << "datum " << e.datum;
    }
  }
  EXPECT_EQ(EllipsoidFor(0), nullptr);
}

TEST(GeoProjection, NedDatumChangesAt51North) {
  EXPECT_EQ(NedDatumFor(50.999), kDatumGrs80);
  EXPECT_EQ(NedDatumFor(51.0), kDatumClarke1866);
  EXPECT_EQ(NedDatumFor(25.0), kDatumGrs80);
  EXPECT_EQ(NedDatumFor(64.0), kDatumClarke1866);
}

// Each product converts through its own georeference: the same numbers as a projection fixed at
// its meridian, whatever another georeference converts in between.
TEST(GeoGeoreference, ConvertsAsAProjectionFixedAtItsMeridian) {
  const Georeference west = Georeference::AboutMeridian(-120, kDatumGrs80);
  const Georeference east = Georeference::AboutMeridian(151, kDatumWgs84);
  const struct {
    const Georeference& georef;
    double latitude, longitude;
  } cases[] = {{west, 45.0, -119.0}, {east, -33.9, 151.5}, {west, 45.0, -117.0},
               {east, -33.9, 148.0}, {west, 55.5, -118.3}, {east, 10.0, 153.9}};
  for (const auto& c : cases) {
    for (const DatumCode datum : {kDatumClarke1866, kDatumWgs84, kDatumGrs80}) {
      SCOPED_TRACE(testing::Message() << c.latitude << ", " << c.longitude << " datum " << datum);
      CProjection fixed;
      fixed.SetCentralMeridian(c.georef.central_meridian_deg);
      double want_n = 0, want_e = 0, n = 0, e = 0, want_lat = 0, want_lon = 0, lat = 0, lon = 0;
      int zone = 0;
      fixed.GeoToTm(c.latitude, c.longitude, want_n, want_e, zone, datum);
      c.georef.GeoToTm(c.latitude, c.longitude, n, e, datum);
      EXPECT_EQ(n, want_n);
      EXPECT_EQ(e, want_e);
      fixed.TmToGeo(n + 123.0, e - 456.0, zone, want_lat, want_lon, datum);
      c.georef.TmToGeo(n + 123.0, e - 456.0, lat, lon, datum);
      EXPECT_EQ(lat, want_lat);
      EXPECT_EQ(lon, want_lon);
    }
  }
  // An unknown code converts on the georeference's own ellipsoid; meridians are held to a turn.
  double n = 0, e = 0, own_n = 0, own_e = 0;
  west.GeoToTm(45.0, -119.0, n, e, 0);
  west.GeoToTm(45.0, -119.0, own_n, own_e, kDatumGrs80);
  EXPECT_EQ(n, own_n);
  EXPECT_EQ(Georeference::AboutMeridian(400, kDatumWgs84).central_meridian_deg, 360);
  EXPECT_EQ(Georeference::AboutMeridian(-400, kDatumWgs84).central_meridian_deg, -360);
}

TEST(GeoProjection, LongitudesAverageOnTheCircle) {
  const struct {
    std::vector<double> longitudes;
    double mean;
  } cases[] = {
      {{-119.5, -119.5}, -119.5},  // the plain mean, to the last bit
      {{179.0, -179.0}, 180.0},    // across the antimeridian: 180, not 0
      {{179.5, -179.0, -179.5}, -179.666666666666667},
      {{-179.9, 179.7}, 179.9},
  };
  for (const auto& c : cases) {
    LongitudeMean mean;
    for (const double l : c.longitudes) mean.Add(l);
    EXPECT_NEAR(std::remainder(mean.Mean() - c.mean, 360.0), 0.0, 1e-9);
    EXPECT_GE(mean.Mean(), -180.0);
    EXPECT_LE(mean.Mean(), 180.0);
  }
  LongitudeMean exact;
  exact.Add(-119.5);
  exact.Add(-119.5);
  EXPECT_EQ(exact.Mean(), -119.5);
}

}  // namespace
}  // namespace cg
