// Quaternions (scalar first) as the cameras store them.
#pragma once

#include <array>

#include "core/types/glmath/matrices.h"

namespace ambrel::glmath {

struct Quaternion {
  std::array<double, 4> q{};  // s, x, y, z
  double S() const { return q[0]; }
  double X() const { return q[1]; }
  double Y() const { return q[2]; }
  double Z() const { return q[3]; }
  // Hamilton product this x o.
  Quaternion Mul(const Quaternion& o) const;
};

// (v.x, 1, 0, 0) x (v.y, 0, 1, 0) x (v.z, 0, 0, 1): each component of v is
// the scalar part of one axis factor; no sine or cosine is taken.
Quaternion GetQuaternion(const Vector3& v);

}  // namespace ambrel::glmath
