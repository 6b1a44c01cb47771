#include "vrml/viewpoints.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>

namespace cg {
namespace {

using testing::HasSubstr;

struct V {
  double x, y, z;
};

// The vector turned by an axis-angle rotation (Rodrigues' formula).
V Rotate(const Orientation& o, V v) {
  const double c = std::cos(o.angle), s = std::sin(o.angle);
  const V k{o.axis.x, o.axis.y, o.axis.z};
  const double dot = k.x * v.x + k.y * v.y + k.z * v.z;
  const V cross{k.y * v.z - k.z * v.y, k.z * v.x - k.x * v.z, k.x * v.y - k.y * v.x};
  return {v.x * c + cross.x * s + k.x * dot * (1 - c), v.y * c + cross.y * s + k.y * dot * (1 - c),
          v.z * c + cross.z * s + k.z * dot * (1 - c)};
}

TEST(LookAtOrientation, SpecialDirections) {
  const Orientation ahead = LookAtOrientation({0, 0, 0}, {0, 0, -1}, {0, 1, 0});
  EXPECT_FLOAT_EQ(ahead.axis.x, 1.0f);
  EXPECT_FLOAT_EQ(ahead.axis.y, 0.0f);
  EXPECT_FLOAT_EQ(ahead.angle, 0.0f);

  const Orientation behind = LookAtOrientation({0, 0, 0}, {0, 0, 1}, {0, 1, 0});
  EXPECT_NEAR(behind.axis.x, 0.0, 1e-6);
  EXPECT_NEAR(behind.axis.y, 1.0, 1e-6);
  EXPECT_NEAR(behind.axis.z, 0.0, 1e-6);
  EXPECT_NEAR(behind.angle, M_PI, 1e-6);
}

TEST(LookAtOrientation, TurnsTheViewOntoTheTargetWithTheUpDirectionUp) {
  // Eyes all round a target and above it: the default view direction (0, 0, -1) must end on
  // the target and the default up (0, 1, 0) must stay in the vertical plane, pointing up.
  const Vec3f target{500, 100, 500};
  for (int azimuth = 0; azimuth < 360; azimuth += 15) {
    SCOPED_TRACE(azimuth);
    const double a = azimuth * M_PI / 180;
    const Vec3f eye{static_cast<float>(500 + 600 * std::sin(a)), 450.0f,
                    static_cast<float>(500 - 600 * std::cos(a))};
    const Orientation o = LookAtOrientation(eye, target, {0, 1, 0});
    const V view = Rotate(o, {0, 0, -1});
    const V want{target.x - eye.x, target.y - eye.y, target.z - eye.z};
    const double length = std::sqrt(want.x * want.x + want.y * want.y + want.z * want.z);
    EXPECT_NEAR(view.x, want.x / length, 1e-5);
    EXPECT_NEAR(view.y, want.y / length, 1e-5);
    EXPECT_NEAR(view.z, want.z / length, 1e-5);
    const V up = Rotate(o, {0, 1, 0});
    EXPECT_GT(up.y, 0.8);
    EXPECT_NEAR(up.x * view.x + up.y * view.y + up.z * view.z, 0.0, 1e-5);
    // No roll: the up direction has no component across the view.
    const V side{view.y * up.z - view.z * up.y, view.z * up.x - view.x * up.z,
                 view.x * up.y - view.y * up.x};
    EXPECT_NEAR(side.y, 0.0, 1e-5);
  }
}

ViewFrame SquareFrame() {
  ViewFrame f;
  f.cx = 500;
  f.cz = 500;
  f.width = 1000;
  f.depth = 1000;
  f.min_elevation = 0;
  f.max_elevation = 100;
  f.centre_elevation = 0;
  return f;
}

TEST(Viewpoints, SquareSceneSeenFromAboveAndAllRound) {
  VrmlText out;
  const HighViews views = WriteViewpoints(out, SquareFrame());
  const std::string& text = out.Text();
  EXPECT_THAT(text, HasSubstr("Viewpoint {\n   position 500 1207 500\n   orientation 1 0 0 "
                              "-1.5708\n   description \"High satelite view\"\n}\n"));
  EXPECT_THAT(text, HasSubstr("   position 500 905 500\n   orientation 1 0 0 -1.5708\n"
                              "   description \"Low satelite view\"\n"));

  // View 2 looks north from 612.4 m south of the centre, 30 degrees down.
  EXPECT_NEAR(views.eye[1].x, 500.0, 1e-3);
  EXPECT_NEAR(views.eye[1].y, 353.6, 0.05);
  EXPECT_NEAR(views.eye[1].z, 1112.4, 0.05);
  EXPECT_NEAR(views.orientation[1].axis.x, -1.0, 1e-5);
  EXPECT_NEAR(views.orientation[1].angle, 0.5236, 1e-4);
  EXPECT_THAT(text, HasSubstr("   orientation -1.00 -0.00  0.00  0.52\n"
                              "   description \"Looking N  (high)\"\n"));
  // View 8 looks south from the north side.
  EXPECT_NEAR(views.eye[7].z, 500.0 - 612.4, 0.05);
  EXPECT_NEAR(views.orientation[7].axis.y, -0.97, 0.01);
  EXPECT_NEAR(views.orientation[7].axis.z, -0.26, 0.01);
  EXPECT_NEAR(views.orientation[7].angle, 3.14, 0.01);
  // The vertical view: above the highest terrain, looking straight down.
  EXPECT_THAT(text, HasSubstr("   position 500 1312 500\n   orientation  1.00  0.00  0.00 -1.57\n"
                              "   description \"Looking straight down\"\n"));
}

TEST(Viewpoints, LongSceneDrivesTheHeightsByItsLength) {
  ViewFrame f = SquareFrame();
  f.cx = 5000;
  f.width = 10000;
  VrmlText out;
  WriteViewpoints(out, f);
  const std::string& text = out.Text();
  EXPECT_THAT(text, HasSubstr("   position 5000 12071 500\n"));  // 5000 / tan(22.5 deg)
  // Flying views start half the scene's size again beyond its edges, at 1.05 x the highest.
  EXPECT_THAT(text, HasSubstr("  rotation 0  -1  0  1.5707\n  translation -2500 105 500\n"
                              "  children [\n    Viewpoint {\n      position 0 0 0\n"
                              "      description \"Flying East\"\n    }\n  ]\n}\n"));
  EXPECT_THAT(text, HasSubstr("  translation 5000 105 -250\n"));
  EXPECT_THAT(text, HasSubstr("  translation 12500 105 500\n"));
  EXPECT_THAT(text, HasSubstr("  rotation 0  0  0  0\n  translation 5000 105 1250\n"));
}

// The viewpoints as the window's viewer gets them: those of the text, in its order, each where
// the text places it.
TEST(Viewpoints, RecordedAsTheWorldPlacesThem) {
  ViewFrame f = SquareFrame();
  f.cx = 5000;
  f.width = 10000;
  VrmlText out;
  SceneViews record;
  WriteFlyAround(out, WriteViewpoints(out, f, &record), &record);
  const std::string& text = out.Text();
  ASSERT_EQ(record.views.size(), 15u);
  std::size_t at = 0;
  for (const SceneView& v : record.views) {
    at = text.find("description \"" + v.description + "\"\n", at);
    EXPECT_NE(at, std::string::npos) << v.description;
  }
  const SceneView& north = record.views[3];
  const Vec3f& p = north.position;
  const Orientation& o = north.orientation;
  char written[200];
  std::snprintf(written, sizeof written,
                "   position %d %d %d\n   orientation %5.2f %5.2f %5.2f %5.2f\n   description "
                "\"Looking N  (high)\"",
                static_cast<int>(p.x), static_cast<int>(p.y), static_cast<int>(p.z), o.axis.x,
                o.axis.y, o.axis.z, o.angle);
  EXPECT_THAT(text, HasSubstr(written));
  // A flying view is where its Transform puts it, turned as the Transform turns it.
  const SceneView& east = record.views[11];
  EXPECT_EQ(east.description, "Flying East");
  EXPECT_EQ(east.position.x, -2500.0f);
  EXPECT_EQ(east.orientation.axis.y, -1.0f);
  EXPECT_EQ(east.orientation.angle, 1.5707f);
  // The tour: nine keys from view 1 round and back to it, view 9 halfway.
  ASSERT_EQ(record.tour.size(), 9u);
  for (const int key : {0, 8}) EXPECT_EQ(record.tour[key].position.z, record.views[2].position.z);
  EXPECT_EQ(record.tour[4].position.x, record.views[10].position.x);
}

TEST(Viewpoints, AsJson) {
  SceneViews views;
  views.views.push_back({"Looking \"N\"", {500, 353.6f, 1112.4f}, {{-1, 0, 0}, 0.5236f}});
  views.tour.push_back({"", {1.5f, 2, 3}, {{0, 1, 0}, 3.1f}});
  EXPECT_EQ(SceneViewsJson(views),
            "{\"views\":[{\"description\":\"Looking \\\"N\\\"\",\"position\":[500.00,353.60,"
            "1112.40],\"orientation\":[-1.00000,0.00000,0.00000,0.52360]}],\"tour\":{\"seconds\":"
            "150,\"keys\":[{\"position\":[1.50,2.00,3.00],\"orientation\":[0.00000,1.00000,"
            "0.00000,3.10000]}]}}\n");
}

TEST(FlyAround, CirclesThroughTheObliqueViewsAndBackToTheFirst) {
  VrmlText out;
  const HighViews views = WriteViewpoints(out, SquareFrame());
  VrmlText animation;
  WriteFlyAround(animation, views);
  const std::string& text = animation.Text();
  // The loop starts and ends at view 1, "Looking NW (high)".
  char first[64];
  std::snprintf(first, sizeof first, "\tkeyValue [%6.1f %6.1f %6.1f,", views.eye[0].x,
                views.eye[0].y, views.eye[0].z);
  EXPECT_THAT(text, HasSubstr(first));
  char last[64];
  std::snprintf(last, sizeof last, "%6.1f %6.1f %6.1f]\n", views.eye[0].x, views.eye[0].y,
                views.eye[0].z);
  EXPECT_THAT(text, HasSubstr(last));
  EXPECT_THAT(text,
              testing::EndsWith(
                  "ROUTE orientInterp.value_changed     TO rotationView.set_orientation \n\n"));
  EXPECT_THAT(text, HasSubstr("\tcycleInterval 150 \n"));
}

}  // namespace
}  // namespace cg
