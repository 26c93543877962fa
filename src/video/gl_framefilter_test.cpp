#include "video/gl_framefilter.h"

#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

#include "video/gl_recording.h"

namespace ambrel::video {
namespace {

// A frame as the driver draws one: state, a matrix, a light and a draw of
// a textured quad whose first vertex is at x.
void DrawFrame(GL& gl, float x, TextureID tex = 1) {
  gl.ClearColor(0, 0, 0, 1);
  gl.Clear(true, true);
  gl.Enable(Cap::Texture2D);
  gl.PushMatrix();
  gl.Translate(1, 2, 3);
  const float amb[4] = {0, 0, 0, 1}, dif[4] = {1, 1, 1, 1}, pos[4] = {0, 0, 9, 0};
  gl.Light(0, amb, dif, pos);
  gl.BindTexture(tex);
  const std::array<float, 12> v{x, 0, 0, 1, 0, 0, 1, 1, 0, 0, 1, 0};
  const std::array<float, 8> t{0, 0, 1, 0, 1, 1, 0, 1};
  gl.DrawArrays(Prim::TriangleFan, 4, v.data(), nullptr, t.data(), nullptr);
  gl.PopMatrix();
}

TEST(FrameFilterGL, DrawsAFrameOnceAndKeepsItsRepeatsOffTheRealGL) {
  RecordingGL real;
  FrameFilterGL gl(real);

  gl.BeginFrame();
  DrawFrame(gl, 0);
  EXPECT_TRUE(real.calls.empty()) << "a frame is held until its end";
  EXPECT_TRUE(gl.EndFrame());
  const std::vector<std::string> first = real.calls;
  ASSERT_EQ(real.draws.size(), 1u);
  EXPECT_EQ(real.draws[0].vertices[0], 0.0f);
  EXPECT_EQ(real.draws[0].texture, 1u);

  real.Clear();
  gl.BeginFrame();
  DrawFrame(gl, 0);
  EXPECT_FALSE(gl.EndFrame()) << "the same calls again change nothing on screen";
  EXPECT_TRUE(real.calls.empty());

  // A moved vertex, another texture, or a forced frame is drawn.
  for (auto [x, tex, force] : {std::tuple{0.5f, 1u, false}, std::tuple{0.5f, 2u, false},
                               std::tuple{0.5f, 2u, true}}) {
    real.Clear();
    gl.BeginFrame();
    DrawFrame(gl, x, tex);
    EXPECT_TRUE(gl.EndFrame(force)) << x << " " << tex << " " << force;
    ASSERT_EQ(real.draws.size(), 1u);
    EXPECT_EQ(real.draws[0].vertices[0], x);
    EXPECT_EQ(real.draws[0].texture, tex);
    EXPECT_EQ(real.calls.size(), first.size());
  }
}

TEST(FrameFilterGL, TexelsAndReadBacksGoThroughInOrderAndMarkTheFrameChanged) {
  RecordingGL real;
  FrameFilterGL gl(real);
  const TextureID tex = gl.CreateTexture(2, 1, nullptr);  // outside a frame: at once
  ASSERT_EQ(real.calls.size(), 1u);

  gl.BeginFrame();
  DrawFrame(gl, 0, tex);
  ASSERT_TRUE(gl.EndFrame());

  // An upload in the middle of a frame: what came before is issued first.
  real.Clear();
  const std::uint8_t texels[8] = {1, 2, 3, 4, 5, 6, 7, 8};
  gl.BeginFrame();
  gl.Enable(Cap::Blend);
  gl.TexSubImage(tex, 2, 1, texels);
  DrawFrame(gl, 0, tex);
  EXPECT_EQ(real.calls.front(), "enable Blend");
  EXPECT_EQ(real.calls[1].rfind("upload", 0), 0u);
  EXPECT_TRUE(gl.EndFrame());
  EXPECT_EQ(real.draws.size(), 1u);

  // The frame after it repeats its calls: the textures are as its draws
  // found them, so nothing changes on screen.
  gl.BeginFrame();
  gl.Enable(Cap::Blend);
  DrawFrame(gl, 0, tex);
  EXPECT_FALSE(gl.EndFrame());

  // An upload after a draw that used the texture: the picture shows the old
  // texels there, so the next frame of the same calls is drawn, then its
  // repeats are kept off.
  gl.BeginFrame();
  gl.Enable(Cap::Blend);
  DrawFrame(gl, 0, tex);
  gl.TexSubImage(tex, 2, 1, texels);
  EXPECT_TRUE(gl.EndFrame());
  for (bool drawn : {true, false}) {
    gl.BeginFrame();
    gl.Enable(Cap::Blend);
    DrawFrame(gl, 0, tex);
    EXPECT_EQ(gl.EndFrame(), drawn);
  }

  // An upload leaves its texture bound: a draw that follows without binding
  // textures with it, and a frame that binds nothing differs.
  const TextureID other = gl.CreateTexture(2, 1, nullptr);
  gl.BindTexture(tex);
  auto quad = [&] {
    const std::array<float, 12> v{0, 0, 0, 1, 0, 0, 1, 1, 0, 0, 1, 0};
    gl.DrawArrays(Prim::TriangleFan, 4, v.data(), nullptr, nullptr, nullptr);
  };
  gl.BeginFrame();
  gl.TexSubImage(other, 2, 1, texels);
  quad();
  EXPECT_TRUE(gl.EndFrame());
  gl.BindTexture(tex);
  gl.BeginFrame();
  quad();
  EXPECT_TRUE(gl.EndFrame()) << "the same calls, but drawn with another texture";

  // A read-back sees the frame drawn so far.
  real.Clear();
  gl.BeginFrame();
  gl.Enable(Cap::Blend);
  DrawFrame(gl, 0, tex);
  std::uint8_t px[4] = {};
  gl.ReadPixels(0, 0, 1, 1, px);
  EXPECT_EQ(real.draws.size(), 1u);
  EXPECT_TRUE(gl.EndFrame());
}

TEST(FrameFilterGL, BufferStoresMarkTheFrameChangedAndDrawsCompareByBuffer) {
  RecordingGL real;
  FrameFilterGL gl(real);
  const BufferID a = gl.CreateBuffer(), b = gl.CreateBuffer();
  const std::array<float, 9> v{0, 0, 0, 1, 0, 0, 1, 1, 0}, w{5, 0, 0, 6, 0, 0, 6, 1, 0};
  gl.BufferArrays(a, 3, v.data(), nullptr, nullptr, nullptr);
  gl.BufferArrays(b, 3, w.data(), nullptr, nullptr, nullptr);
  auto frame = [&](BufferID id) {
    gl.BeginFrame();
    gl.Enable(Cap::CullFace);
    gl.DrawBuffer(Prim::Triangles, id);
  };
  frame(a);
  EXPECT_TRUE(gl.EndFrame());
  ASSERT_EQ(real.draws.size(), 1u);
  EXPECT_EQ(real.draws[0].vertices[0], 0);
  frame(a);
  EXPECT_FALSE(gl.EndFrame()) << "the same buffer drawn again";
  frame(b);
  EXPECT_TRUE(gl.EndFrame()) << "another buffer";

  // Storing in the middle of a frame issues what came before, then the
  // store; the draw that follows sees the new arrays.
  real.Clear();
  gl.BeginFrame();
  gl.Enable(Cap::CullFace);
  gl.BufferArrays(b, 3, v.data(), nullptr, nullptr, nullptr);
  gl.DrawBuffer(Prim::Triangles, b);
  EXPECT_EQ(real.calls.front(), "enable CullFace");
  EXPECT_EQ(real.calls[1].rfind("store buffer", 0), 0u);
  EXPECT_TRUE(gl.EndFrame());
  ASSERT_EQ(real.draws.size(), 1u);
  EXPECT_EQ(real.draws[0].vertices[0], 0);
  frame(b);
  EXPECT_FALSE(gl.EndFrame());

  // A store after a draw of the same buffer: the screen shows the old
  // arrays, so the next frame of the same calls is drawn, then kept off.
  frame(b);
  gl.BufferArrays(b, 3, w.data(), nullptr, nullptr, nullptr);
  EXPECT_TRUE(gl.EndFrame());
  for (bool drawn : {true, false}) {
    frame(b);
    EXPECT_EQ(gl.EndFrame(), drawn);
  }
  gl.BeginFrame();
  gl.DeleteBuffers(std::array<BufferID, 2>{a, b});
  EXPECT_TRUE(gl.EndFrame());
  EXPECT_TRUE(real.buffers.empty());
}

}  // namespace
}  // namespace ambrel::video
