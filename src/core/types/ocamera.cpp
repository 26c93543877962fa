/*
 * Keeps an orbiting camera in a block of slot words: it looks at a target from a stored distance,
 * turned by three angles in degrees. Turning runs from the angles to the rotation matrix, and
 * computeMatrix then derives the view matrix and eye position from rotation, target and distance.
 * LookAtWithPosition goes the other way and finds the rotation and angles from an eye and a
 * target. Since these values depend on one another, a setter that changes one has to refresh those
 * derived from it.
 */
#include "core/types/ocamera.h"

#include <bit>
#include <cmath>

#include "core/types/glmath/quat.h"
#include "core/types/glmath/utils.h"
#include "core/settings/settings.h"
#include "fmt/console.h"

namespace ambrel::types {

namespace {
using glmath::Matrix4;
using Vec3 = OrbitCameraData::Vec3;

// Half a degree in radians, because a quaternion is built from half angles: 180 degrees becomes
// about 1.5708.
constexpr double kHalfDegToRad = 0.008726646261111111;
// Word offsets within the camera block. A vector takes three words, the quaternion four (29-32)
// and a matrix sixteen (view 36-51, rotation 52-67), so a new field must stay clear of those
// spans.
constexpr int kPos = 0, kTarget = 3, kAngles = 6, kDistance = 9, kFOV = 10, kAspect = 11,
              kNear = 12, kFar = 13, kPivot = 14, kHomePos = 16, kHomeTarget = 19,
              kHomePosSaved = 26, kHomeTargetSaved = 27, kZoom = 28, kQuat = 29, kView = 36,
              kRotation = 52, kPanX = 68, kPanY = 69;

Vec3 Sub(const Vec3& a, const Vec3& b) { return {a[0] - b[0], a[1] - b[1], a[2] - b[2]}; }
Vec3 AddScaled(const Vec3& a, const Vec3& b, double k) {
  return {a[0] + k * b[0], a[1] + k * b[1], a[2] + k * b[2]};
}
double Dot(const Vec3& a, const Vec3& b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }
Vec3 Cross(const Vec3& a, const Vec3& b) {
  return {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
}
// A zero vector comes back unchanged, which avoids a division by zero.
Vec3 Unit(const Vec3& a) {
  double l = std::sqrt(Dot(a, a));
  return l > 0 ? Vec3{a[0] / l, a[1] / l, a[2] / l} : a;
}
}  // namespace

// Offsets outside the block read as 0 and PutWord drops them, so a wrong offset cannot reach
// neighbouring memory.
std::uint64_t OrbitCameraData::Word(int w) const {
  return w >= 0 && w < kCameraBlockWords ? MCB->Read(baseaddr + w) : 0;
}
void OrbitCameraData::PutWord(int w, std::uint64_t v) {
  if (w >= 0 && w < kCameraBlockWords) MCB->Write(baseaddr + w, v);
}
// Despite the name, the whole 64-bit word is taken as a double, with no loss of precision.
double OrbitCameraData::memUnpackFloat32(int w) const { return std::bit_cast<double>(Word(w)); }
void OrbitCameraData::memPackFloat(int w, double v) { PutWord(w, std::bit_cast<std::uint64_t>(v)); }
Vec3 OrbitCameraData::memUnpackVector3(int w) const {
  return {memUnpackFloat32(w), memUnpackFloat32(w + 1), memUnpackFloat32(w + 2)};
}
void OrbitCameraData::memPackVector3(int w, const Vec3& v) {
  for (int i = 0; i < 3; ++i) memPackFloat(w + i, v[i]);
}
std::array<double, 4> OrbitCameraData::memUnpackQuat(int w) const {
  return {memUnpackFloat32(w), memUnpackFloat32(w + 1), memUnpackFloat32(w + 2),
          memUnpackFloat32(w + 3)};
}
void OrbitCameraData::memPackQuat(int w, const std::array<double, 4>& q) {
  for (int i = 0; i < 4; ++i) memPackFloat(w + i, q[i]);
}
Matrix4 OrbitCameraData::memUnpackMatrix4(int w) const {
  Matrix4 m;
  for (int i = 0; i < 16; ++i) m.m[i] = memUnpackFloat32(w + i);
  return m;
}
void OrbitCameraData::SetMatrix(const Matrix4& m) {
  for (int i = 0; i < 16; ++i) memPackFloat(kView + i, m.m[i]);
}
void OrbitCameraData::SetMatrixRotation(const Matrix4& m) {
  for (int i = 0; i < 16; ++i) memPackFloat(kRotation + i, m.m[i]);
}

// The second angle is negated here, as in angleToMatrix, so that quaternion and matrix turn the
// same way.
void OrbitCameraData::WriteQuat(const Vec3& a) {
  auto q = glmath::GetQuaternion(
      {{a[0] * kHalfDegToRad, -a[1] * kHalfDegToRad, a[2] * kHalfDegToRad}});
  memPackQuat(kQuat, q.q);
}

// Stores eye and target, then derives view, rotation, angles and quaternion from them. The
// distance word is not touched; ResetALL and NewOrbitCamera store it before calling.
void OrbitCameraData::LookAtWithPosition(const Vec3& p, const Vec3& t) {
  memPackVector3(kPos, p);
  memPackVector3(kTarget, t);
  Matrix4 view, rot;
  view.Identity();
  rot.Identity();
  Vec3 angles{0, 0, 0};
  std::array<double, 4> quat{1, 0, 0, 0};
  if (std::fabs(p[0] - t[0]) <= 1e-5 && std::fabs(p[1] - t[1]) <= 1e-5 &&
      std::fabs(p[2] - t[2]) <= 1e-5) {
    // With eye and target within 1e-5 on every axis there is no direction to look in, so the
    // rotation stays identity and the view only moves the eye to the origin.
    view.At(0, 3) = -p[0];
    view.At(1, 3) = -p[1];
    view.At(2, 3) = -p[2];
  } else {
    // Points from the target back to the eye, as the view looks along its negative z axis. An eye
    // at (0, 0, 10) and a target at the origin give (0, 0, 1), a right axis of (1, 0, 0) and a
    // view translation of (0, 0, -10).
    Vec3 f = Unit(Sub(p, t));
    Vec3 up{0, 1, 0};
    // Looking straight up or down makes the usual up vector parallel to f and their cross product
    // zero, so a z axis stands in for it.
    if (std::fabs(f[0]) < 1e-5 && std::fabs(f[2]) < 1e-5) up = f[1] > 0 ? Vec3{0, 0, -1} : Vec3{0, 0, 1};
    Vec3 l = Unit(Cross(up, f)), u = Cross(f, l);
    for (int c = 0; c < 3; ++c) {
      rot.At(0, c) = view.At(0, c) = l[c];
      rot.At(1, c) = view.At(1, c) = u[c];
      rot.At(2, c) = view.At(2, c) = f[c];
    }
    view.At(0, 3) = -Dot(l, p);
    view.At(1, 3) = -Dot(u, p);
    view.At(2, 3) = -Dot(f, p);
    auto a = rot.GetAngle();
    // The sign flip brings the y angle into the convention of the stored angles; the quaternion
    // below flips it back, as WriteQuat does.
    angles = {a.v[0], -a.v[1], a.v[2]};
    quat = glmath::GetQuaternion({{angles[0] * kHalfDegToRad, -angles[1] * kHalfDegToRad,
                                   angles[2] * kHalfDegToRad}})
               .q;
  }
  SetMatrix(view);
  SetMatrixRotation(rot);
  memPackVector3(kAngles, angles);
  memPackQuat(kQuat, quat);
}

// Rebuilds the view and the eye position; rotation, target and distance must be stored beforehand.
// The eye lies at the target plus distance times the rotation's third row: with no rotation, a
// target at the origin and distance 10, it is (0, 0, 10) and m[14] is -10.
void OrbitCameraData::computeMatrix() {
  Matrix4 r = memUnpackMatrix4(kRotation);
  Vec3 t = memUnpackVector3(kTarget);
  double d = memUnpackFloat32(kDistance);
  Matrix4 v;
  v.Identity();
  for (int row = 0; row < 3; ++row)
    for (int c = 0; c < 3; ++c) v.At(row, c) = r.At(row, c);
  const auto& R = r.m;
  v.m[12] = -(R[0] * t[0] + R[4] * t[1] + R[8] * t[2]);
  v.m[13] = -(R[1] * t[0] + R[5] * t[1] + R[9] * t[2]);
  v.m[14] = -(R[2] * t[0] + R[6] * t[1] + R[10] * t[2]) - d;
  memPackVector3(kPos, AddScaled(t, {R[2], R[6], R[10]}, d));
  SetMatrix(v);
}

// The eye follows the target, keeping its distance and direction, because computeMatrix derives
// the position from the new target.
void OrbitCameraData::SetTarget(const Vec3& t) {
  memPackVector3(kTarget, t);
  Matrix4 v = memUnpackMatrix4(kView);
  memPackVector3(kPos, AddScaled(t, {v.m[2], v.m[6], v.m[10]}, memUnpackFloat32(kDistance)));
  computeMatrix();
}

// The rows of the view matrix are the camera's right, up and backward axes in world space, so left
// and forward are negated rows and up is taken as it is.
Vec3 OrbitCameraData::GetLeftAxis() const {
  Matrix4 v = memUnpackMatrix4(kView);
  return {-v.m[0], -v.m[4], -v.m[8]};
}
Vec3 OrbitCameraData::GetUpAxis() const {
  Matrix4 v = memUnpackMatrix4(kView);
  return {v.m[1], v.m[5], v.m[9]};
}
Vec3 OrbitCameraData::GetForwardAxis() const {
  Matrix4 v = memUnpackMatrix4(kView);
  return {-v.m[2], -v.m[6], -v.m[10]};
}

// Eye and target shift by the same amount, so the distance and the viewing direction hold. Ascend
// and Strafe work alike along other axes.
void OrbitCameraData::Advance(double d) {
  Vec3 f = GetForwardAxis();
  memPackVector3(kPos, AddScaled(memUnpackVector3(kPos), f, d));
  SetTarget(AddScaled(memUnpackVector3(kTarget), f, d));
}
void OrbitCameraData::Ascend(double d) {
  Vec3 u = GetUpAxis();
  memPackVector3(kPos, AddScaled(memUnpackVector3(kPos), u, d));
  SetTarget(AddScaled(memUnpackVector3(kTarget), u, d));
}
// A positive d moves right, hence the minus on the left axis.
void OrbitCameraData::Strafe(double d) {
  Vec3 l = GetLeftAxis();
  memPackVector3(kPos, AddScaled(memUnpackVector3(kPos), l, -d));
  SetTarget(AddScaled(memUnpackVector3(kTarget), l, -d));
}
void OrbitCameraData::Move(double x, double y, double z) {
  Advance(z);
  Strafe(x);
  Ascend(y);
}
// Only adds to the stored pan offsets; the matrices and eye stay as they are, and the third
// argument is ignored.
void OrbitCameraData::Pan(double x, double y, double) {
  memPackFloat(kPanX, memUnpackFloat32(kPanX) + x);
  memPackFloat(kPanY, memUnpackFloat32(kPanY) + y);
}

// Multiplies the rotations about x, y and z in that order, with the y angle negated. A y angle of
// 90 makes the third row (1, 0, 0), which puts the eye on the target's +x side.
Matrix4 OrbitCameraData::angleToMatrix(const Vec3& a) {
  const double k = glmath::kDegToRad;
  double sx = std::sin(a[0] * k), cx = std::cos(a[0] * k);
  double sy = std::sin(-a[1] * k), cy = std::cos(-a[1] * k);
  double sz = std::sin(a[2] * k), cz = std::cos(a[2] * k);
  Matrix4 m;
  m.At(0, 0) = cy * cz;
  m.At(1, 0) = sx * sy * cz + cx * sz;
  m.At(2, 0) = -cx * sy * cz + sx * sz;
  m.At(0, 1) = -cy * sz;
  m.At(1, 1) = -sx * sy * sz + cx * cz;
  m.At(2, 1) = cx * sy * sz + sx * cz;
  m.At(0, 2) = sy;
  m.At(1, 2) = -sx * cy;
  m.At(2, 2) = cx * cy;
  return m;
}

// The rotation matrix has to be stored before computeMatrix, which reads it back from the block.
void OrbitCameraData::SetRotation(const Vec3& angles) {
  memPackVector3(kAngles, angles);
  WriteQuat(angles);
  SetMatrixRotation(angleToMatrix(angles));
  computeMatrix();
}

// Adds to the stored angle and rebuilds everything from all three. Angles are not wrapped: 350
// plus 20 is kept as 370.
void OrbitCameraData::pitch(double d) {
  Vec3 a = memUnpackVector3(kAngles);
  a[0] += d;
  SetRotation(a);
}
void OrbitCameraData::yaw(double d) {
  Vec3 a = memUnpackVector3(kAngles);
  a[1] += d;
  SetRotation(a);
}
void OrbitCameraData::roll(double d) {
  Vec3 a = memUnpackVector3(kAngles);
  a[2] += d;
  SetRotation(a);
}
// Each call changes its own angle and the matrix is rebuilt from the totals, so the order of the
// three does not affect the final orientation.
void OrbitCameraData::Rotate(double p, double y, double r) {
  pitch(p);
  yaw(y);
  roll(r);
}
// Takes yaw before pitch, unlike Rotate, and returns the eye position after the turn around the
// target.
Vec3 OrbitCameraData::CalculateOrbit(double y, double p, double r) {
  roll(r);
  pitch(p);
  yaw(y);
  return memUnpackVector3(kPos);
}

CameraDefaultValues OrbitCameraData::Defaults() const {
  // A supplied lookup decides alone: when it has no entry for this address, the result is the
  // built-in values and the settings map is not consulted.
  if (defaults_) {
    if (auto d = defaults_(baseaddr)) return *d;
    return {};
  }
  auto map = settings::CameraDefaultMap.Get();
  auto it = map.find(static_cast<int>(baseaddr));
  if (it == map.end()) return {};
  const auto& d = it->second;
  CameraDefaultValues v;
  v.FOV = d.FOV;
  v.Near = d.Near;
  v.Far = d.Far;
  v.Aspect = d.Aspect;
  v.Eye = d.Eye;
  v.Target = d.Target;
  v.Angle = d.Angle;
  v.Zoom = d.Zoom;
  v.PivotLock = d.PivotLock;
  return v;
}

// This and the next two resets write only their own words; the matrices keep their old values
// until something recomputes them.
void OrbitCameraData::ResetPosition() { memPackVector3(kPos, Defaults().Eye); }
void OrbitCameraData::ResetLookAt() { memPackVector3(kTarget, Defaults().Target); }
void OrbitCameraData::ResetOrientation() { memPackVector3(kAngles, Defaults().Angle); }
Vec3 OrbitCameraData::Rotation() const { return memUnpackVector3(kAngles); }

double OrbitCameraData::Zoom() const { return memUnpackFloat32(kZoom) / 16; }

// Zoom is kept times 16, and Zoom() divides it out again: 1.5 is stored as 24.
void OrbitCameraData::SetZoom(double factor) { memPackFloat(kZoom, 16 * factor); }

void OrbitCameraData::ResetZoom() {
  memPackFloat(kZoom, 16 * Defaults().Zoom);
  fmt::Printf("ZOOM HAS BEEN RESET!!!!\n");
}

void OrbitCameraData::ResetALL() {
  CameraDefaultValues d = Defaults();
  memPackVector3(kPos, d.Eye);
  memPackVector3(kTarget, d.Target);
  // Stored here because LookAtWithPosition leaves the distance alone, and later turns place the
  // eye by it.
  memPackFloat(kDistance, std::sqrt(Dot(Sub(d.Eye, d.Target), Sub(d.Eye, d.Target))));
  memPackVector3(kAngles, d.Angle);
  memPackFloat(kFOV, d.FOV);
  memPackFloat(kNear, d.Near);
  memPackFloat(kFar, d.Far);
  memPackFloat(kZoom, 16 * d.Zoom);
  PutWord(kPivot, d.PivotLock ? 1 : 0);
  memPackFloat(kPanX, 0);
  memPackFloat(kPanY, 0);
  memPackQuat(kQuat, {1, 0, 0, 0});
  // Comes last, replacing the angles and quaternion with ones that match the default eye and
  // target.
  LookAtWithPosition(d.Eye, d.Target);
}

void OrbitCameraData::SetPosV(const Vec3& p) {
  SetPosition(p);
  // Only the first position set this way becomes the home position; the flag word keeps later
  // calls from replacing it. SetLookAtV does the same for the target.
  if (Word(kHomePosSaved) == 0) {
    PutWord(kHomePosSaved, 1);
    memPackVector3(kHomePos, p);
  }
}

void OrbitCameraData::SetLookAtV(const Vec3& t) {
  SetTarget(t);
  if (Word(kHomeTargetSaved) == 0) {
    PutWord(kHomeTargetSaved, 1);
    memPackVector3(kHomeTarget, memUnpackVector3(kTarget));
  }
}

void OrbitCameraData::Update() {
  computeMatrix();
  // Adds nothing to the angle but runs SetRotation, so the quaternion, rotation and view are
  // rebuilt from the stored angles.
  pitch(0);
}

OrbitCameraData NewOrbitCamera(WordBlockPtr slot, std::int64_t base, const Vec3& position,
                               const Vec3& target, const Vec3& angles, double fov, double aspect,
                               double near, double far) {
  OrbitCameraData c(std::move(slot), base);
  // Clearing the block also clears the two home flags, so the next SetPosV and SetLookAtV record a
  // new home.
  for (int w = 0; w < kCameraBlockWords; ++w) c.PutWord(w, 0);
  c.memPackVector3(kPos, position);
  c.memPackVector3(kTarget, target);
  c.memPackFloat(kDistance, std::sqrt(Dot(Sub(position, target), Sub(position, target))));
  c.memPackVector3(kAngles, angles);
  c.memPackFloat(kFOV, fov);
  c.memPackFloat(kAspect, aspect);
  c.memPackFloat(kNear, near);
  c.memPackFloat(kFar, far);
  c.PutWord(kPivot, 0);
  c.memPackFloat(kPanX, 0);
  c.memPackFloat(kPanY, 0);
  c.memPackQuat(kQuat, {1, 0, 0, 0});
  c.LookAtWithPosition(position, target);
  return c;
}

// Gives a view of camera block n without writing to it, so the state already in the slot is kept.
// Blocks follow one another, kCameraBlockWords apart.
OrbitCameraData NewOrbitController(WordBlockPtr slot, int n, CameraDefaultsLookup defaults) {
  return OrbitCameraData(std::move(slot), kCameraBase + kCameraBlockWords * n, std::move(defaults));
}

OrbitCameraData NewOrbitControllerOSD(WordBlockPtr slot, CameraDefaultsLookup defaults) {
  return OrbitCameraData(std::move(slot), kOSDCameraBase, std::move(defaults));
}

}  // namespace ambrel::types
