// Vectors and matrices of the 3-D display in the layout of OpenGL's
// fixed-function pipeline: a Matrix4 is sixteen doubles in column order
// (row r, column c is component 4c + r; 12 to 14 hold a translation).
// Inversion works by 2 x 2 blocks and falls back to the identity for a
// near-singular block, as the saved cameras expect.
#pragma once

#include <array>

namespace ambrel::glmath {

struct Vector3 {
  std::array<double, 3> v{};
  double X() const { return v[0]; }
  double Y() const { return v[1]; }
  double Z() const { return v[2]; }
};

struct Vector4 {
  std::array<double, 4> v{};
  double X() const { return v[0]; }
  double Y() const { return v[1]; }
  double Z() const { return v[2]; }
  double W() const { return v[3]; }
};

struct Matrix2 {
  std::array<double, 4> m{};  // (0,0), (1,0), (0,1), (1,1)
  void Invert();
};

struct Matrix4 {
  std::array<double, 16> m{};
  double& At(int r, int c) { return m[4 * c + r]; }
  double At(int r, int c) const { return m[4 * c + r]; }
  Matrix4& Identity();
  Matrix4 Mul(const Matrix4& n) const;
  Vector4 MulV4(const Vector4& v) const;
  Matrix4& InvertProjective();
  Vector3 GetAngle() const;
};

Matrix4 Perspective(double fovDegrees, double aspect, double near, double far);

// m x (v, 1), divided through by w.
Vector3 TransformVector3(const Vector3& v, const Matrix4& m);

}  // namespace ambrel::glmath
