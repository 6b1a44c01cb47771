/*
 * Places the cameras of a world from a ViewFrame and writes them as VRML text, with an optional
 * copy as numbers in a SceneViews. WriteViewpoints has to run first: it writes the satellite, high
 * and flying views and returns the eyes and orientations of the ring, which WriteFlyAround turns
 * into interpolator keys for a looping tour. LookAtOrientation supplies the ring's axis-angle
 * rotations through a small set of quaternion helpers. The writers record their float values
 * before the text rounds or truncates them, so SceneViewsJson can give finer figures than the
 * world itself.
 */
#include "vrml/viewpoints.h"

#include <algorithm>
#include <cmath>

#include "util/json_writer.h"

namespace cg {
namespace {

constexpr double kDegToRad = 0.017453292519944444;

struct Vec3d {
  double x = 0.0, y = 0.0, z = 0.0;
};

Vec3d ToDouble(Vec3f v) { return {v.x, v.y, v.z}; }
Vec3d Minus(Vec3d a, Vec3d b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
Vec3d Scaled(Vec3d a, double s) { return {a.x * s, a.y * s, a.z * s}; }
Vec3d Plus(Vec3d a, Vec3d b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
double Dot(Vec3d a, Vec3d b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
Vec3d Cross(Vec3d a, Vec3d b) {
  return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}
// A zero vector comes back unchanged instead of being divided by zero, so the result does not
// always have length 1.
Vec3d Normalised(Vec3d a) {
  const double length = std::sqrt(Dot(a, a));
  return length > 0.0 ? Scaled(a, 1.0 / length) : a;
}

// (x, y, z) vector part and w scalar part.
struct Quat {
  Vec3d v;
  double w = 1.0;
};

// Hamilton product: the combined rotation applies q first and then p, so the order of the
// arguments matters.
Quat Multiply(const Quat& p, const Quat& q) {
  return {Plus(Plus(Cross(p.v, q.v), Scaled(p.v, q.w)), Scaled(q.v, p.w)),
          p.w * q.w - Dot(p.v, q.v)};
}

// For a unit quaternion this is the inverse, the right-hand factor needed to rotate a vector.
Quat Conjugate(const Quat& q) { return {Scaled(q.v, -1.0), q.w}; }

// Rotation about a unit axis by the angle whose cosine is `cosine`.
Quat AxisAngleToQuat(Vec3d axis, double cosine) {
  // Rounding can push the dot product of two unit vectors just past 1, where acos gives NaN, hence
  // the clamp. The quaternion holds half the angle: cosine 0 gives an alpha of 90 degrees and w =
  // cos(45 degrees) = 0.707.
  const double alpha = std::acos(std::clamp(cosine, -1.0, 1.0));
  return {Scaled(axis, std::sin(alpha / 2.0)), std::cos(alpha / 2.0)};
}

// Compared with the squared length of an axis, it stands for a length of 0.0001; compared with the
// sine in LookAtOrientation, it is the bound itself.
constexpr double kTiny = 1e-8;

// Cuts toward zero, so -3.7 becomes -3. The %d conversions need an int argument, and the value
// must lie within int range.
int Trunc(double value) { return static_cast<int>(value); }

void Record(SceneViews* record, const char* description, Vec3f position, Orientation o) {
  if (record != nullptr) record->views.push_back({description, position, o});
}

struct HighView {
  double azimuth_deg;  // of the eye, clockwise from north; negative for the vertical view
  const char* description;
};

// The index is the view number less one; kVerticalView and the tour order in WriteFlyAround both
// depend on it. The eye stands opposite the direction named: azimuth 135 is south-east of the
// centre and looks north-west. The -1 is never used as an angle.
constexpr HighView kHighViews[9] = {
    {135, "Looking NW (high)"}, {180, "Looking N  (high)"},    {225, "Looking NE (high)"},
    {90, "Looking W  (high)"},  {-1, "Looking straight down"}, {270, "Looking E  (high)"},
    {45, "Looking SW (high)"},  {0, "Looking S  (high)"},      {315, "Looking SE (high)"},
};
constexpr int kVerticalView = 4;  // index of "Looking straight down"

// The description goes between the quotes unescaped, so it must hold no double quote.
void WriteViewpoint(VrmlText& out, Vec3f eye, const Orientation& o, const char* description,
                    SceneViews* record) {
  Record(record, description, eye, o);
  out.Add("Viewpoint {\n");
  out.Format("   position %d %d %d\n", Trunc(eye.x), Trunc(eye.y), Trunc(eye.z));
  out.Format("   orientation %5.2f %5.2f %5.2f %5.2f\n", o.axis.x, o.axis.y, o.axis.z, o.angle);
  out.Format("   description \"%s\"\n", description);
  out.Add("}\n");
}

void WriteSatelliteViews(VrmlText& out, const ViewFrame& f, double height_above_floor,
                         SceneViews* record) {
  const char* descriptions[2] = {"High satelite view", "Low satelite view"};
  // The low view takes three quarters of the whole height, floor elevation included: 1200 above a
  // floor of 100 gives 1300 and 975.
  const double heights[2] = {height_above_floor + f.min_elevation,
                             0.75 * (height_above_floor + f.min_elevation)};
  for (int i = 0; i < 2; ++i) {
    // Turning by -90 degrees about x swings the default view direction from -z to straight down
    // and leaves north at the top.
    Record(record, descriptions[i], {f.cx, static_cast<float>(heights[i]), f.cz},
           {{1.0f, 0.0f, 0.0f}, -1.5708f});
    out.Add("Viewpoint {\n");
    out.Format("   position %d %d %d\n", Trunc(f.cx), Trunc(heights[i]), Trunc(f.cz));
    out.Add("   orientation 1 0 0 -1.5708\n");
    out.Format("   description \"%s\"\n", descriptions[i]);
    out.Add("}\n");
  }
}

// Each eye is 0.75 of the extent from the centre: a width of 1000 puts the west and east eyes 750
// metres out, 250 beyond the edge. All four share a height of 1.05 times the highest terrain.
void WriteFlyingViews(VrmlText& out, const ViewFrame& f, SceneViews* record) {
  const float y = static_cast<float>(1.05 * f.max_elevation);
  const float x_west = static_cast<float>(f.cx - 1.5 * f.width / 2.0);
  const float x_east = static_cast<float>(f.cx + 1.5 * f.width / 2.0);
  const float z_north = static_cast<float>(f.cz - 1.5 * f.depth / 2.0);
  const float z_south = static_cast<float>(f.cz + 1.5 * f.depth / 2.0);
  // The rotation is stated twice, as text for the world and as numbers for the record, so the two
  // must be changed together.
  const struct {
    const char* rotation_line;
    Orientation rotation;  // as the line gives it
    Vec3f position;
    const char* description;
  } views[4] = {
      {"  rotation 0  -1  0  1.5707\n", {{0, -1, 0}, 1.5707f}, {x_west, y, f.cz}, "Flying East"},
      {"  rotation 0  1  0  3.1415\n", {{0, 1, 0}, 3.1415f}, {f.cx, y, z_north}, "Flying South"},
      {"  rotation 0  1  0  1.5707\n", {{0, 1, 0}, 1.5707f}, {x_east, y, f.cz}, "Flying West"},
      {"  rotation 0  0  0  0\n", {{0, 0, 0}, 0}, {f.cx, y, z_south}, "Flying North"},
  };
  for (const auto& view : views) {
    // The viewpoint sits at the origin of its Transform, looking along the Transform's -z.
    Record(record, view.description, view.position, view.rotation);
    out.Add("Transform {\n");
    out.Add(view.rotation_line);
    out.Format("  translation %d %d %d\n", Trunc(view.position.x), Trunc(view.position.y),
               Trunc(view.position.z));
    out.Add("  children [\n");
    out.Add("    Viewpoint {\n");
    out.Add("      position 0 0 0\n");
    out.Format("      description \"%s\"\n", view.description);
    out.Add("    }\n");
    out.Add("  ]\n");
    out.Add("}\n");
  }
}

}  // namespace

// Works in two steps: q1 turns the default camera onto the line of sight, then q2 brings its up
// direction onto the wanted one. If eye and target coincide, v is zero and q1 stays the identity;
// with up along +y the result is then angle 0 about x.
Orientation LookAtOrientation(Vec3f eye, Vec3f target, Vec3f up) {
  const Vec3d v = Normalised(Minus(ToDouble(target), ToDouble(eye)));
  const Vec3d up_d = Normalised(ToDouble(up));
  // The up direction made perpendicular to the view direction.
  const Vec3d u = Normalised(Minus(up_d, Scaled(v, Dot(v, up_d))));

  // First rotation: the default view direction (0, 0, -1) onto v.
  Quat q1;
  // This is the cross product of (0, 0, -1) and v; the cosine of the angle between those two is
  // -v.z.
  const Vec3d axis1{v.y, -v.x, 0.0};
  // The cross product vanishes when v lies along z. Looking toward +z takes a half turn about y,
  // whose quaternion has w = 0; looking toward -z takes no turn.
  if (Dot(axis1, axis1) < kTiny) {
    q1 = v.z > 0.0 ? Quat{{0.0, 1.0, 0.0}, 0.0} : Quat{{0.0, 0.0, 0.0}, 1.0};
  } else {
    q1 = AxisAngleToQuat(Normalised(axis1), -v.z);
  }
  // The default up direction after the first rotation.
  const Vec3d y1 = Multiply(Multiply(q1, Quat{{0.0, 1.0, 0.0}, 0.0}), Conjugate(q1)).v;

  // Second rotation: that up direction onto u, about the view direction.
  Vec3d axis2 = Cross(y1, u);
  // With y1 and u on one line the cross product gives no usable axis, so one perpendicular to u is
  // taken: x cross u, or y cross u when u itself lies along x. Where the two already agree, the
  // angle is close to 0 and the choice hardly matters.
  if (Dot(axis2, axis2) < kTiny) {
    axis2 = {0.0, -u.z, u.y};
    if (Dot(axis2, axis2) < kTiny) axis2 = {u.z, 0.0, -u.x};
  }
  const Quat q2 = AxisAngleToQuat(Normalised(axis2), Dot(y1, u));
  const Quat q = Multiply(q2, q1);

  // The scalar part is the cosine of half the angle, so the resulting angle runs from 0 to 2 pi.
  const double half_angle = std::acos(std::clamp(q.w, -1.0, 1.0));
  const double s = std::sin(half_angle);
  Orientation result;
  result.angle = static_cast<float>(2.0 * half_angle);
  // Near no turn or a full turn the sine is almost 0 and cannot be divided by; x then serves as a
  // valid unit axis.
  if (s > -kTiny && s < kTiny) {
    result.axis = {1.0f, 0.0f, 0.0f};
  } else {
    result.axis = {static_cast<float>(q.v.x / s), static_cast<float>(q.v.y / s),
                   static_cast<float>(q.v.z / s)};
  }
  return result;
}

HighViews WriteViewpoints(VrmlText& out, const ViewFrame& f, SceneViews* record) {
  const float half = std::max(f.width, f.depth) / 2.0f;
  const double k = std::tan(0.392699);  // tan(22.5 degrees): a 45-degree field of view
  // Half the diagonal is the distance of the ring's eyes from the centre. For 1000 by 800 metres r
  // is about 640, and at 30 degrees above the horizontal the eyes stand about 555 out and 320 up.
  const float r =
      static_cast<float>(std::sqrt(double{f.width} * f.width + double{f.depth} * f.depth) / 2.0);
  const float phi = static_cast<float>(kDegToRad * 30.0);
  // At this height a 45-degree view just spans the larger extent: for 1000 by 800, 500 / 0.4142 is
  // about 1207.
  const double height_above_floor = half / k;

  WriteSatelliteViews(out, f, height_above_floor, record);

  HighViews views;
  const Vec3f centre{f.cx, static_cast<float>(f.centre_elevation), f.cz};
  for (int i = 0; i < 9; ++i) {
    Vec3f eye;
    Orientation orientation;
    if (i == kVerticalView) {
      // Measured up from 1.05 times the highest terrain, while the satellite views start from the
      // floor.
      eye = {f.cx, static_cast<float>(height_above_floor + 1.05 * f.max_elevation), f.cz};
      orientation = {{1.0f, 0.0f, 0.0f}, -1.5708f};
    } else {
      const float a = static_cast<float>(kDegToRad * kHighViews[i].azimuth_deg);
      eye.x = static_cast<float>(r * std::cos(phi) * std::sin(a) + f.cx);
      eye.y = static_cast<float>(r * std::sin(phi) + f.centre_elevation);
      // North is -z, hence the minus sign. Azimuth 135 gives sin 0.707 and -cos 0.707, which moves
      // the eye east and south.
      eye.z = static_cast<float>(-r * std::cos(phi) * std::cos(a) + f.cz);
      orientation = LookAtOrientation(eye, centre, {0.0f, 1.0f, 0.0f});
      // Entry 4 keeps its zero defaults, since the vertical branch stores nothing; the tour must
      // therefore leave it out.
      views.eye[i] = eye;
      views.orientation[i] = orientation;
    }
    WriteViewpoint(out, eye, orientation, kHighViews[i].description, record);
  }

  WriteFlyingViews(out, f, record);
  return views;
}

void WriteFlyAround(VrmlText& out, const HighViews& views, SceneViews* record) {
  out.Add("# Set up a view to rotate slowly.\n");
  out.Add("DEF rotationTimer TimeSensor { \n");
  out.Format("\tcycleInterval %d \n", kTourSeconds);
  out.Add("\tloop TRUE \n");
  // The timer stays off until rotationView is bound, when the first route below enables it.
  out.Add("\tenabled FALSE\n");
  out.Add("} \n\n");

  // Views 1, 2, 3, 6, 9, 8, 7, 4 and back to 1: once round the scene.
  const Vec3f* e[9];
  const Orientation* o[9];
  // The azimuth climbs by 45 degrees a step, from 135 through 315, 0 and 90, and the repeated
  // first entry lets the loop restart without a jump. The nine entries must match the nine values
  // in each key list below.
  constexpr int kOrder[9] = {0, 1, 2, 5, 8, 7, 6, 3, 0};
  for (int i = 0; i < 9; ++i) {
    e[i] = &views.eye[kOrder[i]];
    o[i] = &views.orientation[kOrder[i]];
    if (record != nullptr) record->tour.push_back({"", *e[i], *o[i]});
  }
  out.Add("# Use the positions from viewpoints 1, 2, 3, 6, 9, 8, 7, 4, 1\n");
  out.Add("DEF posInterp PositionInterpolator { \n");
  out.Add("\tkey [0 0.125 0.25 0.375 0.5 0.625 0.75 0.875 1] \n");
  out.Format("\tkeyValue [%6.1f %6.1f %6.1f, %6.1f %6.1f %6.1f, %6.1f %6.1f %6.1f,\n", e[0]->x,
             e[0]->y, e[0]->z, e[1]->x, e[1]->y, e[1]->z, e[2]->x, e[2]->y, e[2]->z);
  out.Format("\t          %6.1f %6.1f %6.1f, %6.1f %6.1f %6.1f, %6.1f %6.1f %6.1f,\n", e[3]->x,
             e[3]->y, e[3]->z, e[4]->x, e[4]->y, e[4]->z, e[5]->x, e[5]->y, e[5]->z);
  out.Format("\t          %6.1f %6.1f %6.1f, %6.1f %6.1f %6.1f, %6.1f %6.1f %6.1f]\n", e[6]->x,
             e[6]->y, e[6]->z, e[7]->x, e[7]->y, e[7]->z, e[8]->x, e[8]->y, e[8]->z);
  out.Add("} \n\n");

  out.Add("# Use the orientations from viewpoints 1, 2, 3, 6, 9, 8, 7, 4, 1\n");
  out.Add("DEF orientInterp OrientationInterpolator {\n");
  out.Add("\tkey [0 0.125 0.25 0.375 0.5 0.625 0.75 0.875 1] \n");
  out.Format(
      "\tkeyValue [%6.1f %6.1f %6.1f %6.1f, %6.1f %6.1f  %6.1f  %6.1f, %6.1f %6.1f %6.1f %6.1f,\n",
      o[0]->axis.x, o[0]->axis.y, o[0]->axis.z, o[0]->angle, o[1]->axis.x, o[1]->axis.y,
      o[1]->axis.z, o[1]->angle, o[2]->axis.x, o[2]->axis.y, o[2]->axis.z, o[2]->angle);
  out.Format(
      "\t          %6.1f %6.1f %6.1f %6.1f, %6.1f %6.1f  %6.1f  %6.1f, %6.1f %6.1f %6.1f %6.1f,\n",
      o[3]->axis.x, o[3]->axis.y, o[3]->axis.z, o[3]->angle, o[4]->axis.x, o[4]->axis.y,
      o[4]->axis.z, o[4]->angle, o[5]->axis.x, o[5]->axis.y, o[5]->axis.z, o[5]->angle);
  out.Format(
      "\t          %6.1f %6.1f %6.1f %6.1f, %6.1f %6.1f  %6.1f  %6.1f, %6.1f %6.1f %6.1f %6.1f]\n",
      o[6]->axis.x, o[6]->axis.y, o[6]->axis.z, o[6]->angle, o[7]->axis.x, o[7]->axis.y,
      o[7]->axis.z, o[7]->angle, o[8]->axis.x, o[8]->axis.y, o[8]->axis.z, o[8]->angle);
  out.Add("}\n\n");

  out.Add(
      "# Define the viewpoint that will be animated.  Position and orientation don't matter.\n");
  out.Add("DEF rotationView Viewpoint {\n");
  out.Add("   position 0 0 0 \n");
  out.Add("   orientation 0 0 1 0\n");
  out.Add("   description \"Rotating View\"\n");
  out.Add("}\n\n");

  // Binding the viewpoint enables the timer and sets its start time, so the tour begins at the
  // first key; leaving the viewpoint disables it again. The timer's fraction drives both
  // interpolators, and their output moves the viewpoint. The names must match the DEF names above,
  // which have to come earlier in the text.
  out.Add("ROUTE rotationView.isBound\t\t     TO rotationTimer.set_enabled\n");
  out.Add("ROUTE rotationView.bindTime\t\t\t TO rotationTimer.set_startTime\n");
  out.Add("ROUTE rotationTimer.fraction_changed TO posInterp.set_fraction \n");
  out.Add("ROUTE posInterp.value_changed        TO rotationView.set_position \n");
  out.Add("ROUTE rotationTimer.fraction_changed TO orientInterp.set_fraction \n");
  out.Add("ROUTE orientInterp.value_changed     TO rotationView.set_orientation \n\n");
}

std::string SceneViewsJson(const SceneViews& views) {
  JsonWriter json;
  // Adds two keys to an object that the caller has already opened and must close. Two decimals
  // keep positions to the centimetre.
  const auto place = [&](const SceneView& view) {
    const Vec3f& p = view.position;
    const Orientation& o = view.orientation;
    json.Key("position").BeginArray().Number(p.x, 2).Number(p.y, 2).Number(p.z, 2).EndArray();
    json.Key("orientation").BeginArray().Number(o.axis.x, 5).Number(o.axis.y, 5);
    json.Number(o.axis.z, 5).Number(o.angle, 5).EndArray();
  };
  json.BeginObject().Key("views").BeginArray();
  for (const SceneView& view : views.views) {
    json.BeginObject().Key("description").String(view.description);
    place(view);
    json.EndObject();
  }
  json.EndArray().Key("tour").BeginObject().Key("seconds").Integer(kTourSeconds);
  json.Key("keys").BeginArray();
  // Tour keys carry no times or descriptions. They are evenly spaced, so a reader divides the
  // seconds by the number of keys less one: 150 / 8 = 18.75 seconds a leg.
  for (const SceneView& key : views.tour) {
    json.BeginObject();
    place(key);
    json.EndObject();
  }
  json.EndArray().EndObject().EndObject();
  return json.Text() + "\n";
}

}  // namespace cg
