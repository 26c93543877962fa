/*
 * Checks the mesh builders by their geometry, and the batches and textures by what a recording GL
 * received. The shape tests read vertices back through V and compare positions, counts and normals
 * with values worked out by hand. ViewerEye is held against a separate calculation, the signed
 * window area of projected box faces. The batch tests make simple meshes with Points, feed them to
 * a MeshBuffer and inspect gl.draws and gl.buffers, which accumulate, so an expected count
 * includes the draws made earlier in the same test.
 */
#include "video/builders.h"

#include <gtest/gtest.h>

#include <glm/gtc/epsilon.hpp>
#include <glm/gtc/matrix_transform.hpp>

#include "video/gl_recording.h"

namespace ambrel::video {
namespace {

// Vertices are stored flat, three floats each, so i counts vertices and not floats. The caller
// checks the count first, as nothing here tests the range.
Vec3 V(const Mesh& m, int i) {
  return {m.vertices[i * 3], m.vertices[i * 3 + 1], m.vertices[i * 3 + 2]};
}

void ExpectNear(Vec3 a, Vec3 b, const char* what) {
  // The tolerance holds for each axis separately, not for the distance between the points.
  EXPECT_TRUE(glm::all(glm::epsilonEqual(a, b, 1e-4f)))
      << what << ": (" << a.x << "," << a.y << "," << a.z << ") vs (" << b.x << "," << b.y << ","
      << b.z << ")";
}

TEST(FlatMeshes, TrianglePlaneAndFlippedPlane) {
  const Mesh t = GetTriangle(2, 2);
  ASSERT_EQ(t.count, 3);
  ExpectNear(V(t, 0), {-1, -1, 0}, "t0");
  ExpectNear(V(t, 1), {1, -1, 0}, "t1");
  ExpectNear(V(t, 2), {1, 1, 0}, "t2");
  // These are the last three entries of the plane table, so this also pins where GetTriangle
  // starts in it.
  EXPECT_EQ(t.texcoords, (std::vector<float>{0, 0, 1, 0, 1, 1}));
  const Mesh p = GetPlaneAsTriangles(4, 2), q = GetPlaneAsTrianglesInv(4, 2);
  ASSERT_EQ(p.count, 6);
  EXPECT_EQ(p.vertices, q.vertices);
  for (int i = 0; i < 6; ++i) {
    EXPECT_EQ(p.texcoords[2 * i], q.texcoords[2 * i]);
    // Only v is turned over: the positions and u must match exactly, so the flipped plane shows
    // the same picture upside down.
    EXPECT_EQ(q.texcoords[2 * i + 1], 1 - p.texcoords[2 * i + 1]);
  }
  const Mesh box = GetCubeAsTriangles(2, 4, 6);
  ASSERT_EQ(box.count, 36);
  for (int i = 0; i < 36; ++i) {
    const Vec3 v = V(box, i);
    // Sizes 2, 4, 6 have the halves 1, 2, 3. Three different sizes make a mix-up of axes show.
    EXPECT_FLOAT_EQ(std::abs(v.x), 1);
    EXPECT_FLOAT_EQ(std::abs(v.y), 2);
    EXPECT_FLOAT_EQ(std::abs(v.z), 3);
  }
}

// The window area's sign of the box faces' first triangles, projected as
// the GL does, against the side of each face's plane the eye is on: for
// views from several places and angles, zoomed and shifted as the frame's
// cameras do. Mirrored and parallel views have no eye to cull by.
TEST(ViewerEye, FacesFrontOnExactlyWhenTheEyeIsOutside) {
  struct View {
    const char* name;
    glm::mat4 proj, model;
  };
  const glm::mat4 persp = glm::perspective(glm::radians(60.0f), 1.46f, 800.0f, 30000.0f);
  // The scale and shift act on view space before the projection, so the eye leaves the view's
  // origin: 4.8 * x - 900 = 0 gives x = 187.5 and 4.8 * y + 300 = 0 gives y = -62.5. With the
  // straight camera that is (887.34, 417.5, 13664) in the world.
  const glm::mat4 shifted = glm::scale(glm::translate(persp, {-900, 300, 0}), {4.8f, 4.8f, 1});
  const glm::mat4 front = glm::lookAt(glm::vec3{699.84f, 480, 13664}, {699.84f, 480, 0}, {0, 1, 0});
  const View views[] = {
      {"straight", persp, front},
      {"tile", shifted, front},
      {"above left", persp, glm::lookAt(glm::vec3{-2000, 3000, 9000}, {700, 480, 0}, {0, 1, 0})},
      {"rolled", persp, glm::lookAt(glm::vec3{3000, -1000, 6000}, {700, 480, 0}, {1, 1, 0})},
  };
  const Mesh box = GetCubeAsTriangles(30, 20, 50);
  for (const View& v : views) {
    SCOPED_TRACE(v.name);
    double p[16], m[16];
    // glm indexes as [column][row], so i / 4 is the column and i % 4 the row, which gives the
    // column-major order ViewerEye reads.
    for (int i = 0; i < 16; ++i) p[i] = v.proj[i / 4][i % 4], m[i] = v.model[i / 4][i % 4];
    const auto eye = ViewerEye(p, m);
    ASSERT_TRUE(eye.has_value());
    const glm::mat4 mvp = v.proj * v.model;
    int front = 0, back = 0;
    for (int bx = 0; bx < 7; ++bx) {
      for (int by = 0; by < 5; ++by) {
        // Boxes are spread across the view and in depth, so the same face can be front on in one
        // box and turned away in another.
        const Vec3 at{bx * 230.0f, by * 240.0f, (bx - by) * 40.0f};
        for (int f = 0; f < 6; ++f) {
          glm::vec2 w[3];
          for (int k = 0; k < 3; ++k) {
            const glm::vec4 c = mvp * glm::vec4(V(box, f * kCubeFaceVertices + k) + at, 1);
            // A point behind the eye has a negative w, and dividing by it would flip the sign of
            // the area, so the comparison only means something in front of the eye.
            ASSERT_GT(c.w, 0);
            w[k] = {c.x / c.w, c.y / c.w};
          }
          // Twice the signed area of the projected triangle: positive when it runs
          // counter-clockwise in the window.
          const float area =
              (w[1].x - w[0].x) * (w[2].y - w[0].y) - (w[2].x - w[0].x) * (w[1].y - w[0].y);
          // A face has six vertices of three floats, so its normals start at f * 18. The first one
          // serves, as all six are equal.
          const Vec3 n{box.normals[f * 18], box.normals[f * 18 + 1], box.normals[f * 18 + 2]};
          const Vec3 onFace = V(box, f * kCubeFaceVertices) + at;
          const Vec3 e{static_cast<float>((*eye)[0]), static_cast<float>((*eye)[1]),
                       static_cast<float>((*eye)[2])};
          const float side = glm::dot(n, e - onFace);
          EXPECT_EQ(side > 0, area > 0) << "box " << bx << "," << by << " face " << f;
          (side > 0 ? front : back)++;
        }
      }
    }
    // Both kinds must turn up in each view; otherwise the comparison above could pass having seen
    // only one sign.
    EXPECT_GT(front, 0);
    EXPECT_GT(back, 0);
  }
  double p[16], m[16];
  const glm::mat4 look = glm::lookAt(glm::vec3{0, 0, 100}, {0, 0, 0}, {0, 1, 0});
  // Negating x turns every winding round, which makes the last coordinate of the centre of
  // projection negative.
  const glm::mat4 mirrored = glm::scale(persp, {-1, 1, 1});
  const glm::mat4 ortho = glm::ortho(-100.0f, 100.0f, -100.0f, 100.0f, 1.0f, 500.0f);
  for (int i = 0; i < 16; ++i) p[i] = mirrored[i / 4][i % 4], m[i] = look[i / 4][i % 4];
  EXPECT_FALSE(ViewerEye(p, m).has_value()) << "mirrored";
  // Only the projection is replaced; m still holds the look matrix from the mirrored case.
  for (int i = 0; i < 16; ++i) p[i] = ortho[i / 4][i % 4];
  EXPECT_FALSE(ViewerEye(p, m).has_value()) << "parallel";
}

TEST(UnitPoints, CircleAndArc) {
  const auto c = GetCircleMesh(4);
  ASSERT_EQ(c.size(), 4u);
  ExpectNear(c[0], {1, 0, 0}, "c0");
  ExpectNear(c[1], {0, 1, 0}, "c1");
  ExpectNear(c[2], {-1, 0, 0}, "c2");
  ExpectNear(c[3], {0, -1, 0}, "c3");
  const auto fan = GetArcMesh(10, true, 90, 0);
  // Eleven arc points, both ends included, plus the origin in last place. Ten steps over 90
  // degrees put point 1 at 9 degrees.
  ASSERT_EQ(fan.size(), 12u);
  ExpectNear(fan[1], {std::cos(glm::radians(9.0f)), std::sin(glm::radians(9.0f)), 0}, "9 deg");
  ExpectNear(fan[10], {0, 1, 0}, "90 deg");
  ExpectNear(fan[11], {0, 0, 0}, "origin");
  EXPECT_EQ(GetArcMesh(10, false, 90, 0).size(), 11u);
}

TEST(FrameMeshes, LieInTheTurtlesPlane) {
  Shapes s;
  Mesh m = s.GetCircleAsLinesRel(Prim::LineLoop, 5, {0, 1, 0}, {0, 0, 1}, {1, 0, 0});
  ExpectNear(V(m, 0), {5, 0, 0}, "home frame");
  for (int i = 0; i < m.count; ++i) EXPECT_NEAR(V(m, i).z, 0, 1e-5);
  m = s.GetCircleAsLinesRel(Prim::LineLoop, 5, {1, 0, 0}, {0, 0, 1}, {0, -1, 0});
  // Point 0 lies along the right axis, so it follows right to (0, -5, 0) whatever forward is.
  ExpectNear(V(m, 0), {0, -5, 0}, "turned frame");
  // Point counts by scaled radius.
  EXPECT_EQ(s.GetCircleAsLinesRel(Prim::LineLoop, 30, {0, 1, 0}, {0, 0, 1}, {1, 0, 0}).count, 10);
  // The circle changes to 60 points only above 30, while the arc below already has its finer 30
  // steps at 30. An arc has one point more than steps, hence 11 and 31.
  EXPECT_EQ(s.GetCircleAsLinesRel(Prim::LineLoop, 30.5f, {0, 1, 0}, {0, 0, 1}, {1, 0, 0}).count, 60);
  EXPECT_EQ(s.GetArcAsLinesRel(Prim::LineStrip, 29.9f, 90, 0, {0, 1, 0}, {0, 0, 1}, {1, 0, 0}).count, 11);
  EXPECT_EQ(s.GetArcAsLinesRel(Prim::LineStrip, 30, 90, 0, {0, 1, 0}, {0, 0, 1}, {1, 0, 0}).count, 31);
}

TEST(FrameMeshes, PolygonCacheAndOddSideCounts) {
  Shapes s;
  const Vec3 f{0, 1, 0}, u{0, 0, 1}, r{1, 0, 0};
  EXPECT_EQ(s.GetPolyAsLinesRel(Prim::LineLoop, 10, 6.7f, f, u, r).count, 6);
  EXPECT_EQ(s.GetPolyAsLinesRel(Prim::LineLoop, 10, 6, f, u, r).count, 6);
  // 6.7 was cut to 6, so the second call found the polygon the first had stored.
  EXPECT_EQ(s.CachedPolygons(), 1u);
  EXPECT_EQ(s.GetPolyAsLinesRel(Prim::LineLoop, 10, 0, f, u, r).count, 0);
  EXPECT_EQ(s.GetPolyAsLinesRel(Prim::LineLoop, 10, -3, f, u, r).count, 0);
  EXPECT_EQ(s.GetPolyAsLinesRel(Prim::LineLoop, 10, std::nanf(""), f, u, r).count, 0);
}

TEST(CornerMeshes, BoxEdgesAndPyramid) {
  // Corners 0 to 3 go round the bottom and 4 to 7 stand above them in the same order, the
  // numbering the triangle tables index by.
  Vec3 p[8] = {{0, 0, 0}, {0, 0, 1}, {1, 0, 1}, {1, 0, 0},
               {0, 1, 0}, {0, 1, 1}, {1, 1, 1}, {1, 1, 0}};
  const Mesh lines = GetCubeAsLinesV(p);
  // Twelve triples, two segments each, two ends each: 48. A face diagonal among them would differ
  // in two axes and fail below.
  ASSERT_EQ(lines.count, 48);
  for (int i = 0; i < 48; i += 2) {
    const Vec3 a = V(lines, i), b = V(lines, i + 1);
    // Every segment is a box edge: the corners differ in exactly one axis.
    const int differ = (a.x != b.x) + (a.y != b.y) + (a.z != b.z);
    EXPECT_EQ(differ, 1) << "segment " << i / 2;
  }
  const Mesh solid = GetCubeAsTrianglesV(p);
  EXPECT_EQ(solid.count, 36);
  EXPECT_EQ(solid.normals.size(), 108u);
  Vec3 q[5] = {{0, 0, 0}, {0, 0, 1}, {1, 0, 1}, {1, 0, 0}, {0.5f, 1, 0.5f}};
  const Mesh pyr = GetPyramidAsTrianglesV(q);
  EXPECT_EQ(pyr.count, 18);
  // The value comes from the table's first row; it is not derived from the corners in q.
  ExpectNear({pyr.normals[0], pyr.normals[1], pyr.normals[2]}, {0, 0, 1}, "first face normal");
}

TEST(Sphere, LevelsAndOutwardNormals) {
  struct Want {
    int level;
    std::size_t faces, vertices;
  };
  // Each level turns a face into four and adds one vertex per edge. An icosahedron has 30 edges,
  // so 12 + 30 = 42, and the next level has 120 edges, so 42 + 120 = 162. A midpoint not shared
  // between two faces would raise these counts.
  for (Want w : {Want{0, 20, 12}, Want{1, 80, 42}, Want{2, 320, 162}}) {
    const SphereBuilder b(w.level);
    EXPECT_EQ(b.faces.size(), w.faces) << w.level;
    EXPECT_EQ(b.vertices.size(), w.vertices) << w.level;
    for (const Vec3& v : b.vertices) EXPECT_NEAR(glm::length(v), 1, 1e-5);
  }
  const Mesh m = SphereBuilder(2).MeshTriangles(3);
  ASSERT_EQ(m.count, 960);
  for (int i = 0; i < 960; i += 3) {
    const Vec3 c = (V(m, i) + V(m, i + 1) + V(m, i + 2)) / 3.0f;
    const Vec3 n{m.normals[i * 3], m.normals[i * 3 + 1], m.normals[i * 3 + 2]};
    // The sphere is centred on the origin, so the centroid of a face points outward, and a
    // positive dot product means the normal does too.
    EXPECT_GT(glm::dot(c, n), 0) << "face " << i / 3;
    EXPECT_NEAR(glm::length(V(m, i)), 3, 1e-4);
  }
  const Vec3 n = calcNormalForTriangle({0, 0, 0}, {1, 0, 0}, {0, 1, 0});
  ExpectNear(n, {0, 0, -1}, "negated");
}

// ---- batches

Mesh Points(int n, Prim p = Prim::Triangles, bool colours = true) {
  Mesh m = NewMesh(p);
  for (int i = 0; i < n; ++i) {
    m.Vertex3f(static_cast<float>(i), 0, 0);
    // Without this call the mesh has positions but no colours, which the mixed batch test needs.
    if (colours) m.Color4f(1, 0, 0, 1);
  }
  return m;
}

TEST(MeshBatch, DrawsWhenFullOrPrimitiveChanges) {
  RecordingGL gl;
  MeshBuffer b(gl);
  b.Begin(Prim::Triangles);
  const Mesh big = Points(90000);
  b.Add(big, 0, 0, 0);
  EXPECT_TRUE(gl.draws.empty());
  // 90,000 + 90,000 = 180,000 vertices do not fit together, so the second mesh waits in the batch
  // until the primitive changes.
  b.Add(big, 0, 0, 0);  // would pass 131,072: the first goes out
  ASSERT_EQ(gl.draws.size(), 1u);
  EXPECT_EQ(gl.draws[0].count, 90000);
  b.Add(Points(3, Prim::Lines), 1, 2, 3);  // another primitive
  ASSERT_EQ(gl.draws.size(), 2u);
  b.End();
  ASSERT_EQ(gl.draws.size(), 3u);
  EXPECT_EQ(gl.draws[2].prim, Prim::Lines);
  EXPECT_EQ(gl.draws[2].vertices[0], 1);  // moved by the offset
  EXPECT_EQ(gl.draws[2].vertices[1], 2);
}

TEST(MeshBatch, MeshLargerThanABatchIsDrawnAloneAndWhole) {
  RecordingGL gl;
  MeshBuffer b(gl);
  b.Begin(Prim::Triangles);
  b.Add(Points(3), 0, 0, 0);
  b.Add(Points(200001), 0, 0, 10);
  // The three waiting vertices go out first, which keeps the drawing order, and the big mesh
  // follows at once, leaving the batch empty.
  ASSERT_EQ(gl.draws.size(), 2u);
  EXPECT_EQ(gl.draws[0].count, 3);
  EXPECT_EQ(gl.draws[1].count, 200001);
  EXPECT_EQ(gl.draws[1].vertices[2], 10);
  EXPECT_EQ(b.VertexCount(), 0);
}

TEST(MeshBatch, ArraysGoOutOnlyWhenEveryVertexHasThem) {
  RecordingGL gl;
  MeshBuffer b(gl);
  b.Begin(Prim::Triangles);
  b.Add(Points(3, Prim::Triangles, true), 0, 0, 0);
  b.Add(Points(3, Prim::Triangles, false), 0, 0, 0);
  b.Flush();
  ASSERT_EQ(gl.draws.size(), 1u);
  // Half the vertices have no colour, so the draw carries no colour array at all rather than one
  // that is too short.
  EXPECT_TRUE(gl.draws[0].colors.empty());
  // Send keeps the contents for the next frame; Flush empties.
  b.Add(Points(3), 0, 0, 0);
  b.Send();
  b.Send();
  // One draw from Flush and two from Send. FlushCounter counts both kinds.
  EXPECT_EQ(gl.draws.size(), 3u);
  EXPECT_EQ(b.FlushCounter, 3);
}

TEST(MeshBatch, SendStoresTheBatchOnlyWhenItChanged) {
  RecordingGL gl;
  // Adds up the stores of the buffers that exist now, so a deleted buffer no longer counts.
  auto stores = [&] {
    int n = 0;
    for (const auto& [id, b] : gl.buffers) n += b.stores;
    return n;
  };
  {
    MeshBuffer b(gl);
    b.Begin(Prim::Triangles);
    b.Send();  // empty: no buffer, no draw
    EXPECT_TRUE(gl.buffers.empty());
    EXPECT_TRUE(gl.draws.empty());
    b.Add(Points(3), 1, 0, 0);
    b.Send();
    b.Send();
    EXPECT_EQ(stores(), 1) << "unchanged geometry is drawn from the buffer again";
    ASSERT_EQ(gl.draws.size(), 2u);
    EXPECT_EQ(gl.draws[1].vertices, gl.draws[0].vertices);
    EXPECT_EQ(gl.draws[1].vertices[3], 2);  // moved by the offset
    // Added to, or begun again: stored anew, and drawn as the arrays are now.
    b.Add(Points(3), 0, 0, 5);
    b.Send();
    b.Begin(Prim::Triangles);
    b.Add(Points(6), 0, 0, 0);
    b.Send();
    EXPECT_EQ(stores(), 3);
    EXPECT_EQ(gl.draws[2].count, 6);
    // Index 11 is the z of vertex 3, the first vertex of the second mesh: 5 while both meshes are
    // in the batch, 0 after Begin. Both draws have six vertices, so the count alone could not tell
    // stale contents from new ones.
    EXPECT_EQ(gl.draws[2].vertices[11], 5);
    EXPECT_EQ(gl.draws[3].count, 6);
    EXPECT_EQ(gl.draws[3].vertices[11], 0);
    EXPECT_EQ(gl.buffers.size(), 1u);
    // A moved batch takes its buffer along; the one left behind has none.
    MeshBuffer moved = std::move(b);
    moved.Send();
    // Still 3: the moved batch draws from the buffer it took over without storing again.
    EXPECT_EQ(stores(), 3);
  }
  // Both batches ended with the inner block, while gl lives on to show that the buffer was
  // deleted.
  EXPECT_TRUE(gl.buffers.empty()) << "the buffer goes with its batch";
}

TEST(Textures, SameSizeUploadOnly) {
  RecordingGL gl;
  const Texture t = NewTextureBlank(gl, 4, 2, 1, 2, 3, 4);
  // Four bytes a texel, so index 4 is the red of the second one, which shows the fill goes past
  // the first.
  EXPECT_EQ(gl.textures.at(t.id).texels[4], 1);
  accelimage::ImageRGBA img(4, 2);
  EXPECT_FALSE(SetSourceSame(gl, t, img));
  // True reports that the sizes differ: a 3 x 2 image does not match the 4 x 2 texture.
  EXPECT_TRUE(SetSourceSame(gl, t, accelimage::ImageRGBA(3, 2)));
  EXPECT_FALSE(NewTextureFromBytes(gl, std::vector<std::uint8_t>{1, 2, 3}).ok());
}

}  // namespace
}  // namespace ambrel::video
