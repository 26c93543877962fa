// A GL in front of the real one that drops a frame identical to the last
// one drawn. Between `BeginFrame` and `EndFrame` it keeps the frame's calls
// (state, matrices, lights, draws with copies of their arrays) instead of
// issuing them; `EndFrame` compares them with the last drawn frame's and
// either issues them all or reports the frame unchanged, so the window
// keeps showing what it shows and neither the driver nor the window system
// does the work again. An idle prompt costs a frame only when its cursor
// blinks.
//
// Anything that touches texels (creating, uploading, deleting textures) or
// a vertex buffer's arrays (storing, deleting), or reads the frame buffer
// back, makes the frame count as changed: the calls
// kept so far are issued at once, in order, and the rest of the frame goes
// straight through. Such a frame still keeps its calls, so the frame after
// an upload is dropped when it repeats them (unless a texture or buffer
// changed after a draw of that frame had used it). Outside a frame every call goes
// straight through.
//
// Every call comes from the thread that holds the context, as with the
// real GL.
#pragma once

#include <cstdint>
#include <vector>

#include "video/gl.h"
#include "video/matrixstacks.h"

namespace ambrel::video {

class FrameFilterGL final : public GL {
 public:
  explicit FrameFilterGL(GL& real) : real_(real) {}

  void BeginFrame();
  // Issues the frame unless it repeats the last drawn one; true when it
  // was drawn. `force` draws it whatever it holds.
  bool EndFrame(bool force = false);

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
  int MaxTextureSize() override { return real_.MaxTextureSize(); }
  // As the calls so far leave them, whether or not the driver has them yet.
  bool Matrices(double* projection16, double* modelview16) override;

 private:
  MatrixStacks matrices_;
  // One frame's calls: an opcode stream with its integer arguments, and
  // pools for the float and double arguments and draw arrays.
  struct Calls {
    std::vector<std::uint32_t> ops;
    std::vector<float> floats;
    std::vector<double> doubles;
    void Clear();
    bool operator==(const Calls&) const = default;
  };
  enum class Op : std::uint32_t;

  void Put(Op op, std::initializer_list<std::uint32_t> ints = {});
  void PutFloats(const float* v, std::size_t n);
  void PutDoubles(const double* v, std::size_t n);
  // Issues what the frame has kept and lets the rest through.
  void Release();
  void Replay(const Calls& c);

  // A texture that a draw of this frame used changes its texels.
  void TexelsChange(TextureID id);
  void BufferChanges(BufferID id);

  GL& real_;
  bool inFrame_ = false, holding_ = false;
  Calls frame_, shown_;
  bool shownValid_ = false;
  // The texture bound now; a draw keeps it with its calls, so two frames
  // compare by what each draw really textured with.
  TextureID bound_ = 0;
  // The textures and buffers this frame's draws used, and whether one of
  // them changed afterwards (the frame's picture then differs from its
  // calls').
  std::vector<TextureID> drawnWith_;
  std::vector<BufferID> buffersDrawn_;
  bool texelsAfterDraw_ = false;
};

}  // namespace ambrel::video
