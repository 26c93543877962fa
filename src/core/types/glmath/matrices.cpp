#include "core/types/glmath/matrices.h"

#include <algorithm>
#include <cmath>

#include "core/types/glmath/utils.h"

namespace ambrel::glmath {

void Matrix2::Invert() {
  double det = m[0] * m[3] - m[2] * m[1];
  if (std::fabs(det) <= 1e-5) {
    m = {1, 0, 0, 1};
    return;
  }
  m = {m[3] / det, -m[1] / det, -m[2] / det, m[0] / det};
}

Matrix4& Matrix4::Identity() {
  m = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
  return *this;
}

Matrix4 Matrix4::Mul(const Matrix4& n) const {
  Matrix4 out;
  for (int r = 0; r < 4; ++r)
    for (int c = 0; c < 4; ++c) {
      double s = 0;
      for (int k = 0; k < 4; ++k) s += At(r, k) * n.At(k, c);
      out.At(r, c) = s;
    }
  return out;
}

Vector4 Matrix4::MulV4(const Vector4& v) const {
  Vector4 out;
  for (int r = 0; r < 4; ++r) {
    double s = 0;
    for (int k = 0; k < 4; ++k) s += At(r, k) * v.v[k];
    out.v[r] = s;
  }
  return out;
}

namespace {

// 2 x 2 helpers over the block (row r0, column c0) of a Matrix4.
Matrix2 Block(const Matrix4& m, int r0, int c0) {
  return {{m.At(r0, c0), m.At(r0 + 1, c0), m.At(r0, c0 + 1), m.At(r0 + 1, c0 + 1)}};
}
Matrix2 Mul2(const Matrix2& a, const Matrix2& b) {
  return {{a.m[0] * b.m[0] + a.m[2] * b.m[1], a.m[1] * b.m[0] + a.m[3] * b.m[1],
           a.m[0] * b.m[2] + a.m[2] * b.m[3], a.m[1] * b.m[2] + a.m[3] * b.m[3]}};
}
Matrix2 Add2(const Matrix2& a, const Matrix2& b, double k = 1) {
  return {{a.m[0] + k * b.m[0], a.m[1] + k * b.m[1], a.m[2] + k * b.m[2], a.m[3] + k * b.m[3]}};
}
void Put(Matrix4& m, int r0, int c0, const Matrix2& b) {
  m.At(r0, c0) = b.m[0];
  m.At(r0 + 1, c0) = b.m[1];
  m.At(r0, c0 + 1) = b.m[2];
  m.At(r0 + 1, c0 + 1) = b.m[3];
}

}  // namespace

Matrix4& Matrix4::InvertProjective() {
  Matrix2 a = Block(*this, 0, 0), b = Block(*this, 0, 2), c = Block(*this, 2, 0),
          d = Block(*this, 2, 2);
  a.Invert();
  Matrix2 ab = Mul2(a, b), ca = Mul2(c, a);
  Matrix2 s = Add2(d, Mul2(c, ab), -1);
  double det = s.m[0] * s.m[3] - s.m[2] * s.m[1];
  if (std::fabs(det) <= 1e-5) return Identity();
  s.Invert();
  Matrix2 absi = Mul2(ab, s);  // A^-1 B S^-1
  Put(*this, 0, 0, Add2(a, Mul2(absi, ca)));
  Put(*this, 0, 2, Add2(Matrix2{}, absi, -1));
  Put(*this, 2, 0, Add2(Matrix2{}, Mul2(s, ca), -1));
  Put(*this, 2, 2, s);
  return *this;
}

Vector3 Matrix4::GetAngle() const {
  double y = std::asin(std::clamp(At(0, 2), -1.0, 1.0)) * kRadToDeg;
  double x, z;
  // Looking straight along the yaw axis the pitch and the roll turn about
  // the same line: the roll is 0 and the pitch takes the whole turn, whose
  // sign follows the side looked at.
  if (std::fabs(At(0, 0)) < 1e-5 && std::fabs(At(0, 1)) < 1e-5) {
    z = 0;
    x = std::atan2(At(0, 2) >= 0 ? At(1, 0) : -At(1, 0), At(1, 1)) * kRadToDeg;
  } else {
    z = std::atan2(-At(0, 1), At(0, 0)) * kRadToDeg;
    x = std::atan2(-At(1, 2), At(2, 2)) * kRadToDeg;
  }
  // A matrix looking backwards keeps its pitch within a quarter turn and
  // takes the yaw past it instead. The same rotation then needs the pitch
  // and the roll turned by half a circle, or the angles would describe a
  // different matrix from the one they came from.
  if (At(2, 2) < 0) {
    y = y >= 0 ? 180 - y : -180 - y;
    const auto half = [](double a) { return a > 0 ? a - 180 : a + 180; };
    x = half(x);
    z = half(z);
  }
  return {{x, y, z}};
}

Matrix4 Perspective(double fov, double aspect, double near, double far) {
  double f = 1.0 / std::tan(fov * kDegToRad / 2);
  Matrix4 p;
  p.At(0, 0) = f / aspect;
  p.At(1, 1) = f;
  p.At(2, 2) = (far + near) / (near - far);
  p.At(3, 2) = -1;
  p.At(2, 3) = 2 * far * near / (near - far);
  return p;
}

Vector3 TransformVector3(const Vector3& v, const Matrix4& m) {
  Vector4 p = m.MulV4({{v.v[0], v.v[1], v.v[2], 1}});
  double w = 1.0 / p.v[3];
  return {{p.v[0] * w, p.v[1] * w, p.v[2] * w}};
}

}  // namespace ambrel::glmath
