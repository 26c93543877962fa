// The projection and model-view stacks as the fixed-function GL keeps
// them (column-major doubles, each stack starting at the identity), for a
// GL that must answer what the current matrices are without a driver.
#pragma once

#include <array>
#include <vector>

#include "video/gl.h"

namespace ambrel::video {

// out = a b, all three column-major 4 x 4; out may not be a or b.
inline void MultiplyColumnMajor(const double* a, const double* b, double* out) {
  for (int c = 0; c < 4; ++c)
    for (int r = 0; r < 4; ++r) {
      double v = 0;
      for (int k = 0; k < 4; ++k) v += a[4 * k + r] * b[4 * c + k];
      out[4 * c + r] = v;
    }
}

class MatrixStacks {
 public:
  using Matrix = std::array<double, 16>;
  static constexpr Matrix kIdentity = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};

  void Mode(MatrixStack s) { mode_ = s; }
  void LoadIdentity() { Current() = kIdentity; }
  // The current matrix times m16.
  void Mult(const double* m16) {
    Matrix& a = Current();
    Matrix r;
    MultiplyColumnMajor(a.data(), m16, r.data());
    a = r;
  }
  void Translate(double x, double y, double z) {
    Matrix t = kIdentity;
    t[12] = x, t[13] = y, t[14] = z;
    Mult(t.data());
  }
  void Push() {
    const Matrix top = Current();
    Stack(mode_).push_back(top);
  }
  void Pop() {
    auto& st = Stack(mode_);
    if (st.size() > 1) st.pop_back();
  }
  const Matrix& Top(MatrixStack s) const {
    const auto& st = stacks_[s == MatrixStack::Projection ? 0 : 1];
    return st.empty() ? kIdentity : st.back();
  }
  // Both tops, as GL::Matrices hands them out.
  void Tops(double* projection16, double* modelview16) const {
    const Matrix& p = Top(MatrixStack::Projection);
    const Matrix& m = Top(MatrixStack::ModelView);
    for (int i = 0; i < 16; ++i) projection16[i] = p[i], modelview16[i] = m[i];
  }

 private:
  std::vector<Matrix>& Stack(MatrixStack s) {
    return stacks_[s == MatrixStack::Projection ? 0 : 1];
  }
  Matrix& Current() {
    auto& st = Stack(mode_);
    if (st.empty()) st.push_back(kIdentity);
    return st.back();
  }
  MatrixStack mode_ = MatrixStack::ModelView;
  std::vector<Matrix> stacks_[2];
};

}  // namespace ambrel::video
