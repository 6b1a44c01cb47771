// The prepared viewpoints of a world and its fly-around: two views from straight above, a ring
// of eight oblique views aimed at the scene centre plus one vertical view, four views from
// beyond the scene's edges, and a viewpoint that circles through eight of the oblique views in
// 150 seconds. Scene coordinates are metres: x east along image columns, z south along image
// rows, y height above sea level.
#pragma once

#include <array>
#include <string>
#include <vector>

#include "vrml/vrml_text.h"

namespace cg {

struct Vec3f {
  float x = 0.0f;
  float y = 0.0f;
  float z = 0.0f;
};

// A VRML orientation: unit rotation axis and angle in radians.
struct Orientation {
  Vec3f axis;
  float angle = 0.0f;
};

// The orientation of a viewpoint at `eye` looking at `target` with `up` as its up direction.
// Arithmetic is in double precision; results are rounded to float.
Orientation LookAtOrientation(Vec3f eye, Vec3f target, Vec3f up);

// What the viewpoints are placed from: the scene after its terrain patches are written.
struct ViewFrame {
  float cx = 0.0f;  // scene centre, metres
  float cz = 0.0f;
  float width = 0.0f;             // rotated extent Wb, metres
  float depth = 0.0f;             // rotated extent Hb, metres
  float min_elevation = 0.0f;     // floor of the terrain heights, metres
  float max_elevation = 0.0f;     // highest terrain height written, metres
  double centre_elevation = 0.0;  // terrain at the scene centre (0 where unknown), metres
};

// The nine high views (index 0 is view 1); the animation uses all but view 5.
struct HighViews {
  std::array<Vec3f, 9> eye{};
  std::array<Orientation, 9> orientation{};
};

// The viewpoints of a world as numbers, for a viewer that does not read VRML: each where the
// world puts it (a Transform's translation and rotation included), and the keys of the
// fly-around. The values are the ones the text was written from, before it rounded them.
struct SceneView {
  std::string description;  // empty for a key of the fly-around
  Vec3f position;
  Orientation orientation;
};
struct SceneViews {
  std::vector<SceneView> views;
  std::vector<SceneView> tour;  // a key every eighth of the fly-around, the first one again last
};
inline constexpr int kTourSeconds = 150;
// {"views":[{"description":..,"position":[x,y,z],"orientation":[x,y,z,angle]},...],
//  "tour":{"seconds":150,"keys":[{"position":[...],"orientation":[...]},...]}}
std::string SceneViewsJson(const SceneViews& views);

// Writes the satellite, high and flying viewpoints and returns the high views for the
// animation; `record`, when given, receives the viewpoints.
HighViews WriteViewpoints(VrmlText& out, const ViewFrame& frame, SceneViews* record = nullptr);
// Writes the timer, interpolators, animated viewpoint and routes of the fly-around; `record`,
// when given, receives its keys.
void WriteFlyAround(VrmlText& out, const HighViews& views, SceneViews* record = nullptr);

}  // namespace cg
