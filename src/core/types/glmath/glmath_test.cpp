/*
 * Checks the projection, block inversion, angle and quaternion code against values worked out by
 * hand. Most results are compared exactly; only the product of a matrix and its inverse gets a
 * tolerance, because its rounding errors add up.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "core/types/glmath/matrices.h"
#include "core/types/glmath/project.h"
#include "core/types/glmath/quat.h"
#include "core/types/glmath/utils.h"

namespace ambrel::glmath {
namespace {

Matrix4 Ident() { return Matrix4{}.Identity(); }

TEST(Glmath, Perspective) {
  Matrix4 p = Perspective(60, 1, 1, 100);
  double f = 1 / std::tan(30 * kDegToRad);
  EXPECT_DOUBLE_EQ(p.At(0, 0), f);
  EXPECT_DOUBLE_EQ(p.At(1, 1), f);
  // With near 1 and far 100 the depth terms are (100 + 1) / (1 - 100) and 2 x 100 x 1 / (1 - 100).
  EXPECT_DOUBLE_EQ(p.At(2, 2), -101.0 / 99);
  EXPECT_DOUBLE_EQ(p.At(2, 3), -200.0 / 99);
  EXPECT_DOUBLE_EQ(p.At(3, 2), -1);
  EXPECT_EQ(p.At(3, 3), 0);
}

TEST(Glmath, InvertProjective) {
  Matrix4 m = Perspective(45, 1.5, 2, 50);
  // These two cells lie in the upper right block, so the inverse needs its -A^-1 B S^-1 term to
  // come out right.
  m.At(0, 3) = 3;
  m.At(1, 3) = -2;
  Matrix4 inv = m;
  inv.InvertProjective();
  Matrix4 prod = m.Mul(inv);
  for (int r = 0; r < 4; ++r)
    for (int c = 0; c < 4; ++c) EXPECT_NEAR(prod.At(r, c), r == c ? 1 : 0, 1e-9) << r << c;

  Matrix4 zero;
  zero.InvertProjective();
  EXPECT_EQ(zero.m, Ident().m);

  // Swapping rows 0 and 2: invertible, but its A block is singular, so the
  // block inversion replaces A^-1 by the identity and misses the inverse.
  Matrix4 swap;
  swap.At(0, 2) = swap.At(2, 0) = swap.At(1, 1) = swap.At(3, 3) = 1;
  Matrix4 s = swap;
  s.InvertProjective();
  EXPECT_NE(swap.Mul(s).m, Ident().m);

  Matrix2 z;
  z.Invert();
  EXPECT_EQ(z.m, (std::array<double, 4>{1, 0, 0, 1}));
}

TEST(Glmath, AnglesQuaternionsTransforms) {
  Vector3 a = Ident().GetAngle();
  EXPECT_EQ(a.v, (std::array<double, 3>{0, 0, 0}));
  // With zero scalars the three factors are the units i, j and k, whose product is -1.
  EXPECT_EQ(GetQuaternion({{0, 0, 0}}).q, (std::array<double, 4>{-1, 0, 0, 0}));
  EXPECT_EQ((Quaternion{{0, 1, 0, 0}}.Mul({{0, 0, 1, 0}})).q, (std::array<double, 4>{0, 0, 0, 1}));
  Vector3 p{{1.5, -2, 7}};
  EXPECT_EQ(TransformVector3(p, Ident()).v, p.v);
  auto u = UnProject({{50, 50, 0.5}}, Ident(), Ident(), 0, 0, 100, 100);
  EXPECT_FALSE(u.error);
  EXPECT_EQ(u.point.v, (std::array<double, 3>{0, 0, 0}));
}

}  // namespace
}  // namespace ambrel::glmath
