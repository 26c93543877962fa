// The few fixed-function OpenGL 2.x operations the video layers use, behind
// one thin interface so that everything above it can be tested without a
// context: textures (create, same-size upload, bind, delete), switches
// (texturing, blending, alpha test, culling, lighting, point smoothing,
// colour material), the current colour, line width, point size, one
// client-array draw and vertex buffers (arrays stored once on the GPU and
// drawn again without sending them); for the window's frame also the projection and
// model-view stacks, viewport, clears, depth and alpha functions, the two
// fixed-function lights, a flush, the read-back of the frame buffer, the
// largest texture the driver takes and the current matrices. `OpenGL`
// (gl_opengl.cpp) issues the real calls on the thread that holds the
// context; `RecordingGL` (gl_recording.h) keeps a log of calls, copies of
// every draw's arrays and of every texture's texels.
//
// Blending always means source alpha over one minus source alpha; the alpha
// test passes texels whose alpha is above 0.
#pragma once

#include <cstdint>
#include <span>

namespace ambrel::video {

enum class Prim { Points, Lines, LineLoop, LineStrip, Triangles, TriangleFan, Quads };
enum class Cap {
  Texture2D, Blend, AlphaTest, CullFace, Lighting, PointSmooth, ColorMaterial,
  DepthTest, Light0, Light1
};
enum class MatrixStack { Projection, ModelView };
enum class DepthFunc { Less, LessEqual };

using TextureID = std::uint32_t;
using BufferID = std::uint32_t;

class GL {
 public:
  virtual ~GL() = default;
  // A texture of w x h RGBA texels (4 bytes each, row 0 first).
  virtual TextureID CreateTexture(int w, int h, const std::uint8_t* rgba) = 0;
  virtual void DeleteTextures(std::span<const TextureID> ids) = 0;
  virtual void TexSubImage(TextureID id, int w, int h, const std::uint8_t* rgba) = 0;
  // Rows y0 .. y1-1 of a w x h picture (`rgba` its row 0) into the texture,
  // the rest left as it is; the default uploads the whole picture.
  virtual void TexSubImageRows(TextureID id, int w, int h, int y0, int y1,
                               const std::uint8_t* rgba) {
    (void)y0, (void)y1;
    TexSubImage(id, w, h, rgba);
  }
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
  // A vertex buffer: `BufferArrays` stores `count` vertices' arrays, laid
  // out as DrawArrays takes them, in place of what the buffer held (one
  // copy to the GPU); `DrawBuffer` draws them as a DrawArrays of the same
  // arrays would, at the cost of a draw call. An empty buffer draws nothing.
  virtual BufferID CreateBuffer() = 0;
  virtual void DeleteBuffers(std::span<const BufferID> ids) = 0;
  virtual void BufferArrays(BufferID id, int count, const float* vertices, const float* normals,
                            const float* texcoords, const float* colors) = 0;
  virtual void DrawBuffer(Prim p, BufferID id) = 0;

  // The frame's state.
  virtual void MatrixMode(MatrixStack s) = 0;
  virtual void LoadIdentity() = 0;
  virtual void MultMatrix(const double* m16) = 0;  // column-major
  virtual void Translate(double x, double y, double z) = 0;
  virtual void PushMatrix() = 0;
  virtual void PopMatrix() = 0;
  virtual void Viewport(int x, int y, int w, int h) = 0;
  virtual void ClearColor(float r, float g, float b, float a) = 0;
  virtual void ClearDepth(double d) = 0;
  virtual void Clear(bool color, bool depth) = 0;
  virtual void SetDepthFunc(DepthFunc f) = 0;
  // Alpha test passes texels whose alpha is above ref.
  virtual void AlphaFunc(float ref) = 0;
  // Smooth shading and the nicest perspective correction.
  virtual void SmoothShadingNicest() = 0;
  virtual void Color4f(float r, float g, float b, float a) = 0;
  // Light n (0 or 1): ambient, diffuse and position, four floats each.
  virtual void Light(int n, const float* ambient, const float* diffuse, const float* position) = 0;
  virtual void Flush() = 0;
  // The w x h rectangle at (x, y), (0, 0) bottom left, as RGBA bytes,
  // bottom row first.
  virtual void ReadPixels(int x, int y, int w, int h, std::uint8_t* out) = 0;
  virtual int MaxTextureSize() = 0;
  // The current projection and model-view matrices (column-major), where
  // the GL can tell them; false where it cannot.
  virtual bool Matrices(double* projection16, double* modelview16) {
    (void)projection16, (void)modelview16;
    return false;
  }
};

}  // namespace ambrel::video
