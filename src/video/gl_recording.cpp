/*
 * Stands in for a driver by writing a short text for each state change, upload and draw into
 * `calls` and keeping copies of the data that tests look at. The text is added even when the call
 * then has no effect, such as an upload to an unknown texture, so `calls` shows what was asked and
 * the maps show what was stored. Draws from arrays and from buffers meet in `Record`, which notes
 * the texture bound at that moment. Queries such as `IsEnabled` and `Matrices` leave no text.
 */
#include "video/gl_recording.h"

#include <algorithm>
#include <cstring>

#include "fmt/format.h"

namespace ambrel::video {

// These names become part of the call texts, and tests compare them word for word, as in "enable
// Blend".
const char* CapName(Cap c) {
  switch (c) {
    case Cap::Texture2D: return "Texture2D";
    case Cap::Blend: return "Blend";
    case Cap::AlphaTest: return "AlphaTest";
    case Cap::CullFace: return "CullFace";
    case Cap::Lighting: return "Lighting";
    case Cap::PointSmooth: return "PointSmooth";
    case Cap::ColorMaterial: return "ColorMaterial";
    case Cap::DepthTest: return "DepthTest";
    case Cap::Light0: return "Light0";
    case Cap::Light1: return "Light1";
  }
  return "?";
}

const char* PrimName(Prim p) {
  switch (p) {
    case Prim::Points: return "points";
    case Prim::Lines: return "lines";
    case Prim::LineLoop: return "line loop";
    case Prim::LineStrip: return "line strip";
    case Prim::Triangles: return "triangles";
    case Prim::TriangleFan: return "triangle fan";
    case Prim::Quads: return "quads";
  }
  return "?";
}

TextureID RecordingGL::CreateTexture(int w, int h, const std::uint8_t* rgba) {
  // Ids count up from 1 and are not reused after a delete, so 0 never names a created texture.
  const TextureID id = next_++;
  RecordedTexture& t = textures[id];
  t.w = w, t.h = h;
  t.texels.assign(static_cast<std::size_t>(w) * h * 4, 0);
  if (rgba != nullptr) std::memcpy(t.texels.data(), rgba, t.texels.size());
  calls.push_back(fmt::Sprintf("create %d %dx%d", id, w, h));
  return id;
}

namespace {
// Forgets the named entries; the call's text lists them after `what`.
template <class Map>
std::string Forget(Map& m, std::span<const std::uint32_t> ids, const char* what) {
  // Serves textures and buffers alike, as both maps have 32-bit ids as keys. Deleting 3 and 4
  // gives "delete 3 4"; an id that is not in the map is still listed.
  std::string s = what;
  for (std::uint32_t id : ids) {
    m.erase(id);
    s += fmt::Sprintf(" %d", id);
  }
  return s;
}
}  // namespace

void RecordingGL::DeleteTextures(std::span<const TextureID> ids) {
  calls.push_back(Forget(textures, ids, "delete"));
}

void RecordingGL::TexSubImage(TextureID id, int w, int h, const std::uint8_t* rgba) {
  calls.push_back(fmt::Sprintf("upload %d %dx%d", id, w, h));
  auto it = textures.find(id);
  // The size must match the texture exactly, which lets the copy below replace all its texels at
  // once.
  if (it == textures.end() || it->second.w != w || it->second.h != h) return;
  std::memcpy(it->second.texels.data(), rgba, it->second.texels.size());
  ++it->second.uploads;
}

void RecordingGL::TexSubImageRows(TextureID id, int w, int h, int y0, int y1,
                                  const std::uint8_t* rgba) {
  calls.push_back(fmt::Sprintf("upload %d %dx%d rows %d-%d", id, w, h, y0, y1));
  auto it = textures.find(id);
  if (it == textures.end() || it->second.w != w || it->second.h != h) return;
  // The text above keeps the rows as passed; only the copy is clamped. For a 4x10 texture and rows
  // 8 to 20, the text says "rows 8-20", while two rows of 16 bytes are copied from offset 128. An
  // empty range does not count as an upload.
  y0 = std::max(y0, 0), y1 = std::min(y1, h);
  if (y0 >= y1) return;
  const std::size_t row = static_cast<std::size_t>(w) * 4;
  std::memcpy(it->second.texels.data() + y0 * row, rgba + y0 * row, (y1 - y0) * row);
  ++it->second.uploads;
}

void RecordingGL::BindTexture(TextureID id) {
  bound = id;
  calls.push_back(fmt::Sprintf("bind %d", id));
}

void RecordingGL::Enable(Cap c) {
  enabled_[c] = true;
  calls.push_back(std::string("enable ") + CapName(c));
}

void RecordingGL::Disable(Cap c) {
  enabled_[c] = false;
  calls.push_back(std::string("disable ") + CapName(c));
}

bool RecordingGL::IsEnabled(Cap c) const {
  auto it = enabled_.find(c);
  // A cap that was never set reads as off.
  return it != enabled_.end() && it->second;
}

void RecordingGL::Color3f(float r, float g, float b) {
  color[0] = r, color[1] = g, color[2] = b;
  calls.push_back(fmt::Sprintf("color %v %v %v", r, g, b));
}

void RecordingGL::LineWidth(float w) {
  lineWidth = w;
  calls.push_back(fmt::Sprintf("line width %v", w));
}

void RecordingGL::PointSize(float s) {
  pointSize = s;
  calls.push_back(fmt::Sprintf("point size %v", s));
}

namespace {
void CopyArray(std::vector<float>& out, const float* src, int count, int per) {
  // A null source or a count of zero or less leaves `out` empty, which `Or` turns back into null
  // when a buffer is drawn.
  if (src != nullptr && count > 0) out.assign(src, src + static_cast<std::size_t>(count) * per);
}
const float* Or(const std::vector<float>& v) { return v.empty() ? nullptr : v.data(); }
}  // namespace

void RecordingGL::Record(Prim p, int count, const float* vertices, const float* normals,
                         const float* texcoords, const float* colors) {
  RecordedDraw d;
  d.prim = p;
  d.count = count;
  // Taken now, because a later bind must not change what this draw reports. The arrays are copied
  // for the same reason: the caller may reuse its memory.
  d.texture = bound;
  CopyArray(d.vertices, vertices, count, 3);
  CopyArray(d.normals, normals, count, 3);
  CopyArray(d.texcoords, texcoords, count, 2);
  CopyArray(d.colors, colors, count, 4);
  draws.push_back(std::move(d));
  calls.push_back(fmt::Sprintf("draw %s %d", PrimName(p), count));
}

void RecordingGL::DrawArrays(Prim p, int count, const float* vertices, const float* normals,
                             const float* texcoords, const float* colors) {
  Record(p, count, vertices, normals, texcoords, colors);
}

BufferID RecordingGL::CreateBuffer() {
  // Buffers have their own counter, so buffer 1 and texture 1 can exist together.
  const BufferID id = nextBuffer_++;
  buffers[id] = {};
  calls.push_back(fmt::Sprintf("create buffer %d", id));
  return id;
}

void RecordingGL::DeleteBuffers(std::span<const BufferID> ids) {
  calls.push_back(Forget(buffers, ids, "delete buffers"));
}

void RecordingGL::BufferArrays(BufferID id, int count, const float* vertices, const float* normals,
                               const float* texcoords, const float* colors) {
  calls.push_back(fmt::Sprintf("store buffer %d %d", id, count));
  auto it = buffers.find(id);
  if (it == buffers.end()) return;
  RecordedBuffer& b = it->second;
  // Saved across the reset below, which drops the old arrays so that one left out of this store
  // does not linger. An empty store counts as well.
  const int stores = b.stores;
  b = {};
  b.stores = stores + 1;
  if (vertices == nullptr || count <= 0) return;
  b.count = count;
  CopyArray(b.vertices, vertices, count, 3);
  CopyArray(b.normals, normals, count, 3);
  CopyArray(b.texcoords, texcoords, count, 2);
  CopyArray(b.colors, colors, count, 4);
}

void RecordingGL::DrawBuffer(Prim p, BufferID id) {
  auto it = buffers.find(id);
  // Covers an unknown buffer, one never stored to and one whose last store was empty; none of them
  // adds to `draws`.
  if (it == buffers.end() || it->second.count <= 0) {
    calls.push_back(fmt::Sprintf("draw buffer %d empty", id));
    return;
  }
  const RecordedBuffer& b = it->second;
  // The text is that of a plain draw, such as "draw triangles 3", without the buffer's id. To tell
  // which buffer was drawn, compare the arrays.
  Record(p, b.count, Or(b.vertices), Or(b.normals), Or(b.texcoords), Or(b.colors));
}

void RecordingGL::MatrixMode(MatrixStack s) {
  matrices_.Mode(s);
  calls.push_back(s == MatrixStack::Projection ? "matrix projection" : "matrix modelview");
}

void RecordingGL::LoadIdentity() {
  matrices_.LoadIdentity();
  calls.push_back("load identity");
}

void RecordingGL::MultMatrix(const double* m16) {
  matrices_.Mult(m16);
  // The text leaves out the values, so two different matrices look alike in `calls`; compare `Top`
  // or `Matrices` to tell them apart.
  calls.push_back("mult matrix");
}

void RecordingGL::Translate(double x, double y, double z) {
  matrices_.Translate(x, y, z);
  calls.push_back(fmt::Sprintf("translate %v %v %v", x, y, z));
}

void RecordingGL::PushMatrix() {
  matrices_.Push();
  calls.push_back("push");
}

void RecordingGL::PopMatrix() {
  matrices_.Pop();
  calls.push_back("pop");
}

bool RecordingGL::Matrices(double* projection16, double* modelview16) {
  matrices_.Tops(projection16, modelview16);
  return true;
}

void RecordingGL::Viewport(int x, int y, int w, int h) {
  viewport[0] = x, viewport[1] = y, viewport[2] = w, viewport[3] = h;
  calls.push_back(fmt::Sprintf("viewport %d %d %d %d", x, y, w, h));
}

void RecordingGL::ClearColor(float r, float g, float b, float a) {
  calls.push_back(fmt::Sprintf("clear color %v %v %v %v", r, g, b, a));
}

void RecordingGL::ClearDepth(double d) { calls.push_back(fmt::Sprintf("clear depth %v", d)); }

void RecordingGL::Clear(bool color, bool depth) {
  // Records a screen clear, for example "clear color depth", and leaves `framebuffer` alone. The
  // overload without arguments is the one that empties the records.
  calls.push_back(fmt::Sprintf("clear%s%s", color ? " color" : "", depth ? " depth" : ""));
}

void RecordingGL::SetDepthFunc(DepthFunc f) {
  calls.push_back(f == DepthFunc::Less ? "depth less" : "depth lequal");
}

void RecordingGL::AlphaFunc(float ref) { calls.push_back(fmt::Sprintf("alpha func %v", ref)); }

void RecordingGL::SmoothShadingNicest() { calls.push_back("smooth nicest"); }

void RecordingGL::Color4f(float r, float g, float b, float a) {
  color[0] = r, color[1] = g, color[2] = b, alpha = a;
  calls.push_back(fmt::Sprintf("color %v %v %v %v", r, g, b, a));
}

void RecordingGL::Light(int n, const float* ambient, const float* diffuse, const float* position) {
  // Any `n` other than 0 lands in slot 1, while the text keeps the number as passed. The position
  // is stored untransformed.
  LightValues& l = lights[n == 0 ? 0 : 1];
  std::copy(ambient, ambient + 4, l.ambient.begin());
  std::copy(diffuse, diffuse + 4, l.diffuse.begin());
  std::copy(position, position + 4, l.position.begin());
  calls.push_back(fmt::Sprintf("light %d", n));
}

void RecordingGL::Flush() { calls.push_back("flush"); }

void RecordingGL::ReadPixels(int x, int y, int w, int h, std::uint8_t* out) {
  calls.push_back(fmt::Sprintf("read %d %d %d %d", x, y, w, h));
  for (int row = 0; row < h; ++row) {
    for (int col = 0; col < w; ++col) {
      std::uint8_t* o = out + (static_cast<std::size_t>(row) * w + col) * 4;
      const int fx = x + col, fy = y + row;
      // Pixels outside the frame buffer read as four zero bytes. In a 2x2 buffer, reading two
      // pixels from (1, 1) copies the first from byte (1 * 2 + 1) * 4 = 12 and zeroes the second,
      // at x = 2. With the default size of 0x0 every pixel is outside, so `framebuffer` may stay
      // empty.
      if (fx < 0 || fy < 0 || fx >= fbWidth || fy >= fbHeight) {
        std::fill(o, o + 4, 0);
        continue;
      }
      std::memcpy(o, &framebuffer[(static_cast<std::size_t>(fy) * fbWidth + fx) * 4], 4);
    }
  }
}

}  // namespace ambrel::video
