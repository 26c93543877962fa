/*
 * Passes the calls of the GL interface on to fixed-function OpenGL. Vertices reach the driver from
 * client memory through `DrawArrays`, or from a vertex buffer that `BufferArrays` fills and
 * `DrawBuffer` draws; both ways end in `DrawFrom`. `buffers_` records what was stored, and
 * `DrawBuffer` works out its offsets from that record, so the two methods must agree on the order
 * of the arrays. Both unbind the buffer when done, because `DrawArrays` needs its pointers read as
 * memory addresses.
 */
#include "video/gl_opengl.h"

// Must come before the GL headers: it makes glext.h declare the buffer functions, such as
// glGenBuffers, as callable prototypes.
#define GL_GLEXT_PROTOTYPES 1
#include <GL/gl.h>
#include <GL/glext.h>

#include <algorithm>
#include <vector>

namespace ambrel::video {

namespace {

GLenum CapEnum(Cap c) {
  switch (c) {
    case Cap::Texture2D: return GL_TEXTURE_2D;
    case Cap::Blend: return GL_BLEND;
    case Cap::AlphaTest: return GL_ALPHA_TEST;
    case Cap::CullFace: return GL_CULL_FACE;
    case Cap::Lighting: return GL_LIGHTING;
    case Cap::PointSmooth: return GL_POINT_SMOOTH;
    case Cap::ColorMaterial: return GL_COLOR_MATERIAL;
    case Cap::DepthTest: return GL_DEPTH_TEST;
    case Cap::Light0: return GL_LIGHT0;
    case Cap::Light1: return GL_LIGHT1;
  }
  // Reached only by a value outside the cases above.
  return GL_TEXTURE_2D;
}

GLenum PrimEnum(Prim p) {
  switch (p) {
    case Prim::Points: return GL_POINTS;
    case Prim::Lines: return GL_LINES;
    case Prim::LineLoop: return GL_LINE_LOOP;
    case Prim::LineStrip: return GL_LINE_STRIP;
    case Prim::Triangles: return GL_TRIANGLES;
    case Prim::TriangleFan: return GL_TRIANGLE_FAN;
    case Prim::Quads: return GL_QUADS;
  }
  return GL_TRIANGLES;
}

}  // namespace

TextureID OpenGL::CreateTexture(int w, int h, const std::uint8_t* rgba) {
  GLuint id = 0;
  glGenTextures(1, &id);
  glBindTexture(GL_TEXTURE_2D, id);
  // Screen texels are drawn crisp; scaling to the window must not smear
  // neighbouring pixels together.
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP);
  glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
  std::vector<std::uint8_t> blank;
  // Given a null pointer, glTexImage2D would leave the texels undefined, so zeros (transparent
  // black) are uploaded instead. `blank` is declared outside the `if` because it must live until
  // the upload.
  if (rgba == nullptr) {
    blank.assign(static_cast<std::size_t>(w) * h * 4, 0);
    rgba = blank.data();
  }
  // Only level 0 exists. That makes a complete texture because the GL_NEAREST minifying filter
  // needs no mipmaps; with GL's default filter it would draw as if untextured. The new texture
  // stays bound.
  glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, w, h, 0, GL_RGBA, GL_UNSIGNED_BYTE, rgba);
  return id;
}

void OpenGL::DeleteTextures(std::span<const TextureID> ids) {
  if (!ids.empty()) glDeleteTextures(static_cast<GLsizei>(ids.size()), ids.data());
}

void OpenGL::TexSubImage(TextureID id, int w, int h, const std::uint8_t* rgba) {
  glBindTexture(GL_TEXTURE_2D, id);
  glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
  glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, w, h, GL_RGBA, GL_UNSIGNED_BYTE, rgba);
}

void OpenGL::TexSubImageRows(TextureID id, int w, int h, int y0, int y1,
                             const std::uint8_t* rgba) {
  // `rgba` points at row 0 of the whole picture, not at row `y0`. With w = 4, h = 10 and rows 6 to
  // 20, `y1` becomes 10 and four rows are sent from byte 6 * 4 * 4 = 96. An empty range returns
  // before the bind, so the bound texture stays as it was.
  y0 = std::max(y0, 0), y1 = std::min(y1, h);
  if (y0 >= y1) return;
  glBindTexture(GL_TEXTURE_2D, id);
  glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
  glTexSubImage2D(GL_TEXTURE_2D, 0, 0, y0, w, y1 - y0, GL_RGBA, GL_UNSIGNED_BYTE,
                  rgba + static_cast<std::size_t>(y0) * w * 4);
}

void OpenGL::BindTexture(TextureID id) { glBindTexture(GL_TEXTURE_2D, id); }

void OpenGL::Enable(Cap c) {
  if (c == Cap::Blend) glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
  // Resets the threshold on each enable, so a caller that wants another one must call `AlphaFunc`
  // after this, not before.
  if (c == Cap::AlphaTest) glAlphaFunc(GL_GREATER, 0.0f);
  glEnable(CapEnum(c));
}

void OpenGL::Disable(Cap c) { glDisable(CapEnum(c)); }

void OpenGL::Color3f(float r, float g, float b) { glColor3f(r, g, b); }

void OpenGL::LineWidth(float w) { glLineWidth(w); }

void OpenGL::PointSize(float s) { glPointSize(s); }

namespace {

// One draw from the arrays at these pointers: client memory, or offsets
// into the bound vertex buffer.
void DrawFrom(Prim p, int count, const void* vertices, const void* normals, const void* texcoords,
              const void* colors) {
  glEnableClientState(GL_VERTEX_ARRAY);
  glVertexPointer(3, GL_FLOAT, 0, vertices);
  // Null means the array is absent, and GL then uses its current value for every vertex. Offsets
  // into a buffer keep to this too: positions come first, so no later array starts at offset 0.
  if (normals != nullptr) {
    glEnableClientState(GL_NORMAL_ARRAY);
    glNormalPointer(GL_FLOAT, 0, normals);
  }
  if (texcoords != nullptr) {
    glEnableClientState(GL_TEXTURE_COORD_ARRAY);
    glTexCoordPointer(2, GL_FLOAT, 0, texcoords);
  }
  if (colors != nullptr) {
    glEnableClientState(GL_COLOR_ARRAY);
    glColorPointer(4, GL_FLOAT, 0, colors);
    // With lighting on, the vertex colours reach the material only through this state, which stays
    // enabled after the draw.
    glEnable(GL_COLOR_MATERIAL);
  }
  glDrawArrays(PrimEnum(p), 0, count);
  // An array left enabled would make the next draw without it read through an old pointer.
  glDisableClientState(GL_VERTEX_ARRAY);
  if (normals != nullptr) glDisableClientState(GL_NORMAL_ARRAY);
  if (texcoords != nullptr) glDisableClientState(GL_TEXTURE_COORD_ARRAY);
  if (colors != nullptr) glDisableClientState(GL_COLOR_ARRAY);
}

// Counts in floats and gives bytes: `At(12)` is offset 48.
const void* At(std::size_t floats) {
  return reinterpret_cast<const void*>(floats * sizeof(float));
}

}  // namespace

void OpenGL::DrawArrays(Prim p, int count, const float* vertices, const float* normals,
                        const float* texcoords, const float* colors) {
  if (count <= 0 || vertices == nullptr) return;
  vertices_ += static_cast<std::uint64_t>(count);
  DrawFrom(p, count, vertices, normals, texcoords, colors);
}

BufferID OpenGL::CreateBuffer() {
  GLuint id = 0;
  glGenBuffers(1, &id);
  // The empty record has a count of 0, so drawing the buffer before a store does nothing.
  buffers_[id] = {};
  return id;
}

void OpenGL::DeleteBuffers(std::span<const BufferID> ids) {
  if (ids.empty()) return;
  for (BufferID id : ids) buffers_.erase(id);
  glDeleteBuffers(static_cast<GLsizei>(ids.size()), ids.data());
}

void OpenGL::BufferArrays(BufferID id, int count, const float* vertices, const float* normals,
                          const float* texcoords, const float* colors) {
  auto it = buffers_.find(id);
  if (it == buffers_.end()) return;
  Stored& s = it->second;
  const std::size_t n = count > 0 && vertices != nullptr ? static_cast<std::size_t>(count) : 0;
  // `s.room` is read before the assignment replaces the record, so the storage size survives, even
  // when the store is empty and the buffer then draws nothing.
  s = {static_cast<int>(n), normals != nullptr, texcoords != nullptr, colors != nullptr, s.room};
  if (n == 0) return;
  // Three vertices with normals and colours take 3 * (3 + 3 + 4) = 30 floats.
  const std::size_t floats = n * (3 + (s.normals ? 3 : 0) + (s.texcoords ? 2 : 0) + (s.colors ? 4 : 0));
  glBindBuffer(GL_ARRAY_BUFFER, id);
  // The arrays one after the other, in the buffer's storage while they fit
  // (a software driver pays for fresh storage in page faults).
  if (floats > s.room) {
    s.room = floats;
    glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(floats * sizeof(float)), nullptr,
                 GL_DYNAMIC_DRAW);
  }
  std::size_t at = 0;
  // A missing array is skipped without moving `at`, so those present lie back to back.
  auto put = [&](const float* a, std::size_t per) {
    if (a == nullptr) return;
    glBufferSubData(GL_ARRAY_BUFFER, static_cast<GLintptr>(at * sizeof(float)),
                    static_cast<GLsizeiptr>(n * per * sizeof(float)), a);
    at += n * per;
  };
  put(vertices, 3);
  put(normals, 3);
  put(texcoords, 2);
  put(colors, 4);
  glBindBuffer(GL_ARRAY_BUFFER, 0);
}

void OpenGL::DrawBuffer(Prim p, BufferID id) {
  auto it = buffers_.find(id);
  if (it == buffers_.end() || it->second.count <= 0) return;
  const Stored& s = it->second;
  const std::size_t n = static_cast<std::size_t>(s.count);
  // Positions fill the first 3 * n floats. With four vertices, texcoords and colours but no
  // normals, the texcoords start at float 12 and the colours at 12 + 8 = 20. `next` moves `at`
  // along, so its calls must keep the order in which `BufferArrays` stored the arrays.
  std::size_t at = 3 * n;
  auto next = [&](bool has, std::size_t per) {
    if (!has) return static_cast<const void*>(nullptr);
    const void* q = At(at);
    at += n * per;
    return q;
  };
  const void* nrm = next(s.normals, 3);
  const void* tex = next(s.texcoords, 2);
  const void* col = next(s.colors, 4);
  vertices_ += n;
  // Bound before `DrawFrom`, since the gl*Pointer calls take the buffer bound at that moment as
  // their source.
  glBindBuffer(GL_ARRAY_BUFFER, id);
  DrawFrom(p, s.count, At(0), nrm, tex, col);
  glBindBuffer(GL_ARRAY_BUFFER, 0);
}

void OpenGL::MatrixMode(MatrixStack s) {
  glMatrixMode(s == MatrixStack::Projection ? GL_PROJECTION : GL_MODELVIEW);
}
void OpenGL::LoadIdentity() { glLoadIdentity(); }
void OpenGL::MultMatrix(const double* m16) { glMultMatrixd(m16); }
void OpenGL::Translate(double x, double y, double z) { glTranslated(x, y, z); }
void OpenGL::PushMatrix() { glPushMatrix(); }
void OpenGL::PopMatrix() { glPopMatrix(); }
void OpenGL::Viewport(int x, int y, int w, int h) { glViewport(x, y, w, h); }
void OpenGL::ClearColor(float r, float g, float b, float a) { glClearColor(r, g, b, a); }
void OpenGL::ClearDepth(double d) { glClearDepth(d); }
void OpenGL::Clear(bool color, bool depth) {
  glClear((color ? GL_COLOR_BUFFER_BIT : 0) | (depth ? GL_DEPTH_BUFFER_BIT : 0));
}
void OpenGL::SetDepthFunc(DepthFunc f) { glDepthFunc(f == DepthFunc::Less ? GL_LESS : GL_LEQUAL); }
void OpenGL::AlphaFunc(float ref) { glAlphaFunc(GL_GREATER, ref); }
void OpenGL::SmoothShadingNicest() {
  glShadeModel(GL_SMOOTH);
  glHint(GL_PERSPECTIVE_CORRECTION_HINT, GL_NICEST);
}
void OpenGL::Color4f(float r, float g, float b, float a) { glColor4f(r, g, b, a); }
void OpenGL::Light(int n, const float* ambient, const float* diffuse, const float* position) {
  const GLenum l = n == 0 ? GL_LIGHT0 : GL_LIGHT1;
  glLightfv(l, GL_AMBIENT, ambient);
  glLightfv(l, GL_DIFFUSE, diffuse);
  // GL transforms the position by the modelview matrix current at this call, so that matrix must
  // be set up first.
  glLightfv(l, GL_POSITION, position);
}
void OpenGL::Flush() { glFlush(); }
void OpenGL::ReadPixels(int x, int y, int w, int h, std::uint8_t* out) {
  // Rows are packed without padding, so `out` needs w * h * 4 bytes; the bottom row comes first.
  glPixelStorei(GL_PACK_ALIGNMENT, 1);
  glReadPixels(x, y, w, h, GL_RGBA, GL_UNSIGNED_BYTE, out);
}
int OpenGL::MaxTextureSize() {
  GLint n = 0;
  glGetIntegerv(GL_MAX_TEXTURE_SIZE, &n);
  return n;
}
bool OpenGL::Matrices(double* projection16, double* modelview16) {
  // Both tops are read whichever stack `MatrixMode` has selected, each as 16 doubles in column
  // order.
  glGetDoublev(GL_PROJECTION_MATRIX, projection16);
  glGetDoublev(GL_MODELVIEW_MATRIX, modelview16);
  return true;
}

}  // namespace ambrel::video
