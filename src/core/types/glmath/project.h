// Mapping a window point back into the scene through the inverse of
// projection x model-view (inverted by blocks, so a singular product maps
// through the identity).
#pragma once

#include "core/types/glmath/matrices.h"
#include "utils/error.h"

namespace ambrel::glmath {

struct UnProjectResult {
  Vector3 point;
  Error error;  // always empty; kept for callers that check it
};

UnProjectResult UnProject(const Vector3& win, const Matrix4& modelView, const Matrix4& projection,
                          int vx, int vy, int vw, int vh);

}  // namespace ambrel::glmath
