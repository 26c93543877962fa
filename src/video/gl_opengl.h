// The real GL: fixed-function OpenGL 2.x calls on the current context.
// Construct it on the thread that owns the context, after the context is
// current; every call must come from that thread.
#pragma once

#include <unordered_map>

#include "video/gl.h"

namespace ambrel::video {

class OpenGL final : public GL {
 public:
  TextureID CreateTexture(int w, int h, const std::uint8_t* rgba) override;
  void DeleteTextures(std::span<const TextureID> ids) override;
  void TexSubImage(TextureID id, int w, int h, const std::uint8_t* rgba) override;
  void TexSubImageRows(TextureID id, int w, int h, int y0, int y1,
                       const std::uint8_t* rgba) override;
  void BindTexture(TextureID id) override;
  void Enable(Cap c) override;
  void Disable(Cap c) override;
  void Color3f(float r, float g, float b) override;
  void LineWidth(float w) override;
  void PointSize(float s) override;
  void DrawArrays(Prim p, int count, const float* vertices, const float* normals,
                  const float* texcoords, const float* colors) override;
  BufferID CreateBuffer() override;
  void DeleteBuffers(std::span<const BufferID> ids) override;
  void BufferArrays(BufferID id, int count, const float* vertices, const float* normals,
                    const float* texcoords, const float* colors) override;
  void DrawBuffer(Prim p, BufferID id) override;
  void MatrixMode(MatrixStack s) override;
  void LoadIdentity() override;
  void MultMatrix(const double* m16) override;
  void Translate(double x, double y, double z) override;
  void PushMatrix() override;
  void PopMatrix() override;
  void Viewport(int x, int y, int w, int h) override;
  void ClearColor(float r, float g, float b, float a) override;
  void ClearDepth(double d) override;
  void Clear(bool color, bool depth) override;
  void SetDepthFunc(DepthFunc f) override;
  void AlphaFunc(float ref) override;
  void SmoothShadingNicest() override;
  void Color4f(float r, float g, float b, float a) override;
  void Light(int n, const float* ambient, const float* diffuse, const float* position) override;
  void Flush() override;
  void ReadPixels(int x, int y, int w, int h, std::uint8_t* out) override;
  int MaxTextureSize() override;
  bool Matrices(double* projection16, double* modelview16) override;
  // The vertices all draws have handed to the driver, for the benchmarks.
  std::uint64_t VerticesDrawn() const { return vertices_; }

 private:
  std::uint64_t vertices_ = 0;
  // What each vertex buffer holds: its vertex count, which arrays follow
  // the positions, and the floats its storage has room for.
  struct Stored {
    int count = 0;
    bool normals = false, texcoords = false, colors = false;
    std::size_t room = 0;
  };
  std::unordered_map<BufferID, Stored> buffers_;
};

}  // namespace ambrel::video
