/*
 * Takes a window point back to the scene by undoing viewport, projection and model-view with one
 * inverted matrix.
 */
#include "core/types/glmath/project.h"

namespace ambrel::glmath {

UnProjectResult UnProject(const Vector3& win, const Matrix4& modelView, const Matrix4& projection,
                          int vx, int vy, int vw, int vh) {
  Matrix4 m = projection.Mul(modelView);
  m.InvertProjective();
  // Each coordinate goes to -1..1: x 50 in a viewport 100 wide from 0 gives 0.
  Vector4 n{{(win.v[0] - vx) * 2 / vw - 1, (win.v[1] - vy) * 2 / vh - 1, 2 * win.v[2] - 1, 1}};
  Vector4 p = m.MulV4(n);
  return {{{p.v[0] / p.v[3], p.v[1] / p.v[3], p.v[2] / p.v[3]}}, {}};
}

}  // namespace ambrel::glmath
