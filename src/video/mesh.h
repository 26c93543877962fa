// Drawable meshes and the batch buffers that gather them into few draws.
//
// A `Mesh` is a primitive with float vertex positions (kept twice: `vertices`
// and the copy `verticesT`), and optional normals, texture coordinates and
// RGBA colours, one entry a vertex. `MeshBuffer` is a batch of up to 131,072
// vertices of one primitive: `Add` appends a mesh moved by an offset and
// draws the batch first when the mesh would not fit or has another
// primitive; `Send` draws it and keeps it (so unchanged geometry is drawn
// again without rebuilding): the batch goes into a vertex buffer of its own
// when it changed since the last `Send`, and is drawn from there, so the
// arrays cross to the GPU once a change, not once a frame. `Flush` draws
// from the batch's arrays and empties it. A mesh larger
// than a whole batch is drawn on its own from a moved copy, never written
// past the batch's room. An array is handed to the draw only when every
// batched vertex has an entry in it.
//
// Textures: a GL texture with its size; `SetSourceSame` uploads a picture
// of the same size and refuses any other, `SetSourceRows` only the band of
// its rows that `DirtyRows` gathered since the last upload.
#pragma once

#include <algorithm>
#include <cstdint>
#include <span>
#include <vector>

#include "accelimage/image.h"
#include "utils/error.h"
#include "video/gl.h"

namespace ambrel::video {

struct Mesh {
  Prim primitive = Prim::Triangles;
  int count = 0;
  std::vector<float> vertices, verticesT, normals, texcoords, colors;
  bool hasTexCoords = false, hasNormals = false, hasColors = false, hasIntVerts = false;

  void Vertex3f(float x, float y, float z);
  void Normal3f(float x, float y, float z);
  void TexCoord2f(float u, float v);
  void Color4f(float r, float g, float b, float a);
  void SetVertex3f(int i, float x, float y, float z);
  void SetNormal3f(int i, float x, float y, float z);
  void SetColor4f(int i, float r, float g, float b, float a);
  void SetColor(float r, float g, float b, float a);
  void Triangle3v(const float* a, const float* b, const float* c, const float* normal);
  void LinePair3v(const float* a, const float* b, const float* c);
};

Mesh NewMesh(Prim p);

class MeshBuffer {
 public:
  static constexpr int kCapacity = 131072;

  explicit MeshBuffer(GL& gl) : gl_(&gl) {}
  ~MeshBuffer();
  MeshBuffer(MeshBuffer&& o) noexcept;
  MeshBuffer& operator=(MeshBuffer&& o) noexcept;
  MeshBuffer(const MeshBuffer&) = delete;
  MeshBuffer& operator=(const MeshBuffer&) = delete;

  void Begin(Prim p);  // empties without drawing
  void Add(const Mesh& m, float x, float y, float z);
  // As Add, with every vertex given the colour rgba (4 floats).
  void AddColored(const Mesh& m, float x, float y, float z, const float* rgba);
  // Appends n vertices of the batch's primitive (3 floats each at v), all
  // with one normal and one colour (rgba, 4 floats).
  void AddFlat(const float* v, int n, const float* normal, const float* rgba);
  void Send();
  void Flush();
  void End() { Flush(); }

  Prim ObjectType() const { return prim_; }
  int VertexCount() const { return count_; }
  int FlushCounter = 0;

 private:
  void DrawArrays(Prim p, int n, std::span<const float> v, std::span<const float> nrm,
                  std::span<const float> t, std::span<const float> c);
  // A batch array: `used` floats of `data` belong to the batch.
  struct Floats {
    std::vector<float> data;
    std::size_t used = 0;
    // Room for k more floats; inline, as a voxel face asks for four
    // vertices' at a time.
    float* Grow(std::size_t k) {
      if (used + k > data.size()) Reach(used + k);
      float* p = data.data() + used;
      used += k;
      return p;
    }
    void Reach(std::size_t n);  // storage for n floats
    // Its floats at .. at + k - 1, as many of them as it has.
    void Append(const std::vector<float>& src, std::size_t at, std::size_t k);
    std::span<const float> View() const { return {data.data(), used}; }
  };
  // The arrays handed to a draw: an array only when every vertex has it.
  struct Arrays {
    const float *v, *n, *t, *c;
  };
  static Arrays Complete(int n, std::span<const float> v, std::span<const float> nrm,
                         std::span<const float> t, std::span<const float> c);
  // Appends vertices first .. first + n - 1 of m, moved and coloured as
  // AddColored does; the caller has made room.
  void Append(const Mesh& m, std::size_t first, std::size_t n, float x, float y, float z,
              const float* rgba);
  GL* gl_;
  Prim prim_ = Prim::Triangles;
  int count_ = 0;
  Floats v_, n_, t_, c_;
  BufferID gpu_ = 0;     // made at the first Send
  bool stored_ = false;  // gpu_ holds the batch as it is now
};

struct Texture {
  TextureID id = 0;
  int w = 0, h = 0;
};

Texture NewTextureBlank(GL& gl, int w, int h, std::uint8_t r, std::uint8_t g, std::uint8_t b,
                        std::uint8_t a);
// A picture is decoded only when its header says it fits both the largest
// texture the driver takes and kMaxPictureSide, so a huge file never
// reaches the decoder's memory or the upload.
inline constexpr int kMaxPictureSide = 4096;
Result<Texture> NewTextureFromBytes(GL& gl, std::span<const std::uint8_t> bytes);
Error SetSourceSame(GL& gl, const Texture& t, const accelimage::ImageRGBA& img);

// The rows of a picture written since its last upload: a screen that
// changed a few lines sends those, not the whole picture.
struct DirtyRows {
  std::vector<std::uint8_t> rows;  // 1: written; grows to the last row marked
  bool any = false;
  void Add(int a, int b) {
    a = std::max(a, 0);
    if (a >= b) return;
    if (rows.size() < static_cast<std::size_t>(b)) rows.resize(static_cast<std::size_t>(b), 0);
    std::fill(rows.begin() + a, rows.begin() + b, std::uint8_t{1});
    any = true;
  }
  bool Any() const { return any; }
  void Clear() {
    std::fill(rows.begin(), rows.end(), std::uint8_t{0});
    any = false;
  }
};
// Uploads the written rows, a run of them a call (runs a few rows apart go
// as one), and empties `rows`.
Error SetSourceRows(GL& gl, const Texture& t, const accelimage::ImageRGBA& img, DirtyRows& rows);

}  // namespace ambrel::video
