/*
 * Turns sizes, corner points or a turtle's frame into new meshes by walking constant tables or
 * computed unit points. Flat and box shapes scale tables of plus and minus ones by half the size,
 * while the corner shapes index the caller's points through triangle tables. Circles, polygons and
 * arcs start as unit points in the xy plane, which FrameMesh then scales and turns onto the given
 * axes. SphereBuilder subdivides an icosahedron in its constructor, and MeshTriangles only reads
 * the result. ViewerEye stands apart: it takes matrices and recovers the point a view looks from.
 */
#include "video/builders.h"

#include <cmath>

#include "video/matrixstacks.h"

namespace ambrel::video {

namespace {

struct PlaneEntry {
  float x, y, u, v, fu, fv;
};
// Two triangles, both counter-clockwise seen from +z. The last three entries are a whole triangle,
// which GetTriangle gets by starting at 3. The pair fu, fv is u, v turned upside down: fv = 1 - v.
constexpr PlaneEntry kPlane[6] = {
    {1, 1, 1, 1, 1, 0},   {-1, 1, 0, 1, 0, 0}, {-1, -1, 0, 0, 0, 1},
    {-1, -1, 0, 0, 0, 1}, {1, -1, 1, 0, 1, 1}, {1, 1, 1, 1, 1, 0},
};

struct BoxFace {
  float n[3];
  float v[6][3];
};
// Rows stand in CubeFace's order, and each face runs a, b, c, c, d, a counter-clockwise seen from
// outside. kQuadCorners relies on that pattern and ViewerEye's front-on rule on the winding, so
// reordering vertices breaks both.
constexpr BoxFace kBox[6] = {
    {{0, 1, 0}, {{1, 1, 1}, {1, 1, -1}, {-1, 1, -1}, {-1, 1, -1}, {-1, 1, 1}, {1, 1, 1}}},
    {{0, -1, 0}, {{-1, -1, -1}, {1, -1, -1}, {1, -1, 1}, {1, -1, 1}, {-1, -1, 1}, {-1, -1, -1}}},
    {{0, 0, 1}, {{1, 1, 1}, {-1, 1, 1}, {-1, -1, 1}, {-1, -1, 1}, {1, -1, 1}, {1, 1, 1}}},
    {{0, 0, -1}, {{1, -1, -1}, {-1, -1, -1}, {-1, 1, -1}, {-1, 1, -1}, {1, 1, -1}, {1, -1, -1}}},
    {{-1, 0, 0}, {{-1, 1, 1}, {-1, 1, -1}, {-1, -1, -1}, {-1, -1, -1}, {-1, -1, 1}, {-1, 1, 1}}},
    {{1, 0, 0}, {{1, 1, 1}, {1, -1, 1}, {1, -1, -1}, {1, -1, -1}, {1, 1, -1}, {1, 1, 1}}},
};
constexpr float kBoxUV[6][2] = {{1, 1}, {0, 1}, {0, 0}, {0, 0}, {1, 0}, {1, 1}};

struct CornerTri {
  int a, b, c;
  float n[3];
};
// Corner b sits between two box edges and a to c is the face's diagonal; GetCubeAsLinesV depends
// on this. The normals are fixed, not computed: they point outward when corners 0 to 3 are the
// bottom with 4 to 7 above them, 0 and 3 are on the +z side, and 0 and 1 on the -x side.
constexpr CornerTri kCubeTris[12] = {
    {0, 4, 7, {0, 0, 1}},  {0, 3, 7, {0, 0, 1}},  {1, 5, 6, {0, 0, -1}}, {1, 2, 6, {0, 0, -1}},
    {1, 5, 4, {-1, 0, 0}}, {1, 0, 4, {-1, 0, 0}}, {2, 6, 7, {1, 0, 0}},  {2, 3, 7, {1, 0, 0}},
    {0, 1, 2, {0, -1, 0}}, {0, 3, 2, {0, -1, 0}}, {4, 5, 6, {0, 1, 0}},  {4, 7, 6, {0, 1, 0}},
};
// Corner 4 is the apex. The last two rows split the base along its diagonal 1-3.
constexpr CornerTri kPyramidTris[6] = {
    {3, 0, 4, {0, 0, 1}},  {1, 2, 4, {0, 0, -1}}, {0, 1, 4, {-1, 0, 0}},
    {2, 3, 4, {1, 0, 0}},  {3, 0, 1, {0, -1, 0}}, {3, 1, 2, {0, -1, 0}},
};

Mesh Plane(float w, float h, bool flipped, int from) {
  Mesh m = NewMesh(Prim::Triangles);
  for (int i = from; i < 6; ++i) {
    const PlaneEntry& e = kPlane[i];
    m.Vertex3f(w / 2 * e.x, h / 2 * e.y, 0);
    m.Normal3f(0, 0, 1);
    if (flipped)
      m.TexCoord2f(e.fu, e.fv);
    else
      m.TexCoord2f(e.u, e.v);
    m.Color4f(1, 1, 1, 1);
  }
  return m;
}

Mesh FrameMesh(Prim p, float r, const std::vector<Vec3>& unit, Vec3 forward, Vec3 up,
               Vec3 right) {
  Mesh m = NewMesh(p);
  // With these home axes the columns come out as right, forward and up, so the unit point (x, y,
  // 0) lands on r * (x * right + y * forward), centred on the origin. For r = 5 and right (0, -1,
  // 0), the point (1, 0, 0) becomes (0, -5, 0).
  const glm::mat4 mat = GetWorldToLocalMatrix({0, 1, 0}, {0, 0, 1}, {1, 0, 0}, forward, up, right);
  for (const Vec3& q : unit) {
    const glm::vec4 t = mat * glm::vec4(r * q.x, r * q.y, r * q.z, 1.0f);
    m.Vertex3f(t.x / t.w, t.y / t.w, t.z / t.w);
    m.Color4f(1, 1, 1, 1);
  }
  return m;
}

}  // namespace

Mesh GetTriangle(float w, float h) { return Plane(w, h, false, 3); }
Mesh GetPlaneAsTriangles(float w, float h) { return Plane(w, h, false, 0); }
Mesh GetPlaneAsTrianglesInv(float w, float h) { return Plane(w, h, true, 0); }

Mesh GetCubeAsTriangles(float w, float h, float d) {
  Mesh m = NewMesh(Prim::Triangles);
  for (const BoxFace& f : kBox) {
    for (int i = 0; i < 6; ++i) {
      m.Vertex3f(w / 2 * f.v[i][0], h / 2 * f.v[i][1], d / 2 * f.v[i][2]);
      m.Normal3f(f.n[0], f.n[1], f.n[2]);
      m.TexCoord2f(kBoxUV[i][0], kBoxUV[i][1]);
      m.Color4f(1, 1, 1, 1);
    }
  }
  return m;
}

std::optional<std::array<double, 3>> ViewerEye(const double* projection16,
                                               const double* modelview16) {
  // The window x, y and the w of a point are rows 0, 1 and 3 of the whole
  // matrix; the centre of projection C is the point they all map to 0,
  // and a triangle's window area has the sign of det[a b c C] (homogeneous
  // points), so with C's last coordinate positive it is positive exactly
  // when C lies on the side of the triangle's plane its winding faces.
  double m[16];
  MultiplyColumnMajor(projection16, modelview16, m);
  const int rows[3] = {0, 1, 3};
  auto at = [&](int r, int c) { return m[4 * c + rows[r]]; };
  // C_j = (-1)^j times the minor of the 3 x 4 rows without column j.
  double cw[4];
  // For a plain perspective from the origin the rows are (sx, 0, 0, 0), (0, sy, 0, 0) and (0, 0,
  // -1, 0). Only the minor without column 3 is non-zero, det = -sx * sy, so C = (0, 0, 0, sx * sy)
  // and the eye is the origin.
  for (int j = 0; j < 4; ++j) {
    int cols[3], n = 0;
    for (int c = 0; c < 4; ++c)
      if (c != j) cols[n++] = c;
    // The 2 x 2 minor of rows 1 and 2 in columns a and b.
    auto minor = [&](int a, int b) { return at(1, a) * at(2, b) - at(1, b) * at(2, a); };
    const double det = at(0, cols[0]) * minor(cols[1], cols[2]) -
                       at(0, cols[1]) * minor(cols[0], cols[2]) +
                       at(0, cols[2]) * minor(cols[0], cols[1]);
    cw[j] = j % 2 == 0 ? det : -det;
  }
  const double size = std::abs(cw[0]) + std::abs(cw[1]) + std::abs(cw[2]) + std::abs(cw[3]);
  // A parallel view's last row is (0, 0, 0, 1), which makes cw[3] 0, and mirroring makes it
  // negative. The bound is relative because scaling the matrix scales all four numbers alike. The
  // comparison is negated so that NaN fails too.
  if (!(cw[3] > 1e-12 * size) || !std::isfinite(size)) return std::nullopt;
  const std::array<double, 3> eye{cw[0] / cw[3], cw[1] / cw[3], cw[2] / cw[3]};
  if (!std::isfinite(eye[0]) || !std::isfinite(eye[1]) || !std::isfinite(eye[2]))
    return std::nullopt;
  return eye;
}

std::vector<Vec3> GetCircleMesh(int n) {
  std::vector<Vec3> out;
  // The first point is not repeated at the end, so an outline needs a closing primitive such as
  // LineLoop.
  for (int i = 0; i < n; ++i) {
    const double a = i * 6.2831852 / n;
    out.emplace_back(static_cast<float>(std::cos(a)), static_cast<float>(std::sin(a)), 0.0f);
  }
  return out;
}

std::vector<Vec3> GetArcMesh(int n, bool fan, double sweep, double start) {
  std::vector<Vec3> out;
  for (int i = 0; i <= n; ++i) {
    // Angles are in degrees and i reaches n, so both ends of the arc are present: sweep 90 with n
    // = 10 gives 11 points 9 degrees apart. n must not be 0, as it divides.
    const double a = ((sweep / n) * i / 360 + start / 360) * 2 * 3.1415926;
    out.emplace_back(static_cast<float>(std::cos(a)), static_cast<float>(std::sin(a)), 0.0f);
  }
  if (fan) out.emplace_back(0.0f, 0.0f, 0.0f);
  return out;
}

glm::mat4 GetWorldToLocalMatrix(Vec3 a, Vec3 b, Vec3 c, Vec3 d, Vec3 e, Vec3 f) {
  glm::mat4 m(0.0f);  // glm is column-major: m[col][row]
  m[0] = {glm::dot(c, f), glm::dot(a, f), glm::dot(b, f), 0};
  m[1] = {glm::dot(c, d), glm::dot(a, d), glm::dot(b, d), 0};
  m[2] = {glm::dot(c, e), glm::dot(a, e), glm::dot(b, e), 0};
  m[3] = {0, 0, 0, 1};
  return m;
}

Mesh GetCubeAsTrianglesV(const Vec3 p[8]) {
  Mesh m = NewMesh(Prim::Triangles);
  for (const CornerTri& t : kCubeTris) m.Triangle3v(&p[t.a].x, &p[t.b].x, &p[t.c].x, t.n);
  return m;
}

Mesh GetCubeAsLinesV(const Vec3 p[8]) {
  Mesh m = NewMesh(Prim::Lines);
  // Each triple gives the segments a-b and b-c, so every box edge is drawn twice, once for each
  // face it borders.
  for (const CornerTri& t : kCubeTris) m.LinePair3v(&p[t.a].x, &p[t.b].x, &p[t.c].x);
  return m;
}

Mesh GetPyramidAsTrianglesV(const Vec3 p[5]) {
  Mesh m = NewMesh(Prim::Triangles);
  for (const CornerTri& t : kPyramidTris) m.Triangle3v(&p[t.a].x, &p[t.b].x, &p[t.c].x, t.n);
  return m;
}

// The right-handed normal: (0, 0, 0), (1, 0, 0), (0, 1, 0) gives (0, 0, 1), and
// calcNormalForTriangle gives the opposite. A triangle without area yields the zero vector instead
// of a division by 0.
Vec3 calcNormalForTriangleInv(Vec3 p1, Vec3 p2, Vec3 p3) {
  const Vec3 n = glm::cross(p2 - p1, p3 - p1);
  const float len = glm::length(n);
  return len > 0 ? n / len : Vec3(0);
}

Vec3 calcNormalForTriangle(Vec3 p1, Vec3 p2, Vec3 p3) {
  return -calcNormalForTriangleInv(p1, p2, p3);
}

// ---- sphere

SphereBuilder::SphereBuilder(int level) : recursionLevel(level) {
  vertices.reserve(12);
  faces.reserve(20);
  Build();
}

int SphereBuilder::getMiddlePoint(int i, int j) {
  const std::uint64_t lo = static_cast<std::uint32_t>(std::min(i, j));
  const std::uint64_t hi = static_cast<std::uint32_t>(std::max(i, j));
  // The smaller index goes in the upper half, so edge 5-11 and edge 11-5 share one key.
  // Neighbouring faces run their common edge in opposite directions and would otherwise each add a
  // vertex at the same place.
  const std::uint64_t key = (lo << 32) | hi;
  if (auto it = midpointIndexCache.find(key); it != midpointIndexCache.end()) return it->second;
  const Vec3 mid = (vertices[i] + vertices[j]) * 0.5f;
  vertices.push_back(mid / glm::length(mid));
  const int index = static_cast<int>(vertices.size()) - 1;
  midpointIndexCache[key] = index;
  return index;
}

void SphereBuilder::Build() {
  // t is the golden ratio and s = sqrt(1 + t * t), the length of every corner below, so dividing
  // by s puts them on the unit sphere.
  const float t = 1.618034f;
  const float s = std::sqrt(3.618034f);
  const Vec3 v[12] = {{-1, t, 0}, {1, t, 0}, {-1, -t, 0}, {1, -t, 0}, {0, -1, t},  {0, 1, t},
                      {0, -1, -t}, {0, 1, -t}, {t, 0, -1}, {t, 0, 1}, {-t, 0, -1}, {-t, 0, 1}};
  for (const Vec3& p : v) vertices.push_back(p / s);
  faces = {{0, 11, 5}, {0, 5, 1},  {0, 1, 7},   {0, 7, 10}, {0, 10, 11}, {1, 5, 9},  {5, 11, 4},
           {11, 10, 2}, {10, 7, 6}, {7, 1, 8},   {3, 9, 4},  {3, 4, 2},   {3, 2, 6},  {3, 6, 8},
           {3, 8, 9},  {4, 9, 5},  {2, 4, 11},  {6, 2, 10}, {8, 6, 7},   {9, 8, 1}};
  for (int level = 0; level < recursionLevel; ++level) {
    std::vector<TriangleIndices> next;
    next.reserve(faces.size() * 4);
    for (const TriangleIndices& f : faces) {
      const int a = getMiddlePoint(f.v1, f.v2);
      const int b = getMiddlePoint(f.v2, f.v3);
      const int c = getMiddlePoint(f.v3, f.v1);
      // Three corner triangles and the middle one, all wound like f, so the normals still face
      // outward after each level.
      next.push_back({f.v1, a, c});
      next.push_back({f.v2, b, a});
      next.push_back({f.v3, c, b});
      next.push_back({a, b, c});
    }
    faces = std::move(next);
  }
}

Mesh SphereBuilder::MeshTriangles(float radius) const {
  Mesh m = NewMesh(Prim::Triangles);
  for (const TriangleIndices& f : faces) {
    const Vec3 a = vertices[f.v1] * radius, b = vertices[f.v2] * radius,
               c = vertices[f.v3] * radius;
    const Vec3 n = calcNormalForTriangleInv(a, b, c);
    m.Triangle3v(&a.x, &b.x, &c.x, &n.x);
  }
  return m;
}

// ---- shared shapes

Shapes::Shapes() : circle10_(GetCircleMesh(10)), circle60_(GetCircleMesh(60)), sphere_(2) {}

Mesh Shapes::GetCircleAsLinesRel(Prim p, float r, Vec3 forward, Vec3 up, Vec3 right) const {
  return FrameMesh(p, r, r > 30 ? circle60_ : circle10_, forward, up, right);
}

Mesh Shapes::GetPolyAsLinesRel(Prim p, float r, float sides, Vec3 forward, Vec3 up, Vec3 right) {
  // A side count below 1 (or not a number) has no polygon: an empty mesh,
  // so the frame goes on.
  if (!(sides >= 1) || sides > 100000) return NewMesh(p);
  // Truncation makes 6.7 and 6 share one cache entry. The range check has to come first, because
  // converting NaN or a float too large for an int is undefined.
  const int k = static_cast<int>(sides);
  auto it = polys_.find(k);
  if (it == polys_.end()) it = polys_.emplace(k, GetCircleMesh(k)).first;
  return FrameMesh(p, r, it->second, forward, up, right);
}

Mesh Shapes::GetArcAsLinesRel(Prim p, float r, float sweep, float start, Vec3 forward, Vec3 up,
                              Vec3 right) const {
  // The limit falls differently from the circle's: a radius of exactly 30 takes the finer arc here
  // but the coarser circle in GetCircleAsLinesRel.
  return FrameMesh(p, r, GetArcMesh(r < 30 ? 10 : 30, p == Prim::TriangleFan, sweep, start),
                   forward, up, right);
}

}  // namespace ambrel::video
