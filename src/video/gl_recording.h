// A GL that draws nothing and remembers everything: the order of calls (as
// short texts such as "enable Blend" or "bind 3"), every draw with copies of
// its arrays, and the texels last uploaded into every live texture. Tests of
// the video layers compare those with what a frame should hold.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "video/gl.h"

namespace ambrel::video {

struct RecordedDraw {
  Prim prim = Prim::Triangles;
  int count = 0;
  TextureID texture = 0;  // bound at the draw
  std::vector<float> vertices, normals, texcoords, colors;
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
  void BindTexture(TextureID id) override;
  void Enable(Cap c) override;
  void Disable(Cap c) override;
  void Color3f(float r, float g, float b) override;
  void LineWidth(float w) override;
  void PointSize(float s) override;
  void DrawArrays(Prim p, int count, const float* vertices, const float* normals,
                  const float* texcoords, const float* colors) override;

  bool IsEnabled(Cap c) const;
  void Clear() {
    calls.clear();
    draws.clear();
  }

  std::vector<std::string> calls;
  std::vector<RecordedDraw> draws;
  std::map<TextureID, RecordedTexture> textures;
  TextureID bound = 0;
  float lineWidth = 1, pointSize = 1;
  float color[3] = {1, 1, 1};

 private:
  std::map<Cap, bool> enabled_;
  TextureID next_ = 1;
};

const char* CapName(Cap c);
const char* PrimName(Prim p);

}  // namespace ambrel::video
