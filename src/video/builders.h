// The mesh shapes of the video layers: flat triangle and quads (decals,
// text cells, lamps, raster layers, the vector renderer's faces), the box
// centred on the origin (voxels), boxes, box edges and pyramids from given
// corners, circles, regular polygons and arcs in the plane of a turtle's
// frame, and an icosphere. Every builder returns a new mesh whose vertices
// are all white; callers recolour.
//
// `Shapes` holds what the builders share between calls: the 10- and
// 60-point unit circles, the polygon cache (grows on first use of a side
// count) and the level-2 sphere builder. One `Shapes` belongs to the render
// thread's context; nothing here locks.
#pragma once

#include <array>
#include <cstdint>
#include <glm/glm.hpp>
#include <map>
#include <optional>
#include <unordered_map>
#include <vector>

#include "video/mesh.h"

namespace ambrel::video {

using Vec3 = glm::vec3;

Mesh GetTriangle(float w, float h);
Mesh GetPlaneAsTriangles(float w, float h);
Mesh GetPlaneAsTrianglesInv(float w, float h);
// A w x h x d box centred on the origin: six faces of two triangles, six
// vertices a face, in CubeFace's order.
Mesh GetCubeAsTriangles(float w, float h, float d);
enum CubeFace { kCubeTop, kCubeBottom, kCubeFront, kCubeBack, kCubeLeft, kCubeRight };
inline constexpr int kCubeFaceVertices = 6;
// A face drawn as one quad: its corners a, b, c, d are the face's vertices
// 0, 1, 2 and 4 (a, b, c, c, d, a).
inline constexpr int kQuadVertices = 4;
inline constexpr int kQuadCorners[kQuadVertices] = {0, 1, 2, 4};
// The eye of a perspective view in the space the model-view matrix maps
// from (both matrices column-major, as GL::Matrices gives them): a face
// wound counter-clockwise seen from outside, with outward normal n through
// point p, shows front on in the window exactly when n . (eye - p) > 0.
// None for a view with no such point before it (a parallel projection) or
// one that mirrors the picture, which turns the windings round.
std::optional<std::array<double, 3>> ViewerEye(const double* projection16,
                                               const double* modelview16);
std::vector<Vec3> GetCircleMesh(int n);
std::vector<Vec3> GetArcMesh(int n, bool fan, double sweep, double start);
glm::mat4 GetWorldToLocalMatrix(Vec3 a, Vec3 b, Vec3 c, Vec3 d, Vec3 e, Vec3 f);
Mesh GetCubeAsTrianglesV(const Vec3 p[8]);
Mesh GetCubeAsLinesV(const Vec3 p[8]);
Mesh GetPyramidAsTrianglesV(const Vec3 p[5]);
Vec3 calcNormalForTriangle(Vec3 p1, Vec3 p2, Vec3 p3);
Vec3 calcNormalForTriangleInv(Vec3 p1, Vec3 p2, Vec3 p3);

struct TriangleIndices {
  int v1, v2, v3;
};

class SphereBuilder {
 public:
  explicit SphereBuilder(int level);
  Mesh MeshTriangles(float radius) const;
  int getMiddlePoint(int i, int j);

  std::vector<Vec3> vertices;
  std::vector<TriangleIndices> faces;
  std::unordered_map<std::uint64_t, int> midpointIndexCache;
  int recursionLevel;

 private:
  void Build();
};

class Shapes {
 public:
  Shapes();
  Mesh GetCircleAsLinesRel(Prim p, float r, Vec3 forward, Vec3 up, Vec3 right) const;
  Mesh GetPolyAsLinesRel(Prim p, float r, float sides, Vec3 forward, Vec3 up, Vec3 right);
  Mesh GetArcAsLinesRel(Prim p, float r, float sweep, float start, Vec3 forward, Vec3 up,
                        Vec3 right) const;
  const SphereBuilder& Sphere() const { return sphere_; }
  std::size_t CachedPolygons() const { return polys_.size(); }

 private:
  std::vector<Vec3> circle10_, circle60_;
  std::map<int, std::vector<Vec3>> polys_;
  SphereBuilder sphere_;
};

}  // namespace ambrel::video
