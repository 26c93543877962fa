/*
 * Multiplies quaternions and builds one from three axis factors.
 */
#include "core/types/glmath/quat.h"

namespace ambrel::glmath {

Quaternion Quaternion::Mul(const Quaternion& o) const {
  double s = q[0], a1 = q[1], a2 = q[2], a3 = q[3];
  double t = o.q[0], b1 = o.q[1], b2 = o.q[2], b3 = o.q[3];
  return {{s * t - (a1 * b1 + a2 * b2 + a3 * b3), s * b1 + t * a1 + (a2 * b3 - a3 * b2),
           s * b2 + t * a2 + (a3 * b1 - a1 * b3), s * b3 + t * a3 + (a1 * b2 - a2 * b1)}};
}

Quaternion GetQuaternion(const Vector3& v) {
  Quaternion x{{v.v[0], 1, 0, 0}}, y{{v.v[1], 0, 1, 0}}, z{{v.v[2], 0, 0, 1}};
  // The product does not commute, so the order x, y, z is part of the result and must stay as it
  // is.
  return x.Mul(y).Mul(z);
}

}  // namespace ambrel::glmath
