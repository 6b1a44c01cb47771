// Cost of one conversion each way, about a fixed meridian as the ortho and the mosaic use it.
#include <benchmark/benchmark.h>

#include <array>

#include "geo/projection.h"

namespace cg {
namespace {

// Points spread over a flight area so the branch predictor does not see one point only.
constexpr std::array<double, 8> kLatitudes = {38.1, 38.7, 39.2, 39.9, 40.3, 40.8, 41.5, 42.0};
constexpr std::array<double, 8> kLongitudes = {-121.9, -121.2, -120.6, -120.1,
                                               -119.5, -119.0, -118.4, -117.8};

void BM_GeoToTm(benchmark::State& state) {
  CProjection projection;
  projection.SetCentralMeridian(-120);
  size_t i = 0;
  for (auto _ : state) {
    double northing = 0, easting = 0;
    int zone = 0;
    projection.GeoToTm(kLatitudes[i % 8], kLongitudes[(i * 3) % 8], northing, easting, zone,
                       kDatumGrs80);
    benchmark::DoNotOptimize(northing);
    benchmark::DoNotOptimize(easting);
    benchmark::DoNotOptimize(zone);
    ++i;
  }
}
BENCHMARK(BM_GeoToTm);

void BM_TmToGeo(benchmark::State& state) {
  CProjection projection;
  projection.SetCentralMeridian(-120);
  std::array<double, 8> northings{}, eastings{};
  std::array<int, 8> zones{};
  for (size_t k = 0; k < 8; ++k) {
    projection.GeoToTm(kLatitudes[k], kLongitudes[(k * 3) % 8], northings[k], eastings[k], zones[k],
                       kDatumGrs80);
  }
  size_t i = 0;
  for (auto _ : state) {
    double latitude = 0, longitude = 0;
    const size_t k = i % 8;
    projection.TmToGeo(northings[k], eastings[k], zones[k], latitude, longitude, kDatumGrs80);
    benchmark::DoNotOptimize(latitude);
    benchmark::DoNotOptimize(longitude);
    ++i;
  }
}
BENCHMARK(BM_TmToGeo);

// The products' own path: the conversions of a georeference.
void BM_GeoToTmGeoreference(benchmark::State& state) {
  const Georeference georef = Georeference::AboutMeridian(-120, kDatumGrs80);
  size_t i = 0;
  for (auto _ : state) {
    double northing = 0, easting = 0;
    georef.GeoToTm(kLatitudes[i % 8], kLongitudes[(i * 3) % 8], northing, easting, kDatumGrs80);
    benchmark::DoNotOptimize(northing);
    benchmark::DoNotOptimize(easting);
    ++i;
  }
}
BENCHMARK(BM_GeoToTmGeoreference);

}  // namespace
}  // namespace cg
