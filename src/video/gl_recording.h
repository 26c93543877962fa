// A GL that draws nothing and remembers everything: the order of calls (as
// short texts such as "enable Blend" or "bind 3"), every draw with copies of
// its arrays (a buffer's draw as the arrays it holds, so a test sees the
// same draw either way), the arrays stored in every live vertex buffer and
// the texels last uploaded into every live texture. Tests of
// the video layers compare those with what a frame should hold. It also
// keeps the two matrix stacks (multiplied out as OpenGL would), the last
// values of each light and a frame buffer that `ReadPixels` reads from.
#pragma once

#include <array>
#include <map>
#include <string>
#include <vector>

#include "video/gl.h"
#include "video/matrixstacks.h"

namespace ambrel::video {

struct RecordedDraw {
  Prim prim = Prim::Triangles;
  int count = 0;
  TextureID texture = 0;  // bound at the draw
  std::vector<float> vertices, normals, texcoords, colors;
};

struct RecordedBuffer {
  int count = 0;
  std::vector<float> vertices, normals, texcoords, colors;
  int stores = 0;  // BufferArrays calls since creation
};

struct RecordedTexture {
  int w = 0, h = 0;
  std::vector<std::uint8_t> texels;
  int uploads = 0;  // sub-image uploads since creation
};

class RecordingGL final : public GL {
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
  int MaxTextureSize() override { return maxTextureSize; }
  bool Matrices(double* projection16, double* modelview16) override;

  bool IsEnabled(Cap c) const;
  using Matrix = MatrixStacks::Matrix;
  // The top of a stack.
  const Matrix& Top(MatrixStack s) const { return matrices_.Top(s); }
  void Clear() {
    calls.clear();
    draws.clear();
  }

  std::vector<std::string> calls;
  std::vector<RecordedDraw> draws;
  std::map<TextureID, RecordedTexture> textures;
  std::map<BufferID, RecordedBuffer> buffers;
  TextureID bound = 0;
  float lineWidth = 1, pointSize = 1;
  float color[3] = {1, 1, 1};
  float alpha = 1;
  int viewport[4] = {0, 0, 0, 0};
  struct LightValues {
    std::array<float, 4> ambient{}, diffuse{}, position{};
  };
  LightValues lights[2];
  // RGBA bytes, bottom row first, as the driver keeps them.
  int fbWidth = 0, fbHeight = 0;
  std::vector<std::uint8_t> framebuffer;
  int maxTextureSize = 8192;

 private:
  std::map<Cap, bool> enabled_;
  MatrixStacks matrices_;
  TextureID next_ = 1;
  BufferID nextBuffer_ = 1;
  void Record(Prim p, int count, const float* vertices, const float* normals,
              const float* texcoords, const float* colors);
};

const char* CapName(Cap c);
const char* PrimName(Prim p);

}  // namespace ambrel::video
