// The few fixed-function OpenGL 2.x operations the video layers use, behind
// one thin interface so that everything above it can be tested without a
// context: textures (create, same-size upload, bind, delete), switches
// (texturing, blending, alpha test, culling, lighting, point smoothing,
// colour material), the current colour, line width, point size and one
// client-array draw. `OpenGL` (gl_opengl.cpp) issues the real calls on the
// thread that holds the context; `RecordingGL` (gl_recording.h) keeps a log
// of calls, copies of every draw's arrays and of every texture's texels.
//
// Blending always means source alpha over one minus source alpha; the alpha
// test passes texels whose alpha is above 0.
#pragma once

#include <cstdint>
#include <span>

namespace ambrel::video {

enum class Prim { Points, Lines, LineLoop, LineStrip, Triangles, TriangleFan };
enum class Cap { Texture2D, Blend, AlphaTest, CullFace, Lighting, PointSmooth, ColorMaterial };

using TextureID = std::uint32_t;

class GL {
 public:
  virtual ~GL() = default;
  // A texture of w x h RGBA texels (4 bytes each, row 0 first).
  virtual TextureID CreateTexture(int w, int h, const std::uint8_t* rgba) = 0;
  virtual void DeleteTextures(std::span<const TextureID> ids) = 0;
  virtual void TexSubImage(TextureID id, int w, int h, const std::uint8_t* rgba) = 0;
  virtual void BindTexture(TextureID id) = 0;  // 0 unbinds
  virtual void Enable(Cap c) = 0;
  virtual void Disable(Cap c) = 0;
  virtual void Color3f(float r, float g, float b) = 0;
  virtual void LineWidth(float w) = 0;
  virtual void PointSize(float s) = 0;
  // One draw of `count` vertices from client arrays: 3 floats a vertex and
  // normal, 2 a texture coordinate, 4 a colour; absent arrays are null.
  virtual void DrawArrays(Prim p, int count, const float* vertices, const float* normals,
                          const float* texcoords, const float* colors) = 0;
};

}  // namespace ambrel::video
