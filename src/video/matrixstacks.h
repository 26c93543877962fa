// The projection and model-view stacks as the fixed-function GL keeps
// them (column-major doubles, each stack starting at the identity), for a
// GL that must answer what the current matrices are without a driver.
#pragma once

#include <array>
#include <vector>

#include "video/gl.h"

namespace ambrel::video {

class MatrixStacks {
 public:
  using Matrix = std::array<double, 16>;
  static constexpr Matrix kIdentity = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};

  void Mode(MatrixStack s) { mode_ = s; }
  void LoadIdentity() { Current() = kIdentity; }
  // The current matrix times m16.
  void Mult(const double* m16) {
    Matrix& a = Current();
    Matrix r{};
    for (int c = 0; c < 4; ++c) {
      for (int rr = 0; rr < 4; ++rr) {
        double v = 0;
        for (int k = 0; k < 4; ++k) v += a[4 * k + rr] * m16[4 * c + k];
        r[4 * c + rr] = v;
      }
    }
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
