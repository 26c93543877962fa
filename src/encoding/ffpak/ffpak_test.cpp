/*
 * Checks the escape in both directions against fixed byte pairs, then over all 256 byte values,
 * and finally the forms that append to a buffer already in use.
 */
#include "encoding/ffpak/ffpak.h"

#include <gtest/gtest.h>

namespace ambrel::ffpak {
namespace {

TEST(FFPak, EscapesControlBytesAndFF) {
  struct Case {
    Bytes in, packed;
  } cases[] = {
      {{}, {}},
      {{0x41}, {0x41}},
      {{0x00}, {0xFF, 0x80}},
      {{0x0D, 0x0A}, {0xFF, 0x8D, 0xFF, 0x8A}},
      {{0x1F, 0x20}, {0xFF, 0x9F, 0x20}},
      {{0xFF}, {0xFF, 0x7F}},
      {{0x0D, 0x41, 0xFF}, {0xFF, 0x8D, 0x41, 0xFF, 0x7F}},
  };
  // Each pair is checked both ways. 0x1F and 0x20 sit on either side of the limit, so only the
  // first is escaped.
  for (const auto& c : cases) {
    EXPECT_EQ(FFPack(c.in), c.packed);
    EXPECT_EQ(FFUnpack(c.packed), c.in);
  }
}

TEST(FFPak, UnpackAcceptsAnyEscapeAndLoneTrailingFF) {
  EXPECT_EQ(FFUnpack(Bytes{0xFF}), Bytes{0xFF});
  EXPECT_EQ(FFUnpack(Bytes{0xFF, 0x8D}), Bytes{0x0D});
  // The sum is taken modulo 256: 0x41 + 0x80 = 0xC1, although packing would never escape that
  // byte.
  EXPECT_EQ(FFUnpack(Bytes{0xFF, 0x41}), Bytes{0xC1});
  EXPECT_EQ(FFUnpack(Bytes{0x41, 0xFF}), (Bytes{0x41, 0xFF}));
}

TEST(FFPak, EveryByteRoundTripsAndNoLineBreakSurvives) {
  Bytes all;
  for (int i = 0; i < 256; ++i) all.push_back(static_cast<std::uint8_t>(i));
  // Adds neighbouring escapes and a final 0xFF, which must come back as data and not as a lone
  // marker.
  all.insert(all.end(), {0xFF, 0xFF, 0x0D, 0x0A, 0xFF});
  Bytes packed = FFPack(all);
  for (std::uint8_t b : packed) EXPECT_TRUE(b >= 0x20) << int(b);
  EXPECT_EQ(FFUnpack(packed), all);
}

TEST(FFPak, ToFormsAppendAfterWhatIsThere) {
  Bytes out{0x41, 0x42};
  FFPackTo(Bytes{0x0D, 0x43}, out);
  EXPECT_EQ(out, (Bytes{0x41, 0x42, 0xFF, 0x8D, 0x43}));
  Bytes back{0x44};
  FFUnpackTo(Bytes{0xFF, 0x8D, 0x43}, back);
  EXPECT_EQ(back, (Bytes{0x44, 0x0D, 0x43}));
}

}  // namespace
}  // namespace ambrel::ffpak
