#include <gtest/gtest.h>

#include <random>
#include <string>

#include "core/dialect/applesoft/fake_interpreter_test.h"
#include "core/dialect/plus_registrar.h"
#include "core/hardware/apple2helpers/draw.h"
#include "core/hardware/apple2helpers/layers.h"
#include "core/hardware/apple2helpers/zones.h"
#include "core/interpreter/runtime_cells.h"
#include "core/memory/memorymap.h"
#include "core/plus/plus.h"
#include "core/types/spriteconfig.h"

namespace ambrel::plus {
namespace {

using applesoft::testing::FakeInterpreter;

constexpr int kBase = 655085;

struct SpriteSlot : FakeInterpreter {
  std::uint64_t Word(int a) { return GetMemoryMap()->ReadGlobal(0, a); }
  std::string Run(const std::vector<std::string>& lines) {
    echoed.clear();
    Type(lines);
    return echoed;
  }
};

TEST(SpriteCommands, DefineWritesTheRecordAndReadsBack) {
  SpriteSlot slot;
  slot.Run({"@sprite.xpos{2,7}"});
  slot.Run({"@sprite.define{2,\"F\"}"});
  EXPECT_EQ(slot.Word(kBase + 130 + 96), 0xF000000000000000u);
  EXPECT_EQ(slot.Word(kBase + 2 + 2), 0u) << "a new definition clears the attributes";
  EXPECT_EQ(slot.Run({"A$ = @sprite.define{2}: PRINT LEN(A$);LEFT$(A$,4);RIGHT$(A$,2)"}), "97F0Z00Y\r\n");
  // Case and characters outside the code do not matter; high-bit text is
  // read as plain.
  slot.Run({"@sprite.define{3,\"f, g-o \"}"});
  EXPECT_EQ(slot.Run({"PRINT @sprite.define{3} = @sprite.define{2}"}), "1\r\n");
}

// The text form read back defines the same sprite again, for any pixels.
TEST(SpriteCommands, TextFormIsItsOwnInverse) {
  SpriteSlot slot;
  std::mt19937 rng(52);
  for (int round = 0; round < 20; ++round) {
    std::string def;
    for (int i = 0; i < 576; ++i) def += "0123456789ABCDEF"[rng() % (round % 2 ? 3 : 16)];
    slot.Run({"@sprite.define{5,\"" + def + "\"}"});
    // The text form of the pixels decodes to the same pixels (a BASIC
    // string holds 255 characters, so this is checked on the record).
    const types::SpriteController c = apple2helpers::GetSpriteController(slot);
    ASSERT_EQ(types::DecodeSpriteDefinition(c.GetDefinition(5)), c.GetSpriteData(5)) << round;
    std::string back;
    for (int y = 0; y < 24; ++y)
      for (int x = 0; x < 24; ++x) {
        const std::uint64_t word = slot.Word(kBase + 130 + 48 * 5 + 2 * y + x / 16);
        back += "0123456789ABCDEF"[(word >> (4 * (15 - x % 16))) & 15];
      }
    ASSERT_EQ(back, def) << round;
  }
}

TEST(SpriteCommands, CollisionsAndTests) {
  SpriteSlot slot;
  slot.Run({"@sprite.place{1,0,0}: @sprite.place{2,23,0}"});
  EXPECT_EQ(slot.Run({"PRINT @sprite.collision{1}"}), "2\r\n");
  slot.Run({"@sprite.xpos{2,24}"});
  EXPECT_EQ(slot.Run({"PRINT @sprite.collision{1}"}), "-1\r\n");
  EXPECT_EQ(slot.Run({"PRINT @sprite.test{1,1,0}"}), "1\r\n");
  EXPECT_EQ(slot.Run({"PRINT @sprite.test{1,0,24}"}), "0\r\n");
  EXPECT_EQ(slot.Run({"PRINT @sprite.xpos{1}"}), "0\r\n") << "the test does not move it";
  slot.Run({"@sprite.off{2}"});
  EXPECT_EQ(slot.Run({"PRINT @sprite.test{1,1,0}"}), "0\r\n");
}

// Numbers outside the record and values wider than their fields: nothing
// outside the sprite's own word changes.
TEST(SpriteCommands, OutOfRangeStaysInTheRecord) {
  SpriteSlot slot;
  std::vector<std::uint64_t> before;
  for (int a = kBase - 4; a < kBase + 130 + 48 * 128 + 4; ++a) before.push_back(slot.Word(a));
  slot.Run({"@sprite.on{128}", "@sprite.on{-1}", "@sprite.xpos{200,5}", "@sprite.define{128,\"FFF\"}",
            "@sprite.copy{0,300}", "@sprite.stamp{999}", "@sprite.scale{-5,2}"});
  for (int a = kBase - 4, i = 0; a < kBase + 130 + 48 * 128 + 4; ++a, ++i)
    ASSERT_EQ(slot.Word(a), before[static_cast<std::size_t>(i)]) << a;
  slot.Run({"@sprite.ypos{4,9}", "@sprite.xpos{4,5000}"});
  EXPECT_EQ(slot.Run({"PRINT @sprite.ypos{4};\",\";@sprite.xpos{4}"}), "9," + std::to_string(5000 & 1023) + "\r\n");
  slot.Run({"@sprite.scale{4,9}", "@sprite.color{4,99}"});
  EXPECT_EQ(slot.Run({"PRINT @sprite.scale{4};@sprite.color{4}"}), "13\r\n") << "9 - 1 and 99 masked to their fields";
}

TEST(SpriteCommands, RotationTurnsOnlyTheBoundsSquare) {
  SpriteSlot slot;
  // (0,0) outside the square (4,4,8); (4,4) and (5,4) inside it.
  std::string def(576, '0');
  def[0] = 'F';
  def[4 * 24 + 4] = 'A';
  def[4 * 24 + 5] = 'B';
  auto px = [&](int x, int y) {
    return (slot.Word(kBase + 130 + 48 + 2 * y + x / 16) >> (4 * (15 - x % 16))) & 15;
  };
  slot.Run({"@sprite.define{1,\"" + def + "\"}", "A$ = @sprite.define{1}", "@sprite.bounds{1,4,4,8}",
            "@sprite.rotate{1,1}"});
  // A clockwise quarter turn takes (4+i, 4+j) to (4+7-j, 4+i).
  EXPECT_EQ(px(11, 4), 10u);
  EXPECT_EQ(px(11, 5), 11u);
  EXPECT_EQ(px(4, 4), 0u);
  EXPECT_EQ(px(0, 0), 15u) << "outside the square";
  EXPECT_EQ(slot.Run({"PRINT @sprite.rotate{1}"}), "1\r\n");
  slot.Run({"@sprite.rotate{1,0}"});
  EXPECT_EQ(px(4, 4), 10u);
  EXPECT_EQ(px(11, 4), 0u);
  EXPECT_EQ(slot.Run({"PRINT @sprite.define{1} = A$"}), "1\r\n");
  slot.Run({"@sprite.flip{1,2}", "@sprite.flip{1,0}"});
  EXPECT_EQ(slot.Run({"PRINT @sprite.define{1} = A$"}), "1\r\n");
}

TEST(SpriteCommands, StampAndUnstampOnLores) {
  SpriteSlot slot;
  slot.GetGFXLayerByID("LOGR")->SetActive(true);
  apple2helpers::LOGRClear(slot, 0, 48);
  slot.Run({"@sprite.define{0,\"0FP\"}", "@sprite.scale{0,2}", "@sprite.stamp{0,30,10,3}"});
  // Pixels 1 and 2 of row 0 at scale 2: columns 32-35, rows 10-11.
  EXPECT_EQ(slot.Print("SCRN(32,10);SCRN(35,11);SCRN(31,10);SCRN(36,10)"), "3300");
  slot.Run({"@sprite.unstamp{0,30,10}"});
  EXPECT_EQ(slot.Print("SCRN(32,10);SCRN(35,11)"), "00");
  slot.Run({"@sprite.stamp{0,36,10}"});
  EXPECT_EQ(slot.Print("SCRN(39,10)"), "15") << "clipped at the right edge, own colour";
}

}  // namespace
}  // namespace ambrel::plus

namespace ambrel::plus {
namespace {

TEST(Pictures, ColourSpaceAndImageMap) {
  SpriteSlot slot;
  EXPECT_EQ(slot.Run({"@image.colorspace{-1}", "PRINT @image.colorspace{1}"}), "255\r\n");
  slot.Run({"@image.colorspace{5}"});
  EXPECT_EQ(slot.Print("@image.colorspace{}"), "2");
  slot.Run({"@imagemap.add{\"AB\",\"/local/pic.png\"}"});
  EXPECT_EQ(slot.Word(760656), 1u);
  EXPECT_EQ(slot.Word(761657), 65u);
  const std::string name = "/local/pic.png";
  for (std::size_t i = 0; i < name.size(); ++i) EXPECT_EQ(slot.Word(760657 + static_cast<int>(i)), std::uint64_t(name[i]));
  EXPECT_EQ(slot.Word(760657 + static_cast<int>(name.size())), 13u);
  slot.Run({"@imagemap.add{\"\",\"x.png\"}", "@imagemap.clear{}"});
  EXPECT_EQ(slot.Word(760656), 0u) << "an empty character adds nothing; clear empties the table";
  // A missing picture draws nothing and is no error.
  EXPECT_EQ(slot.Run({"@image.draw{\"/local/none.png\"}", "@image.rect{100,50,20,10}", "@image.rect{}"}), "");
}

TEST(Zones, CreateAndColourOnlyTheirRectangle) {
  SpriteSlot slot;
  auto* l = slot.GetGFXLayerByID("HGR1");
  l->SetWidth(280);
  l->SetHeight(192);
  slot.Run({"@color.palette{\"HGR\"}", "@zone.create{1,0,0,279,95}", "@zone.rgba{1,3,255,0,0}",
            "@zone.create{255,0,0,5,5}", "@zone.create{-1,0,0,5,5}", "@zone.offset{1,2,200}"});
  auto cfg = apple2helpers::GetZoneConfig(slot);
  ASSERT_TRUE(cfg);
  ASSERT_EQ(cfg->Zones.size(), 2u) << "numbers outside 0-254 make no zone";
  EXPECT_EQ(cfg->PixelMapping[10 * 280 + 10], 2);
  EXPECT_EQ(cfg->PixelMapping[100 * 280 + 10], 0);
  auto c = apple2helpers::GetZonePaletteValue(slot, 1, 3);
  ASSERT_TRUE(c.second);
  EXPECT_EQ((std::vector<int>{c.first->R, c.first->G, c.first->B, c.first->A}), (std::vector<int>{255, 0, 0, 255}));
  EXPECT_EQ(apple2helpers::GetZonePaletteValue(slot, 1, 2).first->Offset, -56);
  interpreter::PaletteTargets[0].Set({"HGR1", "HGR2"});
}

// One command object serves every call under its key: a call inside
// another's arguments leaves the outer call's values as they were.
TEST(SpriteCommands, ACallInsideAnArgumentKeepsTheOuterCallsValues) {
  SpriteSlot slot;
  slot.Run({"@sprite.xpos{2,5}", "@sprite.xpos{1,9}"});
  slot.Run({"@sprite.xpos{3,@sprite.xpos{2}}"});
  EXPECT_EQ(slot.Run({"PRINT @sprite.xpos{1};\",\";@sprite.xpos{2};\",\";@sprite.xpos{3}"}), "9,5,5\r\n");
  slot.Run({"X = 7", "@sprite.xpos{X - 3,@sprite.xpos{X - 6} + 1}"});
  EXPECT_EQ(slot.Run({"PRINT @sprite.xpos{4}"}), "10\r\n");
}

}  // namespace
}  // namespace ambrel::plus
