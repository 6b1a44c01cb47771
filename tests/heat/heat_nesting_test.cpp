// The classes of a map made to fit together: what two passes report of one fire overlaps (the
// intense heat of one in the scattered heat of the other, heat beside the other's perimeter).
#include <gtest/gtest.h>
#include <ogr_geometry.h>

#include <memory>
#include <string>

#include "heat/heat_map.h"

namespace cg {
namespace {

HeatFeature Square(HeatClass heat_class, double x0, double y0, double x1, double y1) {
  OGRLinearRing ring;
  ring.addPoint(x0, y0);
  ring.addPoint(x1, y0);
  ring.addPoint(x1, y1);
  ring.addPoint(x0, y1);
  ring.closeRings();
  OGRPolygon polygon;
  polygon.addRing(&ring);
  auto shape = std::make_unique<OGRMultiPolygon>();
  shape->addGeometry(&polygon);
  HeatFeature f;
  f.heat_class = heat_class;
  f.area_m2 = shape->get_Area();
  f.geometry.reset(shape.release());
  return f;
}

double ClassArea(const HeatMap& map, HeatClass heat_class) {
  double area = 0.0;
  for (const HeatFeature& f : map.features) {
    if (f.heat_class == heat_class) {
      EXPECT_NEAR(f.area_m2, f.geometry->toMultiPolygon()->get_Area(), 1e-6);
      area += f.area_m2;
    }
  }
  return area;
}

TEST(HeatNesting, ScatteredHeatIsNotIntenseAndAllHeatIsInsideAPerimeter) {
  HeatMap map;
  map.features.push_back(Square(HeatClass::kPerimeter, 0, 0, 100, 100));
  map.features.push_back(Square(HeatClass::kIntense, 40, 40, 60, 60));     // one pass
  map.features.push_back(Square(HeatClass::kScattered, 30, 30, 70, 70));   // the other pass
  map.features.push_back(Square(HeatClass::kScattered, 90, 10, 110, 20));  // reaching out
  map.features.push_back(Square(HeatClass::kScattered, 45, 45, 55, 55));   // wholly intense
  NestHeatClasses(map);

  EXPECT_DOUBLE_EQ(ClassArea(map, HeatClass::kIntense), 400.0);
  EXPECT_NEAR(ClassArea(map, HeatClass::kScattered), 1600.0 - 400.0 + 200.0, 1e-6);
  EXPECT_EQ(map.features.size(), 4u);  // the scattered square inside the intense one is gone
  EXPECT_NEAR(ClassArea(map, HeatClass::kPerimeter), 10000.0 + 100.0, 1e-6);
  const HeatFeature& perimeter = map.features.front();
  EXPECT_NEAR(perimeter.length_m, 400.0 + 20.0, 1e-6);
  for (const HeatFeature& f : map.features) {
    if (f.heat_class == HeatClass::kPerimeter) continue;
    const OGRGeometryUniquePtr outside(f.geometry->Difference(perimeter.geometry.get()));
    EXPECT_TRUE(!outside || outside->IsEmpty()) << HeatClassName(f.heat_class);
  }
}

}  // namespace
}  // namespace cg
