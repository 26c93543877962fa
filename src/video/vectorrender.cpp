// The turtle's vector drawing: every vector record of a vector layer
// becomes GL geometry, family by family in ascending type order, coloured
// from the layer palette and placed with the layer's units and position.
#include <algorithm>
#include <cmath>

#include "core/settings/settings.h"
#include "video/graphicslayer.h"

namespace ambrel::video {

namespace {

// T and P index the three coordinate lists without a bounds check, so each case asks here first
// for the highest point it reads plus one. All three lists are tested because their lengths are
// held separately.
bool HasPoints(const types::Vector& v, std::size_t n) {
  return v.X.size() >= n && v.Y.size() >= n && v.Z.size() >= n;
}

}  // namespace

// Works in two ways. Types built from separate lines or triangles share one batch per type, while
// circles, polygons and arcs get a draw call per shape, since fans, loops and strips cannot be
// joined. Colour and line width are set before the loop, so they change even when the map is
// empty.
void GraphicsLayer::DrawVectorData(
    const std::map<types::VectorType, std::vector<types::VectorPtr>>& map) {
  GL& gl = ctx_->gl;
  MeshBuffer& batch = ctx_->batch;
  Mesh segment = NewMesh(Prim::Lines);
  segment.Vertex3f(0, 0, 0), segment.Color4f(1, 1, 1, 1);
  segment.Vertex3f(0, 0, 0), segment.Color4f(1, 0, 0, 1);
  // These meshes are reused for each vector: their vertices are overwritten in place, so a mesh
  // must go into the batch before the next vector is handled.
  Mesh triangle = GetTriangle(BoxWidth, BoxHeight);
  Mesh quad = GetPlaneAsTriangles(BoxWidth, BoxHeight);
  // Filled on first use, so a layer without outlined triangles or quads does not build them.
  std::optional<Mesh> triLines, quadLines;

  gl.Color3f(1, 1, 1);
  gl.LineWidth(static_cast<float>(settings::GetLineWidth(Slot())));
  const auto lp = Spec.GetPos();
  const Vec3 L(static_cast<float>(lp.X), static_cast<float>(lp.Y), static_cast<float>(lp.Z));
  // Turns point i into layer space. With X = 2, UnitWidth = 10, BitmapPosX = 5 and MPos.X = 0 the
  // result is 25. Z takes no bitmap offset. The layer position L is not included; it is added
  // through `at`.
  auto T = [&](const types::Vector& v, std::size_t i) {
    return Vec3(v.X[i] * UnitWidth + BitmapPosX + MPos.X, v.Y[i] * UnitHeight + BitmapPosY + MPos.Y,
                v.Z[i] * UnitDepth + MPos.Z);
  };
  // Reads a point unscaled, for the frame directions: applying units and offsets to those would
  // bend and shift the shape.
  auto P = [](const types::Vector& v, std::size_t i) { return Vec3(v.X[i], v.Y[i], v.Z[i]); };
  // A vector's colour, or none when the palette cannot give one.
  auto colour = [&](const types::Vector& v, float out[4]) {
    const int size = Palette.Size();
    if (size == 0) return false;
    const auto signedWord = static_cast<std::int64_t>(v.RGBA);
    // The second modulo keeps the index in range for negative words: with 16 entries, -1 gives -1,
    // then 15. A value of 21 wraps to 5.
    const int idx = static_cast<int>(((signedWord % size) + size) % size);
    const types::VideoColor c = *Palette.Get(idx);
    // The top byte of the low 32 bits is transparency, so 0 keeps the palette alpha and 255 makes
    // the vector invisible. With palette alpha 255, a byte of 128 leaves 127/255.
    const float t = static_cast<float>((v.RGBA >> 24) & 0xFF);
    out[0] = c.Red / 255.0f, out[1] = c.Green / 255.0f, out[2] = c.Blue / 255.0f;
    out[3] = c.Alpha / 255.0f * (255 - t) / 255.0f;
    return true;
  };

  for (const auto& [type, list] : map) {  // std::map: ascending type order
    gl.BindTexture(0);
    switch (type) {
      case types::VT_LINE:
      case types::VT_CUBE:
      case types::VT_TRIANGLE_LINE:
      case types::VT_TRIANGLE:
      case types::VT_QUAD:
      case types::VT_WIRE_CUBE:
      case types::VT_QUAD_LINE:
      case types::VT_SPHERE:
      case types::VT_PYRAMID: {
        // Cubes and wire cubes appear in neither test, so they are drawn with whatever lighting
        // state is current.
        if (type == types::VT_LINE || type == types::VT_TRIANGLE_LINE) gl.Disable(Cap::Lighting);
        if (type == types::VT_TRIANGLE || type == types::VT_QUAD || type == types::VT_QUAD_LINE ||
            type == types::VT_SPHERE || type == types::VT_PYRAMID)
          gl.Enable(Cap::Lighting);
        const bool lines = type == types::VT_LINE || type == types::VT_TRIANGLE_LINE ||
                           type == types::VT_WIRE_CUBE || type == types::VT_QUAD_LINE;
        // One primitive has to suit the whole list, which is why quads are split into triangles
        // and outlines into separate line pairs.
        batch.Begin(lines ? Prim::Lines : Prim::Triangles);
        for (const types::VectorPtr& vp : list) {
          const types::Vector& v = *vp;
          float rgba[4];
          if (!colour(v, rgba)) continue;
          // Points passed through T are already placed, so the layer position is enough here. The
          // sphere replaces this value below.
          Vec3 at = L;
          // Owns a mesh made for this one vector. It is declared outside the switch because m may
          // point to it until AddColored has run.
          Mesh built;
          const Mesh* m = nullptr;
          switch (type) {
            case types::VT_LINE:
              // Inside the switch, continue moves on to the next vector, so a record with too few
              // points adds nothing to the batch.
              if (!HasPoints(v, 2)) continue;
              segment.SetVertex3f(0, T(v, 0).x, T(v, 0).y, T(v, 0).z);
              segment.SetVertex3f(1, T(v, 1).x, T(v, 1).y, T(v, 1).z);
              m = &segment;
              break;
            case types::VT_TRIANGLE_LINE: {
              if (!HasPoints(v, 3)) continue;
              if (!triLines) {
                triLines = NewMesh(Prim::Lines);
                for (int i = 0; i < 6; ++i) triLines->Vertex3f(0, 0, 0), triLines->Color4f(1, 1, 1, 1);
              }
              // Each edge is a pair of points: 0-1, 1-2, 2-0.
              const Vec3 p[6] = {T(v, 0), T(v, 1), T(v, 1), T(v, 2), T(v, 2), T(v, 0)};
              for (int i = 0; i < 6; ++i) triLines->SetVertex3f(i, p[i].x, p[i].y, p[i].z);
              m = &*triLines;
              break;
            }
            case types::VT_TRIANGLE: {
              if (!HasPoints(v, 3)) continue;
              const Vec3 p[3] = {T(v, 0), T(v, 1), T(v, 2)};
              // One normal for all three vertices gives the face flat shading.
              const Vec3 n = calcNormalForTriangle(p[0], p[1], p[2]);
              for (int i = 0; i < 3; ++i) {
                triangle.SetVertex3f(i, p[i].x, p[i].y, p[i].z);
                triangle.SetNormal3f(i, n.x, n.y, n.z);
              }
              m = &triangle;
              break;
            }
            case types::VT_QUAD: {
              if (!HasPoints(v, 4)) continue;
              // The triangles 0,1,2 and 3,1,2 share the edge 1-2, so points 0 and 3 are opposite
              // corners. The second winds the other way round, hence the first triangle's normal
              // serves both and the face is lit evenly.
              const Vec3 p[6] = {T(v, 0), T(v, 1), T(v, 2), T(v, 3), T(v, 1), T(v, 2)};
              const Vec3 n = calcNormalForTriangle(p[0], p[1], p[2]);
              for (int i = 0; i < 6; ++i) {
                quad.SetVertex3f(i, p[i].x, p[i].y, p[i].z);
                quad.SetNormal3f(i, n.x, n.y, n.z);
              }
              m = &quad;
              break;
            }
            case types::VT_QUAD_LINE: {
              if (!HasPoints(v, 4)) continue;
              if (!quadLines) {
                quadLines = NewMesh(Prim::Lines);
                for (int i = 0; i < 8; ++i) quadLines->Vertex3f(0, 0, 0), quadLines->Color4f(1, 1, 1, 1);
              }
              // Walks 0-1-3-2-0, matching the corner order of the filled quad. Going 0-1-2-3 would
              // draw the diagonal 1-2.
              const Vec3 p[8] = {T(v, 0), T(v, 1), T(v, 1), T(v, 3), T(v, 3), T(v, 2), T(v, 2), T(v, 0)};
              for (int i = 0; i < 8; ++i) quadLines->SetVertex3f(i, p[i].x, p[i].y, p[i].z);
              m = &*quadLines;
              break;
            }
            case types::VT_CUBE:
            case types::VT_WIRE_CUBE: {
              if (!HasPoints(v, 8)) continue;
              Vec3 p[8];
              for (int i = 0; i < 8; ++i) p[i] = T(v, i);
              built = type == types::VT_CUBE ? GetCubeAsTrianglesV(p) : GetCubeAsLinesV(p);
              m = &built;
              break;
            }
            case types::VT_PYRAMID: {
              if (!HasPoints(v, 5)) continue;
              Vec3 p[5];
              for (int i = 0; i < 5; ++i) p[i] = T(v, i);
              built = GetPyramidAsTrianglesV(p);
              m = &built;
              break;
            }
            case types::VT_SPHERE:
              if (!HasPoints(v, 2)) continue;
              // The second point carries the size in X, scaled by UnitWidth alone. The mesh is not
              // built from placed points, so the first point has to go into `at`.
              built = ctx_->shapes.Sphere().MeshTriangles(v.X[1] * UnitWidth);
              at = L + T(v, 0);
              m = &built;
              break;
            default: continue;
          }
          batch.AddColored(*m, at.x, at.y, at.z, rgba);
        }
        batch.End();
        // Turns lighting back on after the line types. Cubes and wire cubes are left out and so
        // keep the state they found; the pyramid enabled it before drawing.
        if (type != types::VT_CUBE && type != types::VT_WIRE_CUBE && type != types::VT_PYRAMID)
          gl.Enable(Cap::Lighting);
        break;
      }
      case types::VT_CIRCLE:
      case types::VT_CIRCLE_LINE:
      case types::VT_POLY:
      case types::VT_POLY_LINE:
      case types::VT_ARC:
      case types::VT_ARC_LINE: {
        gl.Enable(Cap::Lighting);
        const Prim prim = (type == types::VT_CIRCLE || type == types::VT_POLY || type == types::VT_ARC)
                              ? Prim::TriangleFan
                          : type == types::VT_ARC_LINE ? Prim::LineStrip
                                                       : Prim::LineLoop;
        for (const types::VectorPtr& vp : list) {
          const types::Vector& v = *vp;
          float rgba[4];
          // Centre, the frame and the radius entry: five points' worth.
          if (!HasPoints(v, 5) || !colour(v, rgba)) continue;
          // The fifth point is not a position: X holds the radius and Y the side count or the
          // angle. Scaling by UnitWidth alone keeps circles round when the units differ.
          const float r = v.X[4] * UnitWidth;
          const Vec3 fw = P(v, 1), up = P(v, 2), rt = P(v, 3);
          const Vec3 at = L + T(v, 0);
          auto draw = [&](const Mesh& m) {
            batch.AddColored(m, at.x, at.y, at.z, rgba);
            // Flushing per shape keeps its vertices out of the next one; a shared strip or fan
            // would connect them.
            batch.Flush();
          };
          batch.Begin(prim);
          if (type == types::VT_CIRCLE || type == types::VT_CIRCLE_LINE) {
            draw(ctx_->shapes.GetCircleAsLinesRel(prim, r, fw, up, rt));
          } else if (type == types::VT_POLY || type == types::VT_POLY_LINE) {
            draw(ctx_->shapes.GetPolyAsLinesRel(prim, r, v.Y[4], fw, up, rt));
          } else {
            const float a = v.Y[4];
            // Larger arcs are drawn as two parts, the second starting at 180. An angle of 181
            // gives 180 and 1; 400 gives 180 and 220, as there is no further split.
            if (a > 180) {
              draw(ctx_->shapes.GetArcAsLinesRel(prim, r, 180, 0, fw, up, rt));
              // The first half has been flushed, so the second needs a Begin of its own.
              batch.Begin(prim);
              draw(ctx_->shapes.GetArcAsLinesRel(prim, r, a - 180, 180, fw, up, rt));
            } else {
              draw(ctx_->shapes.GetArcAsLinesRel(prim, r, a, 0, fw, up, rt));
            }
          }
        }
        gl.Enable(Cap::Lighting);
        break;
      }
      // Types without a case draw nothing, and the loop goes on with the next type.
      default: break;
    }
  }
}

}  // namespace ambrel::video
