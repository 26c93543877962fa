/*
 * Runs lamps against a GL that records instead of drawing, with a small made-up picture reader in
 * place of the assets, and reads back which texture was bound, where the vertices went and what
 * binding was left. The last test goes through assetBytes instead and checks the built-in pictures
 * by their size and alpha.
 */
#include "video/led.h"

#include <gtest/gtest.h>

#include "video/gl_recording.h"

namespace ambrel::video {
namespace {

Result<std::vector<std::uint8_t>> Picture(const std::string& path) {
  if (path.empty() || path == "gone.png") return Error("asset not found: " + path);
  font::RGBAImage img(2, 2);
  // 2 x 2 pixels of four channels make 16 bytes.
  img.Pix.assign(16, path == "on.png" ? 200 : 100);
  return font::EncodePNG(img);
}

TEST(Lamps, ShowOnOrOffPictureByTheirState) {
  RecordingGL gl;
  RenderContext ctx(gl);
  bool state = true;
  LED lamp(ctx, "on.png", "off.png", false, [&] { return state; }, 10, 20, 0, 8, 8, Picture);
  lamp.Draw(1, 2);
  ASSERT_EQ(gl.draws.size(), 1u);
  EXPECT_EQ(gl.draws[0].texture, lamp.OnTex->id);
  // X 10 plus the offset 1 plus 4, half the width, where the first corner lies.
  EXPECT_FLOAT_EQ(gl.draws[0].vertices[0], 10 + 1 + 4);
  EXPECT_EQ(gl.bound, 0u);
  state = false;
  lamp.Draw(0, 0);
  EXPECT_EQ(gl.draws.back().texture, lamp.OffTex->id);
}

TEST(Lamps, WithoutAnOffPictureAnOffLampDrawsNothing) {
  RecordingGL gl;
  RenderContext ctx(gl);
  LED lamp(ctx, "on.png", "", true, nullptr, 0, 0, 0, 8, 8, Picture);
  lamp.Draw(0, 0);
  EXPECT_EQ(gl.draws.size(), 1u);  // no callback: keeps its first state
  LED off(ctx, "on.png", "", false, [] { return false; }, 0, 0, 0, 8, 8, Picture);
  // A name other than 0 shows that Draw did not touch the binding, since a drawn lamp leaves 0
  // behind.
  gl.BindTexture(77);
  gl.Clear();
  off.Draw(0, 0);
  EXPECT_TRUE(gl.draws.empty());
  EXPECT_EQ(gl.bound, 77u);
  EXPECT_THROW(LED(ctx, "gone.png", "", false, nullptr, 0, 0, 0, 8, 8, Picture), Failure);
}

// The built-in lamp pictures decode at their sizes: lit in the middle,
// clear in the corners.
TEST(Lamps, BuiltInPicturesDecode) {
  struct Case {
    const char* name;
    int size, litX, litY;  // a point well inside the shape
  };
  const Case cases[] = {{"images/ledalt.png", 24, 12, 12},     {"images/ledgreen.png", 24, 12, 12},
                        {"images/recordicon.png", 48, 24, 24}, {"images/playicon.png", 48, 24, 24},
                        {"images/pauseicon.png", 48, 16, 24},  {"images/rewindicon.png", 48, 34, 24}};
  for (const auto& c : cases) {
    auto bytes = assetBytes(c.name);
    ASSERT_TRUE(bytes) << c.name;
    // The limit of 64 pixels a side leaves room for the largest picture here, 48.
    auto img = font::DecodePNG(*bytes, 64, 64);
    ASSERT_TRUE(img) << c.name;
    EXPECT_EQ(img->Width, c.size) << c.name;
    EXPECT_EQ(img->Height, c.size) << c.name;
    EXPECT_EQ(img->At(0, 0)[3], 0) << c.name;
    EXPECT_EQ(img->At(c.litX, c.litY)[3], 255) << c.name;
  }
}

}  // namespace
}  // namespace ambrel::video
