/*
 * Runs the display structures over a real memory map and checks both directions: machine stores
 * must appear in the text buffer, and writes made through the structures must reach slot memory.
 * The tests also separate the two write paths, since machine writes trigger mirrors and callbacks
 * while the text buffer's direct writes run no mirror.
 */
#include <gtest/gtest.h>

#include "testsupport/memory.h"
#include "core/types/layerspecmm.h"
#include "core/types/slotmemory.h"
#include "core/types/spriteconfig.h"

namespace ambrel::types {
namespace {

// The order matters: main text, auxiliary text, then the 0x400 words at 0x30000 and at 0x30800
// follow one another as one run.
memory::MemoryControlBlock TextLayerBlocks(memory::MemoryMap& mm) {
  auto mcb = memory::NewMemoryControlBlock(mm, 0, true);
  for (int base : {0x400, 0x10400, 0x30000, 0x30800}) mcb.Add(base, 0x400);
  return mcb;
}

TEST(SlotMemory, CPUStoresShowInTheTextBuffer) {
  auto mm = memory::NewMemoryMap();
  testsupport::MapRAM(*mm, 0);
  auto tb = NewTextBufferMapped(false, 0x400, 5, TextLayerBlocks(*mm), nullptr, false);
  struct Case {
    int address;
    int x, y;
  };
  // Each 40-column character covers two cells both ways, and text rows are interleaved in memory.
  // For 0x7CF, 0x7A8 starts row 15 and the remaining 0x27 is column 39, giving x = 78, y = 30.
  const Case cases[] = {{0x405, 10, 0}, {0x480, 0, 2}, {0x428, 0, 16}, {0x7CF, 78, 30}};
  for (const auto& k : cases) {
    mm->WriteInterpreterMemory(0, k.address, 0xC1);  // normal "A"
    EXPECT_EQ(tb->GetValueXY(k.x, k.y), 0xC1u) << std::hex << k.address;
  }
  EXPECT_EQ(tb->GetStrings()[0][5], 'A');
  // And the other way: the buffer's writes are what the 6502 reads.
  tb->GotoXY(2, 0);
  tb->Put('Z');
  // Cell x = 2 is column 1, so address 0x401; 'Z' is 0x5A, stored with the high bit set as 0xDA.
  EXPECT_EQ(mm->ReadInterpreterMemory(0, 0x401) & 0xFF, 0xDAu);
}

TEST(SlotMemory, TextPageMirrorsStampTheFiller) {
  auto mm = memory::NewMemoryMap();
  testsupport::MapRAM(*mm, 0);
  auto tb = NewTextBufferMapped(false, 0x400, 5, TextLayerBlocks(*mm), nullptr, false);
  std::vector<std::uint64_t> odd;
  for (int i = 0; i < 0x800; ++i) odd.push_back(mm->SlotWords(0)[0x30000 + i]);
  // Zeroed so that the stamp is visible when it arrives.
  mm->W(0, 0x30000, 0);
  odd[0] = 0;
  // The store is 0x1A7 into the page, yet the filler goes to the first word at 0x30000, and the
  // loop below checks that no other word moved.
  mm->WriteInterpreterMemory(0, 0x5A7, 0xC2);
  EXPECT_EQ(mm->SlotWords(0)[0x30000], kCellFiller);
  for (int i = 1; i < 0x800; ++i) ASSERT_EQ(mm->SlotWords(0)[0x30000 + i], odd[i]) << i;
  // The auxiliary page, as the //e maps it over $0400 for 80-column stores.
  auto aux = memory::NewMemoryBlockRAM(*mm, 0, 0x10000, 0x400, 0x400, true, "aux.text", 0, false, 1);
  mm->BlockMapper(0).Register(aux);
  // Pages 4 to 7 cover 0x400 to 0x7FF; only their writes are redirected.
  for (int p = 4; p < 8; ++p) mm->BlockMapper(0).SetPageWrite(p, aux.get());
  mm->WriteInterpreterMemory(0, 0x400, 0xC2);
  EXPECT_EQ(mm->SlotWords(0)[0x10400], 0xC2u);
  // The mirror follows where the store landed, 0x10400, not the address the CPU used.
  EXPECT_EQ(mm->SlotWords(0)[0x30800], kCellFiller);

  mm->W(0, 0x30000, 0);
  mm->W(0, 0x30800, 0);
  tb->PutValueXY(4, 0, 0xC3);   // main page, written by the buffer itself
  // Odd cells live in the auxiliary page: x = 5 is column 2, so 0x10402.
  tb->PutValueXY(5, 0, 0xC3);   // auxiliary page
  EXPECT_EQ(mm->SlotWords(0)[0x30000], 0u) << "the buffer's own writes run no mirror";
  EXPECT_EQ(mm->SlotWords(0)[0x30800], 0u);
  EXPECT_EQ(mm->SlotWords(0)[0x10402], 0xC3u);
  // Registering again keeps two mirrors, not four.
  RegisterWriteMirrors(*mm, 0);
  RegisterWriteMirrors(*mm, 0);
  EXPECT_TRUE(mm->GetWriteMirror(0, 1));
}

TEST(SlotMemory, DescriptorAndSpriteWritesAreLogged) {
  auto mm = memory::NewMemoryMap();
  std::vector<int> offsets;
  mm->SetCallback(0, [&](int, int o, memory::Word) { offsets.push_back(o); });
  auto slot = NewSlotWords(*mm, 0);
  auto d = NewLayerSpecMapped(slot, true, 3);
  d.SetID("HGR1");
  SpriteController sc(slot);
  sc.SetEnabled(2, true);
  // Detached before the checks, so the list holds just the two writes above and later sprite
  // writes add nothing.
  mm->SetCallback(0, nullptr);
  ASSERT_EQ(offsets.size(), 2u);
  EXPECT_EQ(offsets[0], kGraphicsLayerTable + 3 * 256 + 2);
  EXPECT_EQ(offsets[1], kSpriteBase);
  EXPECT_EQ(d.GetID(), "HGR1");
  SpriteData def{};
  def[1][1] = 9;
  sc.SetSpriteData(4, def);
  EXPECT_EQ(sc.GetSpriteData(4), def);
}

}  // namespace
}  // namespace ambrel::types

#include "core/settings/settings.h"
#include "core/types/ocamera.h"

namespace ambrel::types {
namespace {

TEST(SlotMemory, SettingsFeedCamerasAndFonts) {
  auto mm = memory::NewMemoryMap();
  settings::CameraDefaults d;
  d.Eye = {1, 2, 3};
  d.Target = {1, 2, 0};
  d.Zoom = 4;
  d.FOV = 45;
  // Keyed by block base, here camera 1's, which the controller below looks up without being given
  // defaults of its own.
  settings::CameraDefaultMap.With([&](auto& m) { m[static_cast<int>(kCameraBase + 80)] = d; });
  auto cam = NewOrbitController(NewSlotWords(*mm, 0), 1);
  cam.ResetALL();
  EXPECT_EQ(cam.memUnpackVector3(0), (OrbitCameraData::Vec3{1, 2, 3}));
  EXPECT_EQ(cam.memUnpackFloat32(10), 45);
  // The zoom of 4 is stored as 4 * 16.
  EXPECT_EQ(cam.memUnpackFloat32(28), 64);
  EXPECT_EQ(cam.Word(14), 0u);
  // The map belongs to the process, so it is emptied to keep these values out of other tests.
  settings::CameraDefaultMap.Set({});

  settings::SlotFonts[2].Set({"a.fnt", "b.fnt"});
  SettingsFontSource fonts(nullptr);
  EXPECT_EQ(fonts.SlotFonts(2), (std::vector<std::string>{"a.fnt", "b.fnt"}));
  // With no loader the source returns an error, even for a name in the slot's list.
  EXPECT_FALSE(fonts.LoadFromFile("a.fnt").ok());
  settings::SlotFonts[2].Set({});
}

}  // namespace
}  // namespace ambrel::types
