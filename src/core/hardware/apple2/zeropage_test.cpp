#include <gtest/gtest.h>

#include "core/hardware/apple2/zeropage.h"
#include "core/hardware/apple2helpers/layers.h"
#include "core/hardware/apple2helpers/slot_test.h"
#include "core/hardware/apple2helpers/text.h"
#include "core/settings/slot_config.h"

namespace ambrel::apple2 {
namespace {

namespace h = apple2helpers;
using apple2helpers::testing::TestSlot;

struct Shim {
  TestSlot s;
  Apple2ZeroPage zp{s.machine.Map(), 0, 0, s, nullptr,
                    settings::SlotConfigOf(s.GetMemIndex()).ZeroPageShim};
  explicit Shim(bool on = true) {
    h::TEXT40(s);
    settings::ZeroPageShim[s.GetMemIndex()] = on;
  }
  ~Shim() { settings::ZeroPageShim[s.GetMemIndex()] = false; }
  int Peek(int a) { return static_cast<int>(zp.RelativeRead(a)); }
  void Poke(int a, int v) { zp.RelativeWrite(a, static_cast<memory::Word>(v)); }
};

// Over the slot's own text layer: CH reads relative to the window, writes
// absolute (clamped to the window); CV, BASL/BASH and the margins follow
// the cursor and window in cells of the 40-column font.
TEST(TextZeroPage, CursorAndWindow) {
  Shim z;
  h::Gotoxy(z.s, 10 * 2, 0);
  EXPECT_EQ(z.Peek(0x24), 10);
  z.Poke(0x24, 5);
  EXPECT_EQ(h::GetCursorX(z.s), 5 * 2);
  z.Poke(0x25, 8);
  EXPECT_EQ(z.Peek(0x25), 8);
  EXPECT_EQ(z.Peek(0x28) | (z.Peek(0x29) << 8), 0x428);

  z.Poke(0x20, 10);
  EXPECT_EQ(z.Peek(0x20), 10);
  h::Gotoxy(z.s, 10 * 2, 0);
  EXPECT_EQ(z.Peek(0x24), 0);
  z.Poke(0x24, 5);  // left of the window: clamped to its edge
  EXPECT_EQ(h::GetCursorX(z.s), 10 * 2);
  // The underlying words are untouched by redirected writes.
  EXPECT_EQ(z.zp.Data.Read(0x24), 0u);
}

TEST(TextZeroPage, AttributePageErrorAndRandom) {
  Shim z;
  z.Poke(0x32, 0x3F);
  EXPECT_EQ(z.Peek(0x32), 0x3F);
  z.Poke(0x32, 100);  // not one of the three: ignored
  EXPECT_EQ(z.Peek(0x32), 0x3F);
  z.Poke(0x32, 0xFF);
  EXPECT_EQ(z.Peek(0x32), 0xFF);

  z.Poke(0xDE, 5);
  EXPECT_EQ(z.Peek(0xDE), 5);
  EXPECT_EQ(z.Peek(0xDE), 0);

  z.Poke(0xEA, 7);
  EXPECT_EQ(z.Peek(0xEA), 7);

  // Sixteen random reads are not all the same byte.
  const int first = z.Peek(0x4E);
  bool differs = false;
  for (int i = 0; i < 16; ++i) differs |= z.Peek(0x4E) != first;
  EXPECT_TRUE(differs);
}

TEST(TextZeroPage, SwitchOffIsPlainMemory) {
  Shim z(false);
  for (int a : {0x24, 0x32, 0x4E, 0xDE, 0xE6}) {
    z.Poke(a, 0x5A);
    EXPECT_EQ(z.Peek(a), 0x5A) << a;
    EXPECT_EQ(z.Peek(a), 0x5A) << a;
  }
  EXPECT_EQ(z.Peek(256), 0);
}

}  // namespace
}  // namespace ambrel::apple2
