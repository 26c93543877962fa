#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <bit>

#include "core/memory/memorymap.h"
#include "core/settings/settings.h"

namespace ambrel::memory {
namespace {

// A map whose slots 0 to 5 have memory and take their own keys.
std::unique_ptr<MemoryMap> Map() {
  auto mm = NewMemoryMap();
  for (int s = 0; s < 6; ++s) {
    mm->AllocateSlot(s);
    mm->IntEnableKeyRedirect(s, -1, false);
  }
  return mm;
}

TEST(KeyBuffer, QueueOrderAndCapacity) {
  auto mm = Map();
  for (int i = 0; i < 17; ++i) mm->KeyBufferAdd(0, 'A' + i);
  EXPECT_EQ(mm->KeyBufferSize(0), 16);
  EXPECT_EQ(mm->ReadGlobal(0, OKeyBuffer + 15), Word('A' + 15));
  EXPECT_EQ(mm->ReadGlobal(0, OPaddles), 0u) << "the 17th key went nowhere";

  mm->KeyBufferEmpty(0);
  mm->KeyBufferAdd(0, 'A');
  mm->KeyBufferAdd(0, 'B');
  EXPECT_EQ(mm->KeyBufferGet(0), Word('A'));
  EXPECT_EQ(mm->KeyBufferSize(0), 1);
  EXPECT_EQ(mm->KeyBufferPeek(0), Word('B'));
  EXPECT_EQ(mm->KeyBufferGet(0), Word('B'));
  EXPECT_EQ(mm->KeyBufferGet(0), 0u);
  EXPECT_EQ(mm->KeyBufferPeek(0), 0u);

  // Keys queued faster than they are taken all arrive, in order; a full
  // queue refuses the key and says so.
  for (int i = 0; i < 16; ++i) EXPECT_TRUE(mm->KeyBufferAdd(0, 'a' + i));
  EXPECT_FALSE(mm->KeyBufferAdd(0, 'q'));
  for (int i = 0; i < 16; ++i) EXPECT_EQ(mm->KeyBufferGet(0), Word('a' + i));
  EXPECT_EQ(mm->KeyBufferSize(0), 0);
  EXPECT_EQ(mm->ReadGlobal(0, OKeyBufferCount), 0u);

  // A count word a program filled with garbage never reads past the buffer.
  mm->WriteGlobal(0, OKeyBufferCount, 1000);
  EXPECT_EQ(mm->KeyBufferSize(0), 16);
  const Word first = mm->ReadGlobal(0, OKeyBuffer);
  EXPECT_EQ(mm->KeyBufferGet(0), first);
  EXPECT_EQ(mm->KeyBufferSize(0), 15);
  EXPECT_EQ(mm->ReadGlobal(0, OPaddles), 0u);
}

// A peer of a share link writes the words themselves, key then count: the
// queue takes what it wrote.
TEST(KeyBuffer, WordsWrittenFromOutsideAreQueued) {
  auto mm = Map();
  mm->WriteGlobal(1, OKeyBuffer, 'p');
  mm->WriteGlobal(1, OKeyBuffer + 1, 'q');
  mm->WriteGlobal(1, OKeyBufferCount, 2);
  mm->KeyBufferAdd(1, 'r');
  EXPECT_EQ(mm->KeyBufferGet(1), Word('p'));
  EXPECT_EQ(mm->KeyBufferGet(1), Word('q'));
  EXPECT_EQ(mm->KeyBufferGet(1), Word('r'));
}

TEST(KeyBuffer, BreakKeys) {
  auto mm = Map();
  mm->KeyBufferAdd(0, 'x');
  EXPECT_FALSE(mm->KeyBufferHasBreak(0));
  mm->KeyBufferAdd(0, 0x10003);  // Ctrl-C with a modifier above bit 16
  EXPECT_TRUE(mm->KeyBufferHasBreak(0));
  EXPECT_FALSE(mm->KeyBufferHasSpecialBreak(0));
  mm->KeyBufferAdd(0, 0xE073);
  EXPECT_TRUE(mm->KeyBufferHasSpecialBreak(0));
}

TEST(KeyBuffer, Routing) {
  auto mm = Map();
  mm->InputToggle(3);
  mm->KeyBufferAdd(0, 'k');
  EXPECT_EQ(mm->KeyBufferSize(0), 0);
  EXPECT_EQ(mm->ReadGlobal(0, OKeyBufferCount), 0u);
  mm->KeyBufferAdd(3, 'k');
  EXPECT_EQ(mm->KeyBufferSize(3), 1);
  mm->IntSetPaddleValue(0, 0, 10);
  EXPECT_EQ(mm->ReadGlobal(0, OPaddles), 0u) << "blocked input drops paddles too";
  mm->InputToggle(-1);

  mm->KeyIndex[2] = 5;
  mm->KeyBufferAdd(2, 'k');
  EXPECT_EQ(mm->ReadGlobal(5, OKeyBufferCount), 1u);
  EXPECT_EQ(mm->ReadGlobal(2, OKeyBufferCount), 0u);
  mm->KeyIndexWriteOnly[2] = true;
  EXPECT_EQ(mm->KeyBufferGet(2), 0u) << "write-only redirection takes from its own buffer";
  mm->KeyIndexWriteOnly[2] = false;
  EXPECT_EQ(mm->KeyBufferGet(2), Word('k'));

  // A new map routes every slot's added keys to slot 0 until the machine
  // switches redirection off.
  auto fresh = NewMemoryMap();
  fresh->AllocateSlot(1);
  fresh->KeyBufferAdd(1, 'q');
  EXPECT_EQ(fresh->ReadGlobal(0, OKeyBufferCount), 1u);
  fresh->IntEnableKeyRedirect(1, -1, false);
  fresh->KeyBufferAdd(1, 'q');
  EXPECT_EQ(fresh->ReadGlobal(1, OKeyBufferCount), 1u);

  // The key-redirect command: typed keys queue in the target, and the slot
  // still takes from its own buffer.
  mm->KeyIndex[2] = -1;
  mm->IntEnableKeyRedirect(1, 4, true);
  mm->KeyBufferAdd(1, 'r');
  EXPECT_EQ(mm->ReadGlobal(4, OKeyBufferCount), 1u);
  EXPECT_EQ(mm->KeyBufferGet(1), 0u);
}

TEST(KeyBuffer, KeyMapAndNoRedirect) {
  auto mm = Map();
  mm->SetKeyMap(0, {{'a', 'b'}, {'z', 0}});
  mm->KeyBufferAdd(0, 'a');
  mm->KeyBufferAdd(0, 'z');
  EXPECT_EQ(mm->KeyBufferSize(0), 1);
  EXPECT_EQ(mm->KeyBufferGet(0), Word('b'));

  mm->KeyBufferAdd(0, 'x');
  mm->KeyBufferAdd(0, 'y');
  mm->KeyBufferAddNoRedirect(0, 'n');
  EXPECT_EQ(mm->KeyBufferSize(0), 1);
  EXPECT_EQ(mm->KeyBufferGetNoRedirect(0), Word('n'));
  EXPECT_EQ(mm->KeyBufferGetNoRedirect(0), 0u);
}

TEST(SoftRegisters, MetaKeyPaddlesMouseCounters) {
  auto mm = Map();
  mm->MetaKeySet(0, 'm', 3);
  EXPECT_EQ(mm->MetaKeyPeek(0), (std::pair<Word, Word>{'m', 3}));
  EXPECT_EQ(mm->MetaKeyGet(0), (std::pair<Word, Word>{'m', 3}));
  EXPECT_EQ(mm->MetaKeyPeek(0), (std::pair<Word, Word>{0, 0}));

  settings::InvertPaddle0[1] = true;
  mm->IntSetPaddleButton(1, 0, 0x1FF);
  mm->IntSetPaddleValue(1, 0, 10);
  EXPECT_EQ(mm->ReadGlobal(1, OPaddles), (245u << 8) | 0xFF);
  EXPECT_EQ(mm->IntGetPaddleValue(1, 0), 245u);
  EXPECT_EQ(mm->IntGetPaddleButton(1, 4), 0xFFu) << "paddle numbers wrap at 4";
  settings::InvertPaddle0[1] = false;

  mm->SetPaddleMap(1, {{0, 2}, {1, 4}});
  mm->IntSetPaddleValue(1, 0, 7);
  mm->IntSetPaddleValue(1, 1, 9);
  EXPECT_EQ(mm->IntGetPaddleValue(1, 2), 7u);
  EXPECT_EQ(mm->IntGetPaddleValue(1, 1), 0u) << "mapped to 4: ignored";

  mm->IntSetMouseButtons(0, false, true);
  mm->IntSetMouseX(0, 40);
  mm->IntSetMouseY(0, 12);
  EXPECT_EQ(mm->IntGetMouseButtons(0), (std::pair<bool, bool>{false, true}));
  EXPECT_EQ(mm->IntGetMousePos(0), (std::pair<Word, Word>{40, 12}));

  EXPECT_FALSE(mm->IntGetSlotMenu(0));
  mm->IntBumpCounter(0, 56);
  EXPECT_TRUE(mm->IntGetSlotMenu(0)) << "counter 56 is the slot-menu word";
  mm->IntBumpCounter(0, 56 + 256);
  EXPECT_EQ(mm->IntGetCounter(0, 56), 2u);
  EXPECT_EQ(mm->IntGetCounter(0, 56), 0u);
}

TEST(SoftRegisters, TintFlagsAndStates) {
  auto mm = Map();
  mm->IntSetVideoTintRGBA(0, 255, 128, 0, 255);
  EXPECT_EQ(mm->ReadGlobal(0, OVideoTint), (Word{1} << 32) | 0xFF8000FFu);
  EXPECT_EQ(mm->IntGetVideoTintRGBA(0), (std::array<int, 4>{255, 128, 0, 255}));
  mm->IntSetVideoTint(0, 2);
  EXPECT_EQ(mm->IntGetVideoTintRGBA(0), (std::array<int, 4>{0, 0, 0, 0}));

  mm->IntSetSlotRestart(0, 0x101);
  EXPECT_EQ(mm->ReadGlobal(0, OSlotRestart), 1u) << "flags keep their low byte";
  mm->IntSetSlotRestart(0, 0x100);
  EXPECT_FALSE(mm->IntGetSlotRestart(0));

  std::vector<int> logged;
  mm->SetCallback(0, [&](int, int o, Word) { logged.push_back(o); });
  mm->IntSetLayerState(0, 1);
  mm->SetBGColor(0, 1, 2, 3, 4);
  mm->IntSetCPUBreak(0, 1);
  EXPECT_EQ(mm->IntGetLayerState(0), 1u);
  EXPECT_EQ(mm->GetBGColor(0), (std::array<int, 4>{1, 2, 3, 4}));
  EXPECT_EQ(logged, std::vector<int>{OCPUBreak}) << "only the plain register is logged";
  mm->SetCallback(0, nullptr);

  mm->IntSetTargetSlot(0, 3);
  EXPECT_EQ(mm->ReadGlobal(0, OTargetSlot), 0x83u);
  EXPECT_EQ(mm->IntGetTargetSlot(0), 3);
  mm->IntSetTargetSlot(0, -1);
  EXPECT_EQ(mm->IntGetTargetSlot(0), -1);
  mm->SetCameraConfigure(0, 5);
  EXPECT_EQ(mm->GetCameraConfigure(0), 5u);
}

TEST(SoftRegisters, TextsInRegisters) {
  auto mm = Map();
  mm->IntSetOverlay(0, "/local/over.png");
  EXPECT_EQ(mm->IntGetOverlay(0), "/local/over.png");
  mm->IntSetOverlay(0, std::string(129, 'x'));
  EXPECT_EQ(mm->ReadGlobal(0, OOverlayLen), 0u);
  EXPECT_EQ(mm->IntGetOverlay(0), "");
  mm->IntSetOverlay(0, std::string(128, 'y'));
  EXPECT_EQ(mm->IntGetOverlay(0), std::string(128, 'y'));

  // A multi-byte character sits at its byte position and reads back whole,
  // even over a longer text stored before.
  mm->IntSetOverlay(0, "zzzzzz");
  mm->IntSetOverlay(0, "caf\xC3\xA9!");
  EXPECT_EQ(mm->ReadGlobal(0, OOverlayLen), 6u);
  EXPECT_EQ(mm->ReadGlobal(0, OOverlayPath + 3), 0xE9u);
  EXPECT_EQ(mm->ReadGlobal(0, OOverlayPath + 5), Word('!'));
  EXPECT_EQ(mm->IntGetOverlay(0), "caf\xC3\xA9!");

  mm->WriteGlobal(0, OOverlayLen, 500);
  EXPECT_EQ(mm->IntGetOverlay(0), "") << "a length above 128 reads as empty";

  mm->IntSetBrumellePath(0, true, "song.bru");
  EXPECT_EQ(mm->IntGetBrumellePath(0), (std::pair<bool, std::string>{true, "song.bru"}));
}

TEST(SoftRegisters, BackdropAndLights) {
  auto mm = Map();
  mm->IntSetBackdrop(0, "sky.png", 3, true, 1.5, 2.0, -1.0);
  EXPECT_TRUE(mm->IntGetBackdropIsNew(0));
  auto b = mm->IntGetBackdrop(0);
  EXPECT_TRUE(b.ok);
  EXPECT_EQ(b.path, "sky.png");
  EXPECT_EQ(b.camera, 3);
  EXPECT_TRUE(b.follow);
  EXPECT_FLOAT_EQ(b.opacity, 1.0f) << "clamped to 1";
  EXPECT_FLOAT_EQ(b.zoom, 2.0f);
  EXPECT_FLOAT_EQ(b.zoomFactor, 0.0f) << "clamped to 0";
  mm->IntClearBackdropIsNew(0);
  EXPECT_FALSE(mm->IntGetBackdropIsNew(0));
  EXPECT_EQ(mm->IntGetBackdrop(0).path, "sky.png");
  mm->IntSetBackdrop(0, "", 9, false, 0.5, -3, 1);
  EXPECT_EQ(mm->IntGetBackdrop(0).camera, 3) << "a camera outside 1..7 is not stored";
  EXPECT_FALSE(mm->IntGetBackdrop(0).ok);
  EXPECT_FLOAT_EQ(mm->IntGetBackdrop(0).zoom, 0.0f);

  mm->IntSetBackdropPos(0, 1.5, -2, 3);
  EXPECT_EQ(mm->IntGetBackdropPos(0), (std::array<double, 3>{1.5, -2, 3}));

  mm->IntSetAmbientLevel(0, 9);
  mm->IntSetDiffuseLevel(0, -1);
  EXPECT_FLOAT_EQ(mm->IntGetAmbientLevel(0), 5.0f);
  EXPECT_FLOAT_EQ(mm->IntGetDiffuseLevel(0), 0.0f);
  mm->WriteGlobal(0, OAmbientLevel, std::bit_cast<Word>(7.0));
  EXPECT_FLOAT_EQ(mm->IntGetAmbientLevel(0), 5.0f) << "getters clamp too";
  EXPECT_FLOAT_EQ(mm->IntGetAmbientLevel(7), 0.0f) << "a slot without memory";
}

TEST(SoftRegisters, SlotResetRestoresDefaults) {
  auto mm = Map();
  mm->IntSetHGRRender(1, 5);
  mm->IntSetOverlay(1, "x");
  mm->IntSetUppercaseOnly(1, true);
  mm->SetBGColor(1, 9, 9, 9, 9);
  settings::RenderModeDirty[1] = 0;
  settings::CPURecordTiming = 3;
  mm->SlotReset(1);
  EXPECT_EQ(mm->IntGetDHGRRender(1), 2u);
  EXPECT_EQ(mm->IntGetHGRRender(1), 2u);
  EXPECT_EQ(mm->IntGetGRRender(1), 1u);
  EXPECT_EQ(mm->IntGetVideoTint(1), 0u);
  EXPECT_EQ(mm->IntGetVoxelDepth(1), 1u);
  EXPECT_EQ(settings::RenderModeDirty[1], 1);
  EXPECT_EQ(settings::LastVoxelDepth[1], 8);
  EXPECT_EQ(settings::CPURecordTiming, 10);
  EXPECT_EQ(mm->IntGetOverlay(1), "");
  auto b = mm->IntGetBackdrop(1);
  EXPECT_EQ(b.camera, 7);
  EXPECT_FLOAT_EQ(b.opacity, 1.0f);
  EXPECT_FLOAT_EQ(b.zoom, 16.0f);
  EXPECT_FLOAT_EQ(mm->IntGetAmbientLevel(1), 1.0f);
  EXPECT_FLOAT_EQ(mm->IntGetDiffuseLevel(1), 1.0f);
  EXPECT_FALSE(mm->IntGetUppercaseOnly(1));
  EXPECT_EQ(mm->GetBGColor(1), (std::array<int, 4>{0, 0, 0, 0}));

  settings::ApplyVideoDefaults[2] = false;
  mm->IntSetHGRRender(2, 5);
  mm->SlotReset(2);
  EXPECT_EQ(mm->IntGetHGRRender(2), 5u);
  settings::ApplyVideoDefaults[2] = true;
}

}  // namespace
}  // namespace ambrel::memory
