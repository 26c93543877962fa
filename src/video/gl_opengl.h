// The real GL: fixed-function OpenGL 2.x calls on the current context.
// Construct it on the thread that owns the context, after the context is
// current; every call must come from that thread.
#pragma once

#include "video/gl.h"

namespace ambrel::video {

class OpenGL final : public GL {
 public:
  TextureID CreateTexture(int w, int h, const std::uint8_t* rgba) override;
  void DeleteTextures(std::span<const TextureID> ids) override;
  void TexSubImage(TextureID id, int w, int h, const std::uint8_t* rgba) override;
  void BindTexture(TextureID id) override;
  void Enable(Cap c) override;
  void Disable(Cap c) override;
  void Color3f(float r, float g, float b) override;
  void LineWidth(float w) override;
  void PointSize(float s) override;
  void DrawArrays(Prim p, int count, const float* vertices, const float* normals,
                  const float* texcoords, const float* colors) override;
};

}  // namespace ambrel::video
