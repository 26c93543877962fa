/*
 * Gathers meshes into one growing batch so that many small shapes can share a single GL draw, and
 * creates and updates textures. Vertices go from a Mesh through Add or AddFlat into the batch's
 * float arrays, which Complete checks before they are handed to GL. A batch is drawn in one of two
 * ways: Flush draws it from memory and empties it, while Send keeps it in a GL buffer that later
 * calls redraw without another upload. Begin and the adding methods clear stored_, which is what
 * makes Send upload again.
 */
#include "video/mesh.h"

#include <algorithm>
#include <cstring>

#include "fmt/format.h"

namespace ambrel::video {

Mesh NewMesh(Prim p) {
  Mesh m;
  m.primitive = p;
  return m;
}

void Mesh::Vertex3f(float x, float y, float z) {
  vertices.insert(vertices.end(), {x, y, z});
  verticesT.insert(verticesT.end(), {x, y, z});
  ++count;
}

void Mesh::Normal3f(float x, float y, float z) {
  normals.insert(normals.end(), {x, y, z});
  hasNormals = true;
}

void Mesh::TexCoord2f(float u, float v) {
  texcoords.insert(texcoords.end(), {u, v});
  hasTexCoords = true;
}

void Mesh::Color4f(float r, float g, float b, float a) {
  colors.insert(colors.end(), {r, g, b, a});
  hasColors = true;
}

void Mesh::SetVertex3f(int i, float x, float y, float z) {
  if (i < 0 || i >= count || static_cast<std::size_t>(i) * 3 + 2 >= vertices.size()) return;
  float* p = &vertices[static_cast<std::size_t>(i) * 3];
  p[0] = x, p[1] = y, p[2] = z;
}

void Mesh::SetNormal3f(int i, float x, float y, float z) {
  // A mesh may have fewer normals than vertices, so the array's own size is checked too: index 2
  // needs floats 6 to 8.
  if (i < 0 || i >= count || static_cast<std::size_t>(i) * 3 + 2 >= normals.size()) return;
  float* p = &normals[static_cast<std::size_t>(i) * 3];
  p[0] = x, p[1] = y, p[2] = z;
}

void Mesh::SetColor4f(int i, float r, float g, float b, float a) {
  if (i < 0 || i >= count || static_cast<std::size_t>(i) * 4 + 3 >= colors.size()) return;
  float* p = &colors[static_cast<std::size_t>(i) * 4];
  p[0] = r, p[1] = g, p[2] = b, p[3] = a;
}

void Mesh::SetColor(float r, float g, float b, float a) {
  for (std::size_t i = 0; i + 3 < colors.size(); i += 4) {
    colors[i] = r, colors[i + 1] = g, colors[i + 2] = b, colors[i + 3] = a;
  }
}

void Mesh::Triangle3v(const float* a, const float* b, const float* c, const float* normal) {
  for (const float* p : {a, b, c}) {
    Vertex3f(p[0], p[1], p[2]);
    Normal3f(normal[0], normal[1], normal[2]);
    Color4f(1, 1, 1, 1);
  }
}

void Mesh::LinePair3v(const float* a, const float* b, const float* c) {
  // The middle point goes in twice, giving two separate segments, a to b and b to c, as four
  // vertices.
  for (const float* p : {a, b, b, c}) {
    Vertex3f(p[0], p[1], p[2]);
    Color4f(1, 1, 1, 1);
  }
}

// ---- batch

MeshBuffer::~MeshBuffer() {
  if (gpu_ != 0) gl_->DeleteBuffers({&gpu_, 1});
}

MeshBuffer::MeshBuffer(MeshBuffer&& o) noexcept
    : gl_(o.gl_), prim_(o.prim_), count_(o.count_), v_(std::move(o.v_)), n_(std::move(o.n_)),
      t_(std::move(o.t_)), c_(std::move(o.c_)), gpu_(o.gpu_), stored_(o.stored_) {
  FlushCounter = o.FlushCounter;
  // The source gives up the buffer's name, or its destructor would delete the buffer now owned
  // here.
  o.gpu_ = 0;
  o.stored_ = false;
}

MeshBuffer& MeshBuffer::operator=(MeshBuffer&& o) noexcept {
  if (this == &o) return *this;
  // The old buffer must go while gl_ still points at the GL that made it.
  if (gpu_ != 0) gl_->DeleteBuffers({&gpu_, 1});
  gl_ = o.gl_, prim_ = o.prim_, count_ = o.count_, FlushCounter = o.FlushCounter;
  v_ = std::move(o.v_), n_ = std::move(o.n_), t_ = std::move(o.t_), c_ = std::move(o.c_);
  gpu_ = o.gpu_, stored_ = o.stored_;
  o.gpu_ = 0;
  o.stored_ = false;
  return *this;
}

// Drops the batched vertices without drawing them; the float storage and the GL buffer stay for
// reuse.
void MeshBuffer::Begin(Prim p) {
  prim_ = p;
  count_ = 0;
  v_.used = n_.used = t_.used = c_.used = 0;
  stored_ = false;
}

// With room for 100 floats, a reach of 101 asks for 200 and a reach of 500 asks for 500.
void MeshBuffer::Floats::Reach(std::size_t n) {
  // The storage only grows: a batch refilled every frame writes over the
  // floats of the last one instead of clearing and filling them again.
  // Doubled room, but only the floats a batch reached are ever touched.
  if (n > data.capacity()) data.reserve(std::max(n, data.capacity() * 2));
  data.resize(n);
}

void MeshBuffer::Floats::Append(const std::vector<float>& src, std::size_t at, std::size_t k) {
  // A short source gives what it has: 9 floats read from 6 with k 6 copy only 3.
  at = std::min(at, src.size());
  k = std::min(k, src.size() - at);
  if (k > 0) std::memcpy(Grow(k), src.data() + at, k * sizeof(float));
}

void MeshBuffer::Add(const Mesh& m, float x, float y, float z) { AddColored(m, x, y, z, nullptr); }

void MeshBuffer::AddColored(const Mesh& m, float x, float y, float z, const float* rgba) {
  if (m.count <= 0) return;
  if (m.count > kCapacity) {
    // Larger than any batch: draw what is batched, then the mesh alone from
    // a moved copy of its own arrays.
    Flush();
    std::vector<float> v(m.vertices.begin(),
                         m.vertices.begin() + std::min<std::size_t>(m.vertices.size(),
                                                                    m.count * 3ull));
    for (std::size_t i = 0; i + 2 < v.size(); i += 3) v[i] += x, v[i + 1] += y, v[i + 2] += z;
    std::vector<float> c = m.colors;
    if (rgba != nullptr) {
      c.clear();
      for (std::size_t i = 0; i < v.size() / 3; ++i) c.insert(c.end(), rgba, rgba + 4);
    }
    DrawArrays(m.primitive, static_cast<int>(v.size() / 3), v, m.normals, m.texcoords, c);
    return;
  }
  // A batch holds one primitive. Reaching kCapacity flushes first, so a mesh of exactly kCapacity
  // vertices gets a batch to itself. A batch built for Send has to stay below that, because the
  // flush draws it at once and empties it.
  if (m.primitive != prim_ || count_ + m.count >= kCapacity) {
    Flush();
    prim_ = m.primitive;
  }
  Append(m, 0, std::min<std::size_t>(m.vertices.size() / 3, m.count), x, y, z, rgba);
}

// The vertices take the primitive of the last Begin or Add, and no texture coordinates are added,
// so in a batch with textured meshes Complete drops those coordinates for all of it.
void MeshBuffer::AddFlat(const float* v, int n, const float* normal, const float* rgba) {
  if (n <= 0) return;
  if (count_ + n >= kCapacity) Flush();
  stored_ = false;
  const std::size_t k = static_cast<std::size_t>(n);
  // Copied a vertex at a time: a voxel face is four, too few for a call.
  float* out = v_.Grow(k * 3);
  float* nr = n_.Grow(k * 3);
  float* c = c_.Grow(k * 4);
  for (std::size_t i = 0; i < k; ++i) {
    std::memcpy(out + i * 3, v + i * 3, 3 * sizeof(float));
    std::memcpy(nr + i * 3, normal, 3 * sizeof(float));
    std::memcpy(c + i * 4, rgba, 4 * sizeof(float));
  }
  count_ += n;
}

// Reads nv vertices from first on without a check, so the range must lie inside m.vertices; the
// other arrays are clamped by Floats::Append.
void MeshBuffer::Append(const Mesh& m, std::size_t first, std::size_t nv, float x, float y,
                        float z, const float* rgba) {
  stored_ = false;
  // Written through pointers, the room taken once a range: a voxel screen
  // adds tens of thousands of meshes a rebuild.
  float* out = v_.Grow(nv * 3);
  const float* in = m.vertices.data() + first * 3;
  for (std::size_t i = 0; i < nv * 3; i += 3) {
    out[i] = in[i] + x;
    out[i + 1] = in[i + 1] + y;
    out[i + 2] = in[i + 2] + z;
  }
  if (m.hasNormals) n_.Append(m.normals, first * 3, nv * 3);
  if (m.hasTexCoords) t_.Append(m.texcoords, first * 2, nv * 2);
  if (rgba != nullptr) {
    float* c = c_.Grow(nv * 4);
    const float r = rgba[0], g = rgba[1], b = rgba[2], a = rgba[3];
    for (std::size_t i = 0; i < nv * 4; i += 4) c[i] = r, c[i + 1] = g, c[i + 2] = b, c[i + 3] = a;
  } else if (m.hasColors) {
    c_.Append(m.colors, first * 4, nv * 4);
  }
  count_ += static_cast<int>(nv);
}

// GL gets an attribute array only when it covers exactly n vertices, and null otherwise, so a
// short one is not read past its end. For n = 6 that means 18 normal floats, 12 texture floats and
// 24 colour floats.
MeshBuffer::Arrays MeshBuffer::Complete(int n, std::span<const float> v,
                                        std::span<const float> nrm, std::span<const float> t,
                                        std::span<const float> c) {
  const std::size_t un = static_cast<std::size_t>(n);
  return {v.data(), nrm.size() == un * 3 ? nrm.data() : nullptr,
          t.size() == un * 2 ? t.data() : nullptr, c.size() == un * 4 ? c.data() : nullptr};
}

void MeshBuffer::DrawArrays(Prim p, int n, std::span<const float> v, std::span<const float> nrm,
                            std::span<const float> t, std::span<const float> c) {
  const Arrays a = Complete(n, v, nrm, t, c);
  gl_->DrawArrays(p, n, a.v, a.n, a.t, a.c);
}

// Draws the batch without emptying it; an unchanged one costs only the draw. The counter rises
// even when the batch is empty, unlike in Flush.
void MeshBuffer::Send() {
  ++FlushCounter;
  if (count_ <= 0) return;
  if (!stored_) {
    if (gpu_ == 0) gpu_ = gl_->CreateBuffer();
    const Arrays a = Complete(count_, v_.View(), n_.View(), t_.View(), c_.View());
    gl_->BufferArrays(gpu_, count_, a.v, a.n, a.t, a.c);
    stored_ = true;
  }
  gl_->DrawBuffer(prim_, gpu_);
}

void MeshBuffer::Flush() {
  if (count_ > 0) {
    ++FlushCounter;
    DrawArrays(prim_, count_, v_.View(), n_.View(), t_.View(), c_.View());
  }
  Begin(prim_);
}

// ---- textures

Texture NewTextureBlank(GL& gl, int w, int h, std::uint8_t r, std::uint8_t g, std::uint8_t b,
                        std::uint8_t a) {
  accelimage::ImageRGBA img(w, h);
  accelimage::FillRGBA(img, 0, 0, w, h, {r, g, b, a});
  return {gl.CreateTexture(w, h, img.Pix.data()), w, h};
}

Result<Texture> NewTextureFromBytes(GL& gl, std::span<const std::uint8_t> bytes) {
  // The header is checked before any pixel memory is taken.
  const int driver = gl.MaxTextureSize();
  // A driver limit of 0 or less counts as unknown and leaves kMaxPictureSide as the bound.
  const int side = driver > 0 ? std::min(driver, kMaxPictureSide) : kMaxPictureSide;
  auto img = font::DecodePNG(bytes, side, side);
  if (!img) return img.error();
  return Texture{gl.CreateTexture(img->Width, img->Height, img->Pix.data()), img->Width,
                 img->Height};
}

Error SetSourceSame(GL& gl, const Texture& t, const accelimage::ImageRGBA& img) {
  if (img.Width != t.w)
    return Error(fmt::Sprintf("not same width - expected %d, got %d", t.w, img.Width));
  if (img.Height != t.h)
    return Error(fmt::Sprintf("not same height - expected %d, got %d", t.h, img.Height));
  gl.TexSubImage(t.id, t.w, t.h, img.Pix.data());
  return {};
}

Error SetSourceRows(GL& gl, const Texture& t, const accelimage::ImageRGBA& img, DirtyRows& rows) {
  if (!rows.Any()) return {};
  if (img.Width != t.w || img.Height != t.h) {
    rows.Clear();
    return SetSourceSame(gl, t, img);  // its refusal
  }
  // Runs closer than this go as one call: a call costs more than these rows.
  constexpr int kGap = 16;
  const int n = std::min(static_cast<int>(rows.rows.size()), t.h);
  for (int y = 0; y < n;) {
    if (rows.rows[static_cast<std::size_t>(y)] == 0) {
      ++y;
      continue;
    }
    // last stays one past the latest dirty row, while end runs on until 16 clean rows follow it or
    // the rows run out. Dirty rows 3 and 10 go as one call for 3 to 11, the end excluded; dirty
    // rows 3 and 20 have 16 clean rows between them and go as two.
    int end = y + 1, last = y + 1;
    for (; end < n && end - last < kGap; ++end)
      if (rows.rows[static_cast<std::size_t>(end)] != 0) last = end + 1;
    gl.TexSubImageRows(t.id, t.w, t.h, y, last, img.Pix.data());
    y = end;
  }
  rows.Clear();
  return {};
}

}  // namespace ambrel::video
