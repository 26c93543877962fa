#include "video/gl_recording.h"

#include <cstring>

#include "fmt/format.h"

namespace ambrel::video {

const char* CapName(Cap c) {
  switch (c) {
    case Cap::Texture2D: return "Texture2D";
    case Cap::Blend: return "Blend";
    case Cap::AlphaTest: return "AlphaTest";
    case Cap::CullFace: return "CullFace";
    case Cap::Lighting: return "Lighting";
    case Cap::PointSmooth: return "PointSmooth";
    case Cap::ColorMaterial: return "ColorMaterial";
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
  }
  return "?";
}

TextureID RecordingGL::CreateTexture(int w, int h, const std::uint8_t* rgba) {
  const TextureID id = next_++;
  RecordedTexture& t = textures[id];
  t.w = w, t.h = h;
  t.texels.assign(static_cast<std::size_t>(w) * h * 4, 0);
  if (rgba != nullptr) std::memcpy(t.texels.data(), rgba, t.texels.size());
  calls.push_back(fmt::Sprintf("create %d %dx%d", id, w, h));
  return id;
}

void RecordingGL::DeleteTextures(std::span<const TextureID> ids) {
  std::string s = "delete";
  for (TextureID id : ids) {
    textures.erase(id);
    s += fmt::Sprintf(" %d", id);
  }
  calls.push_back(s);
}

void RecordingGL::TexSubImage(TextureID id, int w, int h, const std::uint8_t* rgba) {
  calls.push_back(fmt::Sprintf("upload %d %dx%d", id, w, h));
  auto it = textures.find(id);
  if (it == textures.end() || it->second.w != w || it->second.h != h) return;
  std::memcpy(it->second.texels.data(), rgba, it->second.texels.size());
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

void RecordingGL::DrawArrays(Prim p, int count, const float* vertices, const float* normals,
                             const float* texcoords, const float* colors) {
  RecordedDraw d;
  d.prim = p;
  d.count = count;
  d.texture = bound;
  auto copy = [count](std::vector<float>& out, const float* src, int per) {
    if (src != nullptr) out.assign(src, src + static_cast<std::size_t>(count) * per);
  };
  copy(d.vertices, vertices, 3);
  copy(d.normals, normals, 3);
  copy(d.texcoords, texcoords, 2);
  copy(d.colors, colors, 4);
  draws.push_back(std::move(d));
  calls.push_back(fmt::Sprintf("draw %s %d", PrimName(p), count));
}

}  // namespace ambrel::video
