/*
 * Stands between drawing code and a real `GL`, turning a frame's calls into three flat lists that
 * can be compared and played back. Each call inside a frame is written to `frame_` by the Put
 * functions, and reaches `real_` at once only when `holding_` is false. `Release` ends the holding
 * early when a call depends on the driver being up to date, while `EndFrame` settles a frame still
 * held by comparing it with `shown_`. The writers and `Replay` share one unwritten format, so the
 * arguments must be put and taken in the same order and number. The bound texture and the matrices
 * are tracked here immediately, because the driver may lag behind.
 */
#include "video/gl_framefilter.h"

#include <algorithm>

namespace ambrel::video {

// The values live only in the in-memory stream, so their order is free. A new operation needs both
// a `Put` in its method and a case in `Replay` that takes exactly the same arguments; otherwise a
// leftover argument would be read as the next opcode.
enum class FrameFilterGL::Op : std::uint32_t {
  BindTexture, Enable, Disable, Color3f, LineWidth, PointSize, DrawArrays, MatrixMode,
  LoadIdentity, MultMatrix, Translate, PushMatrix, PopMatrix, Viewport, ClearColor, ClearDepth,
  Clear, SetDepthFunc, AlphaFunc, SmoothShadingNicest, Color4f, Light, Flush, DrawBuffer
};

namespace {
// Array presence bits of a kept draw.
constexpr std::uint32_t kVertices = 1, kNormals = 2, kTexcoords = 4, kColors = 8;
}  // namespace

// Clearing a vector keeps its capacity, so once the two swapped lists have grown to a usual
// frame's size, recording needs few new allocations.
void FrameFilterGL::Calls::Clear() {
  ops.clear();
  floats.clear();
  doubles.clear();
}

// Tracked state that outlives a frame, `bound_` and `matrices_`, is deliberately not reset: the
// driver's binding and matrix stacks carry over too.
void FrameFilterGL::BeginFrame() {
  frame_.Clear();
  drawnWith_.clear();
  buffersDrawn_.clear();
  texelsAfterDraw_ = false;
  inFrame_ = true;
  holding_ = true;
}

// Expects one `BeginFrame` before each call, since a second call in a row would swap an older list
// into `shown_`.
bool FrameFilterGL::EndFrame(bool force) {
  inFrame_ = false;
  if (!holding_) {
    // Texels changed or the frame was read back: it is drawn already. A
    // next frame of the same calls shows the same picture, since its draws
    // find the textures as these found them, unless a texture changed
    // after a draw of this frame used it.
    shownValid_ = !texelsAfterDraw_;
    // Swapping makes this frame the one to compare with and leaves the old storage for the next
    // `BeginFrame` to clear, without copying any draw arrays.
    std::swap(frame_, shown_);
    return true;
  }
  holding_ = false;
  // The first frame is drawn even if it is empty, as `shownValid_` starts false. Equality covers
  // the opcodes, floats and doubles element by element; a NaN among them never equals itself, so
  // such a frame is drawn again. On a match `shown_` stays as it was.
  if (!force && shownValid_ && frame_ == shown_) return false;
  Replay(frame_);
  std::swap(frame_, shown_);
  shownValid_ = true;
  return true;
}

// Does nothing outside a frame or on a second call within one, so the kept calls are issued once.
// `frame_` is not cleared, because `EndFrame` still needs the full list, including calls added
// after this point.
void FrameFilterGL::Release() {
  if (!holding_) return;
  holding_ = false;
  Replay(frame_);
}

// Writes the opcode and then its integers as 32-bit words: Viewport(0, 0, 800, 600) becomes five
// words, the opcode followed by 0, 0, 800, 600. Float and double arguments go to their own pools,
// with no marker in this stream.
void FrameFilterGL::Put(Op op, std::initializer_list<std::uint32_t> ints) {
  frame_.ops.push_back(static_cast<std::uint32_t>(op));
  frame_.ops.insert(frame_.ops.end(), ints.begin(), ints.end());
}

void FrameFilterGL::PutFloats(const float* v, std::size_t n) {
  frame_.floats.insert(frame_.floats.end(), v, v + n);
}

void FrameFilterGL::PutDoubles(const double* v, std::size_t n) {
  frame_.doubles.insert(frame_.doubles.end(), v, v + n);
}

// Walks the three lists with one cursor each; nothing but the opcode and its integers says how
// many floats or doubles belong to a call. The pointers handed to `real_` point straight into the
// pools, which stay unchanged during the walk.
void FrameFilterGL::Replay(const Calls& c) {
  std::size_t i = 0, f = 0, d = 0;
  auto next = [&] { return c.ops[i++]; };
  auto floats = [&](std::size_t n) {
    const float* p = c.floats.data() + f;
    f += n;
    return p;
  };
  auto doubles = [&](std::size_t n) {
    const double* p = c.doubles.data() + d;
    d += n;
    return p;
  };
  while (i < c.ops.size()) {
    switch (static_cast<Op>(next())) {
      case Op::BindTexture: real_.BindTexture(next()); break;
      case Op::Enable: real_.Enable(static_cast<Cap>(next())); break;
      case Op::Disable: real_.Disable(static_cast<Cap>(next())); break;
      case Op::Color3f: {
        const float* v = floats(3);
        real_.Color3f(v[0], v[1], v[2]);
        break;
      }
      case Op::LineWidth: real_.LineWidth(*floats(1)); break;
      case Op::PointSize: real_.PointSize(*floats(1)); break;
      case Op::DrawArrays: {
        const auto prim = static_cast<Prim>(next());
        const int count = static_cast<int>(next());
        // With vertices and texture coordinates only, `has` is 5; for 4 vertices the vertices take
        // 12 floats and the coordinates the next 8. The four reads below must keep the order in
        // which `DrawArrays` stored the arrays.
        const std::uint32_t has = next();
        next();  // the texture bound: compared, not issued
        const std::size_t n = static_cast<std::size_t>(count);
        const float* v = (has & kVertices) ? floats(3 * n) : nullptr;
        const float* nm = (has & kNormals) ? floats(3 * n) : nullptr;
        const float* t = (has & kTexcoords) ? floats(2 * n) : nullptr;
        const float* col = (has & kColors) ? floats(4 * n) : nullptr;
        real_.DrawArrays(prim, count, v, nm, t, col);
        break;
      }
      case Op::DrawBuffer: {
        const auto prim = static_cast<Prim>(next());
        const BufferID id = next();
        next();  // the texture bound, as for DrawArrays
        real_.DrawBuffer(prim, id);
        break;
      }
      case Op::MatrixMode: real_.MatrixMode(static_cast<MatrixStack>(next())); break;
      case Op::LoadIdentity: real_.LoadIdentity(); break;
      case Op::MultMatrix: real_.MultMatrix(doubles(16)); break;
      case Op::Translate: {
        const double* v = doubles(3);
        real_.Translate(v[0], v[1], v[2]);
        break;
      }
      case Op::PushMatrix: real_.PushMatrix(); break;
      case Op::PopMatrix: real_.PopMatrix(); break;
      case Op::Viewport: {
        // The values are read into named variables because the order in which function arguments
        // are evaluated is unspecified, and direct `next()` calls could swap them. Negative
        // coordinates survive the round trip through unsigned words.
        const int x = static_cast<int>(next()), y = static_cast<int>(next());
        const int w = static_cast<int>(next()), h = static_cast<int>(next());
        real_.Viewport(x, y, w, h);
        break;
      }
      case Op::ClearColor: {
        const float* v = floats(4);
        real_.ClearColor(v[0], v[1], v[2], v[3]);
        break;
      }
      case Op::ClearDepth: real_.ClearDepth(*doubles(1)); break;
      case Op::Clear: {
        const std::uint32_t which = next();
        real_.Clear((which & 1) != 0, (which & 2) != 0);
        break;
      }
      case Op::SetDepthFunc: real_.SetDepthFunc(static_cast<DepthFunc>(next())); break;
      case Op::AlphaFunc: real_.AlphaFunc(*floats(1)); break;
      case Op::SmoothShadingNicest: real_.SmoothShadingNicest(); break;
      case Op::Color4f: {
        const float* v = floats(4);
        real_.Color4f(v[0], v[1], v[2], v[3]);
        break;
      }
      case Op::Light: {
        const int n = static_cast<int>(next());
        // Ambient, diffuse and position were stored back to back, four floats each, hence the
        // offsets 0, 4 and 8.
        const float* v = floats(12);
        real_.Light(n, v, v + 4, v + 8);
        break;
      }
      case Op::Flush: real_.Flush(); break;
    }
  }
}

// Texels and read-backs: the frame is changed, and goes through from here.

// Creating and uploading leave the texture bound, as the real GL does.

TextureID FrameFilterGL::CreateTexture(int w, int h, const std::uint8_t* rgba) {
  // Held calls go first, since creating a texture changes the driver's binding and a later replay
  // would start from the wrong one.
  Release();
  bound_ = real_.CreateTexture(w, h, rgba);
  return bound_;
}

void FrameFilterGL::DeleteTextures(std::span<const TextureID> ids) {
  Release();
  for (TextureID id : ids) {
    TexelsChange(id);
    // OpenGL falls back to texture 0 when the bound texture is deleted, and the tracked binding
    // has to follow.
    if (id == bound_) bound_ = 0;
  }
  real_.DeleteTextures(ids);
}

void FrameFilterGL::TexSubImage(TextureID id, int w, int h, const std::uint8_t* rgba) {
  // Draws still held must reach the driver before the upload, or they would be textured with the
  // new texels instead of those present when they were called.
  Release();
  TexelsChange(id);
  real_.TexSubImage(id, w, h, rgba);
  bound_ = id;
}

void FrameFilterGL::TexSubImageRows(TextureID id, int w, int h, int y0, int y1,
                                    const std::uint8_t* rgba) {
  Release();
  // The whole texture counts as changed, even when a single row is uploaded.
  TexelsChange(id);
  real_.TexSubImageRows(id, w, h, y0, y1, rgba);
  bound_ = id;
}

// Order decides: drawing with texture 5 and then uploading to it leaves old texels on screen that
// the same calls would not reproduce, so the frame cannot serve for comparison. Uploading first
// and drawing afterwards leaves the flag alone.
void FrameFilterGL::TexelsChange(TextureID id) {
  if (std::find(drawnWith_.begin(), drawnWith_.end(), id) != drawnWith_.end()) texelsAfterDraw_ = true;
}

// A buffer's arrays are kept by the real GL: storing them changes the
// frame as an upload of texels does, and a draw compares by the buffer.

BufferID FrameFilterGL::CreateBuffer() { return real_.CreateBuffer(); }

// Held draws may still name these buffers, so they are issued before the buffers go.
void FrameFilterGL::DeleteBuffers(std::span<const BufferID> ids) {
  Release();
  for (BufferID id : ids) BufferChanges(id);
  real_.DeleteBuffers(ids);
}

void FrameFilterGL::BufferArrays(BufferID id, int count, const float* vertices,
                                 const float* normals, const float* texcoords,
                                 const float* colors) {
  Release();
  BufferChanges(id);
  real_.BufferArrays(id, count, vertices, normals, texcoords, colors);
}

void FrameFilterGL::BufferChanges(BufferID id) {
  if (std::find(buffersDrawn_.begin(), buffersDrawn_.end(), id) != buffersDrawn_.end())
    texelsAfterDraw_ = true;
}

void FrameFilterGL::ReadPixels(int x, int y, int w, int h, std::uint8_t* out) {
  // Without this the pixels read would lack everything drawn so far in the frame.
  Release();
  real_.ReadPixels(x, y, w, h, out);
}

// The rest is kept while the frame holds, and issued when it does not; a
// frame keeps its calls either way, for the next one to compare with.

#define AMBREL_FRAMEFILTER_PASS(call) \
  if (!holding_) real_.call;

void FrameFilterGL::BindTexture(TextureID id) {
  // Tracked outside frames as well, because a frame's first draw may use a binding made before it.
  bound_ = id;
  if (inFrame_) Put(Op::BindTexture, {id});
  AMBREL_FRAMEFILTER_PASS(BindTexture(id))
}

void FrameFilterGL::Enable(Cap c) {
  if (inFrame_) Put(Op::Enable, {static_cast<std::uint32_t>(c)});
  AMBREL_FRAMEFILTER_PASS(Enable(c))
}

void FrameFilterGL::Disable(Cap c) {
  if (inFrame_) Put(Op::Disable, {static_cast<std::uint32_t>(c)});
  AMBREL_FRAMEFILTER_PASS(Disable(c))
}

void FrameFilterGL::Color3f(float r, float g, float b) {
  if (inFrame_) {
    Put(Op::Color3f);
    const float v[3] = {r, g, b};
    PutFloats(v, 3);
  }
  AMBREL_FRAMEFILTER_PASS(Color3f(r, g, b))
}

void FrameFilterGL::LineWidth(float w) {
  if (inFrame_) {
    Put(Op::LineWidth);
    PutFloats(&w, 1);
  }
  AMBREL_FRAMEFILTER_PASS(LineWidth(w))
}

void FrameFilterGL::PointSize(float s) {
  if (inFrame_) {
    Put(Op::PointSize);
    PutFloats(&s, 1);
  }
  AMBREL_FRAMEFILTER_PASS(PointSize(s))
}

void FrameFilterGL::DrawArrays(Prim p, int count, const float* vertices, const float* normals,
                               const float* texcoords, const float* colors) {
  if (inFrame_) {
    const std::uint32_t has = (vertices ? kVertices : 0) | (normals ? kNormals : 0) |
                              (texcoords ? kTexcoords : 0) | (colors ? kColors : 0);
    // The bound texture is stored with the draw because creating and uploading change the binding
    // without leaving an opcode. Two frames with equal calls but different inherited textures then
    // compare as different.
    Put(Op::DrawArrays, {static_cast<std::uint32_t>(p), static_cast<std::uint32_t>(count), has, bound_});
    if (std::find(drawnWith_.begin(), drawnWith_.end(), bound_) == drawnWith_.end()) drawnWith_.push_back(bound_);
    const std::size_t n = count > 0 ? static_cast<std::size_t>(count) : 0;
    // The arrays are copied, so the caller may reuse or free them as soon as this returns,
    // although the draw may be issued only in `EndFrame`.
    if (vertices) PutFloats(vertices, 3 * n);
    if (normals) PutFloats(normals, 3 * n);
    if (texcoords) PutFloats(texcoords, 2 * n);
    if (colors) PutFloats(colors, 4 * n);
  }
  AMBREL_FRAMEFILTER_PASS(DrawArrays(p, count, vertices, normals, texcoords, colors))
}

void FrameFilterGL::DrawBuffer(Prim p, BufferID id) {
  if (inFrame_) {
    Put(Op::DrawBuffer, {static_cast<std::uint32_t>(p), id, bound_});
    // Texture 0 is listed too when nothing is bound. Each id is entered once, which keeps the
    // linear searches short when many draws share a texture.
    if (std::find(drawnWith_.begin(), drawnWith_.end(), bound_) == drawnWith_.end()) drawnWith_.push_back(bound_);
    if (std::find(buffersDrawn_.begin(), buffersDrawn_.end(), id) == buffersDrawn_.end()) buffersDrawn_.push_back(id);
  }
  AMBREL_FRAMEFILTER_PASS(DrawBuffer(p, id))
}

void FrameFilterGL::MatrixMode(MatrixStack s) {
  // The copy is updated whether the call is held or passed on, so `Matrices` can answer in the
  // middle of a held frame without forcing a `Release`.
  matrices_.Mode(s);
  if (inFrame_) Put(Op::MatrixMode, {static_cast<std::uint32_t>(s)});
  AMBREL_FRAMEFILTER_PASS(MatrixMode(s))
}

void FrameFilterGL::LoadIdentity() {
  matrices_.LoadIdentity();
  if (inFrame_) Put(Op::LoadIdentity);
  AMBREL_FRAMEFILTER_PASS(LoadIdentity())
}

void FrameFilterGL::MultMatrix(const double* m16) {
  matrices_.Mult(m16);
  if (inFrame_) {
    Put(Op::MultMatrix);
    PutDoubles(m16, 16);
  }
  AMBREL_FRAMEFILTER_PASS(MultMatrix(m16))
}

void FrameFilterGL::Translate(double x, double y, double z) {
  matrices_.Translate(x, y, z);
  if (inFrame_) {
    Put(Op::Translate);
    const double v[3] = {x, y, z};
    PutDoubles(v, 3);
  }
  AMBREL_FRAMEFILTER_PASS(Translate(x, y, z))
}

void FrameFilterGL::PushMatrix() {
  matrices_.Push();
  if (inFrame_) Put(Op::PushMatrix);
  AMBREL_FRAMEFILTER_PASS(PushMatrix())
}

void FrameFilterGL::PopMatrix() {
  matrices_.Pop();
  if (inFrame_) Put(Op::PopMatrix);
  AMBREL_FRAMEFILTER_PASS(PopMatrix())
}

// Answers from the tracked stacks and never asks `real_`, whose matrices may be behind.
bool FrameFilterGL::Matrices(double* projection16, double* modelview16) {
  matrices_.Tops(projection16, modelview16);
  return true;
}

void FrameFilterGL::Viewport(int x, int y, int w, int h) {
  if (inFrame_)
    Put(Op::Viewport, {static_cast<std::uint32_t>(x), static_cast<std::uint32_t>(y),
                       static_cast<std::uint32_t>(w), static_cast<std::uint32_t>(h)});
  AMBREL_FRAMEFILTER_PASS(Viewport(x, y, w, h))
}

void FrameFilterGL::ClearColor(float r, float g, float b, float a) {
  if (inFrame_) {
    Put(Op::ClearColor);
    const float v[4] = {r, g, b, a};
    PutFloats(v, 4);
  }
  AMBREL_FRAMEFILTER_PASS(ClearColor(r, g, b, a))
}

void FrameFilterGL::ClearDepth(double d) {
  if (inFrame_) {
    Put(Op::ClearDepth);
    PutDoubles(&d, 1);
  }
  AMBREL_FRAMEFILTER_PASS(ClearDepth(d))
}

void FrameFilterGL::Clear(bool color, bool depth) {
  // Packs both flags into one word, colour as 1 and depth as 2, so clearing both stores 3.
  if (inFrame_) Put(Op::Clear, {(color ? 1u : 0u) | (depth ? 2u : 0u)});
  AMBREL_FRAMEFILTER_PASS(Clear(color, depth))
}

void FrameFilterGL::SetDepthFunc(DepthFunc f) {
  if (inFrame_) Put(Op::SetDepthFunc, {static_cast<std::uint32_t>(f)});
  AMBREL_FRAMEFILTER_PASS(SetDepthFunc(f))
}

void FrameFilterGL::AlphaFunc(float ref) {
  if (inFrame_) {
    Put(Op::AlphaFunc);
    PutFloats(&ref, 1);
  }
  AMBREL_FRAMEFILTER_PASS(AlphaFunc(ref))
}

void FrameFilterGL::SmoothShadingNicest() {
  if (inFrame_) Put(Op::SmoothShadingNicest);
  AMBREL_FRAMEFILTER_PASS(SmoothShadingNicest())
}

void FrameFilterGL::Color4f(float r, float g, float b, float a) {
  if (inFrame_) {
    Put(Op::Color4f);
    const float v[4] = {r, g, b, a};
    PutFloats(v, 4);
  }
  AMBREL_FRAMEFILTER_PASS(Color4f(r, g, b, a))
}

// All three pointers must give four readable floats inside a frame. OpenGL transforms a light's
// position by the model-view matrix current at the call, so its place among the matrix calls
// matters and is kept by the stream.
void FrameFilterGL::Light(int n, const float* ambient, const float* diffuse,
                          const float* position) {
  if (inFrame_) {
    Put(Op::Light, {static_cast<std::uint32_t>(n)});
    PutFloats(ambient, 4);
    PutFloats(diffuse, 4);
    PutFloats(position, 4);
  }
  AMBREL_FRAMEFILTER_PASS(Light(n, ambient, diffuse, position))
}

// While the frame is held this is only recorded, and the driver is flushed when the calls are
// replayed.
void FrameFilterGL::Flush() {
  if (inFrame_) Put(Op::Flush);
  AMBREL_FRAMEFILTER_PASS(Flush())
}

#undef AMBREL_FRAMEFILTER_PASS

}  // namespace ambrel::video
