// An orbit camera kept as an 80-word block in slot memory, so programs move
// it, the renderer reads it every frame and it is recorded and restored
// with the slot. The handle keeps nothing: the block holds the position,
// the target, the angles, distance, projection, home points, zoom, the
// orientation quaternion, shake, the view and rotation matrices and pan.
// The camera orbits its target: the position is always derived from the
// target, the distance and the rotation.
//
// Angles convert with 0.017453292522222223 per degree (pi taken as
// 3.141592654), as every stored camera was computed.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "core/types/glmath/matrices.h"
#include "core/types/slotwords.h"

namespace ambrel::types {

inline constexpr std::int64_t kCameraBlockWords = 80;
inline constexpr std::int64_t kCameraBase = 699473;  // camera n at kCameraBase + 80 n, n = -1..7
inline constexpr std::int64_t kOSDCameraBase = 699043;

// A window's defaults for one camera block.
struct CameraDefaultValues {
  double FOV = 60, Near = 12750, Far = 15000, Aspect = 0;
  std::array<double, 3> Eye{699.84, 480, 13664}, Target{699.84, 480, 0}, Angle{0, 0, 0};
  double Zoom = 16;
  bool PivotLock = true;
};
// Looks up the defaults registered for a block's base offset. A camera made
// without one reads the process settings' camera map.
using CameraDefaultsLookup = std::function<std::optional<CameraDefaultValues>(std::int64_t)>;

class OrbitCameraData {
 public:
  using Vec3 = std::array<double, 3>;

  OrbitCameraData(WordBlockPtr slot, std::int64_t base, CameraDefaultsLookup defaults = {})
      : MCB(std::move(slot)), baseaddr(base), defaults_(std::move(defaults)) {}

  // Word access within the block; words outside it read as 0.
  double memUnpackFloat32(int w) const;
  void memPackFloat(int w, double v);
  Vec3 memUnpackVector3(int w) const;
  void memPackVector3(int w, const Vec3& v);
  std::array<double, 4> memUnpackQuat(int w) const;
  void memPackQuat(int w, const std::array<double, 4>& q);
  glmath::Matrix4 memUnpackMatrix4(int w) const;
  std::uint64_t Word(int w) const;
  void PutWord(int w, std::uint64_t v);

  void LookAtWithPosition(const Vec3& position, const Vec3& target);
  void SetPosition(const Vec3& p) { LookAtWithPosition(p, memUnpackVector3(3)); }
  void SetTarget(const Vec3& t);
  void computeMatrix();
  void SetMatrix(const glmath::Matrix4& m);
  void SetMatrixRotation(const glmath::Matrix4& m);
  Vec3 GetLeftAxis() const;
  Vec3 GetUpAxis() const;
  Vec3 GetForwardAxis() const;
  void Advance(double d);
  void Ascend(double d);
  void Strafe(double d);
  void Move(double x, double y, double z);
  void Pan(double x, double y, double z);
  void SetRotation(const Vec3& angles);
  // The pitch, yaw and roll SetRotation last set, in degrees.
  Vec3 Rotation() const;
  // The zoom factor (the block keeps 16 times it).
  double Zoom() const;
  void SetZoom(double factor);
  static glmath::Matrix4 angleToMatrix(const Vec3& angles);
  void pitch(double d);
  void yaw(double d);
  void roll(double d);
  void Rotate(double p, double y, double r);
  Vec3 CalculateOrbit(double yaw, double pitch, double roll);
  void ResetPosition();
  void ResetLookAt();
  void ResetOrientation();
  void ResetZoom();
  void ResetALL();
  void SetPosV(const Vec3& p);
  void SetLookAtV(const Vec3& t);
  void Update();
  std::string String() const { return ""; }

  WordBlockPtr MCB;
  std::int64_t baseaddr;

 private:
  CameraDefaultValues Defaults() const;
  void WriteQuat(const Vec3& angles);
  CameraDefaultsLookup defaults_;
};

OrbitCameraData NewOrbitCamera(WordBlockPtr slot, std::int64_t base,
                               const OrbitCameraData::Vec3& position,
                               const OrbitCameraData::Vec3& target,
                               const OrbitCameraData::Vec3& angles, double fov, double aspect,
                               double near, double far);
OrbitCameraData NewOrbitController(WordBlockPtr slot, int n, CameraDefaultsLookup defaults = {});
OrbitCameraData NewOrbitControllerOSD(WordBlockPtr slot, CameraDefaultsLookup defaults = {});

}  // namespace ambrel::types
