/*
 * Checks on a recording GL that textures above the size limit are refused and that a texture is
 * updated only at equal size.
 */
#include "pannory/texture.h"

#include <gtest/gtest.h>

#include "video/font/image.h"
#include "video/gl_recording.h"

namespace ambrel::pannory {
namespace {

TEST(Texture, PicturesAboveTheDriversLimitAreRefused) {
  video::RecordingGL gl;
  gl.maxTextureSize = 16;
  // 16 is exactly the limit and passes; 17 is one over.
  const auto small = font::EncodePNG(font::RGBAImage(16, 4));
  const auto big = font::EncodePNG(font::RGBAImage(17, 4));
  auto ok = NewTextureFromBytes(gl, small);
  ASSERT_TRUE(ok);
  EXPECT_EQ(ok->w, 16);
  auto refused = NewTextureFromBytes(gl, big);
  EXPECT_FALSE(refused);
  EXPECT_EQ(gl.textures.size(), 1u);
  EXPECT_FALSE(NewTextureFromBytes(gl, std::vector<std::uint8_t>{1, 2, 3}));
}

TEST(Texture, SameSizeUpdatesOnly) {
  video::RecordingGL gl;
  const Texture t = NewTextureFromRGBA(gl, font::RGBAImage(4, 3));
  // Width is compared first: 3 by 2 differs in both, yet only the width is reported.
  EXPECT_EQ(SetSourceSame(gl, t, font::RGBAImage(3, 2)).message(),
            "not same width - expected 4, got 3");
  EXPECT_EQ(SetSourceSame(gl, t, font::RGBAImage(4, 2)).message(),
            "not same height - expected 3, got 2");
  EXPECT_FALSE(SetSourceSame(gl, t, font::RGBAImage(4, 3)));
  // The one upload is the matching call; the two refused ones sent nothing.
  EXPECT_EQ(gl.textures.at(t.id).uploads, 1);
}

}  // namespace
}  // namespace ambrel::pannory
